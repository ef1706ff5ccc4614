// What the terminal shows: the page shadow the renderer compares each new
// page with, so that only what changed is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host/frame_writer.h"
#include "platform/pc/pc_video.h"

namespace porteye::platform::host {

// The 80x25 page, the shadow's size until told otherwise.
inline constexpr int kPageRows = 25;
inline constexpr int kPageColumns = 80;

// What the terminal shows: a copy of the page as last presented. Update
// lists the cells that differ from a new page.
class PageShadow {
 public:
  // A block shorter than this is drawn again rather than scrolled.
  static constexpr int kMinMovedRows = 3;

  PageShadow() { SetSize(pc::TextSize{kPageColumns, kPageRows}); }
  // The page's size; a new size leaves the shadow not valid (every cell
  // changed at the next Update).
  void SetSize(pc::TextSize size);
  pc::TextSize Size() const { return pc::TextSize{columns_, rows_}; }

  // Calls changed(row, column, count) for every run of count cells on a
  // row, from column on, that differ from the shadow (all of them after
  // Invalidate, every cell of a row that a move left behind), and takes
  // them. The runs come in page order; the cells are page's.
  template <typename Changed>
  void Update(const uint8_t* page, Changed&& changed) {
    const size_t row_bytes = static_cast<size_t>(columns_) * 2;
    for (int row = 0; row < rows_; ++row) {
      const uint8_t* source = page + static_cast<size_t>(row) * row_bytes;
      uint8_t* shown = bytes_.data() + static_cast<size_t>(row) * row_bytes;
      const bool every_cell = !valid_ || left_behind_[static_cast<size_t>(row)];
      if (!every_cell && std::memcmp(source, shown, row_bytes) == 0) continue;
      left_behind_[static_cast<size_t>(row)] = false;
      const auto same = [&](int column) {
        return !every_cell && shown[column * 2] == source[column * 2] &&
               shown[column * 2 + 1] == source[column * 2 + 1];
      };
      for (int column = 0; column < columns_;) {
        if (same(column)) {
          ++column;
          continue;
        }
        const int first = column;
        while (column < columns_ && !same(column)) ++column;
        std::memcpy(shown + first * 2, source + first * 2, static_cast<size_t>(column - first) * 2);
        changed(row, first, column - first);
      }
    }
    valid_ = true;
  }
  void Invalidate() { valid_ = false; }
  bool Valid() const { return valid_; }
  const uint8_t* Bytes() const { return bytes_.data(); }

  // The first block of at least kMinMovedRows rows, from the top, that page
  // shows moved from elsewhere in the shadow (rows that did not change are
  // not looked at), widened by the rows beside it that take fewer cells to
  // draw moved with it; none when the shadow is not valid.
  std::optional<MovedRows> FindMovedRows(const uint8_t* page) const;
  // Cells of page row page_row that differ from shadow row shadow_row (all
  // of them where that row was left behind by a move).
  int CellsToDraw(const uint8_t* page, int page_row, int shadow_row) const;
  // Moves the shadow's rows as the terminal's scrolling of the region that
  // the block spans does; the rows the scroll leaves behind are changed
  // cells at the next Update.
  void MoveRows(const MovedRows& moved);

 private:
  const uint8_t* Row(int row) const {
    return bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_) * 2;
  }
  // The block of exactly moved rows widened by the rows next to it that
  // cost fewer cells moved with it than left where they are.
  MovedRows Widened(const uint8_t* page, MovedRows moved) const;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<bool> left_behind_;
  bool valid_ = false;
};

}  // namespace porteye::platform::host
