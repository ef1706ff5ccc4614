/*
 * Draws, clears, scrolls, saves and restores rectangles of text cells, and prints string lists as
 * windows, by turning rows and columns into video memory offsets. An operation first takes a
 * PageView, which also makes sure the adapter is detected, because the block calls on page.video
 * use VideoState.VideoSegment directly. Offsets below zero mark cells outside the page; they are
 * skipped, or saved as 0. Scrolling tries one block move, then a move per row, then single cells,
 * while saving and restoring go cell by cell with the mouse pointer hidden.
 */
#include "screen/regions.h"

#include <array>

#include "platform/machine.h"
#include "screen/cell_access.h"
#include "screen/video.h"

namespace porteye {

using screen_detail::CellOffset;
using screen_detail::PageView;
using screen_detail::PutCell;

namespace {

constexpr uint8_t kBlank = 0x20;

struct BoxCharacters {
  uint8_t top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

// Indexed by style minus 1, so the order must match the kBox constants: style 2 takes the second
// entry.
constexpr std::array<BoxCharacters, 4> kBoxStyles{{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},
}};

// The high byte is ignored, so 258 (0x0102) selects style 2. A low byte outside 1 to 4 becomes all
// six characters itself: 42 frames with character 42.
BoxCharacters StyleCharacters(int16_t style) {
  const uint8_t v = screen_detail::LowByte(style);
  if (v >= 1 && v <= 4) return kBoxStyles[v - 1];
  return {v, v, v, v, v, v};
}

void PutAt(const PageView& page, int32_t row, int32_t column, uint8_t character, int16_t color) {
  PutCell(CellOffset(page, row, column), character, color);
}

// Both ends are written whatever the width. With left equal to right the last character overwrites
// the first, and with right below left the two ends still appear with nothing between them.
void EdgeRow(const PageView& page, int32_t row, int32_t left, int32_t right, uint8_t first,
             uint8_t middle, uint8_t last, int16_t color) {
  PutAt(page, row, left, first, color);
  for (int32_t column = left + 1; column < right; ++column) PutAt(page, row, column, middle, color);
  PutAt(page, row, right, last, color);
}

// Both 255 and -1 have the low byte 0xFF and so mean the page on display.
PageView PageByArgument(int16_t page) {
  const uint8_t number = screen_detail::LowByte(page);
  if (number == 0xFF) return screen_detail::DisplayedPage();
  return screen_detail::NumberedPage(number);
}

// Copies the cells of columns left to right of row from_row into row
// to_row, left to right. Without a retrace wait, a row whose cells all lie
// in the page and whose source lies behind its destination moves in one
// step, which leaves the same cells as the copy cell by cell.
void CopyRowCells(const PageView& page, int32_t from_row, int32_t to_row, int32_t left,
                  int32_t right) {
  if (right < left) return;
  // MoveWords goes past the wait that ReadVideoWord and WriteVideoWord make per cell, so it may be
  // used only when no wait is needed.
  if (!screen_detail::RetraceWaitNeeded()) {
    const int32_t from_first = CellOffset(page, from_row, left);
    const int32_t to_first = CellOffset(page, to_row, left);
    if (from_first >= 0 && to_first >= 0 && CellOffset(page, from_row, right) >= 0 &&
        CellOffset(page, to_row, right) >= 0) {
      const auto from = static_cast<uint16_t>(from_first);
      const auto to = static_cast<uint16_t>(to_first);
      if (from > to) {
        page.video->MoveWords(VideoState.VideoSegment, from, to,
                              static_cast<uint16_t>(right - left + 1));
        return;
      }
    }
  }
  for (int32_t column = left; column <= right; ++column) {
    const int32_t from = CellOffset(page, from_row, column);
    const int32_t to = CellOffset(page, to_row, column);
    // A pair with either cell outside the page is left out, and the destination cell keeps what it
    // had.
    if (from < 0 || to < 0) continue;
    WriteVideoWord(static_cast<uint16_t>(to), ReadVideoWord(static_cast<uint16_t>(from)));
  }
}

// Blanks the characters of columns left to right of row and keeps their
// attributes. Without a retrace wait, a row whose cells all lie in the
// page is written as one run.
void BlankRowCells(const PageView& page, int32_t row, int32_t left, int32_t right) {
  if (right < left) return;
  const int32_t first = CellOffset(page, row, left);
  if (!screen_detail::RetraceWaitNeeded() && first >= 0 && CellOffset(page, row, right) >= 0) {
    // Built once and shared by later calls; its 256 entries set the largest run one WriteCells
    // call may take below.
    static const std::array<uint8_t, 256> blanks = [] {
      std::array<uint8_t, 256> cells{};
      cells.fill(kBlank);
      return cells;
    }();
    int32_t offset = first;
    // A run of 300 cells goes out as 256 and then 44. The offset advances by 512 after the first
    // piece because a cell takes two bytes. The attribute argument 0 has no effect, since the
    // final true keeps the attributes.
    for (int32_t left_over = right - left + 1; left_over > 0;) {
      const int32_t count = left_over < 256 ? left_over : 256;
      page.video->WriteCells(VideoState.VideoSegment, static_cast<uint16_t>(offset), blanks.data(),
                             static_cast<uint16_t>(count), 0, true);
      offset += 2 * count;
      left_over -= count;
    }
    return;
  }
  screen_detail::CellWriter cells(page);
  for (int32_t column = left; column <= right; ++column) {
    cells.Put(CellOffset(page, row, column), kBlank, -1);
  }
}

// Rows from_top..from_top + rows - 1 copied up to to_top.. in one step
// when they are whole rows of the page without a retrace wait: the cells
// of full rows follow each other, and copying towards the start of video
// memory in one move leaves what the row by row copy leaves. False when
// the copy has to go row by row.
bool MoveWholeRowsUp(const PageView& page, int32_t from_top, int32_t to_top, int32_t rows,
                     int32_t left, int32_t right) {
  // Full width is required because a single move also carries whatever lies between the rows'
  // ends; a narrower rectangle would drag its neighbours along.
  if (screen_detail::RetraceWaitNeeded() || rows <= 0 || left != 1 || right != page.columns) {
    return false;
  }
  const int32_t from = CellOffset(page, from_top, 1);
  const int32_t to = CellOffset(page, to_top, 1);
  const int32_t last = CellOffset(page, from_top + rows - 1, right);
  // Computed in 64 bits and checked against 0xFFFF because the count is passed as 16 bits.
  // Scrolling 25 rows of 80 columns by one line moves 24 * 80 = 1920 words.
  const int64_t words = int64_t{rows} * page.columns;
  // All tests come before the move, so false means nothing was written and the caller can copy
  // from the start.
  if (from < 0 || to < 0 || last < 0 || from <= to || words > 0xFFFF) return false;
  page.video->MoveWords(VideoState.VideoSegment, static_cast<uint16_t>(from),
                        static_cast<uint16_t>(to), static_cast<uint16_t>(words));
  return true;
}

}  // namespace

void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
             int16_t color) {
  const PageView page = screen_detail::PageZero();
  const BoxCharacters box = StyleCharacters(style);
  EdgeRow(page, top, left, right, box.top_left, box.horizontal, box.top_right, color);
  for (int32_t row = top + 1; row < bottom; ++row) {
    PutAt(page, row, left, box.vertical, color);
    PutAt(page, row, right, box.vertical, color);
  }
  // A box of one row keeps its top edge; without this test the bottom corners would overwrite the
  // top ones.
  if (bottom > top) {
    EdgeRow(page, bottom, left, right, box.bottom_left, box.horizontal, box.bottom_right, color);
  }
}

void ClearRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t color) {
  const PageView page = screen_detail::PageZero();
  // The counters are 32 bits wide so that a loop up to 32767 ends; a 16-bit counter would wrap and
  // never pass it.
  for (int32_t row = top; row <= bottom; ++row) {
    for (int32_t column = left; column <= right; ++column) PutAt(page, row, column, kBlank, color);
  }
}

void ScrollRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines,
                  int16_t page_argument) {
  const int32_t k = screen_detail::LowByte(lines);
  if (k == 0) return;
  const PageView page = PageByArgument(page_argument);
  if (!MoveWholeRowsUp(page, top + k, top, bottom - k - top + 1, left, right)) {
    // Rows go from the top down so that each source row is read before a later step overwrites it.
    for (int32_t row = top; row <= bottom - k; ++row) CopyRowCells(page, row + k, row, left, right);
  }
  // When lines exceeds the height, nothing is copied and the start is held at top. Rows 5 to 10
  // scrolled by 20 would otherwise blank from row -9, above the rectangle.
  const int32_t first_freed = bottom - k + 1 > top ? bottom - k + 1 : top;
  for (int32_t row = first_freed; row <= bottom; ++row) BlankRowCells(page, row, left, right);
}

void SaveRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, SavedRegion& buffer) {
  if (bottom < top || right < left) return;
  const size_t cells =
      static_cast<size_t>(bottom - top + 1) * static_cast<size_t>(right - left + 1);
  // A larger buffer keeps its size, and the entries past the rectangle keep their old values.
  if (buffer.size() < cells) buffer.resize(cells);
  AdapterType();
  // A pointer drawn into the cells would otherwise be saved as part of them.
  MouseHide();
  const PageView page = screen_detail::DisplayedPage();
  size_t next = 0;
  for (int32_t row = top; row <= bottom; ++row) {
    for (int32_t column = left; column <= right; ++column) {
      const int32_t offset = CellOffset(page, row, column);
      // A cell outside the page still takes an entry, so the following cells keep their places for
      // RestoreRegion.
      buffer[next++] = offset < 0 ? 0 : ReadVideoWord(static_cast<uint16_t>(offset));
    }
  }
  MouseShow();
}

