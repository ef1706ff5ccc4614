// The host's monotonic clock, read by the machine's time source and by the
// terminal's escape-key time-out.
#pragma once

#include <time.h>

#include <cstdint>

namespace porteye::platform::host {

// Nanoseconds since an arbitrary start; never goes back.
inline uint64_t MonotonicNs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace porteye::platform::host
