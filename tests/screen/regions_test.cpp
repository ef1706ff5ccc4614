#include "screen/regions.h"

#include <string>
#include <vector>

#include "tests/screen/screen_fixture.h"

namespace screen_test {
namespace {

using porteye::SavedRegion;

struct BoxCase {
  int16_t style;
  std::string
      corners_and_lines;  // top-left, top-right, bottom-left, bottom-right, horizontal, vertical
};

TEST_F(ScreenTest, DrawBoxFramesInEveryStyleAndLeavesTheInside) {
  const BoxCase cases[] = {
      {1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {2, "\xC9\xBB\xC8\xBC\xCD\xBA"},
      {3, "\xD5\xB8\xD4\xBE\xCD\xB3"},
      {4, "\xD6\xB7\xD3\xBD\xC4\xBA"},
      {0x100 + 1, "\xDA\xBF\xC0\xD9\xC4\xB3"},
      {219, std::string(6, '\xDB')},
      {32, std::string(6, ' ')},
      {0, std::string(6, '\0')},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.style);
    pc_.FillScreen('.', 0x11);
    porteye::DrawBox(21, 1, 23, 80, c.style, 0x1F);
    const std::string& s = c.corners_and_lines;
    EXPECT_EQ(pc_.RowText(21), s[0] + std::string(78, s[4]) + s[1]);
    EXPECT_EQ(pc_.RowText(22), s[5] + std::string(78, '.') + s[5]);
    EXPECT_EQ(pc_.RowText(23), s[2] + std::string(78, s[4]) + s[3]);
    EXPECT_EQ(pc_.RowText(20), std::string(80, '.'));
    EXPECT_EQ(pc_.RowText(24), std::string(80, '.'));
    EXPECT_EQ(pc_.Cell(21, 40).attr, 0x1F);
    EXPECT_EQ(pc_.Cell(22, 80).attr, 0x1F);
    EXPECT_EQ(pc_.Cell(22, 2).attr, 0x11);
  }
}

TEST_F(ScreenTest, DrawBoxWithColourMinusOneKeepsEveryAttribute) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  porteye::DrawBox(2, 3, 6, 9, 2, -1);
  const std::vector<uint8_t> after = pc_.ScreenBytes();
  for (size_t i = 1; i < after.size(); i += 2) EXPECT_EQ(after[i], before[i]) << i / 2;
  EXPECT_EQ(Text(2, 3, 7), "\xC9\xCD\xCD\xCD\xCD\xCD\xBB");
  EXPECT_EQ(Text(4, 9, 1), "\xBA");
}

TEST_F(ScreenTest, ClearRegionBlanksInColourOrKeepingAttributes) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  porteye::ClearRegion(4, 1, 20, 80, -1);
  for (int row = 4; row <= 20; ++row) {
    EXPECT_EQ(pc_.RowText(row), std::string(80, ' '));
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(pc_.Cell(row, column).attr, before[((row - 1) * 80 + column - 1) * 2 + 1]);
    }
  }
  const std::vector<uint8_t> after = pc_.ScreenBytes();
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 3 * 160, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 20 * 160, before.end(), after.begin() + 20 * 160));

  porteye::ClearRegion(2, 5, 3, 6, 0x4F);
  EXPECT_EQ(pc_.Cell(3, 6), (pt::ScriptedCell{' ', 0x4F}));
  EXPECT_EQ(pc_.Cell(3, 7),
            (pt::ScriptedCell{before[(2 * 80 + 6) * 2], before[(2 * 80 + 6) * 2 + 1]}));
}

TEST_F(ScreenTest, ScrollRegionMovesRowsUpAndBlanksTheFreedOnesInTheirOwnColours) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  const auto old = [&](int row, int column) {
    const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
    return pt::ScriptedCell{before[i], before[i + 1]};
  };

  porteye::ScrollRegion(4, 1, 20, 80, 0, 255);
  EXPECT_EQ(pc_.ScreenBytes(), before) << "line count 0 changes nothing";

  porteye::ScrollRegion(4, 10, 20, 30, 1, 0x100 + 255);
  for (int row = 3; row <= 21; ++row) {
    for (int column = 9; column <= 31; ++column) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      const bool inside = row >= 4 && row <= 20 && column >= 10 && column <= 30;
      if (!inside) {
        EXPECT_EQ(pc_.Cell(row, column), old(row, column));
      } else if (row < 20) {
        EXPECT_EQ(pc_.Cell(row, column), old(row + 1, column));
      } else {
        EXPECT_EQ(pc_.Cell(row, column), (pt::ScriptedCell{' ', old(20, column).attr}));
      }
    }
  }

  FillPattern();
  porteye::ScrollRegion(4, 1, 20, 80, 17, 0);
  for (int row = 4; row <= 20; ++row) {
    EXPECT_EQ(pc_.RowText(row), std::string(80, ' '));
    EXPECT_EQ(pc_.Cell(row, 5).attr, old(row, 5).attr);
  }
  EXPECT_EQ(pc_.Cell(21, 1), old(21, 1));
}

