// The driver's line-parameter record, as ComSetParams takes it.
#pragma once

#include <cstdint>

namespace porteye {

struct LineParams {
  int32_t baud_rate = 9600;
  char parity = 'N';  // N, E or O for ComSetParams; M and S through SetLineFormat
  int16_t data_bits = 8;
  int16_t stop_bits = 1;
};

}  // namespace porteye
