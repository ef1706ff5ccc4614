// The settings in effect, which the port set-up, the configuration and the
// application all read: the settings record, the line parameters derived
// from it and the output string the configuration file keeps with them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/line_params.h"

namespace porteye {

using platform::LineParams;

struct PortSettingsRecord {
  int16_t port = 1;  // 1-4 = COM1-COM4, 5 = other
  int16_t base_address = 0x3F8;
  int16_t irq = 4;
  int32_t baud_rate = 9600;  // 50-3000000, a listed one (kBaudRates) or any other
  int16_t parity_index = 1;  // 1-5 = none, even, odd, mark, space
  int16_t data_bits = 8;     // 5-8
  int16_t stop_bits = 1;     // 1-2
  int16_t flow_index = 0;    // 0 none, 1 XON/XOFF, 2 RTS/CTS
  int16_t logging = 0;       // 0 or 1
  friend bool operator==(const PortSettingsRecord&, const PortSettingsRecord&) = default;
};

struct SettingsRecord {
  PortSettingsRecord PortSettings;
  // The line parameters in effect, derived from PortSettings.
  LineParams CurrentLineParams;
  // The user's output string, 0 to 78 bytes of any value.
  std::string OutputString;
};
extern SettingsRecord Settings;

// Puts the settings back to their program-start values.
void ResetSettingsState();

}  // namespace porteye
