// The byte count in row 1: its ten cells, and the text they show, which
// the next count, nearly always one more, changes only in its last digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace porteye {

// The count's cells: a sign cell nine columns before the last (71 of 80),
// digits up to the last column.
inline constexpr size_t kCountWidth = 10;

// The count's ten cells as the count was last written. Any value but one
// step more than the one shown is written out afresh.
struct CountText {
  std::string text = std::string(kCountWidth, ' ');
  int64_t value = -1;  // the count the text shows; none at first
  size_t last_digit = 0;

  // One blank (a minus sign when negative) and the decimal digits; a
  // ten-digit count takes the sign cell, so nothing runs past column 80.
  void Format(int32_t count);
  // Adds step to the count the text shows, digit by digit from the last;
  // false when the sum needs a cell the digits do not have yet (a new
  // digit), which Format then writes.
  bool CountUp(uint32_t step);
};
extern CountText ShownCount;

// Writes ByteCount at (1, 71) as a sign cell and its digits (nine columns
// before the last at other widths).
void ShowByteCount();
// Adds length received bytes to ByteCount (after 2,147,483,647 it starts
// again at 0) and writes it, stepping the shown text in place.
void CountReceived(int32_t length);

// Forgets what the count's cells show: the next count is written out whole.
void ResetByteCountState();

}  // namespace porteye
