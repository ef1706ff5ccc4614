// The host program's command line: the host options taken out of it, what
// is left the configuration string's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/host/device_options.h"

namespace porteye {

// Takes the host options out of args, in this order: the flags (--help and
// --version end the program here, --no-zmodem-auto), --history, then the
// device options into devices. The exit status when the program ends here:
// 0 after --help, --version or --list-ports; 2 for a bad option, told on
// stderr. nullopt: go on with the configuration string left in args.
std::optional<int> TakeCommandLine(std::vector<std::string>& args,
                                   platform::host::DeviceOptions& devices);

}  // namespace porteye
