#include "app/main_loop.h"

#include <algorithm>
#include <limits>
#include <string>

#include "app/cursor.h"
#include "app/display_texts.h"
#include "app/file_send.h"
#include "app/help.h"
#include "app/history_viewer.h"
#include "app/output_editor.h"
#include "app/settings_screen.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "app/typing.h"
#include "app/zmodem_start.h"
#include "config/capture_log.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "config/file_services.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/ascii_chart.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr int16_t kReceiveColor = 15;
// The count's cells: a sign cell nine columns before the last (71 of 80),
// digits up to the last column.
constexpr size_t kCountWidth = 10;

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

// The count's ten cells as ShowByteCount last wrote them. The next count
// is nearly always one more, which changes only the last digits; any other
// value is written out afresh.
struct CountText {
  std::string text = std::string(kCountWidth, ' ');
  int64_t value = -1;  // the count the text shows; none at first
  size_t last_digit = 0;

  // One blank (a minus sign when negative) and the decimal digits; a
  // ten-digit count takes the sign cell, so nothing runs past column 80.
  void Format(int32_t count) {
    uint32_t magnitude =
        count < 0 ? 0u - static_cast<uint32_t>(count) : static_cast<uint32_t>(count);
    char digits[kCountWidth + 1];
    size_t first = sizeof digits;
    do {
      digits[--first] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (count < 0) {
      digits[--first] = '-';
    } else if (sizeof digits - first < kCountWidth) {
      digits[--first] = ' ';
    }
    const size_t length = std::min(sizeof digits - first, kCountWidth);
    for (size_t i = 0; i < kCountWidth; ++i) text[i] = i < length ? digits[first + i] : ' ';
    last_digit = length - 1;
  }

  // Adds step to the count the text shows, digit by digit from the last;
  // false when the sum needs a cell the digits do not have yet (a new
  // digit), which Format then writes.
  bool CountUp(uint32_t step) {
    uint32_t carry = step;
    for (size_t i = last_digit + 1; carry != 0 && i-- > 0;) {
      if (text[i] < '0' || text[i] > '9') return false;
      const uint32_t sum = static_cast<uint32_t>(text[i] - '0') + carry;
      text[i] = static_cast<char>('0' + sum % 10);
      carry = sum / 10;
    }
    return carry == 0;
  }
};

CountText shown_count;

// The far end's ZMODEM send, looked for in what the main screen receives.
ZmodemStartDetector zmodem_start;

// A failed write of the log has switched logging off: row 1 says so at once.
void ShowLoggingIfChanged(int16_t logging_before) {
  if (Settings.PortSettings.logging != logging_before) ShowStatusLine();
}

// The receive window's rows while a screen covers them; the receive step
// writes into this copy instead of the screen.
SavedRegion covered_window;
bool window_covered = false;
// The bytes received since the window was last cleared: where the next one
// goes when the window is laid out again at another width.
uint64_t window_bytes = 0;

size_t WindowCells() { return static_cast<size_t>(Layout().WindowRows()) * Columns(); }

// The receive step's bytes from the receive position of the covered copy
// on, within its row.
void PutCovered(const std::string& bytes) {
  const size_t cell = static_cast<size_t>(Shell.ReceiveRow - Layout().window_top) * Columns() +
                      static_cast<size_t>(Shell.ReceiveColumn - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    covered_window[cell + i] =
        static_cast<uint16_t>(kReceiveColor << 8 | static_cast<uint8_t>(bytes[i]));
  }
}

// The covered copy's rows up by one; the freed row blank, keeping its
// attributes, as ScrollRegion leaves the window.
void ScrollCovered() {
  const size_t width = Columns();
  const size_t cells = WindowCells();
  std::copy(covered_window.begin() + static_cast<std::ptrdiff_t>(width),
            covered_window.begin() + static_cast<std::ptrdiff_t>(cells), covered_window.begin());
  for (size_t cell = cells - width; cell < cells; ++cell) {
    covered_window[cell] = static_cast<uint16_t>((covered_window[cell] & 0xFF00) | ' ');
  }
}

// Writes ByteCount, which is step more than the count shown last, nearly
// always: the text then takes the step in place.
void ShowCountAfter(uint32_t step) {
  const bool stepped =
      shown_count.value >= 0 && int64_t{Shell.ByteCount} - step == shown_count.value;
  if (!(stepped && shown_count.CountUp(step))) shown_count.Format(Shell.ByteCount);
  shown_count.value = Shell.ByteCount;
  PrintAt(shown_count.text, 1, Layout().count_column, Tables.ColorScheme.BarColor);
}

// The receive position after a byte in the last column: column 1 of the
// next row, or of the window's last row once the window (or its covered
// copy) has scrolled.
void NextReceiveRow() {
  const ScreenLayout& layout = Layout();
  Shell.ReceiveColumn = 1;
  if (Shell.ReceiveRow < layout.window_bottom) {
    ++Shell.ReceiveRow;
  } else if (window_covered) {
    ScrollCovered();
  } else {
    ScrollRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 1, 0);
  }
}

