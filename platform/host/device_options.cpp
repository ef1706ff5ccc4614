#include "platform/host/device_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/hex_digits.h"
#include "platform/host/host_options.h"
#include "platform/host/loopback.h"
#include "platform/host/network_line.h"
#include "platform/host/serial_device.h"
#include "platform/pc/machine_model.h"
#include "platform/pc/uart.h"

namespace porteye::platform::host {

namespace {

struct StandardPort {
  OptionId option;
  uint16_t base;
  uint8_t irq;
  const char* device;
};

constexpr StandardPort kStandardPorts[] = {
    {OptionId::kCom1, 0x3F8, 4, "/dev/ttyS0"},
    {OptionId::kCom2, 0x2F8, 3, "/dev/ttyS1"},
    {OptionId::kCom3, 0x3E8, 4, "/dev/ttyS2"},
    {OptionId::kCom4, 0x2E8, 3, "/dev/ttyS3"},
};

// The options that put devices behind the UART addresses.
constexpr OptionId kDeviceOptionIds[] = {OptionId::kCom1, OptionId::kCom2, OptionId::kCom3,
                                         OptionId::kCom4, OptionId::kPort, OptionId::kListPorts};

constexpr uint8_t kDefaultIrq = 3;

bool ParseHex(const std::string& text, uint32_t limit, uint32_t& value) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) digits.pop_back();
  if (digits.empty() || digits.size() > 8) return false;
  return ReadHexDigits(digits, HexRule::kStrict, limit, value);
}

bool ParseDecimal(const std::string& text, uint32_t limit, uint32_t& value) {
  if (text.empty() || text.size() > 3) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value <= limit;
}

// ADDR[:IRQ]=DEV
bool ParsePortOption(const std::string& option, DeviceMapping& mapping) {
  const size_t eq = option.find('=');
  if (eq == std::string::npos || eq + 1 >= option.size()) return false;
  const std::string where = option.substr(0, eq);
  mapping.device = option.substr(eq + 1);
  const size_t colon = where.find(':');
  uint32_t base = 0;
  // Eight registers from the base must fit below 10000h.
  if (!ParseHex(where.substr(0, colon), 0xFFF8, base) || base == 0) return false;
  uint32_t irq = kDefaultIrq;
  if (colon != std::string::npos && (!ParseDecimal(where.substr(colon + 1), 15, irq) || irq == 0))
    return false;
  mapping.base = static_cast<uint16_t>(base);
  mapping.irq = static_cast<uint8_t>(irq);
  return true;
}

std::string PortName(uint16_t base) {
  char text[32];
  for (size_t i = 0; i < std::size(kStandardPorts); ++i) {
    if (kStandardPorts[i].base == base) {
      std::snprintf(text, sizeof text, "COM%zu (%03Xh)", i + 1, static_cast<unsigned>(base));
      return text;
    }
  }
  std::snprintf(text, sizeof text, "port %03Xh", static_cast<unsigned>(base));
  return text;
}

// DEV 'none': no UART at that address, so no device is ever opened there.
constexpr const char* kNoDevice = "none";

void Put(std::vector<DeviceMapping>& ports, DeviceMapping mapping) {
  mapping.named = true;
  if (mapping.device == kNoDevice) {
    std::erase_if(ports, [&](const DeviceMapping& m) { return m.base == mapping.base; });
    return;
  }
  for (DeviceMapping& m : ports) {
    if (m.base == mapping.base) {
      m = std::move(mapping);
      return;
    }
  }
  ports.push_back(std::move(mapping));
}

// The mapping an option's value gives, or the error to report.
std::string MappingFor(const HostOption& option, const std::string& value, DeviceMapping& mapping) {
  const std::string name = std::string("--") + option.name;
  if (value.empty()) {
    return name + (option.id == OptionId::kPort
                       ? " needs ADDR[:IRQ]=DEV"
                       : " needs a device path, 'loopback', 'none' or a network address");
  }
  const StandardPort* standard = nullptr;
  for (const StandardPort& p : kStandardPorts) {
    if (option.id == p.option) standard = &p;
  }
  if (standard != nullptr) {
    mapping = {standard->base, standard->irq, value};
  } else if (!ParsePortOption(value, mapping)) {
    return "--port " + value +
           ": expected ADDR[:IRQ]=DEV with a hexadecimal address and an IRQ of 1 to 15";
  }
  if (IsNetworkAddress(mapping.device) && !ParseNetworkAddress(mapping.device)) {
    return name + " " + value +
           ": expected tcp://HOST:PORT or rfc2217://HOST:PORT (an IPv6 address in brackets, a "
           "port of 1 to 65535)";
  }
  return {};
}

// Takes one device option into options; a malformed one goes to errors.
void TakeDeviceOption(DeviceOptions& options, const HostOption& option,
                      const std::optional<std::string>& value) {
  if (option.id == OptionId::kListPorts) {
    if (value)
      options.errors.push_back("--list-ports takes no value");
    else
      options.list_ports = true;
    return;
  }
  DeviceMapping mapping{};
  std::string error = MappingFor(option, value.value_or(""), mapping);
  if (error.empty())
    Put(options.ports, std::move(mapping));
  else
    options.errors.push_back(std::move(error));
}

}  // namespace

DeviceOptions TakeDeviceOptions(std::vector<std::string>& args) {
  DeviceOptions options;
  for (const StandardPort& p : kStandardPorts) options.ports.push_back({p.base, p.irq, p.device});
  TakeOptions(args, kDeviceOptionIds, true,
              [&options](const HostOption& option, const std::optional<std::string>& value) {
                TakeDeviceOption(options, option, value);
                return true;
              });
  return options;
}

