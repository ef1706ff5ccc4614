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
#include "config/capture_log.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "config/file_services.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/ascii_chart.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

constexpr int16_t kWindowTop = 4;
constexpr int16_t kWindowBottom = 20;
constexpr int16_t kReceiveColor = 15;
// The count's cells: a sign cell in column 71, digits from column 72 to 80.
constexpr int16_t kCountColumn = 71;
constexpr size_t kCountWidth = 10;

constexpr char kBoxVerticalRight = '\xB4';  // ┤
constexpr char kBoxVerticalLeft = '\xC3';   // ├
constexpr char kBoxHorizontal = '\xC4';     // ─
constexpr char kBoxTeeDown = '\xC2';        // ┬
constexpr char kBoxCross = '\xC5';          // ┼

std::string BarLabels() {
  std::string text = "  Settings:";
  text.resize(55, ' ');
  text += "Bytes Received:";
  text.resize(80, ' ');
  return text;
}

std::string ColumnRuler() {
  std::string text(80, kBoxHorizontal);
  for (int k = 1; k <= 8; ++k) text[10 * k - 1] = static_cast<char>('0' + k);
  return text;
}

std::string TickRow() {
  std::string text(80, kBoxTeeDown);
  for (int column = 5; column <= 75; column += 5) text[column - 1] = kBoxCross;
  text[79] = kBoxVerticalRight;
  return text;
}

// The output string as the box shows it: cut or padded to 78 cells.
std::string OutputBoxText(const std::string& text) {
  std::string shown = text.substr(0, kMaxOutputLength);
  shown.resize(kMaxOutputLength, ' ');
  return shown;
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

// A failed write of the log has switched logging off: row 1 says so at once.
void ShowLoggingIfChanged(int16_t logging_before) {
  if (Settings.PortSettings.logging != logging_before) ShowStatusLine();
}

// The receive window's rows while a screen covers them; the receive step
// writes into this copy instead of the screen.
SavedRegion covered_window;
bool window_covered = false;

constexpr size_t kWindowCells = static_cast<size_t>(kWindowBottom - kWindowTop + 1) * 80;

// The receive step's bytes from the receive position of the covered copy
// on, within its row.
void PutCovered(const std::string& bytes) {
  const size_t cell = static_cast<size_t>(Shell.ReceiveRow - kWindowTop) * 80 +
                      static_cast<size_t>(Shell.ReceiveColumn - 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    covered_window[cell + i] =
        static_cast<uint16_t>(kReceiveColor << 8 | static_cast<uint8_t>(bytes[i]));
  }
}

// The covered copy's rows up by one; the freed row blank, keeping its
// attributes, as ScrollRegion leaves the window.
void ScrollCovered() {
  std::copy(covered_window.begin() + 80, covered_window.end(), covered_window.begin());
  for (size_t cell = kWindowCells - 80; cell < kWindowCells; ++cell) {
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
  PrintAt(shown_count.text, 1, kCountColumn, Tables.ColorScheme.BarColor);
}

// The receive position after a byte in column 80: column 1 of the next
// row, or of row 20 once the window (or its covered copy) has scrolled.
void NextReceiveRow() {
  Shell.ReceiveColumn = 1;
  if (Shell.ReceiveRow != kWindowBottom) {
    ++Shell.ReceiveRow;
  } else if (window_covered) {
    ScrollCovered();
  } else {
    ScrollRegion(kWindowTop, 1, kWindowBottom, 80, 1, 0);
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
  ShowAndLog(bytes);
  if (Shell.ReceiveColumn + length <= 80) {
    Shell.ReceiveColumn = static_cast<int16_t>(Shell.ReceiveColumn + length);
  } else {
    NextReceiveRow();
  }
  if (!window_covered) MoveCursor(Shell.ReceiveRow, Shell.ReceiveColumn);
  FlushAfterOverflow();
}

}  // namespace

void ShowByteCount() { ShowCountAfter(1); }

void DrawMainScreen() {
  PrintAt(BarLabels(), 1, 1, Tables.ColorScheme.BarColor);
  PrintAt(std::to_string(Shell.ByteCount), 1, 72, Tables.ColorScheme.BarColor);
  PrintAt(ColumnRuler(), 2, 1, Tables.ColorScheme.BarColor);
  PrintAt(TickRow(), 3, 1, Tables.ColorScheme.BarColor);
  PrintAt(LegendLine1, 24, 1, Tables.ColorScheme.BarColor);
  PrintAt(LegendLine2, 25, 1, Tables.ColorScheme.BarColor);
  DrawBox(21, 1, 23, 80, kBoxSingle, Tables.ColorScheme.FrameColor);
  PrintAt(std::string(1, kBoxVerticalRight) + " Output " + kBoxVerticalLeft, 21, 36,
          Tables.ColorScheme.FrameColor);
  PrintAt(OutputBoxText(Settings.OutputString), 22, 2, Tables.ColorScheme.FrameColor);
  ShowCursorAt(kWindowTop, 1);
  Shell.ReceiveRow = kWindowTop;
  Shell.ReceiveColumn = 1;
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
    const int16_t row_left = static_cast<int16_t>(std::max(1, 81 - Shell.ReceiveColumn));
    const int16_t run =
        ComOverflow() != 0 ? int16_t{1} : std::min(row_left, ComWaitingSameArrival());
    const std::string& bytes = ComRead(run);
    if (bytes.empty()) return;
    ReceiveRun(bytes);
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
  SaveRegion(kWindowTop, 1, kWindowBottom, 80, covered_window);
  window_covered = true;
}

void ReceiveBehindCover() {
  DrainReceive();
  PollModemLines();
}

platform::KeyString WaitKeyBehindCover() {
  for (;;) {
    platform::KeyString key = Pc().keyboard->ReadKey();
    if (!key.empty()) return key;
    ReceiveBehindCover();
    platform::WaitIdle();
  }
}

void UncoverReceiveWindow() {
  window_covered = false;
  RestoreRegion(kWindowTop, 1, kWindowBottom, 80, covered_window);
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
  ClearRegion(kWindowTop, 1, kWindowBottom, 80, 255);
  ShowCursorAt(kWindowTop, 1);
  Shell.ReceiveRow = kWindowTop;
  Shell.ReceiveColumn = 1;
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
  } else if (key == KeyTable.F5) {
    EditOutputString(22, 2, kMaxOutputLength, Settings.OutputString);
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
  } else if (key == KeyTable.PgUp) {
    ViewHistory();
  }
}

bool MainLoopPass() {
  const platform::KeyString key = Pc().keyboard->ReadKey();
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
  window_covered = false;
  covered_window.clear();
}

}  // namespace porteye
