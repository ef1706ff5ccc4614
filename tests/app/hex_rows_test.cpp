// The hex row of the receive history as the history viewer shows and
// writes it: the columns, bytes not held, the gap mark and the time.
#include "app/hex_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace porteye {
namespace {

TEST(HexRowTest, ShowsNumberHexGlyphsGapAndTime) {
  ReceiveHistory history(4096);
  // Numbering from 0x1230 makes the first byte open row 0x1230 / 16 = 0x123.
  history.StartNumberingAt(0x1230);
  // The length is given because the text holds a NUL. Its 17 bytes fill row 0x123 and put FF first
  // in row 0x124.
  const std::string first("ABCDEFGH\x00\x1b[1;2H\x7f\xff", 17);
  const uint32_t ms = 13 * 3600'000 + 5 * 60'000 + 9'000 + 42;
  for (char c : first) history.Append(static_cast<uint8_t>(c), ms);
  // Coming 500 ms after FF, this byte earns row 0x124 its '*', while the row's time stays that of
  // its first byte, .042 and not .542.
  history.Append('!', ms + 500);
  struct Case {
    uint64_t row;
    bool printable_only;
    std::string text;
  };
  // Each byte not held takes two blanks, so six missing bytes give the 12 before the middle space.
  // The flag swaps 00, 1B, 7F and FF for dots in the glyph column.
  const Case cases[] = {
      {0x123, true,
       "0000001230  4142434445464748 001B5B313B32487F  ABCDEFGH..[1;2H.  13:05:09.042"},
      {0x124, true,
       "0000001240  FF21" + std::string(12, ' ') + " " + std::string(16, ' ') + "  .!" +
           std::string(14, ' ') + " *13:05:09.042"},
      {0x123, false,
       "0000001230  4142434445464748 001B5B313B32487F  ABCDEFGH" +
           std::string("\x00\x1b[1;2H\x7f", 8) + "  13:05:09.042"},
      {0x124, false,
       "0000001240  FF21" + std::string(31, ' ') + "\xff!" + std::string(14, ' ') +
           " *13:05:09.042"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(HexRow(history, c.row, c.printable_only), c.text);
  }
}

TEST(HexRowTest, NumbersPastFourGiBKeepTheirDigits) {
  ReceiveHistory history(4096);
  const uint64_t start = (uint64_t{1} << 32) - 100;
  history.StartNumberingAt(start);
  for (uint64_t i = 0; i < 5000; ++i) history.Append(static_cast<uint8_t>(i), 0);
  // Row 2^32 / 16 starts at byte 0x100000000, nine digits padded to ten.
  EXPECT_EQ(HexRow(history, (uint64_t{1} << 32) / 16, true).substr(0, 10), "0100000000");
}

TEST(HexRowTest, ANumberPastTenDigitsMovesTheRestOfTheRowRight) {
  ReceiveHistory history(4096);
  // 2^40 is 0x10000000000, eleven digits, so the later columns shift by one.
  history.StartNumberingAt(uint64_t{1} << 40);
  history.Append('A', 0);
  EXPECT_EQ(HexRow(history, (uint64_t{1} << 40) / 16, true),
            "10000000000  41" + std::string(14, ' ') + " " + std::string(16, ' ') + "  A" +
                std::string(15, ' ') + "  00:00:00.000");
}

TEST(HexRowTest, FormatsTheTimeOfDay) {
  EXPECT_EQ(FormatTimeOfDay(0), "00:00:00.000");
  EXPECT_EQ(FormatTimeOfDay(86'399'999), "23:59:59.999");
  EXPECT_EQ(FormatTimeOfDay(3'723'004), "01:02:03.004");
}

}  // namespace
}  // namespace porteye
