#include "app/main_screen.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "app/byte_count.h"
#include "app/covered_window.h"
#include "app/cursor.h"
#include "app/display_texts.h"
#include "app/main_loop.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "config/config_file.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

namespace {

constexpr char kBoxVerticalRight = '\xB4';  // ┤
constexpr char kBoxVerticalLeft = '\xC3';   // ├
constexpr char kBoxHorizontal = '\xC4';     // ─
constexpr char kBoxTeeDown = '\xC2';        // ┬
constexpr char kBoxCross = '\xC5';          // ┼

size_t Columns() { return static_cast<size_t>(Layout().columns); }

std::string BarLabels() {
  std::string text = "  Settings:";
  text.resize(static_cast<size_t>(Layout().bytes_label_column - 1), ' ');
  text += "Bytes Received:";
  text.resize(Columns(), ' ');
  return text;
}

// A number every ten columns, its last digit in the column it counts.
std::string ColumnRuler() {
  std::string text(Columns(), kBoxHorizontal);
  for (size_t column = 10; column <= text.size(); column += 10) {
    const std::string number = std::to_string(column / 10);
    text.replace(column - number.size(), number.size(), number);
  }
  return text;
}

std::string TickRow() {
  std::string text(Columns(), kBoxTeeDown);
  for (size_t column = 5; column < text.size(); column += 5) text[column - 1] = kBoxCross;
  text.back() = kBoxVerticalRight;
  return text;
}

// The output string as the box shows it: cut or padded to 78 cells, the
// rest of a wider box blank.
std::string OutputBoxText(const std::string& text) {
  std::string shown = text.substr(0, kMaxOutputLength);
  shown.resize(kMaxOutputLength, ' ');
  shown.resize(Columns() - 2, ' ');
  return shown;
}

// A legend row: the legend at the left, the rest of the row in its colour.
void ShowLegend(const std::string& legend, int16_t row) {
  std::string text = legend;
  text.resize(std::max(text.size(), Columns()), ' ');
  PrintAt(text, row, 1, Tables.ColorScheme.BarColor);
}

// Everything of the main screen but the receive window, at the layout.
void DrawScreenParts() {
  const ScreenLayout& layout = Layout();
  PrintAt(BarLabels(), 1, 1, Tables.ColorScheme.BarColor);
  PrintAt(std::to_string(Shell.ByteCount), 1, static_cast<int16_t>(layout.count_column + 1),
          Tables.ColorScheme.BarColor);
  PrintAt(ColumnRuler(), 2, 1, Tables.ColorScheme.BarColor);
  PrintAt(TickRow(), 3, 1, Tables.ColorScheme.BarColor);
  ShowLegends();
  DrawBox(layout.output_top, 1, layout.output_bottom, layout.columns, kBoxSingle,
          Tables.ColorScheme.FrameColor);
  PrintAt(std::string(1, kBoxVerticalRight) + " Output " + kBoxVerticalLeft, layout.output_top,
          static_cast<int16_t>(36 + (layout.columns - kAreaColumns) / 2),
          Tables.ColorScheme.FrameColor);
  PrintAt(OutputBoxText(Settings.OutputString), static_cast<int16_t>(layout.output_top + 1), 2,
          Tables.ColorScheme.FrameColor);
}

// The main screen laid out again at a new size: its parts, the status
// line, the count, and the receive window drawn again from the history.
void RedrawMainScreen() {
  DrawScreenParts();
  ShowStatusLine();
  ResetByteCountState();
  ShowByteCount();
  DrawWindowFromHistory();
  if (CoveredWindow.covered) {
    SaveCoveredRows();
  } else {
    ShowCursorAt(Shell.ReceiveRow, Shell.ReceiveColumn);
  }
}

}  // namespace

void ShowLegends() {
  ShowLegend(LegendLine1, Layout().legend_top);
  ShowLegend(LegendLine2, static_cast<int16_t>(Layout().legend_top + 1));
}

void DrawWindowFromHistory() {
  const ScreenLayout& layout = Layout();
  const uint64_t width = static_cast<uint64_t>(layout.columns);
  const uint64_t rows = static_cast<uint64_t>(layout.WindowRows());
  ClearRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 255);
  uint64_t& window_bytes = MainLoop.window_bytes;
  if (!History.Enabled()) window_bytes = 0;
  // Byte i of the window (from 0) sits at row i / width, column i % width
  // of a window that never scrolled; the cursor's row is the last shown.
  const uint64_t cursor_row = window_bytes / width;
  const uint64_t top_row = cursor_row >= rows ? cursor_row - (rows - 1) : 0;
  const uint64_t first_number = History.End() - window_bytes;
  for (uint64_t row = top_row; row <= cursor_row; ++row) {
    std::string text;
    for (uint64_t i = row * width; i < (row + 1) * width && i < window_bytes; ++i) {
      const uint64_t number = first_number + i;
      text.push_back(number >= History.Begin() ? static_cast<char>(History.At(number)) : ' ');
    }
    if (!text.empty()) {
      const auto window_row = static_cast<int16_t>(row - top_row);
      PrintAt(text, static_cast<int16_t>(layout.window_top + window_row), 1, kReceiveColor);
    }
  }
  Shell.ReceiveRow =
      static_cast<int16_t>(layout.window_top + static_cast<int16_t>(cursor_row - top_row));
  Shell.ReceiveColumn = static_cast<int16_t>(window_bytes % width + 1);
}

void DrawMainScreen() {
  TakeLayout();
  DrawScreenParts();
  ShowCursorAt(Layout().window_top, 1);
  Shell.ReceiveRow = Layout().window_top;
  Shell.ReceiveColumn = 1;
  MainLoop.window_bytes = 0;
  SetScreenRedraw(RedrawMainScreen);
}

void ClearReceiveWindow() {
  const ScreenLayout& layout = Layout();
  ClearRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 255);
  ShowCursorAt(layout.window_top, 1);
  Shell.ReceiveRow = layout.window_top;
  Shell.ReceiveColumn = 1;
  MainLoop.window_bytes = 0;
  // "0" in column 72 and blanks in 73 to 80, and a blank in the sign cell,
  // which a ten-digit count takes; written as the count itself, so the
  // shown count text stays what the screen shows.
  Shell.ByteCount = 0;
  ShowByteCount();
}

}  // namespace porteye
