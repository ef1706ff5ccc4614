// What the configuration keeps for the whole run: the start-up
// configuration and the open capture log.
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

struct ConfigRecord {
  int16_t ViewOnly = 0;     // -1 when "~" started the program in view-only mode
  std::string CommandTail;  // the command line, upper-cased
  std::string ConfigString;
  // What to tell at the end when the word behind the port in ConfigString
  // is no rate ("COM1:12"): the port, the word and the rate it ran at;
  // empty when there is nothing to tell.
  std::string RefusedRate;
  int16_t CaptureLog = 0;  // handle of the open capture log, 0 when none
};
extern ConfigRecord Config;

}  // namespace porteye
