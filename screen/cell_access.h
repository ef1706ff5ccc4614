// Inside the screen toolkit: a text page as the operations address it, and
// cell writes that keep the colour convention and stay inside the page.
#pragma once

#include <cstdint>

namespace porteye::screen_detail {

struct PageView {
  uint16_t start = 0;     // offset of the page in video memory
  int32_t columns = 80;   // of the current text mode
  int32_t length = 4096;  // bytes of the page
  uint8_t displayed = 0;  // number of the page on display
};

// Runs the adapter detection when needed, then reads the mode once.
PageView PageZero();
PageView DisplayedPage();
PageView NumberedPage(uint8_t page);
// The displayed page number (from the mode).
uint8_t DisplayedPageNumber();

// The byte offset of cell (row, column), both from 1, within video memory;
// -1 when the cell lies outside the page.
int32_t CellOffset(const PageView& page, int32_t row, int32_t column);
// The same for a cell index counted from the page's first cell.
int32_t IndexOffset(const PageView& page, int32_t index);

// Writes a character in a colour (low byte 255: the character only) at a
// cell offset; nothing when the offset is -1.
void PutCell(int32_t offset, uint8_t character, int16_t color);
// Writes the attribute byte of a cell; nothing when the offset is -1.
void PutAttribute(int32_t offset, uint8_t attribute);

// The cursor of the page on display, row and column from 1; placing it.
struct CellPosition {
  int16_t row = 1;
  int16_t column = 1;
};
CellPosition CursorCell();
void MoveCursor(int32_t row, int32_t column);

inline bool KeepsAttributes(int16_t color) { return (static_cast<uint16_t>(color) & 0xFF) == 0xFF; }
inline uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace porteye::screen_detail
