// A host tty (a serial port, a USB adapter, a pty) as the line behind a UART.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/device_identity.h"
#include "platform/host/marked_input.h"
#include "platform/pc/line_backend.h"
#include "platform/timing.h"

namespace porteye::platform::host {

// The format a tty descriptor is set to now, as the kernel holds it (either
// end of a pty shows the pair's settings); nullopt when fd is no tty.
std::optional<LineParams> TtyFormat(int fd);

// Puts every open device back as it was found (termios, DTR and RTS) with
// async-signal-safe calls only: for the path that ends the process from a
// signal handler. The devices stay open.
void PutBackOpenDevices();

// A line format the device did not take, and the one it ran instead.
using pc::RefusedFormat;

// What the user can do about an error that keeps a device from being used
// (" (add yourself to the 'dialout' group ...)"), or nothing.
std::string DeviceErrorAdvice(int error);

class SerialDevice : public pc::LineBackend {
 public:
  explicit SerialDevice(std::string path);
  ~SerialDevice() override;
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  size_t Read(uint8_t* buffer, size_t capacity) override;
  size_t Write(const uint8_t* data, size_t size) override;
  bool SetParams(const LineParams& params) override;
  bool SetLines(bool dtr, bool rts) override;
  bool SetBreak(bool on) override;
  void DiscardOutput() override;
  uint8_t TakeLineErrors() override;
  pc::ModemInputs Lines() override;
  int PollFd() const override { return fd_; }
  void Service(uint64_t now_ns) override;
  void Watched(uint64_t now_ns) override { watched_ns_ = now_ns; }
  std::string Describe() const override { return path_; }
  std::string LastError() const override { return last_error_; }

  // The errno of the last failed Open (0 after a good one).
  int LastErrno() const { return last_errno_; }
  // True while the device went away and is being reopened.
  bool Lost() const { return lost_; }
  // True when the port was opened but the device never was: it never
  // appeared, or LastError() tells what kept it.
  bool NeverOpened() const { return open_asked_ && !ever_opened_; }
  // True when the device has no modem lines (a pty).
  bool NoModemLines() const { return no_modem_lines_; }
  // The latest format the device refused, if any.
  std::optional<RefusedFormat> Refused() const override { return refused_; }
  // A device named that never appeared ("never appeared"), or the reason
  // the last try to open it failed, with what the user can do about it.
  std::vector<std::string> Notes() const override;

  static constexpr uint64_t kReopenIntervalNs = kDeviceReopenNs;
  // A wait that watched the descriptor this recently spares the hang-up look.
  static constexpr uint64_t kWatchedLatelyNs = kDeviceWatchedLatelyNs;

 private:
  bool OpenDevice();
  bool MayOpenAgain(const std::optional<DeviceIdentity>& now);
  bool IsWhatWasChecked(const std::optional<DeviceIdentity>& now, int fd);
  bool TakeExclusive(int fd, dev_t rdev);
  void Busy(dev_t rdev);
  void Lose();
  bool ApplyParams();
  bool ApplyLines();
  void Restore();

  std::string path_;
  int fd_ = -1;
  bool lost_ = false;
  bool open_asked_ = false;
  bool ever_opened_ = false;
  bool no_modem_lines_ = false;
  uint64_t next_reopen_ns_ = 0;
  uint64_t watched_ns_ = 0;  // when a wait last watched the descriptor (0: never)
  std::string last_error_;
  int last_errno_ = 0;
  std::optional<RefusedFormat> refused_;

  // What the name led to when the device was last open, and how that ended:
  // a pty is not taken again by its number once its far end hung up.
  std::unique_ptr<HeldIdentity> held_;
  LastEnd last_end_ = LastEnd::kClosed;

  bool have_params_ = false;
  LineParams params_{};
  bool have_lines_ = false;
  bool dtr_ = false;
  bool rts_ = false;

  // What the tty gave and the marks of breaks and errors in it (PARMRK):
  // a read ends before a marked byte, which begins the next.
  void ForgetInput();
  uint8_t raw_[4096] = {};
  size_t raw_pos_ = 0;
  size_t raw_end_ = 0;
  MarkedInput marks_;
  uint8_t line_errors_ = 0;

  // The device's own state, put back on close.
  struct SavedState;
  std::unique_ptr<SavedState> saved_;
};

}  // namespace porteye::platform::host
