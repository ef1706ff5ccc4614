#include "platform/host/serial_device.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/uart.h"

// The break requests (TIOCSBRK, TIOCCBRK) the code under test makes on one
// descriptor, recorded on their way to the C library: a pty takes them and
// shows nothing at its far end.
namespace break_recording {
int watched_fd = -1;
std::vector<unsigned long> requests;
}  // namespace break_recording

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
  using Real = int (*)(int, unsigned long, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  // The requests without an argument are passed on without one.
  if (request == TIOCSBRK || request == TIOCCBRK || request == TIOCEXCL || request == TIOCNXCL) {
    if (fd == break_recording::watched_fd && (request == TIOCSBRK || request == TIOCCBRK)) {
      break_recording::requests.push_back(request);
    }
    return real(fd, request);
  }
  va_list args;
  va_start(args, request);
  void* const argument = va_arg(args, void*);
  va_end(args);
  return real(fd, request, argument);
}

namespace porteye::platform::host {
namespace {

namespace fs = std::filesystem;

// Up to `want` bytes from fd, waiting up to two seconds for them.
std::string ReadFrom(int fd, size_t want) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < want && std::chrono::steady_clock::now() < until) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The far end of a pty pair: the test holds the master, the device under
// test opens the slave by its path.
class PtyPeer {
 public:
  PtyPeer() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_path_ = ptsname(master_);
  }
  ~PtyPeer() { Close(); }
  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  bool ok() const { return master_ >= 0 && !slave_path_.empty(); }
  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  std::string Receive(size_t want) { return ReadFrom(master_, want); }
  struct termios Termios() const {
    struct termios t {};
    tcgetattr(master_, &t);
    return t;
  }

 private:
  int master_ = -1;
  std::string slave_path_;
};

std::string ReceiveFrom(SerialDevice& device, size_t want) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.size() < want && std::chrono::steady_clock::now() < until) {
    uint8_t buf[256];
    const size_t n = device.Read(buf, sizeof buf);
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    got.append(reinterpret_cast<const char*>(buf), n);
  }
  return got;
}

TEST(SerialDeviceTest, CarriesEveryByteValueBothWays) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open()) << device.LastError();
  ASSERT_TRUE(device.SetParams({115200, 'N', 8, 1}));
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));

  uint8_t nothing[4];
  EXPECT_EQ(device.Read(nothing, sizeof nothing), 0u);
  EXPECT_TRUE(device.IsOpen());  // nothing to read is no hang-up
  peer.Send(all);
  EXPECT_EQ(ReceiveFrom(device, all.size()), all);  // raw: no CR/NL or signal translation

  EXPECT_EQ(device.Write(reinterpret_cast<const uint8_t*>(all.data()), all.size()), all.size());
  EXPECT_EQ(peer.Receive(all.size()), all);
}

// The tty is read with its break and error marks (PARMRK, neither IGNBRK
// nor BRKINT; INPCK with parity): bytes that look like the marks and FFh,
// which the tty doubles, still arrive as sent, with no line error.
TEST(SerialDeviceTest, ReadsTheMarksOfBreaksAndKeepsEveryByteAsSent) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open()) << device.LastError();
  ASSERT_TRUE(device.SetParams({9600, 'N', 8, 1}));
  const tcflag_t iflag = peer.Termios().c_iflag;
  EXPECT_EQ(iflag & (PARMRK | IGNBRK | BRKINT | IGNPAR | INPCK), static_cast<tcflag_t>(PARMRK));
  device.SetParams({9600, 'E', 7, 1});
  EXPECT_EQ(peer.Termios().c_iflag & INPCK, static_cast<tcflag_t>(INPCK));
  device.SetParams({9600, 'N', 8, 1});
  EXPECT_EQ(peer.Termios().c_iflag & INPCK, 0u);

  const std::string sent(
      "\xff\x00\x00\xff\x00"
      "A\xff\xff\xff",
      9);
  peer.Send(sent);
  EXPECT_EQ(ReceiveFrom(device, sent.size()), sent);
  EXPECT_EQ(device.TakeLineErrors(), 0);
}

