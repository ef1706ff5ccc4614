#include "platform/host/device_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/uart.h"
#include "tests/support/scripted_machine.h"

namespace porteye::platform::host {

bool operator==(const DeviceMapping& a, const DeviceMapping& b) {
  return a.base == b.base && a.irq == b.irq && a.device == b.device && a.named == b.named;
}

void PrintTo(const DeviceMapping& m, std::ostream* os) {
  *os << std::hex << m.base << ":" << int{m.irq} << "=" << m.device << (m.named ? " named" : "");
}

namespace {

using Args = std::vector<std::string>;

const std::vector<DeviceMapping> kDefaults = {{0x3F8, 4, "/dev/ttyS0"},
                                              {0x2F8, 3, "/dev/ttyS1"},
                                              {0x3E8, 4, "/dev/ttyS2"},
                                              {0x2E8, 3, "/dev/ttyS3"}};

std::vector<DeviceMapping> With(std::vector<DeviceMapping> ports, size_t index, DeviceMapping m) {
  m.named = true;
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
      {{"--com2", "tcp://127.0.0.1:7001"},
       With(kDefaults, 1, {0x2F8, 3, "tcp://127.0.0.1:7001"}),
       false,
       {},
       0},
      {{"--port=2A8:5=rfc2217://[::1]:2217"},
       With(kDefaults, 4, {0x2A8, 5, "rfc2217://[::1]:2217"}),
       false,
       {},
       0},
      {{"--com1=rfc2217://lab-rack.example:65535"},
       With(kDefaults, 0, {0x3F8, 4, "rfc2217://lab-rack.example:65535"}),
       false,
       {},
       0},
      {{"--com1", "none", "--port=2A8=none"},
       {kDefaults[1], kDefaults[2], kDefaults[3]},
       false,
       {},
       0},  // no UART there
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
      {{"--com1", "tcp://host"}, kDefaults, false, {}, 1},
      {{"--com1", "tcp://:7001"}, kDefaults, false, {}, 1},
      {{"--com1", "tcp://host:0"}, kDefaults, false, {}, 1},
      {{"--com1", "tcp://host:65536"}, kDefaults, false, {}, 1},
      {{"--com1", "rfc2217://::1:7001"}, kDefaults, false, {}, 1},  // IPv6 needs brackets
      {{"--com1", "rfc2217://[::1]7001"}, kDefaults, false, {}, 1},
      {{"--com1", "rfc2217://[host]:7001"}, kDefaults, false, {}, 1},
      {{"--port", "3A8=tcp://h:x"}, kDefaults, false, {}, 1},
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
  for (const char* word :
       {"--com1", "--com4", "--port ADDR[:IRQ]=DEV", "--list-ports", "loopback", "pty",
        "/dev/ttyS0", "no modem lines", "tcp://HOST:PORT", "rfc2217://HOST:PORT", "IPv6"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
  }
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

namespace fs = std::filesystem;

// A pty pair whose slave stands for a device another program uses.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  struct termios Termios() const {
    struct termios t {};
    tcgetattr(master, &t);
    return t;
  }
  int master = -1;
  std::string slave;
};

// A scratch directory with a fake sysfs tree.
struct Scratch {
  Scratch() : dir(fs::temp_directory_path() / ("porteye_devopt_" + std::to_string(getpid()))) {
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  void TtyType(const std::string& name, const std::string& type) const {
    fs::create_directories(dir / "sys/class/tty" / name);
    std::ofstream(dir / "sys/class/tty" / name / "type") << type << "\n";
  }
  std::string Sysfs() const { return (dir / "sys").string(); }
  fs::path dir;
};

TEST(CheckDeviceTest, PresenceIsDecidedWithoutOpening) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  Scratch scratch;
  const std::string pty_name = fs::path(pty.slave).filename().string();
  scratch.TtyType(pty_name, "4");  // a 16550A behind it
  scratch.TtyType("ttyS7", "0");   // a placeholder without a UART
  std::ofstream(scratch.dir / "file") << "x";
  const std::string missing = (scratch.dir / "adapter").string();
  struct Case {
    const char* what;
    DeviceMapping mapping;
    bool present;
    const char* told;  // in the message; nullptr: no message
  };
  const Case cases[] = {
      {"loopback", {0x3F8, 4, "loopback", true}, true, nullptr},
      {"named, not there yet", {0x3F8, 4, missing, true}, true, nullptr},
      {"named pty number not there", {0x3F8, 4, "/dev/pts/987654", true}, false, "not waited for"},
      {"default not there", {0x3F8, 4, missing, false}, false, nullptr},
      {"not a character device",
       {0x2F8, 3, (scratch.dir / "file").string(), true},
       false,
       "not a serial device"},
      {"named tty", {0x2F8, 3, pty.slave, true}, true, nullptr},
      {"default with a UART behind it", {0x2F8, 3, pty.slave, false}, true, nullptr},
      {"default without sysfs entry", {0x2F8, 3, "/dev/null", false}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DeviceCheck check = CheckDevice(c.mapping, scratch.Sysfs());
    EXPECT_EQ(check.present, c.present);
    if (c.told == nullptr) {
      EXPECT_EQ(check.message, "");
    } else {
      EXPECT_NE(check.message.find(c.told), std::string::npos) << check.message;
      EXPECT_NE(check.message.find(c.mapping.device), std::string::npos) << check.message;
    }
  }
  // A placeholder port (type 0) is absent; the same node named is present.
  scratch.TtyType(pty_name, "0");
  EXPECT_FALSE(CheckDevice({0x2F8, 3, pty.slave, false}, scratch.Sysfs()).present);
  EXPECT_TRUE(CheckDevice({0x2F8, 3, pty.slave, true}, scratch.Sysfs()).present);
}

TEST(CheckDeviceTest, ADeviceTheUserMayNotOpenIsAbsentWithTheDialoutHint) {
  // Checked by an unprivileged user in a child: the superuser may open
  // anything.
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_EQ(chmod(pty.slave.c_str(), 0), 0);  // not even for its owner
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const DeviceCheck check = CheckDevice({0x3F8, 4, pty.slave, true});
    const bool told = check.message.find("Permission denied") != std::string::npos &&
                      check.message.find("'dialout' group") != std::string::npos;
    _exit(!check.present && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(AttachDevicesTest, DevicesAreLeftAloneUntilTheProgramTakesThePortIntoUse) {
  testing::ScriptedMachine pc;
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const struct termios before = pty.Termios();
  ASSERT_EQ(::write(pty.master, "PQ", 2), 2);  // waiting in the device
  Scratch scratch;
  DeviceOptions options;
  options.ports = {{0x3F8, 4, "loopback", true},
                   {0x2F8, 3, (scratch.dir / "file").string(), true},
                   {0x3A8, 5, pty.slave, true}};
  std::ofstream(scratch.dir / "file") << "x";

  const std::vector<std::string> messages =
      AttachDevices(pc.Machine(), pc.DeviceClock(), options, scratch.Sysfs());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("COM2 (2F8h)"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("not a serial device"), std::string::npos) << messages[0];

  Hardware& io = *Pc().hardware;
  EXPECT_EQ(io.In(0x2F8 + platform::kUartLsr), 0xFF);  // no UART: nothing answers
  EXPECT_EQ(io.In(0x3F8 + platform::kUartLsr), 0x60);

  // The presence check's reads and the loopback probe, time passing: the
  // pty keeps its settings and its bytes.
  for (uint16_t r = 0; r < 8; ++r) io.In(static_cast<uint16_t>(0x3A8 + r));
  io.Out(0x3A8 + platform::kUartMcr, 0x1D);
  io.Out(0x3A8 + platform::kUartMcr, 0x00);
  pc.AdvanceNs(300'000'000);
  const struct termios untouched = pty.Termios();
  EXPECT_EQ(untouched.c_lflag, before.c_lflag);
  EXPECT_EQ(untouched.c_cflag, before.c_cflag);
  EXPECT_EQ(io.In(0x3A8 + platform::kUartLsr) & platform::kLsrDataReady, 0);

  // The loopback plug: the probe answers, and DTR/RTS come back as inputs
  // once the port is in use.
  io.Out(0x3F8 + platform::kUartMcr, 0x1D);
  EXPECT_EQ(io.In(0x3F8 + platform::kUartMsr) & 0xF0, 0xE0);
  io.Out(0x3F8 + platform::kUartMcr, 0x0B);
  io.Out(0x3F8 + platform::kUartLcr, 0x03);
  io.Out(0x3F8 + platform::kUartRbr, 'Q');
  pc.AdvanceNs(200'000'000);
  EXPECT_EQ(io.In(0x3F8 + platform::kUartMsr) & 0xF0,
            platform::kMsrCts | platform::kMsrDsr | platform::kMsrDcd);
  EXPECT_EQ(io.In(0x3F8 + platform::kUartLsr) & platform::kLsrDataReady, platform::kLsrDataReady);
  EXPECT_EQ(io.In(0x3F8 + platform::kUartRbr), 'Q');

  // Taken into use, the pty gives the bytes it held and a 7E1 it cannot run
  // is noted for after the run; closed, it is as it was.
  io.Out(0x3A8 + platform::kUartMcr, 0x0B);
  io.Out(0x3A8 + platform::kUartLcr, 0x1A);
  std::string got;
  for (int i = 0; i < 200 && got.size() < 2; ++i) {
    usleep(1000);
    pc.AdvanceNs(2'000'000);
    if (io.In(0x3A8 + platform::kUartLsr) & platform::kLsrDataReady)
      got.push_back(static_cast<char>(io.In(0x3A8)));
  }
  EXPECT_EQ(got, "PQ");
  const std::vector<std::string> notes = DeviceNotes(pc.Machine(), options);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(pty.slave + ": ran at 9600 N 8 1 while 9600 E 7 1 was set"),
            std::string::npos)
      << notes[0];
  io.Out(0x3A8 + platform::kUartMcr, 0x00);
  const struct termios after = pty.Termios();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  pc.Machine().DetachDevice(0x3A8);
}

TEST(AttachDevicesTest, ADeviceThatFailsWhenThePortOpensIsToldAfterTheRun) {
  testing::ScriptedMachine pc;
  DeviceOptions options;
  options.ports = {{0x3F8, 4, "/dev/null", true}};  // a character device, but no tty
  EXPECT_TRUE(AttachDevices(pc.Machine(), pc.DeviceClock(), options).empty());
  Hardware& io = *Pc().hardware;
  io.Out(0x3F8 + platform::kUartMcr, 0x0B);
  io.Out(0x3F8 + platform::kUartLcr, 0x03);
  pc.AdvanceNs(200'000'000);
  EXPECT_EQ(io.In(0x3F8 + platform::kUartMsr) & 0xF0, 0);
  EXPECT_EQ(DeviceNotes(pc.Machine(), options),
            std::vector<std::string>{"COM1 (3F8h): /dev/null: not a serial device"});
}

TEST(AttachDevicesTest, ANamedDeviceThatNeverAppearedIsToldAfterTheRun) {
  Scratch scratch;
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  std::ofstream(scratch.dir / "file") << "x";
  struct Case {
    const char* what;
    std::string device;
    bool appears;  // made a link to a pty once the port is open
    std::vector<std::string> notes;
  };
  const std::string missing = (scratch.dir / "ttyUSB0").string();
  const std::string under_file = (scratch.dir / "file" / "ttyUSB0").string();
  const std::string late = (scratch.dir / "late").string();
  const Case cases[] = {
      {"never there", missing, false, {"COM1 (3F8h): " + missing + " never appeared"}},
      {"under a file", under_file, false, {"COM1 (3F8h): " + under_file + " never appeared"}},
      {"there later", late, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedMachine pc;
    DeviceOptions options;
    options.ports = {{0x3F8, 4, c.device, true}};
    EXPECT_TRUE(AttachDevices(pc.Machine(), pc.DeviceClock(), options).empty());
    Hardware& io = *Pc().hardware;
    EXPECT_TRUE(DeviceNotes(pc.Machine(), options).empty());  // the port not opened yet
    io.Out(0x3F8 + platform::kUartMcr, 0x0B);
    io.Out(0x3F8 + platform::kUartLcr, 0x03);
    pc.AdvanceNs(200'000'000);
    if (c.appears) fs::create_symlink(pty.slave, c.device);
    pc.AdvanceNs(1'000'000'000);
    io.Out(0x3F8 + platform::kUartMcr, 0x00);
    EXPECT_EQ(DeviceNotes(pc.Machine(), options), c.notes);
    pc.Machine().DetachDevice(0x3F8);
  }
}

}  // namespace
}  // namespace porteye::platform::host
