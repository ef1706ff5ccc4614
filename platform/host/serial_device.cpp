// The tty is driven through termios2 (TCGETS2/TCSETS2) so that any baud
// rate can be set with BOTHER; glibc's <termios.h> is not used here because
// its struct termios clashes with the kernel's.
#include "platform/host/serial_device.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/host/line_format.h"

namespace porteye::platform::host {

namespace {

std::string ErrorText(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

tcflag_t SizeFlag(int16_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void MakeRaw(struct termios2& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  // A break arrives as FF 00 00 and an FFh as FF FF, so that a break is told
  // from a 00h and every byte still arrives as sent.
  t.c_iflag |= PARMRK;
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  // VMIN 1 with O_NONBLOCK: an empty read fails with EAGAIN, so a read of 0
  // means the device hung up. (With VMIN 0 an empty read also gives 0.)
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

struct RateCode {
  uint32_t baud;
  tcflag_t code;
};
constexpr RateCode kRateCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The plain rate constant where there is one, BOTHER with the number
// otherwise. Both set the rate exactly; a constant also shows in programs
// that know no BOTHER (stty shows such a rate as 0).
tcflag_t RateCodeFor(uint32_t baud) {
  for (const RateCode& r : kRateCodes) {
    if (r.baud == baud) return r.code;
  }
  return BOTHER;
}

void SetFormat(struct termios2& t, const LineParams& p) {
  const tcflag_t rate = RateCodeFor(static_cast<uint32_t>(p.baud_rate));
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CBAUD |
                                      (CBAUD << IBSHIFT));
  t.c_cflag |= SizeFlag(p.data_bits) | rate | (rate << IBSHIFT);
  t.c_ispeed = static_cast<speed_t>(p.baud_rate);
  t.c_ospeed = static_cast<speed_t>(p.baud_rate);
  switch (p.parity) {
    case 'E':
      t.c_cflag |= PARENB;
      break;
    case 'O':
      t.c_cflag |= PARENB | PARODD;
      break;
    case 'M':
      t.c_cflag |= PARENB | CMSPAR | PARODD;
      break;  // stick parity, always 1
    case 'S':
      t.c_cflag |= PARENB | CMSPAR;
      break;  // stick parity, always 0
    default:
      break;
  }
  if (p.stop_bits == 2) t.c_cflag |= CSTOPB;
  // With parity a byte received with a parity or framing error comes
  // marked as FF 00 and the byte.
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  if (t.c_cflag & PARENB) t.c_iflag |= INPCK;
}

// The format a termios sets, as a line format.
LineParams FormatOf(const struct termios2& t) {
  LineParams p;
  p.baud_rate = static_cast<int32_t>(t.c_ospeed);
  switch (t.c_cflag & CSIZE) {
    case CS5:
      p.data_bits = 5;
      break;
    case CS6:
      p.data_bits = 6;
      break;
    case CS7:
      p.data_bits = 7;
      break;
    default:
      p.data_bits = 8;
      break;
  }
  p.parity = 'N';
  if (t.c_cflag & PARENB) {
    if (t.c_cflag & CMSPAR) {
      p.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    } else {
      p.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    }
  }
  p.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return p;
}

bool HungUp(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

// A device's state as found when it was opened: its termios and, where it
// has them, DTR and RTS.
struct FoundState {
  struct termios2 termios {};
  bool have_lines = false;
  int lines = 0;
};

// Puts a device back; ioctl only, so that the emergency path may call it.
void PutBack(int fd, const FoundState& state) {
  if (state.have_lines) {
    int on = state.lines & (TIOCM_DTR | TIOCM_RTS);
    int off = ~state.lines & (TIOCM_DTR | TIOCM_RTS);
    ioctl(fd, TIOCMBIS, &on);
    ioctl(fd, TIOCMBIC, &off);
  }
  ioctl(fd, TCSETS2, &state.termios);
}

// Every open device's descriptor and found state, for the path that ends
// the process from a signal handler. A slot is filled before it is marked
// used and unmarked before it is emptied.
struct EmergencySlot {
  volatile sig_atomic_t used = 0;
  int fd = -1;
  FoundState state;
};
constexpr size_t kEmergencySlots = 32;
EmergencySlot emergency_slots[kEmergencySlots];

int TakeEmergencySlot(int fd, const FoundState& state) {
  for (size_t i = 0; i < kEmergencySlots; ++i) {
    EmergencySlot& slot = emergency_slots[i];
    if (slot.used != 0) continue;
    slot.fd = fd;
    slot.state = state;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.used = 1;
    return static_cast<int>(i);
  }
  return -1;
}

void FreeEmergencySlot(int index) {
  if (index < 0) return;
  emergency_slots[static_cast<size_t>(index)].used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void PutBackOpenDevices() {
  for (EmergencySlot& slot : emergency_slots) {
    if (slot.used != 0) PutBack(slot.fd, slot.state);
  }
}

std::optional<LineParams> TtyFormat(int fd) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  return FormatOf(t);
}

// The device's state as found when it was opened; put back on close, or
// from the emergency path through its slot.
struct SerialDevice::SavedState {
  FoundState found;
  int slot = -1;

  void Take(int fd) {
    ioctl(fd, TCGETS2, &found.termios);
    found.have_lines = ioctl(fd, TIOCMGET, &found.lines) == 0;
    slot = TakeEmergencySlot(fd, found);
  }
  void Put(int fd) const {
    FreeEmergencySlot(slot);
    PutBack(fd, found);
  }
};

SerialDevice::SerialDevice(std::string path) : path_(std::move(path)) {}

SerialDevice::~SerialDevice() { Close(); }

bool SerialDevice::Open() {
  open_asked_ = true;
  lost_ = false;
  if (OpenDevice()) return true;
  // Not there (yet), or not to be had now: looked for again from time to
  // time, as a device that went away is. What is no tty never becomes one.
  if (last_errno_ != ENOTTY) {
    lost_ = true;
    next_reopen_ns_ = 0;
  }
  return false;
}

bool SerialDevice::OpenDevice() {
  // Opened by name every time, so a symlink such as /dev/serial/by-id/...
  // leads to wherever the device is now.
  const std::optional<DeviceIdentity> now = IdentifyName(path_);
  if (!MayOpenAgain(now)) return false;
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EBUSY && now) {
      Busy(now->rdev);  // made exclusive by another program
      return false;
    }
    last_errno_ = errno;
    last_error_ = ErrorText(path_, last_errno_);
    return false;
  }
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) {
    last_errno_ = errno == ENOTTY || errno == EINVAL ? ENOTTY : errno;
    last_error_ = path_ + ": not a serial device";
    ::close(fd);
    return false;
  }
  if (!IsWhatWasChecked(now, fd) || !TakeExclusive(fd, now->rdev)) return false;
  auto saved = std::make_unique<SavedState>();
  saved->Take(fd);
  no_modem_lines_ = !saved->found.have_lines;
  fd_ = fd;
  ForgetInput();
  saved_ = std::move(saved);
  held_ = std::make_unique<HeldIdentity>(*now);
  last_end_ = LastEnd::kClosed;
  MakeRaw(t);
  ioctl(fd_, TCSETS2, &t);
  if (have_params_) ApplyParams();
  if (have_lines_) ApplyLines();
  last_errno_ = 0;
  last_error_.clear();
  ever_opened_ = true;
  return true;
}

bool SerialDevice::MayOpenAgain(const std::optional<DeviceIdentity>& now) {
  if (!held_ || !now) return true;
  const DeviceIdentity then = held_->Then();
  if (MayReopen(then, last_end_, *now)) return true;
  // A stale name, told after exit like any device that could not be opened.
  last_errno_ = ESTALE;
  last_error_ =
      path_ + ": the pty " + then.real_path +
      (last_end_ == LastEnd::kHungUp ? " hung up" : " changed while the port was closed") +
      "; it is not opened again by its number, which may be another program's now";
  return false;
}

bool SerialDevice::IsWhatWasChecked(const std::optional<DeviceIdentity>& now, int fd) {
  // The name must still lead to the device it was checked for.
  struct stat st {};
  if (now && fstat(fd, &st) == 0 && st.st_rdev == now->rdev) return true;
  ::close(fd);
  last_errno_ = EAGAIN;
  last_error_ = path_ + ": changed while it was being opened";
  return false;
}

bool SerialDevice::TakeExclusive(int fd, dev_t rdev) {
  // The lock tells cooperating programs (and the superuser, whom TIOCEXCL
  // lets through) that the port is taken; a file system without locks
  // does not keep the port from use.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    Busy(rdev);
    return false;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    last_errno_ = errno;
    last_error_ = ErrorText(path_, last_errno_);
    ::close(fd);
    return false;
  }
  return true;
}

void SerialDevice::Busy(dev_t rdev) {
  last_errno_ = EBUSY;
  const std::string holder = DeviceHolder(rdev);
  last_error_ = path_ + ": busy, " + (holder.empty() ? "another program" : holder) + " has it open";
}

void SerialDevice::Close() {
  if (fd_ >= 0) {
    Restore();
    ::close(fd_);
    fd_ = -1;
  }
  lost_ = false;
}

void SerialDevice::Restore() {
  ioctl(fd_, TIOCNXCL);  // the exclusive mode stays with the tty, not the descriptor
  if (saved_) saved_->Put(fd_);
  saved_.reset();
}

void SerialDevice::Lose() {
  // The device went away (unplugged, the far end of a pty closed): drop it at
  // once and try its name again from time to time.
  if (fd_ >= 0) {
    Restore();
    ::close(fd_);
    fd_ = -1;
  }
  lost_ = true;
  last_end_ = LastEnd::kHungUp;
  next_reopen_ns_ = 0;
}

void SerialDevice::Service(uint64_t now_ns) {
  // A wait that watched the descriptor lately would have seen a hang-up
  // (the next read then finds it); otherwise it is looked for here.
  const bool watched_lately =
      watched_ns_ != 0 && (now_ns < watched_ns_ || now_ns - watched_ns_ < kWatchedLatelyNs);
  if (fd_ >= 0 && !watched_lately) {
    struct pollfd p {
      fd_, POLLIN, 0
    };
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) Lose();
  }
  if (!lost_) return;
  if (next_reopen_ns_ == 0) {
    next_reopen_ns_ = now_ns + kReopenIntervalNs;
    return;
  }
  if (now_ns < next_reopen_ns_) return;
  next_reopen_ns_ = now_ns + kReopenIntervalNs;
  if (OpenDevice()) {
    // A pty whose far end is not open yet hangs up at once: not back yet.
    struct pollfd p {
      fd_, POLLIN, 0
    };
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) {
      Lose();
      next_reopen_ns_ = now_ns + kReopenIntervalNs;
      return;
    }
    lost_ = false;
  }
}

