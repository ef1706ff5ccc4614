// A clock for a device under test: it shows the time the test sets.
#pragma once

#include <cstdint>

#include "platform/pc/bridges.h"

namespace porteye::testing {

class TestClock final : public platform::pc::TimeSource {
 public:
  uint64_t NowNs() override { return now_ns; }
  uint64_t now_ns = 1'000'000'000;
};

}  // namespace porteye::testing
