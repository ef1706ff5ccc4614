#include "platform/host/page_shadow.h"

#include <algorithm>
#include <cstring>

namespace porteye::platform::host {

void PageShadow::SetSize(pc::TextSize size) {
  if (size == Size() && !bytes_.empty()) return;
  columns_ = size.columns;
  rows_ = size.rows;
  bytes_.assign(static_cast<size_t>(columns_ * rows_) * 2, 0);
  left_behind_.assign(static_cast<size_t>(rows_), false);
  valid_ = false;
}

int PageShadow::CellsToDraw(const uint8_t* page, int page_row, int shadow_row) const {
  if (left_behind_[static_cast<size_t>(shadow_row)]) return columns_;
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const uint8_t* wanted = page + page_row * row_bytes;
  const uint8_t* shown = Row(shadow_row);
  // Four cells a word: a cell differs where its 16 bits of the two words'
  // difference are not all zero, which sets the top bit of its lane here.
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
  int cells = 0;
  size_t i = 0;
  for (; i + 8 <= row_bytes; i += 8) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, wanted + i, 8);
    std::memcpy(&b, shown + i, 8);
    const uint64_t difference = a ^ b;
    const uint64_t differing = ((((difference & kLow15) + kLow15) | difference) >> 15) & kLaneOnes;
    // The four lanes' bits summed in the top lane.
    cells += static_cast<int>((differing * kLaneOnes) >> 48);
  }
  // A row whose cells are no multiple of four ends cell by cell.
  for (; i < row_bytes; i += 2) {
    if (wanted[i] != shown[i] || wanted[i + 1] != shown[i + 1]) ++cells;
  }
  return cells;
}

MovedRows PageShadow::Widened(const uint8_t* page, MovedRows moved) const {
  // Rows beyond the block, on the side the scroll brings rows in from,
  // that the scroll leaves closer to what the page shows than they are
  // now: the bottom row of a window that is being filled, which has
  // moved up with the rest but gained characters. Each row more in the
  // region trades the cells of its own place for those of the row that
  // moves into it.
  const int step = moved.shift > 0 ? 1 : -1;
  int saved = 0;
  int best_saved = 0;
  int best_edge = moved.shift > 0 ? moved.last : moved.first;
  for (int row = best_edge + step;; row += step) {
    // The row moved into `row`, which is also the one the region's edge
    // then takes in: it was left as it is, and becomes a row to draw anew.
    const int source = row + moved.shift;
    if (row < 0 || row >= rows_ || source < 0 || source >= rows_) break;
    saved += CellsToDraw(page, source, source) - CellsToDraw(page, row, source);
    if (saved > best_saved) {
      best_saved = saved;
      best_edge = row;
    }
  }
  if (moved.shift > 0) {
    moved.last = best_edge;
  } else {
    moved.first = best_edge;
  }
  return moved;
}

std::optional<MovedRows> PageShadow::FindMovedRows(const uint8_t* page) const {
  if (!valid_) return std::nullopt;
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const auto same = [&](int page_row, int shadow_row) {
    return !left_behind_[static_cast<size_t>(shadow_row)] &&
           std::memcmp(page + page_row * row_bytes, Row(shadow_row), row_bytes) == 0;
  };
  for (int row = 0; row + kMinMovedRows <= rows_; ++row) {
    if (same(row, row)) continue;
    // The nearest shift first: a scroll moves rows by a few at a time.
    for (int distance = 1; distance < rows_; ++distance) {
      for (const int shift : {distance, -distance}) {
        int last = row - 1;
        while (last + 1 < rows_ && last + 1 + shift >= 0 && last + 1 + shift < rows_ &&
               same(last + 1, last + 1 + shift)) {
          ++last;
        }
        if (last - row + 1 >= kMinMovedRows) return Widened(page, MovedRows{row, last, shift});
      }
    }
  }
  return std::nullopt;
}

void PageShadow::MoveRows(const MovedRows& moved) {
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const int count = moved.last - moved.first + 1;
  std::memmove(bytes_.data() + moved.first * row_bytes,
               bytes_.data() + (moved.first + moved.shift) * row_bytes, count * row_bytes);
  std::copy_n(left_behind_.begin() + moved.first + moved.shift, count,
              left_behind_.begin() + moved.first);
  // The scrolled region is first..last + shift (up) or first + shift..last
  // (down); the rows it leaves behind are blank on the terminal.
  const int behind_first = moved.shift > 0 ? moved.last + 1 : moved.first + moved.shift;
  const int behind_count = moved.shift > 0 ? moved.shift : -moved.shift;
  for (int row = behind_first; row < behind_first + behind_count; ++row) {
    left_behind_[static_cast<size_t>(row)] = true;
  }
}

}  // namespace porteye::platform::host