TEST_F(ScreenTest, SaveAndRestoreRoundTripAndMove) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  SavedRegion saved;
  porteye::SaveRegion(5, 10, 7, 20, saved);
  ASSERT_EQ(saved.size(), 33u);
  EXPECT_EQ(saved[0], static_cast<uint16_t>(pc_.Cell(5, 10).ch | pc_.Cell(5, 10).attr << 8));
  EXPECT_EQ(saved[11], static_cast<uint16_t>(pc_.Cell(6, 10).ch | pc_.Cell(6, 10).attr << 8));
  EXPECT_EQ(saved[32], static_cast<uint16_t>(pc_.Cell(7, 20).ch | pc_.Cell(7, 20).attr << 8));

  porteye::ClearRegion(1, 1, 25, 80, 0x70);
  porteye::RestoreRegion(5, 10, 7, 20, saved);
  for (int row = 5; row <= 7; ++row) {
    for (int column = 10; column <= 20; ++column) {
      const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
      EXPECT_EQ(pc_.Cell(row, column), (pt::ScriptedCell{before[i], before[i + 1]}));
    }
  }

  porteye::ClearRegion(1, 1, 25, 80, 0x70);
  porteye::RestoreRegion(5, 12, 7, 22, saved);
  for (int row = 5; row <= 7; ++row) {
    EXPECT_EQ(pc_.Cell(row, 11), (pt::ScriptedCell{' ', 0x70}));
    for (int column = 12; column <= 22; ++column) {
      const size_t i = static_cast<size_t>(((row - 1) * 80 + column - 3) * 2);
      EXPECT_EQ(pc_.Cell(row, column), (pt::ScriptedCell{before[i], before[i + 1]}));
    }
    EXPECT_EQ(pc_.Cell(row, 23), (pt::ScriptedCell{' ', 0x70}));
  }
}

TEST_F(ScreenTest, RestoreFromAShortBufferPutsBackOnlyWhatItHolds) {
  pc_.FillScreen('.', 0x07);
  const SavedRegion two = {'A' | 0x1F00, 'B' | 0x1F00};
  porteye::RestoreRegion(1, 1, 2, 2, two);
  EXPECT_EQ(Text(1, 1, 3), "AB.");
  EXPECT_EQ(Text(2, 1, 2), "..");
}

struct ArrayCase {
  std::string text;
  int16_t first_char;
  int16_t width;
  std::string shown;
};

TEST_F(ScreenTest, PrintArrayShowsWidthCharactersFromTheFirstCharacter) {
  const ArrayCase cases[] = {
      {"ABC", 1, 10, "ABC       "}, {"ABCDEFGHIJKLMNO", 1, 10, "ABCDEFGHIJ"},
      {"ABC", 4, 10, "          "}, {"ABCDEF", 2, 3, "BCD"},
      {"", 1, 4, "    "},
  };
  for (const ArrayCase& c : cases) {
    SCOPED_TRACE(c.text + "/" + std::to_string(c.first_char));
    pc_.FillScreen('.', 0x1E);
    PlaceCursor(3, 5);
    porteye::PrintArray({"skip", c.text, "next"}, 1, 1, c.first_char, c.width, -1, -1);
    EXPECT_EQ(Text(3, 4, c.width + 2), "." + c.shown + ".");
    EXPECT_EQ(pc_.Cell(3, 5).attr, 0x1E);
    EXPECT_EQ(pc_.RowText(4), std::string(80, '.')) << "one row only";
    EXPECT_EQ(pc_.Cursor().row, 3);
    EXPECT_EQ(pc_.Cursor().column, 5);
  }
}

TEST_F(ScreenTest, PrintArrayPrintsConsecutiveElementsOneRowEach) {
  pc_.FillScreen('.', 0x07);
  PlaceCursor(10, 70);
  const std::vector<std::string> items = {"zero", "one", "two", "three"};
  porteye::PrintArray(items, 1, 3, 1, 4, 0x30, 0);
  EXPECT_EQ(Text(10, 70, 4), "one ");
  EXPECT_EQ(Text(11, 70, 4), "two ");
  EXPECT_EQ(Text(12, 70, 5), "thre.");
  EXPECT_EQ(pc_.Cell(11, 73).attr, 0x30);
  EXPECT_EQ(Text(13, 70, 4), "....");
}

}  // namespace
}  // namespace screen_test
