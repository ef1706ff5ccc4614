#include "screen/pick_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/tables.h"
#include "tests/screen/screen_fixture.h"

namespace screen_test {
namespace {

using porteye::Tables;
namespace keys = pt::keys;

constexpr uint8_t kThumb = 0x08;
constexpr uint8_t kTrack = 0xB2;

class PickListTest : public ScreenTest {
 protected:
  // Items 1..n, each 20 characters: "Item 001" and blanks.
  void Numbered(int n) {
    items_.assign(1, "");
    for (int k = 1; k <= n; ++k) {
      char text[32];
      std::snprintf(text, sizeof text, "Item %03d", k);
      items_.push_back(std::string(text) + std::string(12, ' '));
    }
  }

  void Call(int16_t action) {
    action_ = action;
    porteye::PickList(items_, selection_, offset_, width_, bottom_, key_, action_,
                      Tables.ColorScheme, "Title");
  }

  // Opens the list under the cursor at (6, 28) without reading a key.
  void OpenAt(int16_t selection, int16_t offset) {
    PlaceCursor(6, 28);
    selection_ = selection;
    offset_ = offset;
    Call(porteye::kPickOpenStep);
    ASSERT_EQ(action_, porteye::kPickStep);
    ASSERT_EQ(key_, "");
  }

  // Opens the list at (6, 28) on item 1 and runs it modally over the keys.
  void RunModal(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) pc_.PushKey(key);
    PlaceCursor(6, 28);
    selection_ = 0;
    offset_ = 0;
    Call(porteye::kPickModal);
  }

  // Handles one key, driven call by call.
  void Press(const std::string& key) {
    pc_.PushKey(key);
    Call(porteye::kPickStep);
  }

  // The rows (first to last) whose item cell carries the highlight colour.
  std::vector<int> HighlightRows(int first, int last, int column = 30) const {
    std::vector<int> rows;
    for (int row = first; row <= last; ++row) {
      if (pc_.Cell(row, column).attr == Tables.ColorScheme.HighlightColor) rows.push_back(row);
    }
    return rows;
  }

  std::vector<int> ThumbRows() const {
    std::vector<int> rows;
    for (int row = 7; row <= 18; ++row) {
      if (pc_.Cell(row, 51).ch == kThumb) rows.push_back(row);
    }
    return rows;
  }