std::string DeviceErrorAdvice(int error) {
  if (error == EACCES || error == EPERM) {
    return " (add yourself to the 'dialout' group: sudo usermod -aG dialout $USER, then log in "
           "again)";
  }
  return {};
}

std::vector<std::string> SerialDevice::Notes() const {
  const int error = last_errno_;
  if (NeverOpened() && (error == ENOENT || error == ENOTDIR)) {
    // Waited for all along: most often a typo in its name.
    return {path_ + " never appeared"};
  }
  if (error != 0 &&
      (NeverOpened() || (error != ENOENT && error != ENXIO && error != ENODEV && error != EIO))) {
    // The last try to open it failed: busy, not allowed, no tty, or no
    // device behind a name that is there. One that went away after it was
    // in use showed as unplugged.
    return {LastError() + DeviceErrorAdvice(error)};
  }
  return {};
}

size_t SerialDevice::Read(uint8_t* buffer, size_t capacity) {
  if (fd_ < 0 || capacity == 0) return 0;
  if (raw_pos_ == raw_end_) {
    const ssize_t n = ::read(fd_, raw_, sizeof raw_);
    if (n <= 0) {
      if (n == 0 || HungUp(errno)) Lose();
      return 0;
    }
    raw_pos_ = 0;
    raw_end_ = static_cast<size_t>(n);
  }
  const MarkedInput::Piece piece =
      marks_.Decode(raw_ + raw_pos_, raw_end_ - raw_pos_, buffer, capacity);
  raw_pos_ += piece.consumed;
  line_errors_ |= piece.errors;
  return piece.produced;
}

