// The display texts of the application: the key legends of rows 24 and 25
// and the help texts of the main screen and the output editor.
#pragma once

#include <string>

namespace porteye {

extern const std::string LegendLine1;
extern const std::string LegendLine2;
extern const std::string MainHelpText;
extern const std::string EditorHelpText;

}  // namespace porteye
