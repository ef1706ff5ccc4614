// Time of day: the local time as DOS's Get Time gives it, to the millisecond.
#pragma once

#include <cstdint>

namespace porteye::platform {

inline constexpr uint32_t kMsPerDay = 86'400'000;

class TimeOfDay {
 public:
  virtual ~TimeOfDay() = default;
  // Milliseconds since local midnight (0 to 86,399,999). Inside an
  // interrupt routine it is the time the interrupt was raised: a receive
  // interrupt's is the moment the byte reached the UART.
  virtual uint32_t MsOfDay() = 0;
};

}  // namespace porteye::platform
