// The host's wall clock in local time, for the PC's time of day.
#pragma once

#include "platform/pc/bridges.h"

namespace porteye::platform::host {

class HostLocalClock final : public pc::LocalClock {
 public:
  uint32_t MsOfDayNow() override;
};

}  // namespace porteye::platform::host
