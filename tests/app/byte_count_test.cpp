// The count in row 1: whatever the count did before, its ten cells show a
// blank (a minus sign when negative) and the decimal digits of the count,
// written whole every time.
#include "app/byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/main_loop.h"
#include "app/shell_state.h"
#include "shared/tables.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

// The cells as the rule reads, built from the digits of the count.
std::string Expected(int32_t count) {
  const int64_t value = count;
  std::string text = (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
  if (text.size() > 10 && text[0] == ' ') text.erase(0, 1);
  text.resize(10, ' ');
  return text;
}

class ByteCountTest : public AppTest {
 protected:
  void Show(int32_t count) {
    Shell.ByteCount = count;
    ShowByteCount();
    EXPECT_EQ(Text(1, 71, 10), Expected(count)) << count;
    EXPECT_EQ(machine_.Cell(1, 71).attr, static_cast<uint8_t>(Tables.ColorScheme.BarColor));
    EXPECT_EQ(machine_.Cell(1, 80).attr, static_cast<uint8_t>(Tables.ColorScheme.BarColor));
  }
};

TEST_F(ByteCountTest, EverySequenceOfCountsShowsTheCountItself) {
  const int32_t sequences[][8] = {
      {0, 1, 2, 3, 9, 10, 11, 12},                // counting up from the start
      {98, 99, 100, 101, 999, 1000, 1001, 1002},  // counting up past new digits
      {99999999, 100000000, 999999998, 999999999, 1000000000, 1000000001, 1999999999,
       2000000000},                                       // into ten digits, the sign cell taken
      {2147483646, 2147483647, 0, 1, 2, 5000, 5001, 17},  // wrapping, jumps up and down
      {-1, 0, 1, -2147483647 - 1, -2147483647, 7, 8, 8},  // negative and repeated counts
  };
  for (const auto& sequence : sequences) {
    for (const int32_t count : sequence) Show(count);
  }
}

TEST_F(ByteCountTest, AllTenCellsAreWrittenEvenWhereOnlyTheLastDigitChanges) {
  Show(41);
  machine_.FillScreen('#', 0x5A);
  Show(42);
  EXPECT_EQ(Text(1, 69, 12), "## 42       ");
  EXPECT_EQ(machine_.Cell(1, 70).attr, 0x5A);

  ResetMainLoopState();
  machine_.FillScreen('#', 0x5A);
  Show(43);
  EXPECT_EQ(Text(1, 69, 12), "## 43       ");
}

}  // namespace
}  // namespace porteye::testing
