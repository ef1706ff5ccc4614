// The host program: takes the host options, builds the PC over the real
// terminal, the monotonic clock and the files of the current directory,
// and runs the main program in it.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "app/settings_screen.h"
#include "config/config_file.h"
#include "config/config_state.h"
#include "main/command_line.h"
#include "platform/host/device_options.h"
#include "platform/host/host_machine.h"
#include "platform/host/local_clock.h"
#include "platform/host/posix_files.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/host/transfer_program.h"
#include "platform/machine.h"
#include "platform/pc/dos_files.h"
#include "platform/pc/machine_model.h"
#include "platform/pc/transfer_link.h"

namespace {

namespace host = porteye::platform::host;
namespace pc = porteye::platform::pc;

host::HostTerminal* open_terminal = nullptr;

void RestoreTerminalAtExit() {
  if (open_terminal != nullptr) open_terminal->Restore();
}

// Opens the terminal for the screen, put back as it was at exit and on a
// crash; a terminal that cannot be opened is told on stderr.
bool OpenTerminal(host::HostTerminal& terminal) {
  if (!terminal.Open()) {
    std::cerr << "porteye: " << terminal.OpenFailure() << "\n";
    return false;
  }
  open_terminal = &terminal;
  std::atexit(RestoreTerminalAtExit);
  host::InstallCrashRestore();
  return true;
}

std::string JoinWithBlanks(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += word;
  }
  return line;
}

// The files of the current directory, and the home folder for a name that
// begins with "~".
void AttachFiles(pc::PcMachine& machine, pc::TimeSource& time) {
  static host::PosixFiles host_files;
  static pc::DosFiles files(
      host_files, ".",
      [&machine](uint8_t vector, porteye::platform::InterruptFrame& frame) {
        machine.CallInterrupt(vector, frame);
      },
      &time);
  if (const char* home = std::getenv("HOME")) files.SetHomeFolder(home);
  machine.SetFiles(&files);
}

// File transfers run lrzsz's programs over the line behind a UART.
pc::TransferLink* AttachTransfers(pc::PcMachine& machine, pc::TimeSource& time,
                                  const host::UartMap& uarts) {
  static host::HostTransferProgram transfer_program;
  auto link = std::make_unique<pc::TransferLink>(
      time,
      [&uarts](uint16_t base) -> pc::Uart* {
        const auto found = uarts.find(base);
        return found != uarts.end() ? found->second : nullptr;
      },
      transfer_program);
  pc::TransferLink* const transfers = link.get();
  machine.AttachDevice(pc::kTransferLinkBase, 0, std::move(link));
  return transfers;
}

// At the end the terminal is put back first, then what the user should
// know is told on stderr. A signal ends the run as ESC does.
void SetEndHooks(pc::PcMachine& machine, host::HostTerminal& terminal,
                 const host::DeviceOptions& devices, const std::vector<std::string>& messages) {
  machine.SetEndHook([&machine, &terminal, &devices, &messages](int exit_code) {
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
  terminal.SetEndSignalHandler([&machine](int signal_number) {
    // A hang-up (the terminal closed under the program) keeps the settings
    // as ESC does; SIGTERM and SIGINT end without writing anything.
    if (signal_number == SIGHUP) porteye::SaveConfig();
    machine.End(128 + signal_number);
  });
}

// Builds the PC with the devices behind its UARTs and runs the main program
// in it with the configuration string.
int Run(const std::string& configuration, const host::DeviceOptions& devices) {
  static host::HostTime time;
  static host::HostTerminal terminal(STDIN_FILENO, STDOUT_FILENO);
  static host::HostWaiter waiter(terminal);
  if (!OpenTerminal(terminal)) return 1;

  static pc::PcMachine machine(time, terminal, waiter);
  static host::HostLocalClock local_clock;
  machine.SetLocalClock(local_clock);
  if (!terminal.ColorCapable()) machine.SetMonochrome();
  machine.SetCommandLine(configuration);
  AttachFiles(machine, time);
  static host::UartMap uarts;
  static const std::vector<std::string> messages =
      host::AttachDevices(machine, time, devices, "/sys", &uarts);
  porteye::platform::Machine facilities = machine.Facilities();
  facilities.transfers = AttachTransfers(machine, time, uarts);
  porteye::platform::InstallMachine(facilities);
  // The settings screen's OTHER port starts at the first --port address.
  for (const host::DeviceMapping& m : devices.ports) {
    if (m.named && porteye::OfferOtherPort(static_cast<int16_t>(m.base), m.irq)) break;
  }
  SetEndHooks(machine, terminal, devices, messages);

  porteye::MainProgram();
  machine.End(0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  host::DeviceOptions devices;
  if (const std::optional<int> status = porteye::TakeCommandLine(args, devices)) return *status;
  return Run(JoinWithBlanks(args), devices);
}
