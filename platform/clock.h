// Clock: the BIOS tick counter.
#pragma once

#include <cstdint>

namespace porteye::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // The 32-bit tick counter at 0040:006C, rising 1193182/65536 times a
  // second. A read that finds no new tick may wait a moment, so busy waits
  // on it do not burn a whole core.
  virtual uint32_t Ticks() = 0;
};

}  // namespace porteye::platform
