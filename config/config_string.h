// The start-up configuration: the command tail, the configuration string and
// its keyword search, and ParseHex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "serial/port_setup.h"
#include "shared/settings.h"

namespace porteye {

// Fills ViewOnly, ConfigString, PortSettings, CurrentLineParams (and, from
// the configuration file, OutputString), clears the screen and sets up the
// port through SetupPort; gives back the DTR and RTS state SetupPort gives.
std::optional<ModemOutputs> LoadConfig();

// The keyword search on one configuration string: fills PortSettings (and
// entry 5 of PortAddresses when the string holds "&H") and RefusedRate.
// Nothing else.
void ApplyConfigString(const std::string& config);

// An address as the other port's address text and the configuration file
// write it: three upper-case hexadecimal digits ("3E0", "02F"), so that it
// reads back as the same address.
std::string AddressText(int16_t address);

// Up to three hexadecimal characters after leading blanks, read by the
// lenient rule of ReadHexDigits: any character that is not 0-9 or A-F (in
// either case) counts 0. Result 0 to FFFh.
int16_t ParseHex(const std::string& text);

// A number read the usual way: leading blanks skipped, an optional sign,
// digits with an optional decimal point; reading stops at the first
// character that cannot continue the number; no number gives 0. Rounded to
// a whole number and held to the range of int32_t.
int32_t ReadNumber(const std::string& text);

// Sets CommandTail from the platform's command line.
void ReadCommandTail();

// The line parameters that a settings record describes (9600 baud for a
// rate outside kSlowestRate to kFastestRate).
LineParams LineParamsFrom(const PortSettingsRecord& settings);

// The command tail from the host's command line: leading blanks dropped,
// a-z raised to A-Z, other bytes unchanged.
std::string MakeCommandTail(const std::string& command_line);

// Puts every global of the configuration module back to program start:
// the start-up configuration, the capture log handle, the error word and
// the hook state.
void ResetConfigState();

}  // namespace porteye
