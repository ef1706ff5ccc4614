// The host program: takes the host options, builds the PC over the real
// terminal, the monotonic clock and the files of the current directory,
// and runs the main program in it.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/file_send.h"
#include "app/main_program.h"
#include "app/settings_screen.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "main/version.h"
#include "platform/host/device_options.h"
#include "platform/host/host_machine.h"
#include "platform/host/local_clock.h"
#include "platform/host/port_list.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/host/transfer_program.h"
#include "platform/machine.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/machine_model.h"
#include "platform/pc/transfer_link.h"
#include "serial/receive_history.h"

namespace {

using porteye::platform::host::HostTerminal;

constexpr const char* kVersion = "porteye " PORTEYE_VERSION;

HostTerminal* open_terminal = nullptr;

void RestoreTerminalAtExit() {
  if (open_terminal != nullptr) open_terminal->Restore();
}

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
               "  --help              show this text and exit\n"
               "  --version           show the version and exit\n"
               "  --history SIZE      keep up to SIZE bytes received, with their times, for\n"
               "                      the history viewer (PgUp); K, M or G after the\n"
               "                      number; default 16M; 0 keeps none; more than the\n"
               "                      machine's memory is refused\n"
               "  --no-zmodem-auto    a ZMODEM send from the far end does not start a\n"
               "                      receive by itself (Ctrl+F5 still receives)\n"
               "\n"
            << porteye::platform::host::DeviceOptionsHelp()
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
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// A memory size for a message, in G, M or K to a tenth: "23.5G".
std::string MemoryText(uint64_t bytes) {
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

std::string JoinWithBlanks(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  namespace host = porteye::platform::host;
  namespace pc = porteye::platform::pc;

  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help") {
      PrintHelp();
      return 0;
    }
    if (arg == "--version") {
      std::cout << kVersion << "\n";
      return 0;
    }
  }

  // --no-zmodem-auto: a ZMODEM send from the far end starts no receive.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--no-zmodem-auto") continue;
    porteye::FileSend.zmodem_auto = false;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
    --i;
  }

  // --history SIZE (or --history=SIZE): the receive history's size.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    size_t taken = 0;
    if (args[i] == "--history" && i + 1 < args.size()) {
      value = args[i + 1];
      taken = 2;
    } else if (args[i].rfind("--history=", 0) == 0) {
      value = args[i].substr(10);
      taken = 1;
    } else if (args[i] == "--history") {
      std::cerr << "porteye: --history needs a size (see porteye --help)\n";
      return 2;
    } else {
      continue;
    }
    const std::optional<uint64_t> size = porteye::ParseHistorySize(value);
    if (!size) {
      std::cerr << "porteye: --history " << value << ": not a size (see porteye --help)\n";
      return 2;
    }
    // A history that could not be held when full is refused now, not when
    // the bytes have come.
    const uint64_t needed = porteye::ReceiveHistory::MemoryWhenFull(*size);
    const uint64_t machine = MachineMemory();
    if (machine != 0 && needed > machine) {
      std::cerr << "porteye: --history " << value << ": a full history takes " << MemoryText(needed)
                << ", more than this machine's memory (" << MemoryText(machine) << ")\n";
      return 2;
    }
    porteye::History.SetCapacity(*size);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    --i;
  }

  const host::DeviceOptions devices = host::TakeDeviceOptions(args);
  if (!devices.errors.empty()) {
    for (const std::string& error : devices.errors) std::cerr << "porteye: " << error << "\n";
    return 2;
  }
  if (devices.list_ports) {
    host::ListPorts(std::cout);
    return 0;
  }
  for (const std::string& arg : args) {
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::cerr << "porteye: unknown option " << arg << " (see porteye --help)\n";
      return 2;
    }
  }

  static host::HostTime time;
  static host::HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  static host::HostWaiter waiter(terminal);
  if (!terminal.Open()) {
    std::cerr << "porteye: " << terminal.OpenFailure() << "\n";
    return 1;
  }
  open_terminal = &terminal;
  std::atexit(RestoreTerminalAtExit);
  host::InstallCrashRestore();

  static pc::PcMachine machine(time, terminal, waiter);
  static host::HostLocalClock local_clock;
  machine.SetLocalClock(local_clock);
  if (!terminal.ColorCapable()) machine.SetMonochrome();
  machine.SetCommandLine(JoinWithBlanks(args));
  static pc::DosFiles files(
      ".",
      [](uint8_t vector, porteye::platform::InterruptFrame& frame) {
        machine.CallInterrupt(vector, frame);
      },
      &time);
  if (const char* home = std::getenv("HOME")) files.SetHomeFolder(home);
  machine.SetFiles(&files);
  static const std::vector<std::string> messages = host::AttachDevices(machine, time, devices);
  // File transfers run lrzsz's programs over the line behind a UART.
  static host::HostTransferProgram transfer_program;
  auto link = std::make_unique<pc::TransferLink>(
      time, [](uint16_t base) { return dynamic_cast<pc::Uart*>(machine.DeviceAt(base)); },
      transfer_program);
  pc::TransferLink* const transfers = link.get();
  machine.AttachDevice(pc::kTransferLinkBase, 0, std::move(link));
  porteye::platform::Machine facilities = machine.Facilities();
  facilities.transfers = transfers;
  porteye::platform::InstallMachine(facilities);
  // The settings screen's OTHER port starts at the first --port address.
  for (const host::DeviceMapping& m : devices.ports) {
    if (m.named && porteye::OfferOtherPort(static_cast<int16_t>(m.base), m.irq)) break;
  }

  machine.SetEndHook([&devices](int exit_code) {
    terminal.Restore();
    for (const std::string& message : messages) std::cerr << "porteye: " << message << "\n";
    for (const std::string& note : host::DeviceNotes(machine, devices)) {
      std::cerr << "porteye: " << note << "\n";
    }
    if (!porteye::Config.RefusedRate.empty()) {
      std::cerr << "porteye: " << porteye::Config.RefusedRate << "\n";
    }
    std::cerr.flush();
    std::exit(exit_code);
  });
  terminal.SetEndSignalHandler([](int signal_number) {
    // A hang-up (the terminal closed under the program) keeps the settings
    // as ESC does; SIGTERM and SIGINT end without writing anything.
    if (signal_number == SIGHUP) porteye::SaveConfig();
    machine.End(128 + signal_number);
  });

  porteye::MainProgram();
  machine.End(0);
  return 0;
}
