// The terminal's input: its bytes read when the waiter saw them or now and
// then, decoded into keys, and the Linux console's Shift state.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/monotonic_clock.h"
#include "platform/host/terminal.h"

namespace porteye::platform::host {

namespace {

// The terminal hung up (its other side closed), as poll() sees it.
bool HungUp(int fd) {
  struct pollfd polled = {fd, POLLIN, 0};
  return poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// The Linux console tells the Shift state on request (TIOCLINUX 6).
bool HostTerminal::LinuxShiftState(int fd, bool& shift) {
  char request = 6;
  if (ioctl(fd, TIOCLINUX, &request) != 0) return false;
  shift = (request & 1) != 0;
  return true;
}

void HostTerminal::ReadInput() {
  const uint64_t now_ns = MonotonicNs();
  if (!input_ready_ && !decoder_.Pending() && now_ns - last_look_ns_ < kInputLookNs) return;
  const bool looked_readable = input_ready_;
  input_ready_ = false;
  last_look_ns_ = now_ns;
  uint8_t buffer[256];
  bool got = false;
  for (;;) {
    const ssize_t count = read(input_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone_ = true;
    // Nothing to read where the waiter saw the descriptor readable: end of
    // file, if the terminal hung up.
    if (count == 0 && !got && looked_readable && HungUp(input_fd_)) gone_ = true;
    if (count <= 0) break;
    got = true;
    for (ssize_t i = 0; i < count; ++i) decoder_.Feed(buffer[i]);
    if (static_cast<size_t>(count) < sizeof buffer) break;
  }
  if (got) {
    decoder_.EndOfRead();
    last_input_ns_ = MonotonicNs();
  } else if (decoder_.Pending() && MonotonicNs() - last_input_ns_ >= kEscapeTimeoutNs) {
    decoder_.Timeout();
  }
}

uint64_t HostTerminal::EscapeWaitNs() const {
  if (!decoder_.Pending()) return 0;
  const uint64_t elapsed = MonotonicNs() - last_input_ns_;
  return elapsed >= kEscapeTimeoutNs ? 1 : kEscapeTimeoutNs - elapsed;
}

bool HostTerminal::NextKey(pc::DecodedKey& key) {
  if (!open_) return false;
  ServiceSignals();
  for (;;) {
    if (!decoder_.Next(key)) {
      ReadInput();
      if (gone_) ServiceSignals();
      if (!decoder_.Next(key)) return false;
    }
    // The size notice hides the screen: keys other than ESC (which leaves
    // whatever is open, unseen) are dropped.
    if (!TooSmall() || key.key == "\x1b") break;
  }
  bool shift = false;
  if (linux_console_ && LinuxShiftState(input_fd_, shift)) key.shift = key.shift || shift;
  return true;
}

}  // namespace porteye::platform::host
