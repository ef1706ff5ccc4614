// Sending a file (Ctrl+F6 on the main screen): a name asked for in a
// one-line box, then the file's bytes streamed from the disk in blocks to the
// line under a progress box, while receiving goes on behind it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace porteye {

// The name sent last, the default of the next send.
struct FileSendRecord {
  std::string last_name;
};
extern FileSendRecord FileSend;

// Asks for the name and sends the file; ESC in the name box does nothing.
// The name may be a host path ("/home/me/fw.bin"), start with "~/" or be
// relative to the current directory; Tab completes it from its folder.
void SendFile();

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
