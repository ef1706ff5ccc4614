// The host's serial ports, for --list-ports.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace porteye::platform::host {

struct HostPort {
  std::string device;        // /dev/ttyUSB0
  std::string driver;        // ftdi_sio, serial8250, ...
  std::string manufacturer;  // USB attributes, empty when none
  std::string product;
  std::string serial;
  std::string vendor_id;  // four hex digits
  std::string product_id;
  std::vector<std::string> by_id;  // /dev/serial/by-id names that point at it
};

// Scans sysfs_root/class/tty (normally /sys) for ports with real hardware
// behind them; by_id_dir is normally /dev/serial/by-id.
std::vector<HostPort> FindPorts(const std::string& sysfs_root = "/sys",
                                const std::string& by_id_dir = "/dev/serial/by-id",
                                const std::string& dev_dir = "/dev");

// Prints ports, one paragraph each, or a line saying there are none.
void PrintPorts(std::ostream& out, const std::vector<HostPort>& ports);

// Prints the host's ports (FindPorts with the real /sys and /dev).
void ListPorts(std::ostream& out);

}  // namespace porteye::platform::host
