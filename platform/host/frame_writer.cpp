#include "platform/host/frame_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host/cp437.h"
#include "platform/host/terminal.h"

namespace porteye::platform::host {

namespace {

// "ESC [ 38;2;r;g;b m": a 24-bit colour (48 for the background).
void AppendRgb(std::string& out, int selector, uint32_t rgb) {
  out += "\x1b[";
  out += std::to_string(selector);
  out += ";2;";
  out += std::to_string((rgb >> 16) & 0xFF);
  out += ';';
  out += std::to_string((rgb >> 8) & 0xFF);
  out += ';';
  out += std::to_string(rgb & 0xFF);
  out += 'm';
}

}  // namespace

FrameWriter::FrameWriter(TerminalStrings strings, int colors, const GlyphSet& glyphs)
    : strings_(std::move(strings)), colors_(colors), glyphs_(glyphs) {
  out_.reserve(8192);
  uses_line_drawing_ = !strings_.enter_line_drawing.empty() &&
                       std::any_of(glyphs_.begin(), glyphs_.end(),
                                   [](const TerminalGlyph& g) { return g.alternate; });
  // Where the normal look holds the way out of line drawing (xterm's sgr0
  // starts with its rmacs), line drawing is off after it.
  normal_leaves_line_drawing_ =
      !strings_.leave_line_drawing.empty() &&
      strings_.normal.find(strings_.leave_line_drawing) != std::string::npos;
}

void FrameWriter::Forget() {
  place_known_ = false;
  wrap_row_ = -1;
  look_known_ = false;
  cursor_shown_ = -1;
  line_drawing_ = -1;
}

void FrameWriter::TakeScreen() {
  out_ += strings_.enter_screen;
  if (uses_line_drawing_) out_ += strings_.enable_line_drawing;
  Forget();
}

void FrameWriter::NormalSent() {
  look_known_ = false;
  if (uses_line_drawing_) line_drawing_ = normal_leaves_line_drawing_ ? 0 : -1;
}

void FrameWriter::SetLineDrawing(bool on) {
  const int wanted = on ? 1 : 0;
  if (line_drawing_ == wanted) return;
  out_ += on ? strings_.enter_line_drawing : strings_.leave_line_drawing;
  line_drawing_ = wanted;
}

bool FrameWriter::CanScroll() const {
  return strings_.scroll_region && strings_.move &&
         (strings_.scroll_forward_lines || !strings_.scroll_forward.empty()) &&
         (strings_.scroll_reverse_lines || !strings_.scroll_reverse.empty());
}

void FrameWriter::MoveElsewhere(int row, int column) {
  const int wrap_row = wrap_row_;
  wrap_row_ = -1;
  if (place_known_ && row == row_ && column > column_ && strings_.right && strings_.move) {
    // Along the row: the shorter of the two.
    std::string right = strings_.right(column - column_);
    std::string move = strings_.move(row, column);
    out_ += right.size() < move.size() ? right : move;
  } else if (wrap_row >= 0 && row == wrap_row + 1 && column == 0 &&
             !strings_.carriage_return.empty() && !strings_.down.empty()) {
    // From the right margin, where the cursor waits, to the next row's
    // start. The scroll region is the whole terminal here, so going down
    // from a row above the last never scrolls.
    out_ += strings_.carriage_return;
    out_ += strings_.down;
  } else if (strings_.move) {
    // A terminal that cannot address its cursor gets the cells in order.
    out_ += strings_.move(row, column);
  }
  place_known_ = true;
  row_ = row;
  column_ = column;
}

void FrameWriter::Scroll(const MovedRows& moved) {
  const int top = moved.shift > 0 ? moved.first : moved.first + moved.shift;
  const int bottom = moved.shift > 0 ? moved.last + moved.shift : moved.last;
  const int lines = moved.shift > 0 ? moved.shift : -moved.shift;
  // The rows the scroll brings in are drawn whole afterwards, except the
  // bottom-right cell of a terminal whose margins would scroll: that one
  // keeps what the scroll fills it with, the normal look.
  if (bottom == strings_.rows - 1 && strings_.last_cell_scrolls && strings_.margins_off.empty()) {
    out_ += strings_.normal;
    NormalSent();
  }
  wrap_row_ = -1;
  out_ += strings_.scroll_region(top, bottom);
  // Setting the region may move the cursor anywhere.
  place_known_ = false;
  if (moved.shift > 0) {
    MoveTo(bottom, 0);
    if (strings_.scroll_forward_lines) {
      out_ += strings_.scroll_forward_lines(lines);
    } else {
      for (int i = 0; i < lines; ++i) out_ += strings_.scroll_forward;
    }
  } else {
    MoveTo(top, 0);
    if (strings_.scroll_reverse_lines) {
      out_ += strings_.scroll_reverse_lines(lines);
    } else {
      for (int i = 0; i < lines; ++i) out_ += strings_.scroll_reverse;
    }
  }
  out_ += strings_.scroll_region(0, strings_.rows - 1);
  place_known_ = false;
}

const FrameWriter::Look& FrameWriter::LookOfAttribute(uint8_t attribute) {
  Look& look = looks_[attribute];
  if (look.ready) return look;
  const TerminalLook& l = look.parts = LookOf(attribute, colors_);
  if (colors_ >= kDirectColors) {
    AppendRgb(look.foreground, 38, static_cast<uint32_t>(l.foreground));
    AppendRgb(look.background, 48, static_cast<uint32_t>(l.background));
  } else if (colors_ > 0) {
    if (strings_.foreground) look.foreground = strings_.foreground(l.foreground);
    if (strings_.background) look.background = strings_.background(l.background);
  }
  look.whole = strings_.normal;
  if (l.bold) look.whole += strings_.bold;
  if (l.blink) look.whole += strings_.blink;
  if (l.reverse) look.whole += strings_.reverse;
  if (l.underline) look.whole += strings_.underline;
  look.whole += look.foreground;
  look.whole += look.background;
  look.ready = true;
  return look;
}

void FrameWriter::SetLook(uint8_t attribute) {
  if (look_known_ && look_ == attribute) return;
  const Look& next = LookOfAttribute(attribute);
  const TerminalLook& to = next.parts;
  const TerminalLook& from = looks_[look_].parts;
  // Only the normal look takes an attribute away.
  const bool drops = (from.bold && !to.bold) || (from.blink && !to.blink) ||
                     (from.reverse && !to.reverse) || (from.underline && !to.underline);
  if (!look_known_ || drops) {
    out_ += next.whole;
    NormalSent();
  } else {
    if (to.bold && !from.bold) out_ += strings_.bold;
    if (to.blink && !from.blink) out_ += strings_.blink;
    if (to.reverse && !from.reverse) out_ += strings_.reverse;
    if (to.underline && !from.underline) out_ += strings_.underline;
    if (to.foreground != from.foreground) out_ += next.foreground;
    if (to.background != from.background) out_ += next.background;
  }
  look_known_ = true;
  look_ = attribute;
}

void FrameWriter::Cell(int row, int column, uint8_t character, uint8_t attribute) {
  const bool last_cell = row == strings_.rows - 1 && column == strings_.columns - 1;
  if (last_cell && strings_.last_cell_scrolls && strings_.margins_off.empty()) return;
  MoveTo(row, column);
  SetLook(attribute);
  if (last_cell && strings_.last_cell_scrolls) out_ += strings_.margins_off;
  const TerminalGlyph& glyph = glyphs_[character];
  if (uses_line_drawing_) SetLineDrawing(glyph.alternate);
  if (glyph.length == 1) {
    out_.push_back(glyph.bytes[0]);
  } else {
    out_.append(glyph.bytes.data(), glyph.length);
  }
  if (last_cell && strings_.last_cell_scrolls) out_ += strings_.margins_on;
  if (column + 1 < strings_.columns) {
    ++column_;
  } else {
    // At the right margin the terminal may wrap or wait to wrap.
    place_known_ = false;
    if (!strings_.last_cell_scrolls) wrap_row_ = row;
  }
}

void FrameWriter::Cells(int row, int column, const uint8_t* cells, int count) {
  for (int i = 0; i < count;) {
    Cell(row, column + i, cells[i * 2], cells[i * 2 + 1]);
    ++i;
    // Where the cursor stands after that cell, in its look and with no
    // character set to switch, the cells of the same look up to the one
    // before the right margin need nothing but their glyphs.
    if (uses_line_drawing_ || !place_known_ || !look_known_) continue;
    char glyphs[kMaxRowCells * sizeof(TerminalGlyph::bytes)];
    size_t length = 0;
    const int first = i;
    while (i < count && column + i + 1 < strings_.columns && i - first < kMaxRowCells &&
           cells[i * 2 + 1] == look_) {
      const TerminalGlyph& glyph = glyphs_[cells[i * 2]];
      std::memcpy(glyphs + length, glyph.bytes.data(), sizeof glyph.bytes);
      length += glyph.length;
      ++i;
    }
    out_.append(glyphs, length);
    column_ += i - first;
  }
}

void FrameWriter::Unchanged(int row, int column, const uint8_t* cells, int count) {
  if (!place_known_ || row != row_ || column != column_ || !strings_.right || count <= 0) return;
  const std::string step = strings_.right(count);
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    if (!look_known_ || cells[i * 2 + 1] != look_) return;
    const TerminalGlyph& glyph = glyphs_[cells[i * 2]];
    if (uses_line_drawing_ && line_drawing_ != (glyph.alternate ? 1 : 0)) return;
    bytes += glyph.length;
    if (bytes > step.size()) return;
  }
  for (int i = 0; i < count; ++i) {
    const TerminalGlyph& glyph = glyphs_[cells[i * 2]];
    out_.append(glyph.bytes.data(), glyph.length);
  }
  column_ += count;
}

