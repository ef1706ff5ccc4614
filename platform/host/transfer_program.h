// The protocol programs of lrzsz, run with pipes: sx (XMODEM, with -k
// XMODEM-1K), sb (YMODEM) and sz (ZMODEM) to send, rx, rb and rz to
// receive. The program is started without a shell, its arguments a vector;
// a file to send that is not a regular file is refused, and a name that
// begins with "-" is passed as "./-...". A receiving program runs in
// lrzsz's restricted mode in a scratch folder of the current directory, and its
// files are then moved into the current directory under safe names
// (platform/host/received_files.h).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/pc/transfer_program.h"

namespace porteye::platform::host {

// The program and its arguments for a job (the file to send resolved).
std::vector<std::string> TransferCommand(const TransferJob& job, const std::string& file);

// Where a program is on the PATH; "" when it is not.
std::string FindOnPath(const std::string& program);

// What a progress report line of lrzsz says: "Sending: NAME",
// "Receiving: NAME", "Bytes Sent: N/ M", "Bytes received: N/ M".
void ReadProgressLine(const std::string& line, TransferProgress& progress);

class HostTransferProgram final : public pc::TransferProgram {
 public:
  HostTransferProgram() = default;
  ~HostTransferProgram() override;
  HostTransferProgram(const HostTransferProgram&) = delete;
  HostTransferProgram& operator=(const HostTransferProgram&) = delete;

  std::string Package() const override { return "lrzsz"; }
  TransferStart Start(const TransferJob& job, int line_fd, std::string& why) override;
  size_t Give(const uint8_t* data, size_t size) override;
  size_t Take(uint8_t* buffer, size_t capacity) override;
  bool Ended() override;
  TransferProgress Progress() const override { return progress_; }
  void Stop(bool hard) override;
  int PollFd() const override { return pid_ > 0 || out_fd_ >= 0 ? epoll_fd_ : -1; }

 private:
  void ReadReports();
  void CloseAll();

  pid_t pid_ = -1;
  int in_fd_ = -1;   // the program's standard input
  int out_fd_ = -1;  // its standard output
  int err_fd_ = -1;  // its standard error: the progress reports
  int epoll_fd_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string report_;  // the report line being read
  std::string last_report_;
  std::string program_;
  std::string scratch_;  // a receive's folder
  TransferProgress progress_;
};

}  // namespace porteye::platform::host
