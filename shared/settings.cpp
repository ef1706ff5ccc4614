#include "shared/settings.h"

namespace porteye {

PortSettingsRecord PortSettings;
LineParams CurrentLineParams;
std::string OutputString;

void ResetSettingsState() {
  PortSettings = PortSettingsRecord{};
  CurrentLineParams = LineParams{};
  OutputString.clear();
}

}  // namespace porteye
