// Whether a host line (a device, a network port's server) runs the format
// asked: a device or server may round a rate a little (within 2 %), as a
// divisor does; data bits, parity and stop bits must be as asked.
#pragma once

#include <cstdint>

#include "platform/line_params.h"

namespace porteye::platform::host {

inline bool RateClose(uint32_t asked, uint32_t got) {
  // In 64 bits: the difference times 50 passes 32 bits for far-off rates.
  const uint64_t diff = asked > got ? asked - got : got - asked;
  return diff * 50 <= asked;
}

// The rates are taken as 32 bits unsigned, as termios and the network
// port's SET-BAUDRATE carry them.
inline bool FormatTaken(const LineParams& asked, const LineParams& got) {
  return RateClose(static_cast<uint32_t>(asked.baud_rate), static_cast<uint32_t>(got.baud_rate)) &&
         asked.data_bits == got.data_bits && asked.parity == got.parity &&
         asked.stop_bits == got.stop_bits;
}

}  // namespace porteye::platform::host
