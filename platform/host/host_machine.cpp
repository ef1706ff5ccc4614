#include "platform/host/host_machine.h"

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <type_traits>

#include "platform/host/monotonic_clock.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/timing.h"

namespace porteye::platform::host {

namespace {

// The time-out record ppoll takes (seconds and nanoseconds), as its
// declaration gives it.
template <typename Result, typename Fds, typename Count, typename Timeout, typename Mask>
Timeout PollTimeoutArgument(Result (*)(Fds, Count, Timeout, Mask));
using PollTimeout = std::remove_cv_t<std::remove_pointer_t<decltype(PollTimeoutArgument(&ppoll))>>;

// The machine waits on 16 device descriptors at most.
constexpr size_t kMaxDeviceFds = 16;
// How late the kernel may end a sleep, to group wake-ups (50 us unless set).

}  // namespace

HostTime::HostTime() : start_ns_(MonotonicNs()) {}

uint64_t HostTime::NowNs() { return MonotonicNs() - start_ns_; }

HostWaiter::HostWaiter(HostTerminal& terminal) : terminal_(terminal) {
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs);
}

void HostWaiter::Wait(uint64_t max_ns, const int* fds, size_t fd_count, bool* readable) {
  uint64_t wait_ns = max_ns;
  if (const uint64_t escape_ns = terminal_.EscapeWaitNs(); escape_ns != 0) {
    wait_ns = std::min(wait_ns, escape_ns);
  }
  // The keyboard, the signal pipe and the devices' descriptors.
  std::array<struct pollfd, kMaxDeviceFds + 2> polled{};
  size_t count = 0;
  polled[count++] = {terminal_.InputFd(), POLLIN, 0};
  if (SignalWakeFd() >= 0) polled[count++] = {SignalWakeFd(), POLLIN, 0};
  const size_t first_device = count;
  const size_t devices = std::min(fd_count, kMaxDeviceFds);
  for (size_t i = 0; i < devices; ++i) polled[count++] = {fds[i], POLLIN, 0};
  PollTimeout timeout{};
  timeout.tv_sec = static_cast<time_t>(wait_ns / 1'000'000'000u);
  timeout.tv_nsec = static_cast<long>(wait_ns % 1'000'000'000u);
  const int ready = ppoll(polled.data(), count, &timeout, nullptr);
  if (ready > 0 && (polled[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    terminal_.NoteTerminalGone();
  } else if (ready > 0 && polled[0].revents != 0) {
    terminal_.NoteInputReady();
  } else if (ready >= 0) {
    terminal_.NoteInputQuiet(MonotonicNs());
  }
  // An interrupted wait (a signal) looked at nothing: every device may
  // have traffic.
  for (size_t i = 0; i < fd_count; ++i) {
    readable[i] = ready < 0 || i >= devices || polled[first_device + i].revents != 0;
  }
  terminal_.ServiceSignals();
}

}  // namespace porteye::platform::host