std::string DeviceOptionsHelp() {
  return "Serial devices:\n" + OptionsHelp(kDeviceOptionIds) +
         "DEV is a tty (/dev/ttyUSB0, a /dev/serial/by-id name, a pty) or 'loopback'\n"
         "(what is sent comes back; RTS drives CTS, DTR drives DSR and DCD). Without\n"
         "options COM1 to COM4 are the /dev/ttyS0 to /dev/ttyS3 this machine has;\n"
         "'none' leaves a port without a UART, so porteye never opens a device there. A\n"
         "device is opened, locked and made exclusive only while its port is open, and\n"
         "put back as it was found. One not there yet is taken up when it appears, one\n"
         "that goes away when it is back (a pty whose far end closed only through a\n"
         "link made anew). One that never appeared, what kept a device from use, and\n"
         "a format it did not take are told on exit. A pty has no modem lines (CTS,\n"
         "DSR and DCD show on) and takes 8N only.\n"
         "DEV may also be tcp://HOST:PORT (raw bytes; CTS, DSR and DCD on while\n"
         "connected) or rfc2217://HOST:PORT (telnet with Com Port Control: the server\n"
         "takes the format, DTR and RTS and tells the modem lines), HOST a name, an\n"
         "IPv4 address or an IPv6 one in brackets. It is connected when the port opens\n"
         "and tried again while there is no connection (lines low); why, on exit.\n";
}

namespace {

std::string Told(const DeviceMapping& m, const std::string& what) {
  return PortName(m.base) + ": " + m.device + ": " + what;
}

// A serial core port with a UART found behind it: sysfs gives its type,
// 0 (unknown) for a placeholder.
bool SysfsShowsAUart(const std::string& device, const std::string& sysfs_root) {
  const size_t slash = device.rfind('/');
  const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
  std::ifstream type(sysfs_root + "/class/tty/" + name + "/type");
  int value = 0;
  return type && (type >> value) && value != 0;
}

std::string FormatText(const LineParams& p) {
  char text[48];
  std::snprintf(text, sizeof text, "%u %c %u %u", static_cast<unsigned>(p.baud_rate), p.parity,
                static_cast<unsigned>(p.data_bits), static_cast<unsigned>(p.stop_bits));
  return text;
}

}  // namespace

DeviceCheck CheckDevice(const DeviceMapping& m, const std::string& sysfs_root) {
  if (m.device == "loopback" || IsNetworkAddress(m.device)) return {true, {}};
  struct stat st {};
  if (::stat(m.device.c_str(), &st) != 0) {
    const int error = errno;
    // A PC's standard ports that this host does not have are simply absent.
    if (!m.named) return {false, {}};
    if (error != ENOENT && error != ENOTDIR) return {false, Told(m, std::strerror(error))};
    // A pty's number goes to whichever program asks next: one that is not
    // there is not waited for.
    if (m.device.rfind("/dev/pts/", 0) == 0) {
      return {false, Told(m, std::string(std::strerror(error)) +
                                 " (a pty that is not there is not waited for: its number may "
                                 "be given to another program)")};
    }
    return {true, {}};  // not plugged in yet: opened when it appears
  }
  if (!S_ISCHR(st.st_mode)) return {false, Told(m, "not a serial device")};
  if (::faccessat(AT_FDCWD, m.device.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    const int error = errno;
    return {false, Told(m, std::strerror(error)) + DeviceErrorAdvice(error)};
  }
  if (!m.named && !SysfsShowsAUart(m.device, sysfs_root)) return {false, {}};
  return {true, {}};
}

std::vector<std::string> AttachDevices(pc::PcMachine& machine, pc::TimeSource& time,
                                       const DeviceOptions& options, const std::string& sysfs_root,
                                       UartMap* attached) {
  std::vector<std::string> messages;
  for (const DeviceMapping& m : options.ports) {
    const DeviceCheck check = CheckDevice(m, sysfs_root);
    if (!check.message.empty()) messages.push_back(check.message);
    if (!check.present) continue;
    std::unique_ptr<pc::LineBackend> line;
    if (m.device == "loopback") {
      line = std::make_unique<LoopbackPlug>();
    } else if (const std::optional<NetworkAddress> address = ParseNetworkAddress(m.device)) {
      line = std::make_unique<NetworkLine>(*address, m.device);
    } else {
      line = std::make_unique<SerialDevice>(m.device);
    }
    auto uart = std::make_unique<pc::Uart>(time, std::move(line));
    if (attached != nullptr) (*attached)[m.base] = uart.get();
    machine.AttachDevice(m.base, m.irq, std::move(uart));
  }
  return messages;
}

std::vector<std::string> DeviceNotes(pc::PcMachine& machine, const DeviceOptions& options) {
  std::vector<std::string> notes;
  for (const DeviceMapping& m : options.ports) {
    const pc::IoDevice* device = machine.DeviceAt(m.base);
    const pc::LineBackend* line = device != nullptr ? device->Line() : nullptr;
    if (line == nullptr) continue;
    for (const std::string& note : line->Notes()) notes.push_back(PortName(m.base) + ": " + note);
    const std::optional<RefusedFormat> refused = line->Refused();
    if (!refused) continue;
    notes.push_back(Told(m, "ran at " + FormatText(refused->running) + " while " +
                                FormatText(refused->asked) +
                                " was set (the device does not take that format)"));
  }
  return notes;
}

}  // namespace porteye::platform::host
