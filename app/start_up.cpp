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
  ColorScheme.AdapterCode = AdapterType();
  ColorDisplay = IsColorAdapter(ColorScheme.AdapterCode) ? -1 : 0;
  if (CommandTail.find("/B") != std::string::npos) ColorDisplay = 0;
  FillColorScheme();
}

void StartUp() {
  FillStartUpTables();
  PortSettings = PortSettingsRecord{};
  PortSetupState.reopen_flag = -1;
  ColorScheme.TitleForeground = 14;
  ColorScheme.TitleBackground = 1;
  Pc().console->SetTextMode80x25();
  if (ColorDisplay == 0) {
    ColorScheme.TitleForeground = 7;
    ColorScheme.TitleBackground = 0;
  }
  NoteModemOutputs(LoadConfig());
  OpenCaptureLog();
}

}  // namespace porteye
