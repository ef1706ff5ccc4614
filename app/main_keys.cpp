#include "app/main_keys.h"

#include <string>

#include "app/cursor.h"
#include "app/file_send.h"
#include "app/help.h"
#include "app/history_viewer.h"
#include "app/main_screen.h"
#include "app/output_editor.h"
#include "app/settings_screen.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "app/typing.h"
#include "config/config_file.h"
#include "screen/ascii_chart.h"
#include "screen/layout.h"
#include "serial/com_driver.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

void ToggleDTR() {
  Shell.DtrFlag = Shell.DtrFlag == 0 ? -1 : 0;
  ComSetDTR(Shell.DtrFlag);
}

void ToggleRTS() {
  Shell.RtsFlag = Shell.RtsFlag == 0 ? -1 : 0;
  ComSetRTS(Shell.RtsFlag);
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

}  // namespace porteye
