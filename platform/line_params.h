// A line format: the driver's line-parameter record, as ComSetParams takes
// it, and the format the UART's divisor latch and LCR give the line
// backends (a host device, a network port, a loopback plug).
#pragma once

#include <cstdint>

namespace porteye::platform {

struct LineParams {
  int32_t baud_rate = 9600;  // the host lines read its 32 bits unsigned
  char parity = 'N';  // N, E or O for ComSetParams; M (mark) and S (space) through SetLineFormat
  int16_t data_bits = 8;  // 5 to 8
  int16_t stop_bits = 1;  // 1 or 2 (2 means 1.5 with five data bits)
  friend bool operator==(const LineParams&, const LineParams&) = default;
};

}  // namespace porteye::platform
