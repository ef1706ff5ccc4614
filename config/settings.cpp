#include "config/settings.h"

namespace porteye {

PortSettingsRecord PortSettings;
LineParams CurrentLineParams;
int16_t ViewOnly = 0;
std::string CommandTail;
std::string ConfigString;

void ResetSettingsState() {
  PortSettings = PortSettingsRecord{};
  CurrentLineParams = LineParams{};
  ViewOnly = 0;
  CommandTail.clear();
  ConfigString.clear();
}

}  // namespace porteye
