// The layout of the main screen for each size of text mode.
#include "screen/layout.h"

#include <gtest/gtest.h>

#include <string>

namespace porteye {
namespace {

TEST(ScreenLayoutTest, EachSizeGivesItsRowsTheCountsPlaceAndTheCentredArea) {
  struct Case {
    int columns, rows;
    int window_bottom, window_rows, output_top, output_bottom, legend_top;
    int bytes_label, count;
    int area_top, area_left;
  };
  const Case cases[] = {
      {80, 24, 19, 16, 20, 22, 23, 56, 71, -1, 0},
      {80, 25, 20, 17, 21, 23, 24, 56, 71, 0, 0},
      {100, 30, 25, 22, 26, 28, 29, 76, 91, 2, 10},
      {132, 43, 38, 35, 39, 41, 42, 108, 123, 9, 26},
      {200, 60, 55, 52, 56, 58, 59, 176, 191, 17, 60},
      // The largest mode that fits the colour text window.
      {255, 64, 59, 56, 60, 62, 63, 231, 246, 19, 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const ScreenLayout layout = LayoutFor(c.columns, c.rows);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.window_top, 4);
    EXPECT_EQ(layout.window_bottom, c.window_bottom);
    EXPECT_EQ(layout.WindowRows(), c.window_rows);
    EXPECT_EQ(layout.output_top, c.output_top);
    EXPECT_EQ(layout.output_bottom, c.output_bottom);
    EXPECT_EQ(layout.legend_top, c.legend_top);
    EXPECT_EQ(layout.legend_top + 1, c.rows);
    EXPECT_EQ(layout.bytes_label_column, c.bytes_label);
    // "Bytes Received: " and ten cells of count end at the last column.
    EXPECT_EQ(layout.bytes_label_column + 15, layout.count_column);
    EXPECT_EQ(layout.count_column, c.count);
    EXPECT_EQ(layout.count_column + 9, c.columns);
    EXPECT_EQ(layout.area_top, c.area_top);
    EXPECT_EQ(layout.area_left, c.area_left);
    // The area's rows 1 to 25 and columns 1 to 80 as the screen's; its
    // bottom on the screen.
    EXPECT_EQ(layout.AreaRow(25), c.area_top + 25);
    EXPECT_EQ(layout.AreaColumn(80), c.area_left + 80);
    EXPECT_EQ(layout.AreaBottom(), c.area_top + 25 > c.rows ? c.rows : c.area_top + 25);
    // Centred: as many columns on each side, give or take one.
    const int right_gap = c.columns - layout.AreaColumn(80);
    EXPECT_LE(right_gap - c.area_left, 1);
    EXPECT_GE(right_gap - c.area_left, 0);
  }
}

}  // namespace
}  // namespace porteye