uint8_t SerialDevice::TakeLineErrors() {
  const uint8_t errors = line_errors_;
  line_errors_ = 0;
  return errors;
}

void SerialDevice::ForgetInput() {
  raw_pos_ = 0;
  raw_end_ = 0;
  marks_.Reset();
  line_errors_ = 0;
}

size_t SerialDevice::Write(const uint8_t* data, size_t size) {
  // A device that is away takes everything: the bytes are lost on the wire,
  // as on a cable with nothing at its end.
  if (fd_ < 0 || size == 0) return size;
  const ssize_t n = ::write(fd_, data, size);
  if (n >= 0) return static_cast<size_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;  // full: kept
  if (HungUp(errno)) Lose();
  return size;
}

bool SerialDevice::SetParams(const LineParams& params) {
  params_ = params;
  have_params_ = true;
  if (fd_ < 0) return lost_;  // kept for the reopen
  return ApplyParams();
}

bool SerialDevice::ApplyParams() {
  struct termios2 t {};
  if (ioctl(fd_, TCGETS2, &t) != 0) return false;
  SetFormat(t, params_);
  bool taken = false;
  if (ioctl(fd_, TCSETS2, &t) != 0) {
    last_error_ = ErrorText(path_, errno);
  } else {
    struct termios2 got {};
    // The kernel may round the rate a little.
    taken = ioctl(fd_, TCGETS2, &got) == 0 && FormatTaken(FormatOf(t), FormatOf(got));
  }
  if (!taken) {
    // The line runs another format than the one shown: told after exit.
    if (const std::optional<LineParams> now = TtyFormat(fd_)) {
      refused_ = RefusedFormat{params_, *now};
    }
  }
  return taken;
}

