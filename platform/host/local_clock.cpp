#include "platform/host/local_clock.h"

#include <time.h>

#include <chrono>

namespace porteye::platform::host {

uint32_t HostLocalClock::MsOfDayNow() {
  using std::chrono::system_clock;
  const auto since_epoch = system_clock::now().time_since_epoch();
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - whole_seconds);
  const time_t now = static_cast<time_t>(whole_seconds.count());
  tm local{};
  localtime_r(&now, &local);
  const uint32_t seconds = static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 +
                                                 (local.tm_sec > 59 ? 59 : local.tm_sec));
  return seconds * 1000u + static_cast<uint32_t>(ms.count());
}

}  // namespace porteye::platform::host