void RestoreRegion(int16_t top, int16_t left, int16_t bottom, int16_t right,
                   const SavedRegion& buffer) {
  AdapterType();
  MouseHide();
  const PageView page = screen_detail::DisplayedPage();
  size_t next = 0;
  for (int32_t row = top; row <= bottom && next < buffer.size(); ++row) {
    for (int32_t column = left; column <= right && next < buffer.size(); ++column) {
      const int32_t offset = CellOffset(page, row, column);
      // The entry is used up before the offset is tested, which keeps buffer and rectangle in step
      // when part of the rectangle falls outside the page.
      const uint16_t cell = buffer[next++];
      if (offset >= 0) WriteVideoWord(static_cast<uint16_t>(offset), cell);
    }
  }
  MouseShow();
}

void PrintArray(const std::vector<std::string>& array, int16_t first, int16_t rows,
                int16_t first_char, int16_t width, int16_t color, int16_t page_argument) {
  // Here the whole argument is compared with -1, so 255 means page number 255, unlike in
  // ScrollRegion. The number is kept because the cursor is read from the same page.
  const uint8_t number = page_argument == -1 ? screen_detail::DisplayedPageNumber()
                                             : screen_detail::LowByte(page_argument);
  const PageView page = screen_detail::NumberedPage(number);
  const platform::CursorPosition cursor = platform::Pc().video->GetCursor(number);
  // Positions become zero-based: first_char 3 with width 5 gives p = 2 and e = 7, the characters
  // at indexes 2 to 6. Values below 1 count as 1.
  const int32_t p = first_char > 1 ? first_char - 1 : 0;
  const int32_t e = p + width;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t element = first + r;
    static const std::string kNone;
    // Both choices are existing strings, so the reference binds without a copy. A negative element
    // prints blanks just as one past the end does.
    const std::string& text =
        element >= 0 && element < static_cast<int32_t>(array.size()) ? array[element] : kNone;
    // The cursor counts from 0. At row 2, column 10 of an 80-column page, the second string starts
    // at cell (2 + 1) * 80 + 10 = 250. A window reaching past the last column runs on into the
    // next row.
    const int32_t row_start = (cursor.row + r) * page.columns + cursor.column;
    for (int32_t index = p; index < e; ++index) {
      const uint8_t character =
          index < static_cast<int32_t>(text.size()) ? static_cast<uint8_t>(text[index]) : kBlank;
      PutCell(screen_detail::IndexOffset(page, row_start + (index - p)), character, color);
    }
  }
}

}  // namespace porteye