  std::vector<std::string> items_;
  int16_t selection_ = 0;
  int16_t offset_ = 0;
  int16_t width_ = 20;
  int16_t bottom_ = 19;
  std::string key_;
  int16_t action_ = 0;
};

TEST_F(PickListTest, LongListGeometryWithScrollBarAndShadow) {
  pc_.FillScreen('.', 0x07);
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  Numbered(255);
  width_ = 0;
  OpenAt(0, 0);
  EXPECT_EQ(width_, 20) << "width 0 takes the length of item 1";
  EXPECT_EQ(selection_, 1);

  const uint8_t frame = static_cast<uint8_t>(Tables.ColorScheme.FrameColor);
  const uint8_t reversed = 0x13;
  EXPECT_EQ(Text(5, 28, 6), "Title.");
  EXPECT_EQ(pc_.Cell(5, 28).attr, Tables.ColorScheme.BarColor);
  EXPECT_EQ(Text(6, 27, 26), ".\xC9" + std::string(22, '\xCD') + "\xBB.");
  EXPECT_EQ(Text(19, 28, 24), "\xC8" + std::string(22, '\xCD') + "\xBC");
  EXPECT_EQ(pc_.Cell(6, 51).attr, frame);
  for (int row = 7; row <= 18; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(Text(row, 28, 2), "\xBA ");
    EXPECT_EQ(pc_.Cell(row, 28).attr, frame);
    EXPECT_EQ(Text(row, 30, 21), items_[static_cast<size_t>(row - 6)] + " ");
    const uint8_t bar = row == 7 ? 0x18 : row == 18 ? 0x19 : row == 8 ? kThumb : kTrack;
    EXPECT_EQ(pc_.Cell(row, 51).ch, bar);
    EXPECT_EQ(pc_.Cell(row, 51).attr, bar == kThumb ? frame : reversed);
    EXPECT_EQ(pc_.Cell(row, 30).attr,
              row == 7 ? Tables.ColorScheme.HighlightColor : Tables.ColorScheme.TextColor);
  }
  EXPECT_EQ(pc_.Cell(7, 29).attr, Tables.ColorScheme.HighlightColor);
  EXPECT_EQ(pc_.Cell(7, 50).attr, Tables.ColorScheme.HighlightColor);
  EXPECT_EQ(pc_.Cell(7, 51).attr, reversed) << "the bar stops short of the right edge";

  for (int row = 6; row <= 21; ++row) {
    for (int column : {52, 53}) {
      const bool shadow = row >= 7 && row <= 20;
      EXPECT_EQ(pc_.Cell(row, column),
                (pt::ScriptedCell{'.', static_cast<uint8_t>(shadow ? 8 : 7)}))
          << row << "," << column;
    }
  }
  EXPECT_EQ(pc_.Cell(20, 29).attr, 7);
  EXPECT_EQ(pc_.Cell(20, 30).attr, 8);
  EXPECT_EQ(pc_.Cell(20, 54).attr, 7);
  EXPECT_EQ(pc_.Cursor().row, 7);
  EXPECT_EQ(pc_.Cursor().column, 29);

  Call(porteye::kPickClose);
  EXPECT_EQ(action_, porteye::kPickModal);
  EXPECT_EQ(pc_.ScreenBytes(), before);
}

TEST_F(PickListTest, ThumbRowFollowsTheSelection) {
  const std::pair<int16_t, int> cases[] = {{1, 8},    {28, 8},   {29, 9},
                                           {100, 11}, {254, 17}, {255, 17}};
  for (const auto& [selection, thumb] : cases) {
    SCOPED_TRACE(selection);
    porteye::ResetPickListState();
    pc_.FillScreen('.', 0x07);
    Numbered(255);
    OpenAt(selection, 0);
    EXPECT_EQ(ThumbRows(), std::vector<int>{thumb});
    EXPECT_EQ(offset_, std::max(0, selection - 12))
        << "the window shows the selection as its last row";
  }

  porteye::ResetPickListState();
  OpenAt(28, 0);
  Press(keys::kDown);
  EXPECT_EQ(ThumbRows(), std::vector<int>{9});
  EXPECT_EQ(pc_.Cell(8, 51), (pt::ScriptedCell{kTrack, 0x13}))
      << "the old thumb row is track again";
}

struct KeyCase {
  const char* name;
  int items;
  int16_t selection, offset;
  std::string key;
  int16_t want_selection, want_offset;
};

TEST_F(PickListTest, MovementKeys) {
  const KeyCase cases[] = {
      {"down wraps without a bar", 5, 5, 0, keys::kDown, 1, 0},
      {"up wraps without a bar", 5, 1, 0, keys::kUp, 5, 0},
      {"down", 5, 2, 0, keys::kDown, 3, 0},
      {"up stops at the top with a bar", 255, 1, 0, keys::kUp, 1, 0},
      {"down stops at the end with a bar", 255, 255, 243, keys::kDown, 255, 243},
      {"down on the last row scrolls", 255, 12, 0, keys::kDown, 13, 1},
      {"up inside the window", 255, 13, 1, keys::kUp, 12, 1},
      {"up on the first row scrolls", 255, 2, 1, keys::kUp, 1, 0},
      {"pgdn near the end", 255, 241, 240, keys::kPgDn, 244, 243},
      {"pgdn", 255, 201, 200, keys::kPgDn, 213, 212},
      {"pgup", 255, 206, 200, keys::kPgUp, 194, 188},
      {"pgup stops at the top", 255, 8, 5, keys::kPgUp, 3, 0},
      {"pgup at the top", 255, 3, 0, keys::kPgUp, 3, 0},
      {"home", 255, 100, 95, keys::kHome, 1, 0},
      {"end", 255, 1, 0, keys::kEnd, 255, 243},
      {"other extended key", 255, 100, 95, keys::kIns, 100, 95},
      {"blank is ignored", 255, 100, 95, " ", 100, 95},
      {"DEL is ignored", 255, 100, 95, "\x7f", 100, 95},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    porteye::ResetPickListState();
    Numbered(c.items);
    OpenAt(c.selection, c.offset);
    Press(c.key);
    EXPECT_EQ(action_, porteye::kPickStep);
    EXPECT_EQ(selection_, c.want_selection);
    EXPECT_EQ(offset_, c.want_offset);
    const int first_row = 7;
    EXPECT_EQ(HighlightRows(7, 18),
              std::vector<int>{first_row + c.want_selection - c.want_offset - 1});
    EXPECT_EQ(Text(first_row, 30, 20), items_[static_cast<size_t>(c.want_offset + 1)]);
    EXPECT_EQ(pc_.Cursor().row, first_row + c.want_selection - c.want_offset - 1);
    EXPECT_EQ(pc_.Cursor().column, 29);
  }
}

TEST_F(PickListTest, ShortListFitsWithoutScrollBar) {
  pc_.FillScreen('.', 0x07);
  Numbered(5);
  OpenAt(1, 0);
  for (int row = 7; row <= 11; ++row)
    EXPECT_EQ(pc_.Cell(row, 51), (pt::ScriptedCell{0xBA, 0x31})) << row;
  EXPECT_EQ(pc_.Cell(12, 28).ch, 0xC8);
  EXPECT_EQ(pc_.Cell(13, 30).attr, 8);
  EXPECT_EQ(pc_.RowText(14), std::string(80, '.'));
}

struct TypeCase {
  int16_t selection;
  std::string typed;
  int16_t want;
};

TEST_F(PickListTest, TypeAheadFindsTheNextItemInEitherCase) {
  items_ = {"", "Apple", "banana", "Cherry", "apricot", "Date", "avocado"};
  width_ = 8;
  const TypeCase cases[] = {
      {1, "a", 4}, {4, "A", 6}, {6, "a", 1}, {3, "c", 3}, {4, "c", 3},
      {2, "d", 5}, {1, "z", 1}, {5, "1", 5}, {2, "B", 2},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.selection) + c.typed);
    porteye::ResetPickListState();
    OpenAt(c.selection, 0);
    Press(c.typed);
    EXPECT_EQ(selection_, c.want);
    EXPECT_EQ(key_, std::string(1, static_cast<char>(std::toupper(c.typed[0]))));
    EXPECT_EQ(HighlightRows(7, 12), std::vector<int>{6 + c.want});
  }
}