// A break the UART's LCR bit 6 holds reaches the tty as TIOCSBRK and ends
// with TIOCCBRK.
TEST(SerialDeviceTest, TheUartsBreakIsTheTtysBreakOnAndOff) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  struct Clock final : pc::TimeSource {
    uint64_t NowNs() override { return 1'000'000'000; }
  } clock;
  auto owned = std::make_unique<SerialDevice>(peer.slave_path());
  SerialDevice* device = owned.get();
  pc::Uart uart(clock, std::move(owned));
  uart.Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  uart.Write(kUartLcr, 0x03);
  ASSERT_TRUE(device->IsOpen()) << device->LastError();
  break_recording::watched_fd = device->PollFd();
  break_recording::requests.clear();
  uart.Write(kUartLcr, 0x03 | kLcrBreak);
  const std::vector<unsigned long> during = break_recording::requests;
  uart.Write(kUartLcr, 0x03);
  break_recording::watched_fd = -1;
  EXPECT_EQ(during, (std::vector<unsigned long>{TIOCSBRK}));
  EXPECT_EQ(break_recording::requests, (std::vector<unsigned long>{TIOCSBRK, TIOCCBRK}));
}

TEST(SerialDeviceTest, FormatsReachTheDeviceOrAreReportedRefused) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open()) << device.LastError();
  // A pty keeps the rate and the stop bits but may force eight data bits
  // without parity; whatever it answers must match what is really set.
  const LineParams cases[] = {
      {9600, 'N', 8, 1},   {110, 'E', 7, 2},     {115200, 'O', 5, 1},
      {2400, 'M', 7, 1},   {1200, 'S', 6, 2},    {16457, 'N', 8, 2},  // no B constant: BOTHER
      {921600, 'N', 8, 1}, {1000000, 'E', 7, 1}, {3000000, 'N', 8, 1},
  };
  for (const LineParams& c : cases) {
    SCOPED_TRACE(c.baud_rate);
    const bool taken = device.SetParams(c);
    const std::optional<LineParams> now = TtyFormat(peer.master());
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->baud_rate, c.baud_rate);
    EXPECT_EQ(now->stop_bits, c.stop_bits);
    if (taken) {
      EXPECT_EQ(*now, c);
    } else {
      EXPECT_NE(*now, c);
    }
    if (c.data_bits == 8 && c.parity == 'N') {
      EXPECT_TRUE(taken);
    }
    const struct termios t = peer.Termios();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  }
  device.SetParams({9600, 'N', 8, 1});
  const struct termios plain = peer.Termios();
  EXPECT_EQ(cfgetospeed(&plain), static_cast<speed_t>(B9600));  // a plain rate keeps its constant
  device.SetParams({3000000, 'N', 8, 1});
  const struct termios fast = peer.Termios();
  EXPECT_EQ(cfgetospeed(&fast), static_cast<speed_t>(B3000000));  // as a fast one does
}

TEST(SerialDeviceTest, ARefusedFormatIsKeptWithTheOneThatRuns) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(device.SetParams({38400, 'N', 8, 1}));
  EXPECT_FALSE(device.Refused().has_value());
  EXPECT_FALSE(device.SetParams({2400, 'E', 7, 1}));  // a pty runs 8 data bits, no parity
  ASSERT_TRUE(device.Refused().has_value());
  EXPECT_EQ(device.Refused()->asked, (LineParams{2400, 'E', 7, 1}));
  EXPECT_EQ(device.Refused()->running, (LineParams{2400, 'N', 8, 1}));
  EXPECT_EQ(TtyFormat(peer.master()), device.Refused()->running);
}

