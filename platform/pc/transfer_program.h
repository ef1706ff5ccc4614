// What the transfer link needs from the host: the program that carries a
// protocol, run with pipes for its input and output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/transfer.h"

namespace porteye::platform::pc {

class TransferProgram {
 public:
  virtual ~TransferProgram() = default;
  // The package that has the programs, for the message box.
  virtual std::string Package() const = 0;
  // Starts the job's program; line_fd (-1 when none) is watched along
  // with its output. why says what failed.
  virtual TransferStart Start(const TransferJob& job, int line_fd, std::string& why) = 0;
  // Bytes for the program's input; how many it took. Never blocks.
  virtual size_t Give(const uint8_t* data, size_t size) = 0;
  // Bytes the program wrote for the line; 0 when none wait. Never blocks.
  virtual size_t Take(uint8_t* buffer, size_t capacity) = 0;
  // Reads its progress reports and looks whether it has ended; true once
  // it has and what it wrote has been taken. A receive's files are then in
  // the current directory.
  virtual bool Ended() = 0;
  // The name, bytes and size as it reported them; once it has ended, how
  // it ended and the files received.
  virtual TransferProgress Progress() const = 0;
  // SIGTERM, or SIGKILL when hard.
  virtual void Stop(bool hard) = 0;
  // Readable when the program wrote or the line has bytes; -1 when no
  // program runs.
  virtual int PollFd() const = 0;
};

}  // namespace porteye::platform::pc
