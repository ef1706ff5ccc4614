// The scrolling pick-list: items in a box under a title, with a highlight
// bar, a shadow and, when they do not all fit, a scroll bar. Runs modally or
// is driven one key per call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/cell_access.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "shared/tables.h"

namespace porteye {

// Action codes passed in and handed back.
inline constexpr int16_t kPickModal = 0;     // open and run until a deciding key
inline constexpr int16_t kPickOpenStep = 1;  // open, handle at most one key
inline constexpr int16_t kPickRedraw = 2;    // redraw items and highlight, one key
inline constexpr int16_t kPickStep = 3;      // handle at most one key
inline constexpr int16_t kPickDecided = 4;   // in: as 1; out: Enter or Esc, list shown
inline constexpr int16_t kPickClose = 5;     // restore the background and close
inline constexpr int16_t kPickHelp = 6;      // out: F1 pressed; in: resume modally

// items: elements 1..N are listed (N the last non-empty one); "-" elements
// become separator lines. The cursor is at the box's top-left corner when
// a call opens the list. key receives the last key (typed characters in
// upper case, "" when none).
void PickList(std::vector<std::string>& items, int16_t& selection, int16_t& offset, int16_t& width,
              int16_t& bottom, std::string& key, int16_t& action, const ColorSchemeRecord& scheme,
              const std::string& title);

// The open list: its box, its highlight and scroll bar, the cursor and
// what the box covers, and what it is drawn again from after a resize.
struct PickListStateRecord {
  int16_t first_row = 0;  // the first item row, under the box's top edge
  int16_t last_row = 0;   // the last item row
  int16_t visible = 0;    // how many items the box shows at once
  int16_t left = 0;       // the box's left edge column
  int16_t right = 0;      // its right edge column, where the scroll bar runs
  int16_t count = 0;      // the items listed
  bool scroll_bar = false;
  int16_t reversed_frame = 0;
  int16_t highlight_row = 0;
  int16_t thumb_row = 0;
  screen_detail::CellPosition remembered_cursor;
  bool has_background = false;
  SavedRegion background;
  // What an open list is drawn again from after a resize, and where the
  // 80x25 area was when it was placed.
  std::vector<std::string> items;
  int16_t selection = 0;
  int16_t offset = 0;
  int16_t width = 0;
  ColorSchemeRecord scheme;
  std::string title;
  int16_t area_top = 0;
  int16_t area_left = 0;
  std::shared_ptr<PopupRedraw> redraw;
};
extern PickListStateRecord PickListState;

// Forgets an open list without touching the screen (for tests).
void ResetPickListState();

}  // namespace porteye
