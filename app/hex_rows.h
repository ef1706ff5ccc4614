// A hex row of the receive history, as the history viewer shows it and as
// it writes the history to a file: the number of the row's first byte, its
// 16 bytes in hex in two groups of eight, the same as glyphs, a gap mark and
// the time the first byte came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/receive_history.h"

namespace porteye {

// The columns of a hex row, from 0. A byte number of more than ten digits
// (past 1 TiB received) moves the rest of the row right.
inline constexpr size_t kHexRowNumberDigits = 10;
// Where the hex digits of the row's byte i (0-15) start.
constexpr size_t HexRowHexColumn(uint64_t i) {
  return kHexRowNumberDigits + 2 + static_cast<size_t>(2 * i + (i >= 8 ? 1 : 0));
}
// Where the glyph of the row's byte i is.
constexpr size_t HexRowGlyphColumn(uint64_t i) {
  return HexRowHexColumn(kHistoryRowBytes) + 2 + static_cast<size_t>(i);
}

// hh:mm:ss.mmm
std::string FormatTimeOfDay(uint32_t ms);

// The row (row = byte number / 16); printable_only: '.' for the glyphs of
// bytes that are not printable ASCII. Bytes not held are blank; the gap
// mark and the time follow the glyphs when a byte of the row is held.
std::string HexRow(const ReceiveHistory& history, uint64_t row, bool printable_only);

}  // namespace porteye
