// The readers of hexadecimal digits and numbers, against any text: the
// digit reader both ways (strict for the host's options, lenient for the
// configuration string), the configuration string's address and numbers,
// the history viewer's find text, --history and --port.
//
// Input: the text, given to every reader.
//
// Checked against the standard library's own conversions:
// - the digit reader gives the digits' value, or fails exactly when the
//   strict rule meets a character that is not a digit or the value passes
//   its limit; the lenient rule reads such a character as 0;
// - the configuration string's address is its three characters after the
//   blanks read leniently (0 to FFFh);
// - a number reads as its nearest whole number, held to the range of
//   int32_t;
// - a find text after # is the bytes its pairs of hex digits give, with
//   blanks only between pairs, and every such text is taken;
// - --history takes digits with at most one K, M or G, as that many bytes;
// - --port takes an address only as hex digits within 1 to FFF8h and an
//   IRQ from 1 to 15.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/history_viewer.h"
#include "config/config_string.h"
#include "fuzz/fuzz_check.h"
#include "platform/hex_digits.h"
#include "platform/host/device_options.h"
#include "serial/receive_history.h"

namespace porteye::fuzz {
namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of hex digits, nothing past max.
std::optional<uint64_t> HexValue(const std::string& digits, uint64_t max) {
  if (digits.empty()) return 0;
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size() || value > max) {
    return std::nullopt;
  }
  return value;
}

void CheckHexDigits(const std::string& text) {
  for (const uint32_t limit : {0xFFu, 0xFFFu, 0xFFF8u}) {
    bool all_hex = true;
    std::string lenient_digits = text;
    for (char& c : lenient_digits) {
      if (!IsHex(c)) {
        all_hex = false;
        c = '0';
      }
    }
    uint32_t value = 0;
    const bool strict = platform::ReadHexDigits(text, platform::HexRule::kStrict, limit, value);
    const std::optional<uint64_t> expected = HexValue(lenient_digits, limit);
    FUZZ_CHECK(strict == (all_hex && expected.has_value()));
    if (strict) FUZZ_CHECK(value == *expected);

    const bool lenient = platform::ReadHexDigits(text, platform::HexRule::kLenient, limit, value);
    FUZZ_CHECK(lenient == expected.has_value());
    if (lenient) FUZZ_CHECK(value == *expected);
  }
}

void CheckConfigHex(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  std::string digits = first == std::string::npos ? "" : text.substr(first, 3);
  for (char& c : digits) {
    if (!IsHex(c)) c = '0';
  }
  FUZZ_CHECK(ParseHex(text) == static_cast<int16_t>(*HexValue(digits, 0xFFF)));
}

void CheckNumber(const std::string& text) {
  // The number's text: blanks, a sign, digits with one decimal point.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) i = text.size();
  const size_t number_at = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const std::string number = text.substr(number_at, i - number_at);
  // The nearest double; the reading rounds it to a whole number, so it
  // lies within a half (and a little for the double) of it.
  const double value = std::strtod(number.c_str(), nullptr);
  const double held = std::clamp(value, double{INT32_MIN}, double{INT32_MAX});
  const int32_t read = ReadNumber(text);
  FUZZ_CHECK(std::fabs(static_cast<double>(read) - held) <= 0.5 + 1e-9 * std::fabs(held) + 1e-9);
}

void CheckFindPattern(const std::string& text) {
  const std::optional<std::string> pattern = FindPattern(text);
  if (text.empty()) {
    FUZZ_CHECK(!pattern);
    return;
  }
  if (text[0] != '#') {
    FUZZ_CHECK(pattern && *pattern == text);
    return;
  }
  // The digits, and whether every blank lies between two pairs.
  std::string digits;
  bool blanks_between_pairs = true;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ' ') {
      blanks_between_pairs = blanks_between_pairs && digits.size() % 2 == 0;
    } else {
      digits += text[i];
    }
  }
  bool all_hex = !digits.empty() && digits.size() % 2 == 0;
  for (const char c : digits) all_hex = all_hex && IsHex(c);
  FUZZ_CHECK(pattern.has_value() == (all_hex && blanks_between_pairs));
  if (!pattern) return;
  FUZZ_CHECK(pattern->size() * 2 == digits.size());
  for (size_t i = 0; i < pattern->size(); ++i) {
    FUZZ_CHECK(static_cast<uint8_t>((*pattern)[i]) == *HexValue(digits.substr(i * 2, 2), 0xFF));
  }
}

void CheckHistorySize(const std::string& text) {
  const std::optional<uint64_t> size = ParseHistorySize(text);
  size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  int shift = -1;
  if (digits > 0 && digits == text.size()) shift = 0;
  if (digits > 0 && digits + 1 == text.size()) {
    const std::string units = "KkMmGg";
    const size_t unit = units.find(text[digits]);
    if (unit != std::string::npos) shift = 10 * static_cast<int>(unit / 2 + 1);
  }
  if (shift < 0) {
    FUZZ_CHECK(!size);
    return;
  }
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + digits, number);
  const bool small = error == std::errc() && number <= (uint64_t{1} << 20) >> shift;
  // A size up to 1 MiB is always taken; whatever is taken is what was asked.
  if (small) FUZZ_CHECK(size.has_value());
  if (size)
    FUZZ_CHECK(error == std::errc() && *size >> shift == number && *size == number << shift);
}

void CheckPortOption(const std::string& text) {
  std::vector<std::string> args = {"--port", text};
  const platform::host::DeviceOptions options = platform::host::TakeDeviceOptions(args);
  for (const platform::host::DeviceMapping& mapping : options.ports) {
    FUZZ_CHECK(mapping.base != 0 && mapping.base <= 0xFFF8);
    FUZZ_CHECK(mapping.irq >= 1 && mapping.irq <= 15);
  }
  if (!options.errors.empty()) return;
  // Taken: ADDR[:IRQ]=DEV with ADDR hex digits (0x before or h after them
  // allowed) naming one of the ports.
  const size_t eq = text.find('=');
  FUZZ_CHECK(eq != std::string::npos && eq + 1 < text.size());
  std::string address = text.substr(0, std::min(eq, text.find(':')));
  if (address.size() > 2 && address[0] == '0' && (address[1] == 'x' || address[1] == 'X')) {
    address = address.substr(2);
  }
  if (!address.empty() && (address.back() == 'h' || address.back() == 'H')) address.pop_back();
  const std::optional<uint64_t> base = HexValue(address, 0xFFF8);
  FUZZ_CHECK(base.has_value() && !address.empty());
  // The device "none" takes the port away.
  const bool none = text.substr(eq + 1) == "none";
  bool found = false;
  for (const platform::host::DeviceMapping& mapping : options.ports) {
    found = found || mapping.base == *base;
  }
  FUZZ_CHECK(found != none);
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  const std::string text = Bytes(data, size);
  CheckHexDigits(text);
  CheckConfigHex(text);
  CheckNumber(text);
  CheckFindPattern(text);
  CheckHistorySize(text);
  CheckPortOption(text);
  return 0;
}