TEST_F(PickListTest, TypeAheadScrollsTheWindowToTheFoundItem) {
  Numbered(255);
  items_[200] = "Zebra" + std::string(15, ' ');
  items_[3] = "Quail" + std::string(15, ' ');
  OpenAt(1, 0);
  Press("z");
  EXPECT_EQ(selection_, 200);
  EXPECT_EQ(offset_, 188);
  EXPECT_EQ(Text(18, 30, 5), "Zebra");
  Press("q");
  EXPECT_EQ(selection_, 3);
  EXPECT_EQ(offset_, 2);
  EXPECT_EQ(Text(7, 30, 5), "Quail");
  EXPECT_EQ(HighlightRows(7, 18), std::vector<int>{7});
}

TEST_F(PickListTest, SeparatorsBecomeLinesAndAreSkipped) {
  items_ = {"", "one", "-", "two"};
  width_ = 10;
  OpenAt(1, 0);
  EXPECT_EQ(items_[2], std::string(10, '\xC4'));
  EXPECT_EQ(Text(8, 30, 11), std::string(10, '\xC4') + " ");
  Press(keys::kDown);
  EXPECT_EQ(selection_, 3);
  Press(keys::kUp);
  EXPECT_EQ(selection_, 1);
}

TEST_F(PickListTest, ModalRunEndsOnEnterOrEscWithTheBackgroundRestored) {
  for (const std::string& decide : {keys::kEnter, keys::kEsc}) {
    porteye::ResetPickListState();
    FillPattern();
    Numbered(255);
    const std::vector<uint8_t> before = pc_.ScreenBytes();
    RunModal({keys::kDown, keys::kDown, decide});
    EXPECT_EQ(key_, decide);
    EXPECT_EQ(action_, porteye::kPickModal);
    EXPECT_EQ(selection_, 3);
    EXPECT_EQ(pc_.ScreenBytes(), before);
    EXPECT_EQ(pc_.Cursor().row, 9);
    EXPECT_EQ(pc_.Cursor().column, 1);
  }
}

