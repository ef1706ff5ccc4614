#include "app/start_up.h"

#include "app/shell_state.h"
#include "config/capture_log.h"
#include "config/config_state.h"
#include "config/config_string.h"
#include "platform/machine.h"
#include "screen/video.h"
#include "serial/port_setup.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

using platform::Pc;

namespace {

// The adapter codes on which the colour scheme applies.
bool IsColorAdapter(int16_t code) {
  switch (code) {
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ChooseColorScheme() {
  ReadCommandTail();
  Tables.ColorScheme.AdapterCode = AdapterType();
  Tables.ColorDisplay = IsColorAdapter(Tables.ColorScheme.AdapterCode) ? -1 : 0;
  if (Config.CommandTail.find("/B") != std::string::npos) Tables.ColorDisplay = 0;
  FillColorScheme();
}

void StartUp() {
  Settings.PortSettings = PortSettingsRecord{};
  PortSetupState.reopen_flag = -1;
  Tables.ColorScheme.TitleForeground = 14;
  Tables.ColorScheme.TitleBackground = 1;
  Pc().console->SetTextMode();
  if (Tables.ColorDisplay == 0) {
    Tables.ColorScheme.TitleForeground = 7;
    Tables.ColorScheme.TitleBackground = 0;
  }
  NoteModemOutputs(LoadConfig());
  OpenCaptureLog();
}

}  // namespace porteye
