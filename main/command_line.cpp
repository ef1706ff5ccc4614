/*
 * Works through the command line in stages, each taking its own options out of args before the
 * next looks at them: flags first, then the history size, then the device options, and at the end
 * whatever still looks like an option is refused. A stage returns nothing to let the start go on,
 * or an exit status that ends it: 0 once help, version or the port list is printed, 2 after an
 * error on stderr. Settings go straight into the shared FileSend and History, while device
 * mappings go back through the caller's reference.
 */
#include "main/command_line.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>

#include "app/file_send.h"
#include "main/version.h"
#include "platform/host/host_options.h"
#include "platform/host/port_list.h"
#include "serial/receive_history.h"

namespace porteye {

namespace {

namespace host = platform::host;
using host::HostOption;
using host::OptionId;

// Joined by the compiler as adjacent literals, so PORTEYE_VERSION must be a string literal.
constexpr const char* kVersion = "porteye " PORTEYE_VERSION;

// The options of the program itself, as --help lists them.
constexpr OptionId kProgramOptionIds[] = {OptionId::kHelp, OptionId::kVersion, OptionId::kHistory,
                                          OptionId::kNoZmodemAuto};
// The flags, taken wherever they stand, even where another option's value
// would be.
constexpr OptionId kFlagIds[] = {OptionId::kHelp, OptionId::kVersion, OptionId::kNoZmodemAuto};
constexpr OptionId kHistoryIds[] = {OptionId::kHistory};

// The option lists come from the option tables, the rest is fixed text: sizes, rates and keys
// named here must be changed by hand when the program's behaviour changes. An id added to
// kProgramOptionIds is only listed; to be acted on it must also be in the ids of a stage that
// takes it.
void PrintHelp() {
  std::cout << "Usage: porteye [options] [configuration string]\n"
               "\n"
               "A full-screen serial-port monitor: every byte received is shown raw as its\n"
               "code-page-437 glyph in the receive window of a screen as large as the\n"
               "terminal.\n"
               "\n"
               "Sizes: porteye needs a terminal of 80x24 or larger and uses the whole of it\n"
               "(at most 16384 cells, 255 columns and 256 rows: a larger one gets the largest\n"
               "screen that fits, in its top-left corner); the receive window runs from row 4\n"
               "to five rows above the last, the pop-ups keep an 80x25 area centred on the\n"
               "screen, and a resize lays the screen out again. A smaller terminal shows a\n"
               "notice until it grows.\n"
               "\n"
               "The configuration string (for example \"COM2:9600,N,8,1\" or\n"
               "\"COM1:115200,E,7,1 XON LOG=ON\") sets the port and line settings and\n"
               "replaces the configuration file porteye.ini in the current directory (read in\n"
               "any case, created as PortEye.Ini; it and the log PORTEYE.LOG must be regular\n"
               "files, not links or FIFOs); /B forces the monochrome colours, ~ starts in\n"
               "view-only mode (no title screen; the settings screen only shows them).\n"
               "\n"
               "Rates: the number after COMn: (or after &Hxxx:IRQn) is the rate, any whole\n"
               "number from 50 to 3000000 (\"COM1:74880\", \"COM1:250000\"); one that is no\n"
               "rate is told on exit. The settings screen offers 110 to 115200, 230400,\n"
               "460800, 921600, 1M, 1.5M, 2M and 3M (the short forms also in the string:\n"
               "\"COM1:3M\"), and the configured rate in its place among them.\n"
               "\n"
               "Options:\n"
            << host::OptionsHelp(kProgramOptionIds) << "\n"
            << host::DeviceOptionsHelp()
            << "\n"
               "Keys: F1 help, F2 settings, F3 clear, F4 ASCII chart, F5 edit the output\n"
               "string, F6 send it, F7 DTR, F8 RTS, F9 send XOFF, F10 send XON, Ctrl+F6\n"
               "send a file, Ctrl+F9 send a break (250 ms), PgUp the history viewer, ESC\n"
               "quit. Where a terminal keeps a function key for itself, Alt+1 ... Alt+0\n"
               "give F1 ... F10, Alt+F sends a file and Alt+B the break.\n"
               "Ctrl+F5 (Alt+R) receives a file with XMODEM, YMODEM or ZMODEM (lrzsz);\n"
               "Alt+T types to the port, Alt+PgUp then opens the history viewer.\n"
               "In the history viewer: Up, Down, PgUp, PgDn, Home (oldest), End (newest,\n"
               "follows live) scroll; Tab glyphs or hex with times; / and ? find a text or\n"
               "#hex bytes forward and backward, n and N again; W writes PORTEYE.HEX;\n"
               "F1 its keys; ESC back.\n";
}

// The machine's memory in bytes; 0 when it cannot be told.
uint64_t MachineMemory() {
  // sysconf gives -1 on failure, so both results are tested before the casts, which would turn -1
  // into a huge size. The product is taken in 64 bits because long may have only 32.
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// A memory size for a message, in G, M or K to a tenth: "23.5G".
std::string MemoryText(uint64_t bytes) {
  // The largest unit that the size reaches is used: 1610612736 bytes pass 2^30 and give "1.5G",
  // 1048575 stay below 2^20 and give "1024.0K" after rounding, and 0 gives "0.0K".
  const char* unit = "K";
  double value = static_cast<double>(bytes) / 1024;
  if (bytes >= uint64_t{1} << 30) {
    unit = "G";
    value = static_cast<double>(bytes) / static_cast<double>(uint64_t{1} << 30);
  } else if (bytes >= uint64_t{1} << 20) {
    unit = "M";
    value = static_cast<double>(bytes) / static_cast<double>(uint64_t{1} << 20);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%s", value, unit);
  return text;
}

// Takes the flags out of args; --help or --version, whichever stands first,
// ends the program after printing. "--help=x" and the like are left as
// unknown options.
std::optional<int> TakeFlags(std::vector<std::string>& args) {
  std::optional<OptionId> ending;
  host::TakeOptions(args, kFlagIds, false,
                    [&ending](const HostOption& option, const std::optional<std::string>& value) {
                      // Leaving it in args lets CheckTheRest report it.
                      if (value) return false;
                      if (option.id == OptionId::kNoZmodemAuto)
                        FileSend.zmodem_auto = false;
                      else if (!ending)
                        ending = option.id;
                      // A second --help or --version is taken out too but changes nothing:
                      // "--version --help" prints the version only.
                      return true;
                    });
  if (!ending) return std::nullopt;
  if (*ending == OptionId::kHelp)
    PrintHelp();
  else
    std::cout << kVersion << "\n";
  return 0;
}

// Sets the receive history's size from a --history value; the error to
// report, or empty.
std::string TakeHistorySize(const std::optional<std::string>& value) {
  if (!value) return "--history needs a size (see porteye --help)";
  const std::optional<uint64_t> size = ParseHistorySize(*value);
  if (!size) return "--history " + *value + ": not a size (see porteye --help)";
  // A history that could not be held when full is refused now, not when
  // the bytes have come.
  const uint64_t needed = ReceiveHistory::MemoryWhenFull(*size);
  const uint64_t machine = MachineMemory();
  // With the memory unknown (0) the comparison is skipped and the size is accepted; a need exactly
  // equal to the memory passes as well.
  if (machine != 0 && needed > machine) {
    return "--history " + *value + ": a full history takes " + MemoryText(needed) +
           ", more than this machine's memory (" + MemoryText(machine) + ")";
  }
  // Reached only after every check, so a refused value leaves the capacity as it was.
  History.SetCapacity(*size);
  return {};
}

// Takes --history SIZE (or --history=SIZE) out of args; the first bad one
// ends the program.
std::optional<int> TakeHistory(std::vector<std::string>& args) {
  std::string error;
  host::TakeOptions(args, kHistoryIds, false,
                    [&error](const HostOption&, const std::optional<std::string>& value) {
                      // Once one value has failed, later ones are taken out unread. Without an
                      // error each good value replaces the one before, so the last --history
                      // counts.
                      if (error.empty()) error = TakeHistorySize(value);
                      return true;
                    });
  if (error.empty()) return std::nullopt;
  std::cerr << "porteye: " << error << "\n";
  return 2;
}

// Reports malformed device options, lists the ports for --list-ports, and
// refuses an option no one took.
std::optional<int> CheckTheRest(const host::DeviceOptions& devices,
                                const std::vector<std::string>& args) {
  // Errors go before the listing: a malformed device option together with --list-ports gives
  // status 2 and no list. All of them are printed, not just the first.
  if (!devices.errors.empty()) {
    for (const std::string& error : devices.errors) std::cerr << "porteye: " << error << "\n";
    return 2;
  }
  // Comes before the search for unknown options, so --list-ports still lists and returns 0 when
  // one is present.
  if (devices.list_ports) {
    host::ListPorts(std::cout);
    return 0;
  }
  for (const std::string& arg : args) {
    // A lone "--" and single-dash words pass and stay in args for the caller; the shortest text
    // refused has three characters, such as "--x".
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::cerr << "porteye: unknown option " << arg << " (see porteye --help)\n";
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace

// The flags must go first: in "--history --no-zmodem-auto 1M" their removal leaves 1M next to
// --history as its value. When flags or history end the start, devices is not assigned.
std::optional<int> TakeCommandLine(std::vector<std::string>& args,
                                   platform::host::DeviceOptions& devices) {
  if (const std::optional<int> status = TakeFlags(args)) return status;
  if (const std::optional<int> status = TakeHistory(args)) return status;
  devices = host::TakeDeviceOptions(args);
  return CheckTheRest(devices, args);
}

}  // namespace porteye
