#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "platform/host/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace porteye::platform::host {
namespace {

TEST(TerminalLook, PcColoursOnTheTerminal) {
  struct Case {
    uint8_t attribute;
    int colors;
    TerminalLook expected;
  };
  const Case cases[] = {
      // PC order blue/red and cyan/brown are swapped against curses' order.
      {0x07, 16, {COLOR_WHITE, COLOR_BLACK, false, false, false, false}},
      {0x4F, 16, {COLOR_WHITE + 8, COLOR_RED, false, false, false, false}},
      {0x31, 16, {COLOR_BLUE, COLOR_CYAN, false, false, false, false}},
      {0x1E, 16, {COLOR_YELLOW + 8, COLOR_BLUE, false, false, false, false}},
      {0x06, 16, {COLOR_YELLOW, COLOR_BLACK, false, false, false, false}},
      {0x08, 16, {COLOR_BLACK + 8, COLOR_BLACK, false, false, false, false}},
      {0xC5, 16, {COLOR_MAGENTA, COLOR_RED, false, true, false, false}},
      // 8 colours: the intensity bit becomes bold.
      {0x4F, 8, {COLOR_WHITE, COLOR_RED, true, false, false, false}},
      {0x0C, 8, {COLOR_RED, COLOR_BLACK, true, false, false, false}},
      // Monochrome: light background reverse, foreground 1 underlined.
      {0x70, 0, {COLOR_WHITE, COLOR_BLACK, false, false, true, false}},
      {0x0F, 0, {COLOR_WHITE, COLOR_BLACK, true, false, false, false}},
      {0x01, 0, {COLOR_WHITE, COLOR_BLACK, false, false, false, true}},
      {0x87, 0, {COLOR_WHITE, COLOR_BLACK, false, true, false, false}},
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

struct Change {
  int row;
  int column;
  uint8_t character;
  uint8_t attribute;
  bool operator==(const Change&) const = default;
};

std::vector<Change> Update(PageShadow& shadow, const std::array<uint8_t, kPageBytes>& page) {
  std::vector<Change> changes;
  shadow.Update(page.data(), [&](int row, int column, uint8_t character, uint8_t attribute) {
    changes.push_back({row, column, character, attribute});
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

}  // namespace
}  // namespace porteye::platform::host
