#include "platform/host/host_machine.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/host/signals.h"
#include "platform/host/terminal.h"

namespace porteye::platform::host {

namespace {

uint64_t MonotonicNs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

HostTime::HostTime() : start_ns_(MonotonicNs()) {}

uint64_t HostTime::NowNs() { return MonotonicNs() - start_ns_; }

void HostWaiter::Wait(uint64_t max_ns, const int* fds, size_t fd_count) {
  uint64_t wait_ns = max_ns;
  if (const uint64_t escape_ns = terminal_.EscapeWaitNs(); escape_ns != 0) {
    wait_ns = std::min(wait_ns, escape_ns);
  }
  std::vector<struct pollfd> polled;
  polled.reserve(fd_count + 2);
  polled.push_back({terminal_.InputFd(), POLLIN, 0});
  if (SignalWakeFd() >= 0) polled.push_back({SignalWakeFd(), POLLIN, 0});
  for (size_t i = 0; i < fd_count; ++i) {
    if (fds[i] >= 0) polled.push_back({fds[i], POLLIN, 0});
  }
  struct timespec timeout {};
  timeout.tv_sec = static_cast<time_t>(wait_ns / 1'000'000'000u);
  timeout.tv_nsec = static_cast<long>(wait_ns % 1'000'000'000u);
  if (ppoll(polled.data(), polled.size(), &timeout, nullptr) > 0 && polled[0].revents != 0) {
    terminal_.NoteInputReady();
  }
  terminal_.ServiceSignals();
}

}  // namespace porteye::platform::host
