#include "app/byte_count.h"

#include <algorithm>
#include <limits>

#include "app/shell_state.h"
#include "screen/layout.h"
#include "screen/video.h"
#include "shared/tables.h"

namespace porteye {

CountText ShownCount;

void CountText::Format(int32_t count) {
  uint32_t magnitude = count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
  char digits[kCountWidth + 1];
  size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (count < 0) {
    digits[--first] = '-';
  } else if (sizeof digits - first < kCountWidth) {
    digits[--first] = ' ';
  }
  const size_t length = std::min(sizeof digits - first, kCountWidth);
  for (size_t i = 0; i < kCountWidth; ++i) text[i] = i < length ? digits[first + i] : ' ';
  last_digit = length - 1;
}

bool CountText::CountUp(uint32_t step) {
  uint32_t carry = step;
  for (size_t i = last_digit + 1; carry != 0 && i-- > 0;) {
    if (text[i] < '0' || text[i] > '9') return false;
    const uint32_t sum = static_cast<uint32_t>(text[i] - '0') + carry;
    text[i] = static_cast<char>('0' + sum % 10);
    carry = sum / 10;
  }
  return carry == 0;
}

namespace {

// Writes ByteCount, which is step more than the count shown last, nearly
// always: the text then takes the step in place.
void ShowCountAfter(uint32_t step) {
  const bool stepped = ShownCount.value >= 0 && int64_t{Shell.ByteCount} - step == ShownCount.value;
  if (!(stepped && ShownCount.CountUp(step))) ShownCount.Format(Shell.ByteCount);
  ShownCount.value = Shell.ByteCount;
  PrintAt(ShownCount.text, 1, Layout().count_column, Tables.ColorScheme.BarColor);
}

}  // namespace

void ShowByteCount() { ShowCountAfter(1); }

void CountReceived(int32_t length) {
  // After 2,147,483,647 the count starts again at 0, inside a run too.
  constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
  Shell.ByteCount = Shell.ByteCount > kMaxCount - length ? Shell.ByteCount - kMaxCount - 1 + length
                                                         : Shell.ByteCount + length;
  ShowCountAfter(static_cast<uint32_t>(length));
}

void ResetByteCountState() { ShownCount = CountText{}; }

}  // namespace porteye
