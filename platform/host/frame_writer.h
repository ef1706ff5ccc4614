// The bytes that bring a terminal up to date with the page: cursor moves,
// the looks of the cells, their glyphs (UTF-8, or the terminal's own
// character set and line drawing), scrolls of moved rows and the hardware
// cursor, gathered for one write per frame; and the bytes that take the
// terminal's screen and give it back. The terminal's own escape sequences
// come in through TerminalStrings, so tests can give plain ANSI ones.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/terminal_look.h"
#include "platform/types.h"
#include "platform/video.h"

namespace porteye::platform::host {

// The colour count of a terminal that takes any 24-bit colour.
inline constexpr int kDirectColors = 1 << 24;

// Rows first..last of a new page that show the shadow's rows
// first + shift .. last + shift, or come closer to them than to what the
// terminal shows in their place: a scroll up (shift > 0) or down (< 0).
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
  std::function<std::string(int columns)> right;                  // cuf
  std::string carriage_return;                                    // cr
  std::string down;                                               // cud1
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
  // setaf, setab: the ANSI colour order (black, red, green, yellow, blue,
  // magenta, cyan, white, then the bright ones), up to 255.
  std::function<std::string(int color)> foreground;
  std::function<std::string(int color)> background;
  std::string hide_cursor;   // civis
  std::string show_cursor;   // cnorm
  std::string clear;         // clear: blank screen, cursor home
  std::string clear_to_end;  // ed: blank from the cursor on
  // Writing the bottom-right cell scrolls the screen (automatic margins
  // without the delayed wrap); margins_off and margins_on switch them.
  bool last_cell_scrolls = false;
  std::string margins_off;          // rmam
  std::string margins_on;           // smam
  std::string enter_screen;         // smcup: the alternate screen
  std::string leave_screen;         // rmcup
  std::string enable_line_drawing;  // enacs
  std::string enter_line_drawing;   // smacs
  std::string leave_line_drawing;   // rmacs
  int rows = 25;                    // of the whole terminal, for the full scroll region
  int columns = 80;                 // of the whole terminal: where its right margin is
};

class FrameWriter {
 public:
  // The cells of one row that go out as one run of glyphs at most.
  static constexpr int kMaxRowCells = 256;

  // colors: kDirectColors (the PC's colours as 24-bit values), 256 (the
  // nearest of the 256-colour palette), 16, 8 or 0 (monochrome). glyphs:
  // what each character code is sent as.
  FrameWriter(TerminalStrings strings, int colors, const GlyphSet& glyphs = Utf8Glyphs());

  // What the terminal shows of cursor place, look and cursor visibility is
  // unknown (after a resize, or after the shell had the terminal).
  void Forget();
  // The terminal's screen taken: the alternate screen where there is one,
  // line drawing made ready.
  void TakeScreen();
  // The terminal's size, for the full scroll region, its right margin and
  // its bottom-right cell (after a resize).
  void SetTerminalSize(int columns, int rows) {
    strings_.columns = columns;
    strings_.rows = rows;
  }
  // Whether moved rows can be scrolled on this terminal.
  bool CanScroll() const;
  // The terminal's rows of the moved block's region scrolled by its shift;
  // the rows the scroll leaves behind must be drawn afresh.
  void Scroll(const MovedRows& moved);
  // One cell of the page at row and column (from 0).
  void Cell(int row, int column, uint8_t character, uint8_t attribute);
  // count cells of the page (character and attribute bytes) of one row,
  // from column on, each as Cell would draw it. The cells that follow a
  // drawn one in its look go out as their glyphs alone, in one piece.
  void Cells(int row, int column, const uint8_t* cells, int count);
  // count cells of the page (character and attribute bytes) from row and
  // column on that the terminal shows already, between two changed cells:
  // written again where that is shorter than stepping over them.
  void Unchanged(int row, int column, const uint8_t* cells, int count);
  // The hardware cursor, hidden when outside the terminal.
  void Cursor(CursorPosition cursor, bool visible);
  // The whole terminal blank in the normal look (columns wide), cursor home.
  void Clear(int columns);
  // A line of plain text at the top left of a blank terminal, cursor
  // hidden, at most columns characters.
  void Notice(const std::string& text, int columns);
  // The terminal given back for the shell: normal look, cursor shown, the
  // screen cleared with the cursor at the top left, then the alternate
  // screen left (where there is none, the shell's prompt comes at the top
  // of a clear screen, as after the program's own exit on a PC).
  void HandBack(int columns);

  // The bytes gathered so far; the caller writes them and clears them.
  std::string& Output() { return out_; }

 private:
  // The cursor to row and column. Where it stands already (the cell after
  // the one before on the row, the common case) that is inline and writes
  // nothing.
  void MoveTo(int row, int column) {
    if (place_known_ && row == row_ && column == column_) {
      wrap_row_ = -1;
      return;
    }
    MoveElsewhere(row, column);
  }
  void MoveElsewhere(int row, int column);
  // The terminal's look made that of attribute: from the normal look, or,
  // where nothing shown has to be taken away, by the parts that differ.
  void SetLook(uint8_t attribute);
  // An attribute's look on this terminal: its parts, the sequences of its
  // two colours, and the whole of it from the normal look on.
  struct Look {
    TerminalLook parts;
    std::string foreground;
    std::string background;
    std::string whole;
    bool ready = false;
  };
  const Look& LookOfAttribute(uint8_t attribute);
  void SetCursorShown(bool shown);
  void SetLineDrawing(bool on);
  // After the normal look was sent, which may leave line drawing.
  void NormalSent();

  TerminalStrings strings_;
  int colors_;
  std::string out_;
  bool place_known_ = false;
  int row_ = 0;
  int column_ = 0;
  // After the right margin's cell: the row where a terminal that waits to
  // wrap holds its cursor, else -1.
  int wrap_row_ = -1;
  bool look_known_ = false;
  uint8_t look_ = 0;       // the attribute whose look the terminal has, when known
  int cursor_shown_ = -1;  // -1 unknown, 0 hidden, 1 shown
  GlyphSet glyphs_;
  bool uses_line_drawing_ = false;
  bool normal_leaves_line_drawing_ = false;
  int line_drawing_ = -1;  // -1 unknown, 0 off, 1 on
  std::array<Look, 256> looks_;
};

}  // namespace porteye::platform::host
