// The host options that put a device behind each UART address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/bridges.h"

namespace porteye::platform::pc {
class PcMachine;
}

namespace porteye::platform::host {

struct DeviceMapping {
  uint16_t base;
  uint8_t irq;
  std::string device;  // a device path or "loopback"
};

struct DeviceOptions {
  std::vector<DeviceMapping> ports;
  bool list_ports = false;
  std::vector<std::string> errors;
};

// Takes --com1 DEV .. --com4 DEV, --port ADDR[:IRQ]=DEV (hexadecimal base,
// IRQ 3 unless given) and --list-ports out of args, also as --opt=VALUE;
// leaves the rest in args. COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3 at
// 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3 unless mapped otherwise. Malformed options
// go to errors.
DeviceOptions TakeDeviceOptions(std::vector<std::string>& args);

// The --help paragraph for these options.
std::string DeviceOptionsHelp();

// Puts a UART with the right line behind every mapping into the machine. A
// device that cannot be opened gets no UART (its address reads FFh) and
// yields a message for stderr, to be printed after the screen has closed.
std::vector<std::string> AttachDevices(pc::PcMachine& machine, pc::TimeSource& time,
                                       const DeviceOptions& options);

}  // namespace porteye::platform::host
