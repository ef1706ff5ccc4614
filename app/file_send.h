// Sending a file (Ctrl+F6 on the main screen): a name asked for in a
// one-line box, then the file's bytes streamed from the disk in blocks to the
// line under a progress box, while receiving goes on behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace porteye {

// The protocols the send box offers, in the order Left and Right step
// through them; the receive box offers them from XMODEM on.
inline constexpr int16_t kProtocolRaw = 0;
inline constexpr int16_t kProtocolXmodem = 1;
inline constexpr int16_t kProtocolXmodem1k = 2;
inline constexpr int16_t kProtocolYmodem = 3;
inline constexpr int16_t kProtocolZmodem = 4;
inline constexpr int16_t kProtocolCount = 5;
extern const char* const kProtocolNames[kProtocolCount];

// The name sent last, the default of the next send, and the protocols
// chosen last, kept while porteye runs.
struct FileSendRecord {
  std::string last_name;
  int16_t protocol = kProtocolRaw;
  int16_t receive_protocol = kProtocolZmodem;
  std::string receive_name;  // the name an XMODEM receive was given last
  bool zmodem_auto = true;   // a ZMODEM send from the far end starts a receive
};
extern FileSendRecord FileSend;

// Forgets the last name and the protocols chosen.
void ResetFileSendState();

// Asks for the name and the protocol and sends the file; ESC in the box
// does nothing. The name may be a host path ("/home/me/fw.bin"), start
// with "~/" or be relative to the current directory; Tab completes it from
// its folder. Down (or Shift+Tab) moves to the protocol line, where Left
// and Right choose the protocol and Tab, Shift+Tab or Up go back.
void SendFile();

// Ctrl+F5: asks for the protocol (and for XMODEM the name to give the
// file, on the line above it: Up or Tab there, Down back) and
// receives into the current directory.
void ReceiveFile();

// A ZMODEM send from the far end has begun: the bytes from its first
// header on go to the receiving program, which runs under the progress
// box. The receive window is covered meanwhile.
void ReceiveZmodem(const std::string& first_bytes);

// A name typed so far, split for completing it: head, up to its last "/"
// (empty when it has none); the folder to list ("." for the current
// directory); the prefix the entries must begin with, after the head.
struct NameToComplete {
  std::string head;
  std::string folder;
  std::string prefix;
};
NameToComplete SplitForCompletion(const std::string& typed);

// Completes typed as a shell does from the folder's entries: one match is
// filled in (a folder with its trailing "/"); several fill in as far as
// they agree and are the choices (their names, folders with "/"); none
// leaves the name as it was. Names beginning with "." match only a prefix
// that does.
struct CompletedName {
  std::string name;
  std::vector<std::string> choices;
};
CompletedName CompleteName(const std::string& typed,
                           const std::vector<platform::FolderEntry>& entries);

// How a send of a file ended, and what to say when it failed.
enum class FileSendEnd : uint8_t { kSent, kStopped, kFailed };
struct FileSendResult {
  FileSendEnd end = FileSendEnd::kSent;
  uint32_t sent = 0;
  std::string failure;  // for the message box
};

// Sends the named file under the progress box (drawn on rows 8 to 13 of a
// covered receive window); the box is left on the screen.
FileSendResult SendFileNamed(const std::string& name);

// The progress box's figures: "5:07 left" style time, bytes a second.
std::string TimeLeftText(uint32_t remaining, uint32_t bytes_per_second);

}  // namespace porteye
