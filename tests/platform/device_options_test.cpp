#include "platform/host/device_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/uart.h"
#include "tests/support/scripted_machine.h"

namespace porteye::platform::host {

bool operator==(const DeviceMapping& a, const DeviceMapping& b) {
  return a.base == b.base && a.irq == b.irq && a.device == b.device;
}

void PrintTo(const DeviceMapping& m, std::ostream* os) {
  *os << std::hex << m.base << ":" << int{m.irq} << "=" << m.device;
}

namespace {

using Args = std::vector<std::string>;

const std::vector<DeviceMapping> kDefaults = {{0x3F8, 4, "/dev/ttyS0"},
                                              {0x2F8, 3, "/dev/ttyS1"},
                                              {0x3E8, 4, "/dev/ttyS2"},
                                              {0x2E8, 3, "/dev/ttyS3"}};

std::vector<DeviceMapping> With(std::vector<DeviceMapping> ports, size_t index, DeviceMapping m) {
  if (index < ports.size()) {
    ports[index] = m;
  } else {
    ports.push_back(m);
  }
  return ports;
}

TEST(DeviceOptionsTest, ParsesMappingsAndLeavesTheRest) {
  struct Case {
    Args args;
    std::vector<DeviceMapping> ports;
    bool list_ports;
    Args rest;
    size_t errors;
  };
  const Case cases[] = {
      {{}, kDefaults, false, {}, 0},
      {{"--com1", "loopback", "/B"}, With(kDefaults, 0, {0x3F8, 4, "loopback"}), false, {"/B"}, 0},
      {{"--com2=/dev/ttyUSB0"}, With(kDefaults, 1, {0x2F8, 3, "/dev/ttyUSB0"}), false, {}, 0},
      {{"-x", "--com4", "/dev/pts/3", "tail"},
       With(kDefaults, 3, {0x2E8, 3, "/dev/pts/3"}),
       false,
       {"-x", "tail"},
       0},
      {{"--com1", "a", "--com1", "b"},
       With(kDefaults, 0, {0x3F8, 4, "b"}),
       false,
       {},
       0},  // the last one wins
      {{"--port", "3A8=/dev/x"}, With(kDefaults, 4, {0x3A8, 3, "/dev/x"}), false, {}, 0},
      {{"--port=0x2A8:11=loopback"}, With(kDefaults, 4, {0x2A8, 11, "loopback"}), false, {}, 0},
      {{"--port", "3f8h:5=/dev/y"},
       With(kDefaults, 0, {0x3F8, 5, "/dev/y"}),
       false,
       {},
       0},  // replaces COM1
      {{"--port", "3A8=a=b"}, With(kDefaults, 4, {0x3A8, 3, "a=b"}), false, {}, 0},
      {{"--list-ports", "x"}, kDefaults, true, {"x"}, 0},
      {{"--", "--com1", "z"}, kDefaults, false, {"--", "--com1", "z"}, 0},
      // Malformed: reported, nothing mapped, nothing else swallowed.
      {{"--com1"}, kDefaults, false, {}, 1},
      {{"--com3="}, kDefaults, false, {}, 1},
      {{"--com1", "--list-ports"}, kDefaults, true, {}, 1},
      {{"--port", "3A8"}, kDefaults, false, {}, 1},
      {{"--port", "=dev"}, kDefaults, false, {}, 1},
      {{"--port", "XYZ=dev"}, kDefaults, false, {}, 1},
      {{"--port", "0=dev"}, kDefaults, false, {}, 1},
      {{"--port", "FFFF=dev"}, kDefaults, false, {}, 1},
      {{"--port", "3A8:0=dev"}, kDefaults, false, {}, 1},
      {{"--port", "3A8:16=dev"}, kDefaults, false, {}, 1},
      {{"--port", "3A8:x=dev"}, kDefaults, false, {}, 1},
      {{"--port", "3A8="}, kDefaults, false, {}, 1},
      {{"--list-ports=yes"}, kDefaults, false, {}, 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Args args = c.args;
    const DeviceOptions options = TakeDeviceOptions(args);
    EXPECT_EQ(options.ports, c.ports);
    EXPECT_EQ(options.list_ports, c.list_ports);
    EXPECT_EQ(args, c.rest);
    EXPECT_EQ(options.errors.size(), c.errors);
  }
}

TEST(DeviceOptionsTest, HelpNamesEveryOptionAndThePtyLimits) {
  const std::string help = DeviceOptionsHelp();
  for (const char* word : {"--com1", "--com4", "--port ADDR[:IRQ]=DEV", "--list-ports", "loopback",
                           "pty", "/dev/ttyS0", "no modem lines"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

TEST(AttachDevicesTest, OpenDevicesGetAUartAndTheOthersAMessage) {
  testing::ScriptedMachine pc;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  DeviceOptions options;
  options.ports = {
      {0x3F8, 4, "loopback"}, {0x2F8, 3, "/nonexistent/ttyX"}, {0x3A8, 5, ptsname(master)}};

  const std::vector<std::string> messages = AttachDevices(pc.Machine(), pc.DeviceClock(), options);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("COM2 (2F8h)"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("/nonexistent/ttyX"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("No such file"), std::string::npos) << messages[0];

  Hardware& io = *Pc().hardware;
  EXPECT_EQ(io.In(0x2F8 + pc::kUartLsr), 0xFF);  // no UART: nothing answers
  EXPECT_EQ(io.In(0x3F8 + pc::kUartLsr), 0x60);
  EXPECT_EQ(io.In(0x3A8 + pc::kUartLsr), 0x60);

  // The loopback plug: the probe answers, and DTR/RTS come back as inputs.
  io.Out(0x3F8 + pc::kUartMcr, 0x1D);
  EXPECT_EQ(io.In(0x3F8 + pc::kUartMsr) & 0xF0, 0xE0);
  io.Out(0x3F8 + pc::kUartMcr, 0x0B);
  io.Out(0x3F8 + pc::kUartRbr, 'Q');
  pc.AdvanceNs(20'000'000);
  EXPECT_EQ(io.In(0x3F8 + pc::kUartMsr) & 0xF0, pc::kMsrCts | pc::kMsrDsr | pc::kMsrDcd);
  EXPECT_EQ(io.In(0x3F8 + pc::kUartLsr) & pc::kLsrDataReady, pc::kLsrDataReady);
  EXPECT_EQ(io.In(0x3F8 + pc::kUartRbr), 'Q');

  // The pty: what its far end writes reaches RBR.
  ASSERT_EQ(::write(master, "P", 1), 1);
  uint8_t got = 0;
  for (int i = 0; i < 200 && got == 0; ++i) {
    usleep(1000);
    pc.AdvanceNs(1'000'000);
    if (io.In(0x3A8 + pc::kUartLsr) & pc::kLsrDataReady) got = io.In(0x3A8 + pc::kUartRbr);
  }
  EXPECT_EQ(got, 'P');
  pc.Machine().DetachDevice(0x3A8);
  ::close(master);
}

}  // namespace
}  // namespace porteye::platform::host
