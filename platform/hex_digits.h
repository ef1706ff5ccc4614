// Hexadecimal digits read into a number, under one of two rules. The host's
// command-line options are strict: a character that is not a digit (0-9,
// A-F in either case) makes the reading fail, so a mistyped address is
// refused. The configuration string is lenient: such a character counts as
// the digit 0, so every string gives some address, as it always has.
#pragma once

#include <cstdint>
#include <string_view>

namespace porteye::platform {

enum class HexRule : uint8_t { kStrict, kLenient };

// value := the number the digits give; false, the reading stopped, when the
// strict rule refuses a character or the value passes limit.
inline bool ReadHexDigits(std::string_view digits, HexRule rule, uint32_t limit, uint32_t& value) {
  value = 0;
  for (const char c : digits) {
    uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (rule == HexRule::kStrict) {
      return false;
    }
    value = value * 16 + digit;
    if (value > limit) return false;
  }
  return true;
}

}  // namespace porteye::platform