TEST(SerialDeviceTest, AFullDeviceKeepsTheByteOutAndOneThatIsAwayTakesIt) {
  PtyPeer peer;  // its master is never read: the pty fills up
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open());
  const std::string block(4096, 'f');
  size_t taken = 0;
  size_t last = 1;
  for (int i = 0; i < 1024 && last != 0; ++i) {
    last = device.Write(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    taken += last;
  }
  ASSERT_EQ(last, 0u) << "the pty never filled up";
  // The pty moves what it holds on to its far end in the background, so
  // room may open again for a while: a byte is offered until one is refused.
  const uint8_t byte = 'x';
  bool refused = false;
  for (int i = 0; i < 65536 && !refused; ++i) {
    refused = device.Write(&byte, 1) == 0;  // not taken: the UART keeps it
    if (!refused) ++taken;
  }
  EXPECT_TRUE(refused) << "a full pty took every byte";
  EXPECT_TRUE(device.IsOpen());
  EXPECT_FALSE(device.Lost());
  // What the device did take reaches the far end whole.
  EXPECT_EQ(peer.Receive(taken).size(), taken);
  EXPECT_EQ(device.Write(&byte, 1), 1u);
}

TEST(SerialDeviceTest, ANamedDeviceThatIsNotThereYetIsOpenedWhenItAppears) {
  const fs::path dir = fs::temp_directory_path() / ("porteye_sd_late_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "adapter";
  SerialDevice device(link.string());
  device.SetParams({38400, 'N', 8, 1});
  EXPECT_FALSE(device.Open());
  EXPECT_EQ(device.LastErrno(), ENOENT);
  EXPECT_TRUE(device.Lost());
  EXPECT_EQ(device.Lines(), pc::ModemInputs{});  // unplugged: every input low
  uint64_t t = 1'000'000'000;
  device.Service(t);
  device.Service(t + SerialDevice::kReopenIntervalNs);
  EXPECT_FALSE(device.IsOpen());

  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  fs::create_symlink(peer.slave_path(), link);
  device.Service(t + 2 * SerialDevice::kReopenIntervalNs);
  ASSERT_TRUE(device.IsOpen()) << device.LastError();
  EXPECT_EQ(TtyFormat(peer.master())->baud_rate, 38400u);
  peer.Send("plugged");
  EXPECT_EQ(ReceiveFrom(device, 7), "plugged");
  fs::remove_all(dir);
}

TEST(SerialDeviceTest, TheEmergencyPathPutsBackEveryOpenDevice) {
  PtyPeer one;
  PtyPeer two;
  ASSERT_TRUE(one.ok() && two.ok());
  const struct termios one_before = one.Termios();
  const struct termios two_before = two.Termios();
  SerialDevice a(one.slave_path());
  SerialDevice b(two.slave_path());
  ASSERT_TRUE(a.Open() && b.Open());
  a.SetParams({300, 'N', 8, 2});
  b.SetParams({57600, 'N', 8, 1});
  ASSERT_NE(one.Termios().c_lflag, one_before.c_lflag);

  PutBackOpenDevices();
  for (const auto& [peer, before] : {std::pair{&one, one_before}, std::pair{&two, two_before}}) {
    const struct termios now = peer->Termios();
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before));
  }
  // A device closed is out of the emergency table: what its next user set stays.
  a.Close();
  struct termios raw = one.Termios();
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(one.master(), TCSANOW, &raw), 0);
  PutBackOpenDevices();
  EXPECT_EQ(one.Termios().c_lflag, raw.c_lflag);
}

TEST(SerialDeviceTest, PtyStandsForAPeerThatIsAlwaysReady) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open());
  EXPECT_TRUE(device.NoModemLines());
  EXPECT_EQ(device.Lines(), (pc::ModemInputs{.cts = true, .dsr = true, .ri = false, .dcd = true}));
  EXPECT_FALSE(device.SetLines(true, false));  // nothing to switch, and it says so
}