TEST_F(PickListTest, DrivenEnterKeepsTheListUntilClosed) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  Numbered(255);
  bottom_ = 0;
  OpenAt(1, 0);
  EXPECT_EQ(bottom_, 24);
  Press(keys::kEnter);
  EXPECT_EQ(action_, porteye::kPickDecided);
  EXPECT_EQ(key_, keys::kEnter);
  EXPECT_EQ(pc_.Cell(6, 28).ch, 0xC9);
  Call(porteye::kPickClose);
  EXPECT_EQ(action_, porteye::kPickModal);
  EXPECT_EQ(pc_.ScreenBytes(), before);
}

TEST_F(PickListTest, F1HandsBackAndResumesWhereItWas) {
  FillPattern();
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  Numbered(255);
  pc_.PushKey(keys::kDown);
  pc_.PushKey(keys::kF1);
  PlaceCursor(6, 28);
  Call(porteye::kPickModal);
  EXPECT_EQ(action_, porteye::kPickHelp);
  EXPECT_EQ(key_, keys::kF1);
  EXPECT_EQ(selection_, 2);
  EXPECT_EQ(pc_.Cell(6, 28).ch, 0xC9) << "the list stays on the screen";

  PlaceCursor(1, 1);
  pc_.PushKey(keys::kF1);
  Call(porteye::kPickHelp);
  EXPECT_EQ(action_, porteye::kPickHelp);
  EXPECT_EQ(pc_.Cursor().row, 8) << "resuming puts the cursor back on the bar";
  EXPECT_EQ(pc_.Cursor().column, 29);

  pc_.PushKey(keys::kDown);
  pc_.PushKey(keys::kEsc);
  Call(porteye::kPickHelp);
  EXPECT_EQ(action_, porteye::kPickModal);
  EXPECT_EQ(selection_, 3);
  EXPECT_EQ(pc_.ScreenBytes(), before);
}

TEST_F(PickListTest, LeftAndRightCloseAndKeepThePosition) {
  for (const std::string& move : {keys::kLeft, keys::kRight}) {
    porteye::ResetPickListState();
    FillPattern();
    const std::vector<uint8_t> before = pc_.ScreenBytes();
    Numbered(255);
    RunModal({keys::kDown, keys::kDown, move});
    EXPECT_EQ(key_, move);
    EXPECT_EQ(action_, porteye::kPickModal);
    EXPECT_EQ(selection_, 3);
    EXPECT_EQ(offset_, 0);
    EXPECT_EQ(pc_.ScreenBytes(), before);

    PlaceCursor(6, 29);
    Call(porteye::kPickOpenStep);
    EXPECT_EQ(HighlightRows(7, 18, 31), std::vector<int>{9})
        << "reopened one column on, same highlight";
    Call(porteye::kPickClose);
    EXPECT_EQ(pc_.ScreenBytes(), before);
  }
}

}  // namespace
}  // namespace screen_test
