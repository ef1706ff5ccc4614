// Whether a line runs close enough to the rate asked: a device or server
// may round a rate a little (within 2 %), as a divisor does.
#pragma once

#include <cstdint>

namespace porteye::platform::host {

inline bool RateClose(uint32_t asked, uint32_t got) {
  // In 64 bits: the difference times 50 passes 32 bits for far-off rates.
  const uint64_t diff = asked > got ? asked - got : got - asked;
  return diff * 50 <= asked;
}

}  // namespace porteye::platform::host