void FrameWriter::SetCursorShown(bool shown) {
  const int wanted = shown ? 1 : 0;
  if (cursor_shown_ == wanted) return;
  out_ += shown ? strings_.show_cursor : strings_.hide_cursor;
  cursor_shown_ = wanted;
}

void FrameWriter::Cursor(CursorPosition cursor, bool visible) {
  const bool inside = cursor.row < strings_.rows && cursor.column < strings_.columns;
  if (inside) MoveTo(cursor.row, cursor.column);
  SetCursorShown(visible && inside);
}

void FrameWriter::Clear(int columns) {
  out_ += strings_.normal;
  NormalSent();
  if (!strings_.clear.empty()) {
    out_ += strings_.clear;
  } else if (strings_.move && !strings_.clear_to_end.empty()) {
    out_ += strings_.move(0, 0);
    out_ += strings_.clear_to_end;
  } else if (strings_.move) {
    // Blanks over every row but the last cell, which may scroll.
    for (int row = 0; row < strings_.rows; ++row) {
      out_ += strings_.move(row, 0);
      out_.append(static_cast<size_t>(row + 1 < strings_.rows ? columns : columns - 1), ' ');
    }
    out_ += strings_.move(0, 0);
  }
  place_known_ = true;
  wrap_row_ = -1;
  row_ = 0;
  column_ = 0;
}

void FrameWriter::Notice(const std::string& text, int columns) {
  Clear(columns);
  const size_t length = std::min(text.size(), static_cast<size_t>(columns > 0 ? columns : 0));
  if (uses_line_drawing_) SetLineDrawing(false);
  out_.append(text, 0, length);
  place_known_ = false;
  wrap_row_ = -1;
  SetCursorShown(false);
}

void FrameWriter::HandBack(int columns) {
  if (uses_line_drawing_) SetLineDrawing(false);
  SetCursorShown(true);
  Clear(columns);
  out_ += strings_.leave_screen;
  Forget();
}

}  // namespace porteye::platform::host