TEST(SerialDeviceTest, PutsBackTheSettingsItFound) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  const struct termios before = peer.Termios();
  {
    SerialDevice device(peer.slave_path());
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.SetParams({300, 'N', 8, 2}));
    ASSERT_NE(peer.Termios().c_lflag, before.c_lflag);
  }
  const struct termios after = peer.Termios();
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST(SerialDeviceTest, RefusesWhatIsNotASerialDevice) {
  const fs::path dir = fs::temp_directory_path() / ("porteye_sd_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string missing = (dir / "nothing").string();
  SerialDevice absent(missing);
  EXPECT_FALSE(absent.Open());
  EXPECT_EQ(absent.LastErrno(), ENOENT);
  EXPECT_NE(absent.LastError().find(missing), std::string::npos);
  EXPECT_EQ(absent.Read(nullptr, 0), 0u);

  const std::string plain = (dir / "file").string();
  {
    FILE* f = fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  SerialDevice file(plain);
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(file.LastErrno(), ENOTTY);
  fs::remove_all(dir);
}

// Opens path in a child that runs as an unprivileged user (nobody) when the
// test runs as the superuser, as another user's program would: the errno of
// the open, 0 when it opened, 126 when the child could not drop its rights.
int OpenAsAnotherUser(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno < 126 ? errno : 125);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SerialDeviceTest, ExclusiveOpenKeepsASecondUserOut) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(chmod(peer.slave_path().c_str(), 0666), 0);  // anyone may open it but for porteye
  ASSERT_EQ(OpenAsAnotherUser(peer.slave_path()), 0);
  SerialDevice device(peer.slave_path());
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(OpenAsAnotherUser(peer.slave_path()), EBUSY);
  device.Close();
  EXPECT_EQ(OpenAsAnotherUser(peer.slave_path()), 0);  // let go on close
}

std::string OwnProgramName() {
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  return name;
}

TEST(SerialDeviceTest, BusyNamesTheProgramThatHoldsThePort) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  // The lock keeps a second opener out even where the exclusive mode lets
  // it through (the superuser).
  SerialDevice first(peer.slave_path());
  ASSERT_TRUE(first.Open());
  SerialDevice second(peer.slave_path());
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(second.LastErrno(), EBUSY);
  EXPECT_EQ(second.LastError(), peer.slave_path() + ": busy, " + OwnProgramName() + " (process " +
                                    std::to_string(getpid()) + ") has it open");
  first.Close();

  // Another program that locks the port, with a control code in its name.
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t keeper = fork();
  if (keeper == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    prctl(PR_SET_NAME, "cable\x1b]keeper");
    const int fd = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY);
    const char done = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    char go;
    if (::write(ready[1], &done, 1) == 1) (void)!::read(hold[0], &go, 1);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char done = 'n';
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');
  SerialDevice third(peer.slave_path());
  EXPECT_FALSE(third.Open());
  EXPECT_EQ(third.LastError(), peer.slave_path() + ": busy, cable?]keeper (process " +
                                   std::to_string(keeper) + ") has it open");
  ::close(hold[1]);
  ::close(ready[0]);
  waitpid(keeper, nullptr, 0);
  EXPECT_TRUE(third.Open()) << third.LastError();  // the keeper gone, the port is free
}

