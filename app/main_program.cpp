#include "app/main_program.h"

#include "app/main_loop.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "app/start_up.h"
#include "app/status_line.h"
#include "app/title_screen.h"
#include "config/config_state.h"
#include "platform/machine.h"
#include "screen/video.h"
#include "shared/settings.h"

namespace porteye {

void MainProgram() {
  int16_t mouse_present = 0;
  MouseInit(mouse_present);
  ChooseColorScheme();
  StartUp();
  Shell.ChartColumn = 28;
  if (Config.ViewOnly == 0 && !TitleScreen()) return;
  DrawMainScreen();
  ShowStatusLine();
  Shell.Running = -1;
  while (MainLoopPass()) {
  }
  ExitMainProgram();
  platform::Pc().program_end->End(0);
}

}  // namespace porteye