// Received bytes at the receive position (in the covered copy while a
// screen covers the window), then into the log; row 1 says so at once when
// the log write switched logging off.
void ShowAndLog(const std::string& bytes) {
  if (window_covered) {
    PutCovered(bytes);
  } else {
    PrintHere(bytes, kReceiveColor);
  }
  const int16_t logging = Settings.PortSettings.logging;
  LogReceivedBytes(bytes);
  ShowLoggingIfChanged(logging);
}

// An overflowed ring beeps and is emptied.
void FlushAfterOverflow() {
  if (ComOverflow() != 0) {
    Pc().console->Beep();
    ComFlush();
  }
}

// The receive step for bytes of one arrival time that fit in the rest of
// the receive row (one byte for ReceiveStep): counted, shown, kept and
// logged, with the count, the log write and the cursor done once a run.
void ReceiveRun(const std::string& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  // After 2,147,483,647 the count starts again at 0, inside a run too.
  constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();
  Shell.ByteCount = Shell.ByteCount > kMaxCount - length ? Shell.ByteCount - kMaxCount - 1 + length
                                                         : Shell.ByteCount + length;
  ShowCountAfter(static_cast<uint32_t>(length));
  History.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ComArrivalMs());
  window_bytes += bytes.size();
  ShowAndLog(bytes);
  if (Shell.ReceiveColumn + length <= Layout().columns) {
    Shell.ReceiveColumn = static_cast<int16_t>(Shell.ReceiveColumn + length);
  } else {
    NextReceiveRow();
  }
  if (!window_covered) MoveCursor(Shell.ReceiveRow, Shell.ReceiveColumn);
  FlushAfterOverflow();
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
  shown_count = CountText{};
  ShowByteCount();
  DrawWindowFromHistory();
  if (window_covered) {
    SaveRegion(Layout().window_top, 1, Layout().window_bottom, Layout().columns, covered_window);
  } else {
    ShowCursorAt(Shell.ReceiveRow, Shell.ReceiveColumn);
  }
}

}  // namespace

void ShowByteCount() { ShowCountAfter(1); }

void ShowLegends() {
  ShowLegend(LegendLine1, Layout().legend_top);
  ShowLegend(LegendLine2, static_cast<int16_t>(Layout().legend_top + 1));
}

void DrawWindowFromHistory() {
  const ScreenLayout& layout = Layout();
  const uint64_t width = static_cast<uint64_t>(layout.columns);
  const uint64_t rows = static_cast<uint64_t>(layout.WindowRows());
  ClearRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 255);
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
  window_bytes = 0;
  SetScreenRedraw(RedrawMainScreen);
}

void ReceiveStep() {
  const std::string& byte = ComRead(1);
  if (!byte.empty()) ReceiveRun(byte);
}

void DrainReceive() {
  while (ComWaiting() != 0) {
    // A run ends at the end of the receive row, where the window moves on,
    // and where the arrival time changes. A ring that has overflowed gives
    // one byte before it is emptied, as the receive step does.
    const int16_t row_left =
        static_cast<int16_t>(std::max(1, Layout().columns + 1 - Shell.ReceiveColumn));
    const int16_t run =
        ComOverflow() != 0 ? int16_t{1} : std::min(row_left, ComWaitingSameArrival());
    const std::string& bytes = ComRead(run);
    if (bytes.empty()) return;
    // On the main screen a ZMODEM sender's first header starts the
    // receive: the bytes before it show, the header and what follows go
    // to the receiving program.
    const size_t header_end =
        !window_covered && FileSend.zmodem_auto ? zmodem_start.Feed(bytes) : std::string::npos;
    if (header_end == std::string::npos) {
      ReceiveRun(bytes);
      continue;
    }
    const size_t header = ZmodemStartDetector::kHeader.size();
    const size_t shown = header_end > header ? header_end - header : 0;
    std::string rest = bytes.substr(shown);
    if (shown > 0) ReceiveRun(bytes.substr(0, shown));
    while (ComWaiting() != 0) rest += ComRead(ComWaiting());
    ReceiveZmodem(rest);
    return;
  }
}

void PollModemLines() {
  ComModemStatus(Shell.ModemLines.cts, Shell.ModemLines.dsr, Shell.ModemLines.ri,
                 Shell.ModemLines.dcd);
  int16_t ModemLinesRecord::*const lines[] = {&ModemLinesRecord::dsr, &ModemLinesRecord::cts,
                                              &ModemLinesRecord::dcd, &ModemLinesRecord::ri};
  for (int16_t ModemLinesRecord::*line : lines) {
    if (Shell.ModemLines.*line != Shell.PreviousModemLines.*line) {
      ShowStatusLine();
      Shell.PreviousModemLines.*line = Shell.ModemLines.*line;
    }
  }
}

