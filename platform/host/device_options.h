// The host options that put a device behind each UART address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/pc/bridges.h"

namespace porteye::platform::pc {
class PcMachine;
class Uart;
}  // namespace porteye::platform::pc

namespace porteye::platform::host {

struct DeviceMapping {
  uint16_t base;
  uint8_t irq;
  std::string device;  // a device path or "loopback"
  bool named = false;  // given on the command line (not one of the defaults)
};

struct DeviceOptions {
  std::vector<DeviceMapping> ports;
  bool list_ports = false;
  std::vector<std::string> errors;
};

// Takes --com1 DEV .. --com4 DEV, --port ADDR[:IRQ]=DEV (hexadecimal base,
// IRQ 3 unless given) and --list-ports out of args, also as --opt=VALUE (a
// next word that begins with "--" is no value); leaves the rest in args,
// "--" and all after it included. COM1 to COM4 are /dev/ttyS0 to
// /dev/ttyS3 at 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3 unless mapped otherwise.
// Malformed options go to errors.
DeviceOptions TakeDeviceOptions(std::vector<std::string>& args);

// The --help paragraph for these options.
std::string DeviceOptionsHelp();

// Whether a device stands behind a port, decided without opening it (an
// open could raise DTR or take bytes meant for another program). A device
// named on the command line that does not exist yet is present, as an
// unplugged one: it is opened when it appears. One of the defaults
// /dev/ttyS0-3 is present only where sysfs shows a UART behind it. A device
// the user may not open, or that is no character device, is absent with a
// message for stderr.
struct DeviceCheck {
  bool present = false;
  std::string message;  // for stderr after exit; empty when nothing is worth telling
};
DeviceCheck CheckDevice(const DeviceMapping& mapping, const std::string& sysfs_root = "/sys");

// The UARTs put in by AttachDevices, by base address.
using UartMap = std::map<uint16_t, pc::Uart*>;

// Puts a UART with the right line behind every mapping whose device is
// present; the UART opens the device when the program opens the port. An
// absent device gets no UART (its address reads FFh); the messages are for
// stderr, to be printed after the screen has closed. The UARTs put in go to
// attached when it is given.
std::vector<std::string> AttachDevices(pc::PcMachine& machine, pc::TimeSource& time,
                                       const DeviceOptions& options,
                                       const std::string& sysfs_root = "/sys",
                                       UartMap* attached = nullptr);

// What the user should know after the run: a device the program could not
// open when it opened its port (busy, not allowed, no tty), and a line
// format a device did not take with the one it ran instead.
std::vector<std::string> DeviceNotes(pc::PcMachine& machine, const DeviceOptions& options);

}  // namespace porteye::platform::host
