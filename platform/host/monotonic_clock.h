// The host's monotonic clock, read by the machine's time source and by the
// terminal's escape-key time-out.
#pragma once

#include <chrono>
#include <cstdint>

namespace porteye::platform::host {

// Nanoseconds since an arbitrary start; never goes back.
inline uint64_t MonotonicNs() {
  const auto since_start = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_start).count());
}

}  // namespace porteye::platform::host