void CoverReceiveWindow() {
  const ScreenLayout& layout = Layout();
  SaveRegion(layout.window_top, 1, layout.window_bottom, layout.columns, covered_window);
  window_covered = true;
}

void ReceiveBehindCover() {
  DrainReceive();
  PollModemLines();
}

platform::KeyString WaitKeyBehindCover() {
  for (;;) {
    platform::KeyString key = Pc().keyboard->ReadKey();
    FollowScreenSize();
    if (!key.empty()) return key;
    ReceiveBehindCover();
    platform::WaitIdle();
  }
}

void UncoverReceiveWindow() {
  window_covered = false;
  const ScreenLayout& layout = Layout();
  RestoreRegion(layout.window_top, 1, layout.window_bottom, layout.columns, covered_window);
  ShowCursorAt(Shell.ReceiveRow, Shell.ReceiveColumn);
}

void ToggleDTR() {
  Shell.DtrFlag = Shell.DtrFlag == 0 ? -1 : 0;
  ComSetDTR(Shell.DtrFlag);
}

void ToggleRTS() {
  Shell.RtsFlag = Shell.RtsFlag == 0 ? -1 : 0;
  ComSetRTS(Shell.RtsFlag);
}

void ClearReceiveWindow() {
  const ScreenLayout& layout = Layout();
  ClearRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 255);
  ShowCursorAt(layout.window_top, 1);
  Shell.ReceiveRow = layout.window_top;
  Shell.ReceiveColumn = 1;
  window_bytes = 0;
  // "0" in column 72 and blanks in 73 to 80, and a blank in the sign cell,
  // which a ten-digit count takes; written as the count itself, so the
  // shown count text stays what the screen shows.
  Shell.ByteCount = 0;
  ShowByteCount();
}

void HandleMainKey(const platform::KeyString& key) {
  if (key == KeyTable.Esc) {
    Shell.Running = 0;
  } else if (key == KeyTable.F1) {
    ShowHelp();
  } else if (key == KeyTable.F2) {
    SettingsScreen();
  } else if (key == KeyTable.F3) {
    ClearReceiveWindow();
  } else if (key == KeyTable.F4) {
    std::string picked;
    AsciiChart(6, Shell.ChartColumn, 19, picked, 0);
    // The chart puts back the cursor it found; a resize meanwhile has moved
    // the receive position, where the next byte goes.
    ShowCursorAt(Shell.ReceiveRow, Shell.ReceiveColumn);
  } else if (key == KeyTable.F5) {
    EditOutputString(static_cast<int16_t>(Layout().output_top + 1), 2, kMaxOutputLength,
                     Settings.OutputString);
  } else if (key == KeyTable.F6) {
    ComSend(Settings.OutputString);
  } else if (key == KeyTable.F7) {
    ToggleDTR();
    ShowStatusLine();
  } else if (key == KeyTable.F8) {
    ToggleRTS();
    ShowStatusLine();
  } else if (key == KeyTable.F9) {
    ComSend(KeyTable.Xoff);
  } else if (key == KeyTable.F10) {
    ComSend(KeyTable.Xon);
  } else if (key == KeyTable.CtrlF9 || key == KeyTable.AltB) {
    ComSendBreak(kBreakMilliseconds);
  } else if (key == KeyTable.CtrlF6 || key == KeyTable.AltF) {
    SendFile();
  } else if (key == KeyTable.CtrlF5 || key == KeyTable.AltR) {
    ReceiveFile();
  } else if ((key == KeyTable.PgUp && !TypingToPort()) || key == KeyTable.AltPgUp) {
    ViewHistory();
  } else if (key == KeyTable.AltT) {
    ToggleTyping();
  } else if (TypingToPort()) {
    // At the programmed rate, under the handshake, as the output string goes.
    if (const std::string bytes = TypedBytes(key); !bytes.empty()) ComSend(bytes);
  }
}

bool MainLoopPass() {
  const platform::KeyString key = Pc().keyboard->ReadKey();
  FollowScreenSize();
  if (key.empty()) {
    DrainReceive();
    const int16_t logging = Settings.PortSettings.logging;
    CheckCaptureLog();
    ShowLoggingIfChanged(logging);
    PollModemLines();
    platform::WaitIdle();
  } else {
    HandleMainKey(key);
  }
  return Shell.Running != 0;
}

void ExitMainProgram() {
  Pc().console->SetColor(7, 0);
  ComClose();
  FileClose(Config.CaptureLog);
  Config.CaptureLog = 0;
  SaveConfig();
  Pc().console->ClearScreen();
}

void ResetMainLoopState() {
  shown_count = CountText{};
  zmodem_start.Reset();
  window_covered = false;
  covered_window.clear();
  window_bytes = 0;
}

}  // namespace porteye