TEST(SerialDeviceTest, VanishedDeviceIsReopenedUnderItsName) {
  const fs::path dir = fs::temp_directory_path() / ("porteye_sd_link_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path link = dir / "adapter";
  auto peer = std::make_unique<PtyPeer>();
  ASSERT_TRUE(peer->ok());
  fs::create_symlink(peer->slave_path(), link);

  SerialDevice device(link.string());
  ASSERT_TRUE(device.Open());
  device.SetParams({19200, 'N', 8, 1});
  peer->Send("before");
  EXPECT_EQ(ReceiveFrom(device, 6), "before");

  // The far end goes away: the device is dropped at once and shows nothing.
  peer.reset();
  uint8_t buf[16];
  EXPECT_EQ(device.Read(buf, sizeof buf), 0u);
  EXPECT_TRUE(device.Lost());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.PollFd(), -1);
  EXPECT_EQ(device.Lines(), pc::ModemInputs{});
  const uint8_t byte = 'x';
  EXPECT_EQ(device.Write(&byte, 1), 1u);  // lost on the wire, as on an unplugged cable

  // Changes made while it is away are kept for its return.
  EXPECT_TRUE(device.SetParams({57600, 'N', 8, 1}));
  uint64_t t = 1'000'000'000;
  device.Service(t);
  fs::remove(link);
  PtyPeer back;
  ASSERT_TRUE(back.ok());
  // The link made anew, beside the place and renamed there, so that it
  // cannot share the inode of the one removed.
  fs::create_symlink(back.slave_path(), dir / "adapter.new");
  fs::rename(dir / "adapter.new", link);
  device.Service(t + SerialDevice::kReopenIntervalNs / 2);
  EXPECT_TRUE(device.Lost());
  device.Service(t + SerialDevice::kReopenIntervalNs);
  ASSERT_FALSE(device.Lost());
  ASSERT_TRUE(device.IsOpen());
  const std::optional<LineParams> now = TtyFormat(back.master());
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->baud_rate, 57600u);
  back.Send("after");
  EXPECT_EQ(ReceiveFrom(device, 5), "after");
  fs::remove_all(dir);
}

