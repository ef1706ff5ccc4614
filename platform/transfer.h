// File transfers with a protocol (XMODEM, YMODEM, ZMODEM): a program of the
// host's carries the protocol, and the machine carries its bytes between
// it and the line behind a UART, below the UART's registers. The UART's
// settings and modem lines stay as they are; the program sees only the
// line's data bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porteye::platform {

enum class TransferProtocol : uint8_t { kXmodem, kXmodem1k, kYmodem, kZmodem };

struct TransferJob {
  uint16_t base_address = 0;  // the UART whose line carries the transfer
  TransferProtocol protocol = TransferProtocol::kZmodem;
  bool receive = false;
  // Sending: the file, a path as a shell takes it ("~/" is the home
  // folder). Receiving XMODEM, which carries no name: the name to give it.
  std::string file;
  // Bytes already taken from the line that belong to the transfer (the
  // sender's first header, which started it): the program gets them first.
  std::string first_bytes;
};

enum class TransferStart : uint8_t {
  kStarted,
  kNoProgram,  // the protocol's program is not on the PATH
  kNoLine,     // the port is not open, or a transfer runs already
  kFailed,     // the file is no regular file, or the program did not start
};

enum class TransferState : uint8_t { kRunning, kDone, kFailed, kCancelled };

struct TransferProgress {
  TransferState state = TransferState::kRunning;
  std::string name;   // the file being sent or received, when known
  uint64_t done = 0;  // its bytes so far
  uint64_t size = 0;  // 0 when not known
  // When it ended: the files received, under the names they were given in
  // the current directory, and what went wrong, if anything.
  std::vector<std::string> received;
  std::string message;
};

class FileTransfers {
 public:
  virtual ~FileTransfers() = default;
  // The program the protocol needs, as the message box names it.
  virtual std::string ProgramPackage() const = 0;
  // Starts a transfer; why says what failed.
  virtual TransferStart Start(const TransferJob& job, std::string& why) = 0;
  // How the transfer is doing. Appends to arrived the bytes that came from
  // the line since the last call (they go to the receive history).
  virtual TransferProgress Poll(std::string& arrived) = 0;
  // ESC: the cancel goes to the program and to the far end; the program
  // is ended if it does not end by itself. Poll tells when it has.
  virtual void Cancel() = 0;
};

}  // namespace porteye::platform
