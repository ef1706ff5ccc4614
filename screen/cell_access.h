// Inside the screen toolkit: a text page as the operations address it, and
// cell writes that keep the colour convention and stay inside the page.
#pragma once

#include <cstdint>

#include "platform/video.h"
#include "screen/video.h"

namespace porteye::screen_detail {

struct PageView {
  uint16_t start = 0;                    // offset of the page in video memory
  int32_t columns = 80;                  // of the current text mode
  int32_t length = 4096;                 // bytes of the page
  uint8_t displayed = 0;                 // number of the page on display
  platform::TextVideo* video = nullptr;  // the machine's video the mode was read from
};

// Runs the adapter detection when needed, then reads the mode once.
PageView PageZero();
PageView DisplayedPage();
PageView NumberedPage(uint8_t page);
// The displayed page number (from the mode).
uint8_t DisplayedPageNumber();

// True when every access to video memory must wait for the retrace (only
// the retrace port's low byte counts).
inline bool RetraceWaitNeeded() { return (VideoState.RetracePort & 0xFF) != 0; }

inline bool KeepsAttributes(int16_t color) { return (static_cast<uint16_t>(color) & 0xFF) == 0xFF; }
inline uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

// The byte offset of a cell index counted from the page's first cell,
// within video memory; -1 when the cell lies outside the page.
inline int32_t IndexOffset(const PageView& page, int32_t index) {
  const int32_t within = index * 2;
  if (index < 0 || within + 1 >= page.length) return -1;
  return page.start + within;
}
// The same for cell (row, column), both from 1.
inline int32_t CellOffset(const PageView& page, int32_t row, int32_t column) {
  return IndexOffset(page, (row - 1) * page.columns + (column - 1));
}

// Writes a character in a colour (low byte 255: the character only) at a
// cell offset; nothing when the offset is -1.
void PutCell(int32_t offset, uint8_t character, int16_t color);
// Writes the attribute byte of a cell; nothing when the offset is -1.
void PutAttribute(int32_t offset, uint8_t attribute);

// The cell writes of one operation, made after the adapter detection: the
// machine's video is looked up once, and where no retrace wait is needed
// each write goes straight to it. Writes the same cells as PutCell.
class CellWriter {
 public:
  explicit CellWriter(const PageView& page)
      : video_(page.video), segment_(VideoState.VideoSegment), direct_(!RetraceWaitNeeded()) {}

  void Put(int32_t offset, uint8_t character, int16_t color) {
    if (!direct_) {
      PutCell(offset, character, color);
      return;
    }
    if (offset < 0) return;
    const auto position = static_cast<uint16_t>(offset);
    if (KeepsAttributes(color)) {
      video_->WriteByte(segment_, position, character);
    } else {
      video_->WriteWord(segment_, position,
                        static_cast<uint16_t>(character | (LowByte(color) << 8)));
    }
  }

 private:
  platform::TextVideo* video_;
  uint16_t segment_;
  bool direct_;
};

// The cursor of the page on display, row and column from 1; placing it.
struct CellPosition {
  int16_t row = 1;
  int16_t column = 1;
};
CellPosition CursorCell();
void MoveCursor(int32_t row, int32_t column);

}  // namespace porteye::screen_detail
