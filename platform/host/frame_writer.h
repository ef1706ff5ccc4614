// The bytes that bring a terminal up to date with the page: cursor moves,
// the looks of the cells, their glyphs in UTF-8, scrolls of moved rows and
// the hardware cursor, gathered for one write per frame. The terminal's own
// escape sequences come in through TerminalStrings, so tests can give plain
// ANSI ones.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/video.h"

namespace porteye::platform::host {

// Rows first..last of a new page that show the shadow's rows
// first + shift .. last + shift: a scroll up (shift > 0) or down (< 0).
struct MovedRows {
  int first = 0;
  int last = 0;
  int shift = 0;
  bool operator==(const MovedRows&) const = default;
};

// What the terminal description offers; an empty string or function means
// the terminal has no such sequence.
struct TerminalStrings {
  std::function<std::string(int row, int column)> move;           // cup
  std::function<std::string(int top, int bottom)> scroll_region;  // csr
  std::function<std::string(int lines)> scroll_forward_lines;     // indn
  std::function<std::string(int lines)> scroll_reverse_lines;     // rin
  std::string scroll_forward;                                     // ind, at the region's bottom row
  std::string scroll_reverse;                                     // ri, at the region's top row
  std::string normal;                                             // sgr0
  std::string bold;
  std::string blink;
  std::string reverse;
  std::string underline;
  std::function<std::string(int color)> foreground;  // setaf (curses colour numbers)
  std::function<std::string(int color)> background;  // setab
  std::string hide_cursor;                           // civis
  std::string show_cursor;                           // cnorm
  std::string clear;                                 // clear: blank screen, cursor home
  std::string clear_to_end;                          // ed: blank from the cursor on
  // Writing the bottom-right cell scrolls the screen (automatic margins
  // without the delayed wrap); margins_off and margins_on switch them.
  bool last_cell_scrolls = false;
  std::string margins_off;  // rmam
  std::string margins_on;   // smam
  int rows = 25;            // of the whole terminal, for the full scroll region
};

class FrameWriter {
 public:
  // colors as the terminal renderer counts them: 16, 8 or 0 (monochrome).
  FrameWriter(TerminalStrings strings, int colors);

  // What the terminal shows of cursor place, look and cursor visibility is
  // unknown (after curses drew or cleared the screen).
  void Forget();
  // The terminal's height, for the full scroll region (after a resize).
  void SetTerminalRows(int rows) { strings_.rows = rows; }
  // Whether moved rows can be scrolled on this terminal.
  bool CanScroll() const;
  // The terminal's rows of the moved block's region scrolled by its shift;
  // the rows the scroll leaves behind must be drawn afresh.
  void Scroll(const MovedRows& moved);
  // One cell of the page at row and column (from 0).
  void Cell(int row, int column, uint8_t character, uint8_t attribute);
  // The hardware cursor, hidden when outside the 80x25 page.
  void Cursor(CursorPosition cursor, bool visible);
  // The whole terminal blank in the normal look (columns wide), cursor home.
  void Clear(int columns);
  // A line of plain text at the top left of a blank terminal, cursor
  // hidden, at most columns characters.
  void Notice(const std::string& text, int columns);
  // The terminal back in its normal look with the cursor shown at the
  // bottom-left corner, for curses or the shell to take over.
  void HandBack();

  // The bytes gathered so far; the caller writes them and clears them.
  std::string& Output() { return out_; }

 private:
  void MoveTo(int row, int column);
  const std::string& LookOfAttribute(uint8_t attribute);
  void SetCursorShown(bool shown);

  TerminalStrings strings_;
  int colors_;
  std::string out_;
  bool place_known_ = false;
  int row_ = 0;
  int column_ = 0;
  bool look_known_ = false;
  uint8_t look_ = 0;
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  std::array<std::string, 256> looks_;
  std::array<bool, 256> look_ready_{};
};

}  // namespace porteye::platform::host
