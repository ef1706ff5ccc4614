#include "shared/settings.h"

namespace porteye {

SettingsRecord Settings;

void ResetSettingsState() { Settings = SettingsRecord{}; }

}  // namespace porteye
