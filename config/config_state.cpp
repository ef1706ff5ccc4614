#include "config/config_state.h"

namespace porteye {

int16_t ViewOnly = 0;
std::string CommandTail;
std::string ConfigString;
int16_t CaptureLog = 0;

}  // namespace porteye
