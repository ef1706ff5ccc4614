#include "platform/host/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/host/printable.h"

namespace porteye::platform::host {

namespace {

namespace fs = std::filesystem;

std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return {};
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
    text.pop_back();
  return text;
}

fs::path Resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? fs::path{} : r;
}

// The driver of the hardware behind a tty: the first one up the device
// tree that is not the serial core's own port layer.
std::string DriverOf(fs::path device, const fs::path& devices_root) {
  for (int depth = 0; depth < 8 && !device.empty() && device != devices_root; ++depth) {
    const fs::path driver = Resolved(device / "driver");
    if (!driver.empty()) {
      std::string name = driver.filename().string();
      if (name != "port" && name != "ctrl") return name;
    }
    device = device.parent_path();
  }
  return {};
}

// A serial8250 (or other serial core) port with no UART found behind it
// reports type 0 (unknown).
bool IsPlaceholder(const fs::path& tty_dir) {
  const fs::path type = tty_dir / "type";
  std::error_code ec;
  if (!fs::exists(type, ec)) return false;
  return ReadAttribute(type) == "0";
}

void FillUsb(HostPort& port, fs::path device, const fs::path& devices_root) {
  for (int depth = 0; depth < 8 && !device.empty() && device != devices_root; ++depth) {
    std::error_code ec;
    if (fs::exists(device / "idVendor", ec)) {
      port.vendor_id = ReadAttribute(device / "idVendor");
      port.product_id = ReadAttribute(device / "idProduct");
      port.manufacturer = ReadAttribute(device / "manufacturer");
      port.product = ReadAttribute(device / "product");
      port.serial = ReadAttribute(device / "serial");
      return;
    }
    device = device.parent_path();
  }
}

}  // namespace

std::vector<HostPort> FindPorts(const std::string& sysfs_root, const std::string& by_id_dir,
                                const std::string& dev_dir) {
  std::vector<HostPort> ports;
  const fs::path tty_class = fs::path(sysfs_root) / "class" / "tty";
  const fs::path devices_root = Resolved(fs::path(sysfs_root) / "devices");
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(tty_class, ec)) {
    const fs::path& tty_dir = entry.path();
    const fs::path device = Resolved(tty_dir / "device");
    if (device.empty()) continue;  // consoles, ptys: no hardware behind them
    if (IsPlaceholder(tty_dir)) continue;
    HostPort port;
    port.device = (fs::path(dev_dir) / tty_dir.filename()).string();
    port.driver = DriverOf(device, devices_root);
    FillUsb(port, device, devices_root);
    ports.push_back(std::move(port));
  }

  // The stable names: /dev/serial/by-id/<name> -> ../../ttyUSB0.
  for (const fs::directory_entry& entry : fs::directory_iterator(by_id_dir, ec)) {
    const fs::path target = Resolved(entry.path());
    if (target.empty()) continue;
    for (HostPort& port : ports) {
      if (Resolved(port.device) == target) port.by_id.push_back(entry.path().string());
    }
  }
  for (HostPort& port : ports) std::sort(port.by_id.begin(), port.by_id.end());
  std::sort(ports.begin(), ports.end(),
            [](const HostPort& a, const HostPort& b) { return a.device < b.device; });
  return ports;
}

void PrintPorts(std::ostream& out, const std::vector<HostPort>& ports) {
  if (ports.empty()) out << "No serial ports found. 'loopback' works without one.\n";
  // What a device says of itself may hold control codes: none reach the
  // terminal.
  for (const HostPort& port : ports) {
    out << PrintableText(port.device);
    std::string description;
    for (const std::string* part : {&port.manufacturer, &port.product}) {
      if (part->empty()) continue;
      if (!description.empty()) description += ' ';
      description += *part;
    }
    if (description.empty()) description = port.driver;
    if (!description.empty()) out << "  " << PrintableText(description);
    out << '\n';
    if (!port.vendor_id.empty()) {
      out << "    USB " << PrintableText(port.vendor_id) << ':' << PrintableText(port.product_id);
      if (!port.serial.empty()) out << ", serial number " << PrintableText(port.serial);
      out << '\n';
    }
    for (const std::string& name : port.by_id) out << "    " << PrintableText(name) << '\n';
  }
  out << "Ports on other machines: tcp://HOST:PORT (raw bytes) or rfc2217://HOST:PORT\n"
         "(telnet with Com Port Control), such as ser2net serves.\n";
}

void ListPorts(std::ostream& out) { PrintPorts(out, FindPorts()); }

}  // namespace porteye::platform::host
