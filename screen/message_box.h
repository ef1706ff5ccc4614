// The message box: a word-wrapped text in a centred, shadowed double box
// whose top edge is on the cursor's row. An empty text closes the box and
// puts back what it covered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/layout.h"
#include "screen/regions.h"
#include "shared/tables.h"

namespace porteye {

// Opens (text not empty) or closes (text empty) the box; width is the
// longest line, the box is width + 4 columns wide.
void MessageBox(const std::string& text, int16_t width, const ColorSchemeRecord& scheme);

// The lines the box shows text in, wrapped at width (a seam for tests).
std::vector<std::string> WrapText(const std::string& text, int16_t width);

// The open box: where it is, what it covers, and what it is drawn again
// from after a resize.
struct MessageBoxStateRecord {
  int16_t open = 0;
  int16_t top_row = 0;
  int16_t last_saved_row = 0;
  int16_t left = 1;  // the 80x25 area's first column
  SavedRegion background;
  // What the box is drawn again from after a resize: its row in the area.
  std::string text;
  int16_t width = 0;
  ColorSchemeRecord scheme;
  int16_t area_row = 0;
  std::shared_ptr<PopupRedraw> redraw;
};
extern MessageBoxStateRecord MessageBoxState;

// Closes the kept box state without touching the screen (for tests).
void ResetMessageBoxState();

}  // namespace porteye
