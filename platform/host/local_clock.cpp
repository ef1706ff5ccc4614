#include "platform/host/local_clock.h"

#include <time.h>

namespace porteye::platform::host {

uint32_t HostLocalClock::MsOfDayNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const uint32_t seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 +
                                                 (local.tm_sec > 59 ? 59 : local.tm_sec));
  return seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / 1'000'000);
}

}  // namespace porteye::platform::host
