#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/host/terminal.h"

namespace porteye::platform::host {
namespace {

TEST(TerminalLook, PcColoursOnTheTerminal) {
  struct Case {
    uint8_t attribute;
    int colors;
    TerminalLook expected;
  };
  const Case cases[] = {
      // PC order blue/red and cyan/brown are swapped against the ANSI order.
      {0x07, 16, {kAnsiWhite, kAnsiBlack, false, false, false, false}},
      {0x4F, 16, {kAnsiWhite + 8, kAnsiRed, false, false, false, false}},
      {0x31, 16, {kAnsiBlue, kAnsiCyan, false, false, false, false}},
      {0x1E, 16, {kAnsiYellow + 8, kAnsiBlue, false, false, false, false}},
      {0x06, 16, {kAnsiYellow, kAnsiBlack, false, false, false, false}},
      {0x08, 16, {kAnsiBlack + 8, kAnsiBlack, false, false, false, false}},
      {0xC5, 16, {kAnsiMagenta, kAnsiRed, false, true, false, false}},
      // 8 colours: the intensity bit becomes bold.
      {0x4F, 8, {kAnsiWhite, kAnsiRed, true, false, false, false}},
      {0x0C, 8, {kAnsiRed, kAnsiBlack, true, false, false, false}},
      // Direct colour: the VGA's values, bright ones included, no bold.
      {0x31, kDirectColors, {0x0000AA, 0x00AAAA, false, false, false, false}},
      {0x4F, kDirectColors, {0xFFFFFF, 0xAA0000, false, false, false, false}},
      {0x86, kDirectColors, {0xAA5500, 0x000000, false, true, false, false}},
      {0x78, kDirectColors, {0x555555, 0xAAAAAA, false, false, false, false}},
      // 256 colours: the nearest entries of the cube and the grey ramp.
      {0x31, 256, {19, 37, false, false, false, false}},
      {0x4F, 256, {231, 124, false, false, false, false}},
      {0x06, 256, {130, 16, false, false, false, false}},
      {0x78, 256, {240, 248, false, false, false, false}},
      {0x0E, 256, {227, 16, false, false, false, false}},
      // Monochrome: light background reverse, foreground 1 underlined.
      {0x70, 0, {kAnsiWhite, kAnsiBlack, false, false, true, false}},
      {0x0F, 0, {kAnsiWhite, kAnsiBlack, true, false, false, false}},
      {0x01, 0, {kAnsiWhite, kAnsiBlack, false, false, false, true}},
      {0x87, 0, {kAnsiWhite, kAnsiBlack, false, true, false, false}},
  };
  for (const Case& c : cases) {
    const TerminalLook look = LookOf(c.attribute, c.colors);
    EXPECT_EQ(std::tie(look.foreground, look.background, look.bold, look.blink, look.reverse,
                       look.underline),
              std::tie(c.expected.foreground, c.expected.background, c.expected.bold,
                       c.expected.blink, c.expected.reverse, c.expected.underline))
        << "attribute " << int{c.attribute} << " with " << c.colors << " colours";
  }
}

TEST(TerminalLook, Nearest256ColorSkipsTheThemedSixteen) {
  struct Case {
    uint32_t rgb;
    int index;
  };
  const Case cases[] = {
      {0x000000, 16},  {0x0000AA, 19},  {0x00AA00, 34},  {0xAA5500, 130},
      {0x555555, 240}, {0xAAAAAA, 248}, {0x5555FF, 63},  {0xFFFFFF, 231},
      {0x080808, 232}, {0xEEEEEE, 255}, {0xD7875F, 173}, {0x010203, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(Nearest256Color(c.rgb), c.index) << std::hex << c.rgb;
}

struct Change {
  int row;
  int column;
  uint8_t character;
  uint8_t attribute;
  bool operator==(const Change&) const = default;
};

std::vector<Change> Update(PageShadow& shadow, const std::array<uint8_t, kPageBytes>& page) {
  std::vector<Change> changes;
  shadow.Update(page.data(), [&](int row, int column, int count) {
    for (int i = 0; i < count; ++i) {
      const size_t cell = static_cast<size_t>(row * kPageColumns + column + i) * 2;
      changes.push_back({row, column + i, page[cell], page[cell + 1]});
    }
  });
  return changes;
}

TEST(PageShadow, ReportsOnlyChangedCellsAndAllAfterInvalidate) {
  std::array<uint8_t, kPageBytes> page{};
  for (size_t i = 0; i < kPageBytes; i += 2) {
    page[i] = ' ';
    page[i + 1] = 0x07;
  }
  PageShadow shadow;
  EXPECT_EQ(Update(shadow, page).size(), kPageBytes / 2);
  EXPECT_TRUE(Update(shadow, page).empty());

  page[0] = 'A';                       // character of (0, 0)
  page[(3 * 80 + 79) * 2 + 1] = 0x4F;  // attribute of (3, 79)
  page[kPageBytes - 2] = 13;           // the bottom-right cell
  const std::vector<Change> expected = {{0, 0, 'A', 0x07}, {3, 79, ' ', 0x4F}, {24, 79, 13, 0x07}};
  EXPECT_EQ(Update(shadow, page), expected);
  EXPECT_TRUE(Update(shadow, page).empty());

  shadow.Invalidate();
  EXPECT_EQ(Update(shadow, page).size(), kPageBytes / 2);
}

// A page whose row r shows rows[r] in every cell (attribute 07h).
std::array<uint8_t, kPageBytes> PageOfRows(const std::array<uint8_t, kPageRows>& rows) {
  std::array<uint8_t, kPageBytes> page{};
  for (size_t i = 0; i < kPageBytes; i += 2) {
    page[i] = rows[i / (2 * kPageColumns)];
    page[i + 1] = 0x07;
  }
  return page;
}

TEST(PageShadow, FindsABlockOfMovedRows) {
  std::array<uint8_t, kPageRows> before{};
  for (int r = 0; r < kPageRows; ++r)
    before[static_cast<size_t>(r)] = static_cast<uint8_t>('A' + r);
  struct Case {
    const char* what;
    int first, last, shift;  // rows first..last take rows first+shift..last+shift
    std::vector<int> fresh;  // rows given new content
    std::optional<MovedRows> expected;
  };
  const Case cases[] = {
      {"receive window scrolled by three", 3, 16, 3, {17, 18, 19}, MovedRows{3, 16, 3}},
      {"scrolled down by one", 5, 20, -1, {4}, MovedRows{5, 20, -1}},
      {"two rows are too few to scroll", 3, 4, 1, {5}, std::nullopt},
      {"one row changed", 0, -1, 0, {7}, std::nullopt},
      {"nothing changed", 0, -1, 0, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, kPageRows> after = before;
    for (int r = c.first; r <= c.last; ++r) {
      after[static_cast<size_t>(r)] = before[static_cast<size_t>(r + c.shift)];
    }
    for (int r : c.fresh) after[static_cast<size_t>(r)] = static_cast<uint8_t>('a' + r);
    PageShadow shadow;
    const auto page_before = PageOfRows(before);
    EXPECT_EQ(shadow.FindMovedRows(page_before.data()), std::nullopt) << "no shadow yet";
    Update(shadow, page_before);
    EXPECT_EQ(shadow.FindMovedRows(PageOfRows(after).data()), c.expected);
  }
}

TEST(PageShadow, MovedRowsNeedNoDrawingAndTheRowsLeftBehindAreDrawnWhole) {
  std::array<uint8_t, kPageRows> rows{};
  for (int r = 0; r < kPageRows; ++r) rows[static_cast<size_t>(r)] = static_cast<uint8_t>('A' + r);
  PageShadow shadow;
  Update(shadow, PageOfRows(rows));
  // Rows 3..19 scroll up by two: rows 18 and 19 come in, row 18 as before.
  std::array<uint8_t, kPageRows> after = rows;
  for (int r = 3; r <= 17; ++r) after[static_cast<size_t>(r)] = rows[static_cast<size_t>(r + 2)];
  after[19] = 'z';
  const auto page = PageOfRows(after);
  const std::optional<MovedRows> moved = shadow.FindMovedRows(page.data());
  ASSERT_EQ(moved, (MovedRows{3, 17, 2}));
  shadow.MoveRows(*moved);
  const std::vector<Change> changes = Update(shadow, page);
  ASSERT_EQ(changes.size(), 2u * kPageColumns) << "rows 18 and 19, every cell";
  EXPECT_EQ(changes.front(), (Change{18, 0, after[18], 0x07}));
  EXPECT_EQ(changes.back(), (Change{19, 79, 'z', 0x07}));
  EXPECT_TRUE(Update(shadow, page).empty());
  EXPECT_EQ(shadow.FindMovedRows(page.data()), std::nullopt);
}

// The receive window as it fills: rows 3..19 scroll up by two while the
// bottom row, which had `shown` characters, moves up with them having
// gained more. The scroll takes it along when that leaves fewer cells to
// draw than drawing the rows where they are.
TEST(PageShadow, TheWindowsFillingBottomRowMovesWithTheScroll) {
  struct Case {
    const char* what;
    int shown;   // characters of the bottom row before
    int gained;  // characters it has after, moved up by two
    MovedRows expected;
    size_t cells_drawn;  // after the move
  };
  const Case cases[] = {
      {"most of it shown before", 60, 80, MovedRows{3, 17, 2}, 20 + 2 * 80},
      {"nothing of it shown before", 0, 80, MovedRows{3, 16, 2}, 3 * 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, kPageRows> rows{};
    for (int r = 0; r < kPageRows; ++r)
      rows[static_cast<size_t>(r)] = static_cast<uint8_t>('A' + r);
    auto before = PageOfRows(rows);
    // Row 19 holds `shown` characters 'z', then blanks; row 20 is a border.
    for (int column = 0; column < kPageColumns; ++column) {
      before[(19 * kPageColumns + column) * 2] = column < c.shown ? 'z' : ' ';
    }
    std::array<uint8_t, kPageRows> moved_rows = rows;
    for (int r = 3; r <= 16; ++r)
      moved_rows[static_cast<size_t>(r)] = rows[static_cast<size_t>(r + 2)];
    moved_rows[18] = 'x';
    moved_rows[19] = 'y';
    auto after = PageOfRows(moved_rows);
    for (int column = 0; column < kPageColumns; ++column) {
      after[(17 * kPageColumns + column) * 2] = column < c.gained ? 'z' : ' ';
    }
    PageShadow shadow;
    Update(shadow, before);
    const std::optional<MovedRows> moved = shadow.FindMovedRows(after.data());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(*moved, c.expected);
    shadow.MoveRows(*moved);
    EXPECT_EQ(Update(shadow, after).size(), c.cells_drawn);
    EXPECT_TRUE(Update(shadow, after).empty());
  }
}

}  // namespace
}  // namespace porteye::platform::host