// socat joining two ptys under stable link names, as a null-modem cable
// between the device and the test; stopped by its process id.
class SocatCable {
 public:
  SocatCable(const fs::path& device, const fs::path& peer) {
    const std::string a = "pty,raw,echo=0,link=" + device.string();
    const std::string b = "pty,raw,echo=0,link=" + peer.string();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(fs::exists(device) && fs::exists(peer)) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ok_ = fs::exists(device) && fs::exists(peer);
  }
  ~SocatCable() { Stop(); }
  bool ok() const { return ok_; }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

bool HaveSocat() { return std::system("command -v socat >/dev/null 2>&1") == 0; }

TEST(SerialDeviceTest, HangUpIsLookedForOnlyWhenNoWaitWatchedTheDescriptor) {
  struct Case {
    const char* what;
    uint64_t watched_ago_ns;  // 0: never watched
    bool lost;                // the hang-up found by Service
  };
  const Case cases[] = {
      {"never watched", 0, true},
      {"watched just now", 1'000'000, false},
      {"watched long ago", SerialDevice::kWatchedLatelyNs + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = std::make_unique<PtyPeer>();
    ASSERT_TRUE(peer->ok());
    SerialDevice device(peer->slave_path());
    ASSERT_TRUE(device.Open());
    const uint64_t t = 10'000'000'000;
    if (c.watched_ago_ns != 0) device.Watched(t - c.watched_ago_ns);
    peer.reset();  // the far end goes away
    device.Service(t);
    EXPECT_EQ(device.Lost(), c.lost);
  }
}

TEST(SerialDeviceTest, SurvivesTheCableBeingReplaced) {
  if (!HaveSocat()) GTEST_SKIP() << "socat is not installed";
  const fs::path dir = fs::temp_directory_path() / ("porteye_socat_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path dev = dir / "dev";
  const fs::path peer_path = dir / "peer";
  auto cable = std::make_unique<SocatCable>(dev, peer_path);
  ASSERT_TRUE(cable->ok());

  SerialDevice device(dev.string());
  ASSERT_TRUE(device.Open()) << device.LastError();
  int peer = ::open(peer_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::write(peer, "one", 3), 3);
  EXPECT_EQ(ReceiveFrom(device, 3), "one");
  ::close(peer);

  cable->Stop();
  uint8_t buf[8];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!device.Lost() && std::chrono::steady_clock::now() < until) {
    device.Read(buf, sizeof buf);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(device.Lost());

  cable = std::make_unique<SocatCable>(dev, peer_path);
  ASSERT_TRUE(cable->ok());
  uint64_t t = 1'000'000'000;
  device.Service(t);
  device.Service(t + SerialDevice::kReopenIntervalNs);
  ASSERT_TRUE(device.IsOpen()) << device.LastError();
  peer = ::open(peer_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(peer, 0);
  ASSERT_EQ(::write(peer, "two", 3), 3);
  EXPECT_EQ(ReceiveFrom(device, 3), "two");
  ::close(peer);
  cable.reset();
  fs::remove_all(dir);
}

int PtyNumber(const std::string& path) {
  const std::string prefix = "/dev/pts/";
  return path.rfind(prefix, 0) == 0 ? std::atoi(path.c_str() + prefix.size()) : -1;
}

// A new pty pair under the number that `path` had. The kernel gives the
// lowest free number to the next pty asked for, so lower free numbers are
// held meanwhile; nullptr when another program got the number first.
std::unique_ptr<PtyPeer> PtyUnderTheNumberOf(const std::string& path) {
  std::vector<std::unique_ptr<PtyPeer>> lower;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    auto pty = std::make_unique<PtyPeer>();
    if (!pty->ok()) break;
    const int number = PtyNumber(pty->slave_path());
    if (number == PtyNumber(path)) return pty;
    if (number < PtyNumber(path)) {
      lower.push_back(std::move(pty));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return nullptr;
}

// Another program's terminal: the slave side of a pty, open, read in lines
// at 38400 baud.
class OtherTerminal {
 public:
  explicit OtherTerminal(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    struct termios t {};
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
    t.c_lflag |= ICANON | ECHO | ISIG;
    cfsetspeed(&t, B38400);
    tcsetattr(fd_, TCSANOW, &t);
    tcgetattr(fd_, &settings_);
  }
  ~OtherTerminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Unchanged() const {
    struct termios t {};
    return tcgetattr(fd_, &t) == 0 && t.c_lflag == settings_.c_lflag &&
           t.c_iflag == settings_.c_iflag && t.c_cflag == settings_.c_cflag &&
           cfgetospeed(&t) == static_cast<speed_t>(B38400);
  }
  std::string Read(size_t want) { return ReadFrom(fd_, want); }

 private:
  int fd_;
  struct termios settings_ {};
};

TEST(SerialDeviceTest, APtyWhoseNumberWentToAnotherProgramIsLeftAlone) {
  struct Case {
    const char* what;
    bool through_link;
    bool closed_first;  // porteye had closed it before the far end went
    const char* told;
  };
  const Case cases[] = {
      {"hung up, named by its number", false, false, "hung up"},
      {"hung up, through a link still naming the number", true, false, "hung up"},
      {"closed, then its far end went", false, true, "changed while the port was closed"},
  };
  const fs::path dir = fs::temp_directory_path() / ("porteye_sd_reuse_" + std::to_string(getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto peer = std::make_unique<PtyPeer>();
    ASSERT_TRUE(peer->ok());
    const std::string number = peer->slave_path();
    std::string name = number;
    if (c.through_link) {
      name = (dir / "cable").string();
      fs::create_symlink(number, name);
    }
    SerialDevice device(name);
    ASSERT_TRUE(device.Open()) << device.LastError();
    uint64_t t = 1'000'000'000;
    if (c.closed_first) {
      device.Close();
      ASSERT_TRUE(device.Open()) << "the same pty again: " << device.LastError();
      device.Close();
    }
    peer.reset();
    if (!c.closed_first) {
      device.Service(t);
      ASSERT_TRUE(device.Lost());
    }

    auto other = PtyUnderTheNumberOf(number);
    if (!other) GTEST_SKIP() << "another program took " << number << " first";
    OtherTerminal terminal(number);
    ASSERT_TRUE(terminal.ok());
    for (int i = 1; i <= 3; ++i) device.Service(t + i * SerialDevice::kReopenIntervalNs);
    EXPECT_FALSE(device.Open());  // nor when the program opens its port again
    EXPECT_FALSE(device.IsOpen());
    EXPECT_NE(device.LastError().find(c.told), std::string::npos) << device.LastError();
    EXPECT_TRUE(terminal.Unchanged());
    other->Send("its own keys\n");
    EXPECT_EQ(terminal.Read(13), "its own keys\n");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace porteye::platform::host
