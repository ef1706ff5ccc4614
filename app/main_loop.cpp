#include "app/main_loop.h"

#include <algorithm>
#include <string>

#include "app/byte_count.h"
#include "app/covered_window.h"
#include "app/cursor.h"
#include "app/file_send.h"
#include "app/main_keys.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "config/capture_log.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "config/file_services.h"
#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "serial/com_driver.h"
#include "serial/receive_history.h"
#include "shared/settings.h"

namespace porteye {

using platform::Pc;

MainLoopRecord MainLoop;

namespace {

// A failed write of the log has switched logging off: row 1 says so at once.
void ShowLoggingIfChanged(int16_t logging_before) {
  if (Settings.PortSettings.logging != logging_before) ShowStatusLine();
}

// The receive position after a byte in the last column: column 1 of the
// next row, or of the window's last row once the window (or its covered
// copy) has scrolled.
void NextReceiveRow() {
  const ScreenLayout& layout = Layout();
  Shell.ReceiveColumn = 1;
  if (Shell.ReceiveRow < layout.window_bottom) {
    ++Shell.ReceiveRow;
  } else if (CoveredWindow.covered) {
    ScrollCovered();
  } else {
    ScrollRegion(layout.window_top, 1, layout.window_bottom, layout.columns, 1, 0);
  }
}

// Received bytes at the receive position (in the covered copy while a
// screen covers the window), then into the log; row 1 says so at once when
// the log write switched logging off.
void ShowAndLog(const std::string& bytes) {
  if (CoveredWindow.covered) {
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
  CountReceived(length);
  History.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ComArrivalMs());
  MainLoop.window_bytes += bytes.size();
  ShowAndLog(bytes);
  if (Shell.ReceiveColumn + length <= Layout().columns) {
    Shell.ReceiveColumn = static_cast<int16_t>(Shell.ReceiveColumn + length);
  } else {
    NextReceiveRow();
  }
  if (!CoveredWindow.covered) MoveCursor(Shell.ReceiveRow, Shell.ReceiveColumn);
  FlushAfterOverflow();
}

}  // namespace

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
    const size_t header_end = !CoveredWindow.covered && FileSend.zmodem_auto
                                  ? MainLoop.zmodem_start.Feed(bytes)
                                  : std::string::npos;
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
  MainLoop = MainLoopRecord{};
  ResetByteCountState();
  ResetCoveredWindowState();
}

}  // namespace porteye
