// Where the parts of the screen go in the text mode in effect. The program
// lays its screen out from the BIOS data area (the columns at 0040:004A,
// the rows less one at 0040:0084), as DOS programs did: one record says
// where the main screen's parts are, where the byte count stands, and
// where the 80x25 area lies in which the title screen and the pop-ups keep
// their places, centred on the screen.
//
// A resize is seen at the key loops (FollowScreenSize): the layout is taken
// again, the main screen drawn again, and every open pop-up, from the one
// opened first, drawn at its new place.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace porteye {

// The 80x25 screen every pop-up was made for.
inline constexpr int16_t kAreaRows = 25;
inline constexpr int16_t kAreaColumns = 80;

struct ScreenLayout {
  int16_t columns = 80;
  int16_t rows = 25;
  // Row 1 is the status row, rows 2 and 3 the rulers.
  int16_t window_top = 4;  // the receive window, all columns wide
  int16_t window_bottom = 20;
  int16_t output_top = 21;  // the output box's frame, three rows
  int16_t output_bottom = 23;
  int16_t legend_top = 24;          // the two legend rows, the last of the screen
  int16_t bytes_label_column = 56;  // "Bytes Received:"
  int16_t count_column = 71;        // the count's sign cell; its digits end at the last column
  // The 80x25 area: its row 1 is screen row area_top + 1, its column 1
  // screen column area_left + 1. At 80x24 its top row is off the screen.
  int16_t area_top = 0;
  int16_t area_left = 0;

  int16_t WindowRows() const { return static_cast<int16_t>(window_bottom - window_top + 1); }
  // A row and a column of the 80x25 area on the screen.
  int16_t AreaRow(int32_t row) const { return static_cast<int16_t>(row + area_top); }
  int16_t AreaColumn(int32_t column) const { return static_cast<int16_t>(column + area_left); }
  // The last row of the area that is on the screen.
  int16_t AreaBottom() const {
    return static_cast<int16_t>(area_top + kAreaRows < rows ? area_top + kAreaRows : rows);
  }
  bool operator==(const ScreenLayout&) const = default;
};

// The layout of a screen of columns x rows (at least 80x24).
ScreenLayout LayoutFor(int32_t columns, int32_t rows);

// The layout as last taken from the mode (taken at the first call).
const ScreenLayout& Layout();
// Takes the layout from the mode in effect now.
const ScreenLayout& TakeLayout();

// Draws the main screen again after a resize; none before the program has
// one (the title screen is a pop-up of its own).
void SetScreenRedraw(std::function<void()> redraw);

// While one lives, an open pop-up can be drawn again: after a resize, the
// main screen is drawn and then every open pop-up, from the one opened
// first, draws itself at its new place (saving what lies under it anew).
class PopupRedraw {
 public:
  explicit PopupRedraw(std::function<void()> redraw);
  ~PopupRedraw();
  PopupRedraw(const PopupRedraw&) = delete;
  PopupRedraw& operator=(const PopupRedraw&) = delete;

 private:
  std::function<void()> redraw_;
};

// At every key loop: when the mode's size differs from the layout's, the
// layout is taken again and the screen drawn again; true then.
bool FollowScreenSize();

// The layout as last taken, the main screen's redraw and the redraws of
// the open pop-ups.
struct LayoutStateRecord {
  bool taken = false;  // no layout taken from the mode yet
  ScreenLayout layout;
  std::function<void()> screen_redraw;
  std::vector<const std::function<void()>*> popups;  // opened first, first
};
extern LayoutStateRecord LayoutState;

// Forgets the layout, the main screen's redraw and the open pop-ups (for
// tests).
void ResetLayoutState();

}  // namespace porteye
