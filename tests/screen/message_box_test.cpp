#include "screen/message_box.h"

#include <string>
#include <vector>

#include "screen/video.h"
#include "shared/tables.h"
#include "tests/screen/screen_fixture.h"

namespace screen_test {
namespace {

using porteye::MessageBox;
using porteye::Tables;

struct WrapCase {
  std::string text;
  int16_t width;
  std::vector<std::string> lines;
};

TEST(WrapText, BreaksAtTheLastSpaceThatFits) {
  const WrapCase cases[] = {
      {"abc de fgh", 5, {"abc", "de", "fgh"}},
      {"abc de fg", 5, {"abc", "de fg"}},
      {"  hello   world", 5, {"hello", "world"}},
      {"abc   de", 5, {"abc  ", "de"}},  // spaces before the break stay
      {"abcde fgh", 5, {"abcde", "fgh"}},
      {"abcde ", 5, {"abcde"}},         // the break is the last character
      {"abcd      ", 4, {"abcd", ""}},  // only spaces after the break
      {"    ", 5, {""}},
      {"short", 74, {"short"}},
      // A word longer than the box is cut at the width; nothing is lost.
      {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"ab abcdefghij", 5, {"ab", "abcde", "fghij"}},
      {"abcdefghij k", 5, {"abcde", "fghij", "k"}},
  };
  for (const WrapCase& c : cases) {
    EXPECT_EQ(porteye::WrapText(c.text, c.width), c.lines) << '"' << c.text << "\" at " << c.width;
  }
}

// n words of 73 letters each wrap into n lines of 73 characters at W = 74.
std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::string(73, static_cast<char>('a' + i)) + " ";
  return text;
}

TEST_F(ScreenTest, HelpSizedBoxFillsRowsFiveToNineteenWithItsShadow) {
  pc_.FillScreen('.', 0x07);
  PlaceCursor(5, 40);
  const std::string text = Lines(13);
  ASSERT_EQ(porteye::WrapText(text, 74).size(), 13u);
  MessageBox(text, 74, Tables.ColorScheme);

  const uint8_t frame = static_cast<uint8_t>(Tables.ColorScheme.FrameColor);
  const uint8_t body = static_cast<uint8_t>(Tables.ColorScheme.TextColor);
  EXPECT_EQ(pc_.RowText(5).substr(0, 78), "\xC9" + std::string(76, '\xCD') + "\xBB");
  EXPECT_EQ(pc_.RowText(19).substr(0, 78), "\xC8" + std::string(76, '\xCD') + "\xBC");
  EXPECT_EQ(pc_.RowText(6).substr(0, 78), "\xBA " + std::string(73, 'a') + "  \xBA");
  EXPECT_EQ(pc_.Cell(6, 2).attr, frame);
  EXPECT_EQ(pc_.Cell(6, 3).attr, body);
  EXPECT_EQ(pc_.Cell(6, 75).attr, body);
  EXPECT_EQ(pc_.Cell(6, 76).attr, frame) << "blanks behind a line keep the frame colour";
  EXPECT_EQ(pc_.Cell(18, 3).ch, 'm');

  for (int row = 5; row <= 21; ++row) {
    for (int column : {79, 80}) {
      const bool shadow = row >= 6 && row <= 20;
      EXPECT_EQ(pc_.Cell(row, column),
                (pt::ScriptedCell{'.', static_cast<uint8_t>(shadow ? 8 : 7)}))
          << row << "," << column;
    }
  }
  EXPECT_EQ(pc_.Cell(20, 2), (pt::ScriptedCell{'.', 7}));
  EXPECT_EQ(pc_.Cell(20, 3), (pt::ScriptedCell{'.', 8}));
  EXPECT_EQ(pc_.Cell(20, 78), (pt::ScriptedCell{'.', 8}));
  EXPECT_EQ(pc_.Cursor().row, 5);
  EXPECT_EQ(pc_.Cursor().column, 40);
}

TEST_F(ScreenTest, BoxIsCentredAndShadowedOnlyWhenNarrowerThan79) {
  struct Case {
    int16_t width;
    int left, right;
    bool shadow;
  };
  const Case cases[] = {
      {62, 7, 72, true}, {40, 18, 61, true}, {75, 1, 79, false}, {76, 1, 80, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    porteye::ResetMessageBoxState();
    pc_.FillScreen('.', 0x07);
    PlaceCursor(10, 1);
    MessageBox("one line", c.width, Tables.ColorScheme);
    EXPECT_EQ(pc_.Cell(10, c.left).ch, 0xC9);
    EXPECT_EQ(pc_.Cell(10, c.right).ch, 0xBB);
    if (c.left > 1) {
      EXPECT_EQ(pc_.Cell(10, c.left - 1).ch, '.');
    }
    EXPECT_EQ(Text(11, c.left + 2, 8), "one line");
    EXPECT_EQ(pc_.Cell(12, c.left).ch, 0xC8);
    if (c.shadow) {
      EXPECT_EQ(pc_.Cell(11, c.right + 1).attr, 8);
      EXPECT_EQ(pc_.Cell(12, c.right + 2).attr, 8);
      EXPECT_EQ(pc_.Cell(13, c.left + 2).attr, 8);
      EXPECT_EQ(pc_.Cell(13, c.left + 1).attr, 7);
      EXPECT_EQ(pc_.Cell(11, c.right + 3).attr, 7);
    } else {
      for (int column = 1; column <= 80; ++column) EXPECT_NE(pc_.Cell(13, column).attr, 8);
      if (c.right < 80) {
        EXPECT_EQ(pc_.Cell(11, 80).attr, 7);
      }
    }
  }
}

TEST_F(ScreenTest, ClosingPutsBackExactlyWhatTheBoxCovered) {
  FillPattern();
  PlaceCursor(10, 33);
  const Snapshot before = Take(pc_);
  MessageBox("The quick brown fox jumps over the lazy dog again and again", 20, Tables.ColorScheme);
  porteye::PrintAt("caller draws inside", 11, 25, 0x4E);
  MessageBox("", 20, Tables.ColorScheme);
  EXPECT_EQ(Take(pc_), before);
  MessageBox("", 20, Tables.ColorScheme);
  EXPECT_EQ(Take(pc_), before) << "closing with no box open changes nothing";
}

TEST_F(ScreenTest, ASecondBoxReplacesTheKeptBackground) {
  FillPattern();
  PlaceCursor(4, 1);
  const Snapshot original = Take(pc_);
  MessageBox("first box", 30, Tables.ColorScheme);
  PlaceCursor(6, 1);
  const Snapshot with_first = Take(pc_);
  MessageBox("second box above it", 20, Tables.ColorScheme);
  MessageBox("", 20, Tables.ColorScheme);
  EXPECT_EQ(Take(pc_), with_first);
  MessageBox("", 20, Tables.ColorScheme);
  EXPECT_EQ(Take(pc_), with_first) << "the first box's background was discarded";
  EXPECT_NE(Take(pc_), original);
}

TEST_F(ScreenTest, NothingOfABoxLandsBelowRow25) {
  pc_.FillScreen('.', 0x07);
  // The cells behind the visible page (offsets 4000 to 4095) stay as they are.
  std::vector<uint8_t> hidden;
  for (uint16_t offset = 4000; offset < 4096; ++offset)
    hidden.push_back(pc_.Machine().Video().ReadByte(0xB800, offset));
  PlaceCursor(23, 1);
  const Snapshot before = Take(pc_);
  MessageBox(Lines(3), 74, Tables.ColorScheme);
  EXPECT_EQ(pc_.Cell(23, 1).ch, 0xC9);
  EXPECT_EQ(pc_.Cell(25, 3).ch, 'b');
  for (uint16_t offset = 4000; offset < 4096; ++offset) {
    EXPECT_EQ(pc_.Machine().Video().ReadByte(0xB800, offset), hidden[offset - 4000u]) << offset;
  }
  MessageBox("", 74, Tables.ColorScheme);
  EXPECT_EQ(Take(pc_), before);
}

}  // namespace
}  // namespace screen_test