void SerialDevice::DiscardOutput() {
  if (fd_ >= 0) ioctl(fd_, TCFLSH, TCOFLUSH);
}

bool SerialDevice::SetBreak(bool on) {
  if (fd_ < 0) return false;
  return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

bool SerialDevice::SetLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  have_lines_ = true;
  if (fd_ < 0) return lost_;
  return ApplyLines();
}

bool SerialDevice::ApplyLines() {
  if (no_modem_lines_) return false;
  int on = (dtr_ ? TIOCM_DTR : 0) | (rts_ ? TIOCM_RTS : 0);
  int off = (dtr_ ? 0 : TIOCM_DTR) | (rts_ ? 0 : TIOCM_RTS);
  bool ok = true;
  if (on != 0) ok = ioctl(fd_, TIOCMBIS, &on) == 0 && ok;
  if (off != 0) ok = ioctl(fd_, TIOCMBIC, &off) == 0 && ok;
  return ok;
}

pc::ModemInputs SerialDevice::Lines() {
  pc::ModemInputs in;
  if (fd_ < 0) return in;  // a device that is gone shows every input low
  if (no_modem_lines_) {
    // A pty has no modem lines: it stands for a peer that is always ready.
    in.cts = in.dsr = in.dcd = true;
    return in;
  }
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    if (HungUp(errno)) Lose();
    return in;
  }
  in.cts = (bits & TIOCM_CTS) != 0;
  in.dsr = (bits & TIOCM_DSR) != 0;
  in.ri = (bits & TIOCM_RNG) != 0;
  in.dcd = (bits & TIOCM_CAR) != 0;
  return in;
}

}  // namespace porteye::platform::host
