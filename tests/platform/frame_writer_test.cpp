// The frame writer over plain ANSI sequences: one move per run of cells,
// the shortest move, one look per change of attribute and only the parts
// that change, short gaps written over rather than stepped over, glyphs in UTF-8 or in a narrow set
// with line drawing, scrolls of moved rows, the hardware cursor, the bottom-right cell of a
// terminal whose margins would scroll, and the screen taken and given back.
#include "platform/host/frame_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/host/terminal.h"

namespace porteye::platform::host {
namespace {

std::string Csi(const std::string& body) { return "\x1b[" + body; }

TerminalStrings Ansi() {
  TerminalStrings t;
  t.move = [](int row, int column) {
    return Csi(std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H");
  };
  t.right = [](int columns) { return Csi(std::to_string(columns) + "C"); };
  t.carriage_return = "\r";
  t.down = "\n";
  t.scroll_region = [](int top, int bottom) {
    return Csi(std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r");
  };
  t.scroll_forward_lines = [](int lines) { return Csi(std::to_string(lines) + "S"); };
  t.scroll_reverse_lines = [](int lines) { return Csi(std::to_string(lines) + "T"); };
  t.scroll_forward = "\n";
  t.scroll_reverse = "\x1bM";
  t.normal = Csi("m");
  t.bold = Csi("1m");
  t.blink = Csi("5m");
  t.reverse = Csi("7m");
  t.underline = Csi("4m");
  t.foreground = [](int color) {
    return color < 8    ? Csi("3" + std::to_string(color) + "m")
           : color < 16 ? Csi("9" + std::to_string(color - 8) + "m")
                        : Csi("38;5;" + std::to_string(color) + "m");
  };
  t.background = [](int color) {
    return color < 8 ? Csi("4" + std::to_string(color) + "m")
                     : Csi("48;5;" + std::to_string(color) + "m");
  };
  t.hide_cursor = Csi("?25l");
  t.show_cursor = Csi("?25h");
  t.rows = 25;
  return t;
}

// What the writer gathered since the last call, taken away.
std::string Take(FrameWriter& writer) {
  std::string out = writer.Output();
  writer.Output().clear();
  return out;
}

TEST(FrameWriter, RunsOfCellsNeedOneMoveAndALookPerChange) {
  FrameWriter writer(Ansi(), 16);
  writer.Cell(0, 0, 'A', 0x07);
  writer.Cell(0, 1, 'B', 0x07);
  writer.Cell(0, 2, 0xC4, 0x4F);  // a box line, bright white on red
  writer.Cell(0, 5, 'x', 0x4F);   // after a gap
  EXPECT_EQ(Take(writer), Csi("1;1H") + Csi("m") + Csi("37m") + Csi("40m") + "AB" + Csi("97m") +
                              Csi("41m") + "\xE2\x94\x80" + Csi("2C") + "x");
  // The cell after the last column: this terminal waits to wrap, so the
  // next row's start is a carriage return and a line down.
  writer.Cell(3, 79, 'y', 0x4F);
  writer.Cell(4, 0, 'z', 0x4F);
  EXPECT_EQ(Take(writer), Csi("4;80H") + "y" + "\r\n" + "z");
  // Anywhere else after the margin the place is unknown: a whole move.
  writer.Cell(4, 79, 'y', 0x4F);
  writer.Cell(6, 0, 'z', 0x4F);
  EXPECT_EQ(Take(writer), Csi("78C") + "y" + Csi("7;1H") + "z");
  // After a resize or a resume: place and look are sent again.
  writer.Forget();
  writer.Cell(4, 1, 'w', 0x4F);
  EXPECT_EQ(Take(writer), Csi("5;2H") + Csi("m") + Csi("97m") + Csi("41m") + "w");
}

TEST(FrameWriter, MovesAlongARowAndAfterTheMarginTakeTheShortestForm) {
  struct Case {
    const char* what;
    bool last_cell_scrolls;
    bool has_right;
    int row, column;  // the next cell, after 'a' at row 2, column 79 or 5
    int after_column;
    std::string move;
  };
  const Case cases[] = {
      {"along the row", false, true, 2, 40, 5, Csi("34C")},
      {"along the row, the move as short", false, true, 2, 9, 5, Csi("3C")},
      {"along the row without cuf", false, false, 2, 40, 5, Csi("3;41H")},
      {"back along the row", false, true, 2, 1, 5, Csi("3;2H")},
      {"next row after the margin", false, true, 3, 0, 79, "\r\n"},
      // Automatic margins that wrap at once: the cursor is on the next row
      // already, where a line down would leave a row out.
      {"margins that wrap at once", true, true, 3, 0, 79, Csi("4;1H")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalStrings strings = Ansi();
    strings.last_cell_scrolls = c.last_cell_scrolls;
    if (!c.has_right) strings.right = nullptr;
    FrameWriter writer(strings, 16);
    writer.Cell(2, c.after_column, 'a', 0x07);
    Take(writer);
    writer.Cell(c.row, c.column, 'b', 0x07);
    EXPECT_EQ(Take(writer), c.move + "b");
  }
}

TEST(FrameWriter, ShortGapsOfTheSameLookAreWrittenOverLongOnesSteppedOver) {
  const auto cells = [](const std::string& text, uint8_t attribute) {
    std::string bytes;
    for (const char c : text) {
      bytes += c;
      bytes += static_cast<char>(attribute);
    }
    return bytes;
  };
  struct Case {
    const char* what;
    std::string gap;  // character and attribute bytes
    std::string expected;
  };
  const Case cases[] = {
      {"one cell", cells("x", 0x07), "x"},
      {"three cells", cells("xyz", 0x07), "xyz"},
      {"as long as the step", cells("wxyz", 0x07), "wxyz"},
      {"longer than the step", cells("vwxyz", 0x07), Csi("5C")},
      {"another look", cells("x", 0x1E), Csi("1C")},
      {"glyphs longer than the step", cells("\xC4\xC4", 0x07), Csi("2C")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameWriter writer(Ansi(), 16);
    writer.Cell(0, 0, 'a', 0x07);
    Take(writer);
    const int count = static_cast<int>(c.gap.size() / 2);
    writer.Unchanged(0, 1, reinterpret_cast<const uint8_t*>(c.gap.data()), count);
    writer.Cell(0, 1 + count, 'b', 0x07);
    EXPECT_EQ(Take(writer), c.expected + "b");
  }
  // Elsewhere than where the cursor is, nothing is written.
  FrameWriter writer(Ansi(), 16);
  writer.Cell(0, 0, 'a', 0x07);
  Take(writer);
  writer.Unchanged(0, 5, reinterpret_cast<const uint8_t*>(cells("x", 0x07).data()), 1);
  EXPECT_EQ(Take(writer), "");
}

TEST(FrameWriter, GlyphsOfEveryCodeInUtf8) {
  struct Case {
    uint8_t code;
    std::string glyph;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x41, "A"},      {0x7F, "\u2302"},
      {0x82, "\u00E9"}, {0xB3, "\u2502"}, {0xDB, "\u2588"}, {0xFF, " "},
  };
  for (const Case& c : cases) {
    FrameWriter writer(Ansi(), 16);
    writer.Cell(2, 3, 0x20, 0x07);
    Take(writer);
    writer.Cell(2, 4, c.code, 0x07);
    EXPECT_EQ(Take(writer), c.glyph) << int{c.code};
  }
}

TEST(FrameWriter, MovedRowsScrollTheirRegionAndLeaveThePlaceUnknown) {
  struct Case {
    MovedRows moved;
    bool counted;  // the terminal scrolls several lines in one sequence
    std::string expected;
  };
  const Case cases[] = {
      {{3, 15, 3}, true, Csi("4;19r") + Csi("19;1H") + Csi("3S") + Csi("1;25r")},
      {{5, 20, -1}, true, Csi("5;21r") + Csi("5;1H") + Csi("1T") + Csi("1;25r")},
      {{3, 15, 2}, false, Csi("4;18r") + Csi("18;1H") + "\n\n" + Csi("1;25r")},
      {{4, 9, -2}, false, Csi("3;10r") + Csi("3;1H") + "\x1bM\x1bM" + Csi("1;25r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TerminalStrings strings = Ansi();
    if (!c.counted) {
      strings.scroll_forward_lines = nullptr;
      strings.scroll_reverse_lines = nullptr;
    }
    FrameWriter writer(strings, 16);
    ASSERT_TRUE(writer.CanScroll());
    writer.Cell(0, 0, 'a', 0x07);
    Take(writer);
    writer.Scroll(c.moved);
    EXPECT_EQ(Take(writer), c.expected);
    // The look is kept: the rows brought in are drawn whole.
    writer.Cell(0, 1, 'b', 0x07);
    EXPECT_EQ(Take(writer), Csi("1;2H") + "b");
  }
  // Where the bottom-right cell cannot be written, the scroll that brings
  // it in fills it in the normal look.
  TerminalStrings scrolling_margins = Ansi();
  scrolling_margins.last_cell_scrolls = true;
  FrameWriter bottom(scrolling_margins, 16);
  bottom.Scroll(MovedRows{3, 22, 2});
  EXPECT_EQ(Take(bottom), Csi("m") + Csi("4;25r") + Csi("25;1H") + Csi("2S") + Csi("1;25r"));
  TerminalStrings no_region = Ansi();
  no_region.scroll_region = nullptr;
  EXPECT_FALSE(FrameWriter(no_region, 16).CanScroll());
}

TEST(FrameWriter, CursorIsPlacedAndShownOnlyWhenThatChanges) {
  FrameWriter writer(Ansi(), 16);
  writer.Cursor(CursorPosition{3, 4}, true);
  EXPECT_EQ(Take(writer), Csi("4;5H") + Csi("?25h"));
  writer.Cursor(CursorPosition{3, 4}, true);
  EXPECT_EQ(Take(writer), "");
  writer.Cursor(CursorPosition{3, 4}, false);
  EXPECT_EQ(Take(writer), Csi("?25l"));
  writer.Cursor(CursorPosition{30, 0}, true);  // outside the page: hidden
  EXPECT_EQ(Take(writer), "");
}

TEST(FrameWriter, ScreenTakenAndGivenBackClearWithTheCursorShown) {
  struct Case {
    const char* what;
    std::string enter;
    std::string leave;
  };
  const Case cases[] = {
      {"alternate screen", Csi("?1049h"), Csi("?1049l")},
      // The shell's prompt then comes at the top of a clear screen.
      {"no alternate screen", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalStrings strings = Ansi();
    strings.clear = Csi("H") + Csi("2J");
    strings.enter_screen = c.enter;
    strings.leave_screen = c.leave;
    FrameWriter writer(strings, 16);
    writer.TakeScreen();
    EXPECT_EQ(Take(writer), c.enter);
    writer.Cell(3, 3, 'a', 0x1E);
    writer.Cursor(CursorPosition{3, 4}, false);
    Take(writer);
    writer.HandBack(80);
    EXPECT_EQ(Take(writer), Csi("?25h") + Csi("m") + Csi("H") + Csi("2J") + c.leave);
  }
}

TEST(FrameWriter, BottomRightCellOfATerminalWhoseMarginsScroll) {
  TerminalStrings strings = Ansi();
  strings.last_cell_scrolls = true;
  strings.margins_off = Csi("?7l");
  strings.margins_on = Csi("?7h");
  FrameWriter writer(strings, 16);
  writer.Cell(24, 78, 'a', 0x07);
  writer.Cell(24, 79, 'b', 0x07);
  EXPECT_EQ(Take(writer), Csi("25;79H") + Csi("m") + Csi("37m") + Csi("40m") + "a" + Csi("?7l") +
                              "b" + Csi("?7h"));
  // Without a way to switch the margins off the cell is left alone.
  strings.margins_off.clear();
  strings.margins_on.clear();
  FrameWriter plain(strings, 16);
  plain.Cell(24, 79, 'b', 0x07);
  EXPECT_EQ(Take(plain), "");
}

TEST(FrameWriter, ClearAndTheSizeNotice) {
  struct Case {
    const char* what;
    std::string clear;
    std::string clear_to_end;
    std::string expected;
  };
  const Case cases[] = {
      {"clear", Csi("H") + Csi("2J"), Csi("J"), Csi("m") + Csi("H") + Csi("2J")},
      {"home and clear to the end", "", Csi("J"), Csi("m") + Csi("1;1H") + Csi("J")},
      {"blanks", "", "", ""},  // built below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalStrings strings = Ansi();
    strings.rows = 3;
    strings.clear = c.clear;
    strings.clear_to_end = c.clear_to_end;
    FrameWriter writer(strings, 16);
    writer.Cursor(CursorPosition{1, 1}, true);
    Take(writer);
    writer.Clear(4);
    std::string expected = c.expected;
    if (expected.empty()) {
      expected = Csi("m") + Csi("1;1H") + "    " + Csi("2;1H") + "    " + Csi("3;1H") + "   " +
                 Csi("1;1H");
    }
    EXPECT_EQ(Take(writer), expected);
    writer.Cell(0, 0, 'x', 0x07);  // the cursor is home after a clear
    EXPECT_EQ(Take(writer), Csi("m") + Csi("37m") + Csi("40m") + "x");
    writer.Notice("porteye needs room", 4);  // cut to the terminal's width
    EXPECT_EQ(Take(writer), expected + "port" + Csi("?25l"));
  }
}

TEST(FrameWriter, LooksForEveryColourDepthAndForMonochrome) {
  struct Case {
    int colors;
    uint8_t attribute;
    std::string look;
  };
  const Case cases[] = {
      // The output box: blue on cyan as the VGA shows them.
      {kDirectColors, 0x31, Csi("m") + Csi("38;2;0;0;170m") + Csi("48;2;0;170;170m")},
      {kDirectColors, 0xCE, Csi("m") + Csi("5m") + Csi("38;2;255;255;85m") + Csi("48;2;170;0;0m")},
      {256, 0x31, Csi("m") + Csi("38;5;19m") + Csi("48;5;37m")},
      {8, 0x4F, Csi("m") + Csi("1m") + Csi("37m") + Csi("41m")},
      {8, 0x81, Csi("m") + Csi("5m") + Csi("34m") + Csi("40m")},
      {0, 0x70, Csi("m") + Csi("7m")},
      {0, 0x01, Csi("m") + Csi("4m")},
      {0, 0x0F, Csi("m") + Csi("1m")},
      {0, 0x07, Csi("m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.colors << " colours, attribute " << int{c.attribute});
    FrameWriter writer(Ansi(), c.colors);
    writer.Cell(0, 0, 'q', c.attribute);
    EXPECT_EQ(Take(writer), Csi("1;1H") + c.look + "q");
  }
}

TEST(FrameWriter, ALookChangeSendsOnlyWhatDiffersUnlessSomethingIsTakenAway) {
  struct Case {
    int colors;
    uint8_t from, to;
    std::string change;
  };
  const Case cases[] = {
      {16, 0x07, 0x01, Csi("34m")},
      {16, 0x07, 0x17, Csi("44m")},
      {256, 0x1F, 0x4F, Csi("48;5;124m")},
      {kDirectColors, 0x07, 0x70, Csi("38;2;0;0;0m") + Csi("48;2;170;170;170m")},
      {8, 0x07, 0x0F, Csi("1m")},
      {8, 0x0F, 0x07, Csi("m") + Csi("37m") + Csi("40m")},
      {16, 0x87, 0x07, Csi("m") + Csi("37m") + Csi("40m")},
      {0, 0x07, 0x70, Csi("7m")},
      {0, 0x70, 0x07, Csi("m")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.colors << " colours, " << int{c.from} << " to " << int{c.to});
    FrameWriter writer(Ansi(), c.colors);
    writer.Cell(0, 0, 'q', c.from);
    Take(writer);
    writer.Cell(0, 1, 'r', c.to);
    EXPECT_EQ(Take(writer), c.change + "r");
  }
}

// Cells of a row drawn in one call write exactly what the same cells
// drawn one at a time write, and leave the writer where those leave it:
// changes of look inside the run, the right margin, the bottom-right cell,
// line drawing, a run that starts away from the cursor.
TEST(FrameWriter, CellsOfARowWriteWhatCellByCellWrites) {
  TerminalStrings margins = Ansi();
  margins.last_cell_scrolls = true;
  margins.margins_off = Csi("?7l");
  margins.margins_on = Csi("?7h");
  TerminalStrings stuck = margins;
  stuck.margins_off.clear();
  stuck.margins_on.clear();
  TerminalStrings narrow = Ansi();
  narrow.enter_line_drawing = "\x0e";
  narrow.leave_line_drawing = "\x0f";
  const GlyphSet narrow_glyphs = NarrowGlyphs(nullptr, "qqxxllkkjjmm");
  struct Case {
    const char* what;
    TerminalStrings strings;
    const GlyphSet* glyphs;
    int row;
    int column;
    int count;
  };
  const Case cases[] = {
      {"a whole row", Ansi(), &Utf8Glyphs(), 3, 0, 80},
      {"from the middle to the margin", Ansi(), &Utf8Glyphs(), 3, 41, 39},
      {"a short run", Ansi(), &Utf8Glyphs(), 0, 5, 7},
      {"the last row, margins switched", margins, &Utf8Glyphs(), 24, 0, 80},
      {"the last row, margins stuck", stuck, &Utf8Glyphs(), 24, 60, 20},
      {"line drawing", narrow, &narrow_glyphs, 7, 0, 80},
  };
  std::array<uint8_t, kPageColumns * 2> row{};
  for (int column = 0; column < kPageColumns; ++column) {
    row[column * 2] = static_cast<uint8_t>(column * 37 + 0xB0);  // box lines among others
    row[column * 2 + 1] = column % 23 < 17 ? 0x07 : column % 2 ? 0x4F : 0x1E;  // runs of looks
  }
  for (const Case& c : cases) {
    FrameWriter one_call(c.strings, 256, *c.glyphs);
    FrameWriter by_cell(c.strings, 256, *c.glyphs);
    // The cursor somewhere else first, in another look.
    one_call.Cell(1, 1, 'x', 0x70);
    by_cell.Cell(1, 1, 'x', 0x70);
    for (int pass = 0; pass < 2; ++pass) {
      const int at_row = c.row - pass;
      one_call.Cells(at_row, c.column, row.data() + c.column * 2, c.count);
      for (int i = 0; i < c.count; ++i) {
        const int column = c.column + i;
        by_cell.Cell(at_row, column, row[column * 2], row[column * 2 + 1]);
      }
      // Then a cell right after the run, which shows where each left the cursor.
      if (c.column + c.count < kPageColumns) {
        one_call.Cell(at_row, c.column + c.count, 'y', 0x07);
        by_cell.Cell(at_row, c.column + c.count, 'y', 0x07);
      }
      one_call.Cell(at_row + 1 < kPageRows ? at_row + 1 : 0, 0, 'z', 0x07);
      by_cell.Cell(at_row + 1 < kPageRows ? at_row + 1 : 0, 0, 'z', 0x07);
    }
    EXPECT_EQ(Take(one_call), Take(by_cell)) << c.what;
  }
}

// A narrow set: ASCII only, the box lines through line drawing.
TEST(FrameWriter, LineDrawingSwitchedOnlyWhereTheGlyphsChangeSets) {
  TerminalStrings strings = Ansi();
  strings.enable_line_drawing = "\x1b)0";
  strings.enter_line_drawing = "\x0e";
  strings.leave_line_drawing = "\x0f";
  strings.clear = Csi("H") + Csi("2J");
  const GlyphSet glyphs = NarrowGlyphs(nullptr, "qqxxllkkjjmm");
  FrameWriter writer(strings, 16, glyphs);
  writer.TakeScreen();
  EXPECT_EQ(Take(writer), "\x1b)0");
  const uint8_t row[] = {0xC9, 0xCD, 0xCD, 'A', 0xBB, 0x82};  // ╔══A╗é
  for (int column = 0; column < 6; ++column) writer.Cell(0, column, row[column], 0x07);
  EXPECT_EQ(Take(writer), Csi("1;1H") + Csi("m") + Csi("37m") + Csi("40m") + "\x0elqq\x0f" + "A" +
                              "\x0ek\x0f" + "e");
  writer.Cell(1, 0, 0xC4, 0x4F);
  writer.Cell(1, 1, 0xC4, 0x4F);
  EXPECT_EQ(Take(writer), Csi("2;1H") + Csi("97m") + Csi("41m") + "\x0eqq");
  // The normal look may or may not leave line drawing: it is set again.
  writer.Cell(1, 2, 0xC4, 0xCF);
  writer.Cell(1, 3, 0xC4, 0x4F);
  EXPECT_EQ(Take(writer), Csi("5m") + "q" + Csi("m") + Csi("97m") + Csi("41m") + "\x0eq");
  writer.HandBack(80);
  EXPECT_EQ(Take(writer), "\x0f" + Csi("?25h") + Csi("m") + Csi("H") + Csi("2J"));
}

}  // namespace
}  // namespace porteye::platform::host
