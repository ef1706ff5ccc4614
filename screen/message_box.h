// The message box: a word-wrapped text in a centred, shadowed double box
// whose top edge is on the cursor's row. An empty text closes the box and
// puts back what it covered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/tables.h"

namespace porteye {

// Opens (text not empty) or closes (text empty) the box; width is the
// longest line, the box is width + 4 columns wide.
void MessageBox(const std::string& text, int16_t width, const ColorSchemeRecord& scheme);

// The lines the box shows text in, wrapped at width (a seam for tests).
std::vector<std::string> WrapText(const std::string& text, int16_t width);

// Closes the kept box state without touching the screen (for tests).
void ResetMessageBoxState();

}  // namespace porteye
