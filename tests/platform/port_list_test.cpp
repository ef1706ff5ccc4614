#include "platform/host/port_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace porteye::platform::host {
namespace {

namespace fs = std::filesystem;

// A small sysfs and /dev: a motherboard port, a placeholder without a UART,
// a virtual console and a USB adapter with a by-id name.
class FakeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("porteye_ports_" + std::to_string(getpid()));
    fs::remove_all(root_);
    const fs::path sys = root_ / "sys";
    Dir(sys / "bus/pnp/drivers/serial");
    Dir(sys / "bus/serial-base/drivers/port");
    Dir(sys / "bus/usb-serial/drivers/ftdi_sio");

    const fs::path pnp_port = sys / "devices/pnp0/00:04/00:04:0/00:04:0.0";
    Dir(pnp_port);
    fs::create_directory_symlink(sys / "bus/pnp/drivers/serial", sys / "devices/pnp0/00:04/driver");
    fs::create_directory_symlink(sys / "bus/serial-base/drivers/port", pnp_port / "driver");
    Tty(sys, "ttyS0", pnp_port, "4");

    const fs::path placeholder = sys / "devices/platform/serial8250/serial8250:0/serial8250:0.1";
    Dir(placeholder);
    Tty(sys, "ttyS1", placeholder, "0");
    Dir(sys / "class/tty/tty1");

    const fs::path usb = sys / "devices/pci0/usb1/1-1";
    const fs::path usb_if = usb / "1-1:1.0/ttyUSB0";
    Dir(usb_if);
    File(usb / "idVendor", "0403");
    File(usb / "idProduct", "6001");
    File(usb / "manufacturer", "FTDI");
    File(usb / "product", "FT232R USB UART");
    File(usb / "serial", "A123");
    fs::create_directory_symlink(sys / "bus/usb-serial/drivers/ftdi_sio", usb_if / "driver");
    Tty(sys, "ttyUSB0", usb_if, "");

    File(root_ / "dev/ttyS0", "");
    File(root_ / "dev/ttyUSB0", "");
    Dir(root_ / "dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0", root_ / "dev/serial/by-id/usb-FTDI_FT232R_A123-if00-port0");
  }
  void TearDown() override { fs::remove_all(root_); }

  static void Dir(const fs::path& p) { fs::create_directories(p); }
  static void File(const fs::path& p, const std::string& text) {
    Dir(p.parent_path());
    std::ofstream(p) << text << "\n";
  }
  static void Tty(const fs::path& sys, const std::string& name, const fs::path& device,
                  const std::string& type) {
    const fs::path dir = sys / "class/tty" / name;
    Dir(dir);
    fs::create_directory_symlink(device, dir / "device");
    if (!type.empty()) File(dir / "type", type);
  }
  std::vector<HostPort> Find() {
    return FindPorts((root_ / "sys").string(), (root_ / "dev/serial/by-id").string(),
                     (root_ / "dev").string());
  }

  fs::path root_;
};

TEST_F(FakeHost, FindsRealPortsWithTheirDescriptions) {
  const std::vector<HostPort> ports = Find();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].device, (root_ / "dev/ttyS0").string());
  EXPECT_EQ(ports[0].driver, "serial");  // past the serial core's "port" layer
  EXPECT_TRUE(ports[0].vendor_id.empty());
  EXPECT_TRUE(ports[0].by_id.empty());

  const HostPort& usb = ports[1];
  EXPECT_EQ(usb.device, (root_ / "dev/ttyUSB0").string());
  EXPECT_EQ(usb.driver, "ftdi_sio");
  EXPECT_EQ(usb.vendor_id, "0403");
  EXPECT_EQ(usb.product_id, "6001");
  EXPECT_EQ(usb.manufacturer, "FTDI");
  EXPECT_EQ(usb.product, "FT232R USB UART");
  EXPECT_EQ(usb.serial, "A123");
  ASSERT_EQ(usb.by_id.size(), 1u);
  EXPECT_EQ(fs::path(usb.by_id[0]).filename(), "usb-FTDI_FT232R_A123-if00-port0");

  std::ostringstream out;
  PrintPorts(out, ports);
  const std::string text = out.str();
  for (const std::string& want :
       {std::string("ttyS0  serial\n"), std::string("ttyUSB0  FTDI FT232R USB UART\n"),
        std::string("    USB 0403:6001, serial number A123\n"), usb.by_id[0],
        std::string("tcp://HOST:PORT (raw bytes) or rfc2217://HOST:PORT")}) {
    EXPECT_NE(text.find(want), std::string::npos) << want << "\nin:\n" << text;
  }
}

TEST_F(FakeHost, ControlCodesFromTheDeviceAreNotPrinted) {
  // A device's own strings, as sysfs gives them: C0 and C1 controls, DEL,
  // bytes that are no UTF-8; the UTF-8 letters stay.
  const fs::path usb = root_ / "sys/devices/pci0/usb1/1-1";
  File(usb / "manufacturer", "M\xc3\xbcller \x1b]0;owned\x07GmbH");
  File(usb / "product",
       "Cable\xc2\x9b"
       "2J\x7f \xff\xc3 \xe2\x82 \xed\xa0\x80 \xc0\xaf end");
  File(usb / "serial",
       "A1\x9b"
       "23\x1b[31m");
  std::ostringstream out;
  PrintPorts(out, Find());
  const std::string text = out.str();
  EXPECT_NE(text.find("  M\xc3\xbcller ?]0;owned?GmbH Cable?2J? ?? ?? ??? ?? end\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(", serial number A1?23?[31m\n"), std::string::npos) << text;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte != 0x7F)) << static_cast<int>(byte);
  }
}

TEST(PortListTest, SaysSoWhenThereAreNone) {
  EXPECT_TRUE(FindPorts("/nonexistent-sys", "/nonexistent-by-id", "/dev").empty());
  std::ostringstream out;
  PrintPorts(out, {});
  EXPECT_NE(out.str().find("No serial ports found"), std::string::npos);
  EXPECT_NE(out.str().find("rfc2217://HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace porteye::platform::host
