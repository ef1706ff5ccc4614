// The ASCII chart pop-up: the character codes with their decimal values,
// glyphs and control-code names in a movable pick-list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porteye {

// top: the chart's top edge row (title above it); column: its left column,
// moved with Left and Right (1 to 55 at 80 columns, to the screen's right
// edge on a wider one); bottom: its bottom edge row; rows and columns of the
// 80x25 area (screen/layout.h). result:
// the picked character, "" on ESC; with preset not 0 it carries the starting
// code in as a decimal number and the list shows codes 0 to 255.
void AsciiChart(int16_t top, int16_t& column, int16_t bottom, std::string& result, int16_t preset);

// The chart's entries, elements 0 to 256 (a seam for tests).
std::vector<std::string> ChartEntries(int16_t preset);

}  // namespace porteye
