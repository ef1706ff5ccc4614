// What the configuration keeps for the whole run: the start-up
// configuration and the open capture log.
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

extern int16_t ViewOnly;
extern std::string CommandTail;
extern std::string ConfigString;
extern int16_t CaptureLog;  // handle of the open capture log, 0 when none

}  // namespace porteye
