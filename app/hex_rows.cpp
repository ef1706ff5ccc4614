#include "app/hex_rows.h"

#include <cstdio>

namespace porteye {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string FormatTimeOfDay(uint32_t ms) {
  char text[16];
  const uint32_t seconds = ms / 1000;
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", seconds / 3600 % 100, seconds / 60 % 60,
                seconds % 60, ms % 1000);
  return text;
}

std::string HexRow(const ReceiveHistory& history, uint64_t row, bool printable_only) {
  const uint64_t first = row * kHistoryRowBytes;
  char number[24];
  const int digits =
      std::snprintf(number, sizeof number, "%0*llX", static_cast<int>(kHexRowNumberDigits),
                    static_cast<unsigned long long>(first));
  const size_t shift = static_cast<size_t>(digits) - kHexRowNumberDigits;
  std::string text(shift + HexRowGlyphColumn(kHistoryRowBytes), ' ');
  text.replace(0, static_cast<size_t>(digits), number);
  for (uint64_t i = 0; i < kHistoryRowBytes; ++i) {
    const uint64_t n = first + i;
    if (n < history.Begin() || n >= history.End()) continue;
    const uint8_t byte = history.At(n);
    const size_t hex = shift + HexRowHexColumn(i);
    text[hex] = kHexDigits[byte >> 4];
    text[hex + 1] = kHexDigits[byte & 0x0F];
    const bool printable = byte >= 0x20 && byte < 0x7F;
    text[shift + HexRowGlyphColumn(i)] =
        printable_only && !printable ? '.' : static_cast<char>(byte);
  }
  const bool held = first + kHistoryRowBytes > history.Begin() && first < history.End();
  if (held) {
    text += history.RowHasGap(row) ? " *" : "  ";
    text += FormatTimeOfDay(history.RowTime(row));
  }
  return text;
}

}  // namespace porteye
