#include "config/capture_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "config/config_state.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "shared/settings.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using CaptureLogTest = ConfigTest;

void LogBytes(const std::string& bytes) {
  for (const char c : bytes) LogReceivedBytes(std::string(1, c));
}

TEST_F(CaptureLogTest, EveryByteIsAppendedRawAcrossRuns) {
  const std::string bytes("\x00\x0d\x1a\xff", 4);
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  ASSERT_GT(Config.CaptureLog, 0);
  EXPECT_EQ(Settings.PortSettings.logging, 1);
  LogBytes(bytes);
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), bytes)
      << "each byte is in the file as soon as it is logged";
  FileClose(Config.CaptureLog);
  Config.CaptureLog = 0;

  std::filesystem::rename(Path("PORTEYE.LOG"), Path("porteye.log"));
  OpenCaptureLog();
  LogBytes("AB");
  FileClose(Config.CaptureLog);
  EXPECT_EQ(Listing(), std::vector<std::string>{"porteye.log"});
  EXPECT_EQ(ReadHostFile("porteye.log"), bytes + "AB");
  EXPECT_EQ(machine_.BeepCount(), 0);
}

TEST_F(CaptureLogTest, LoggingOffClosesTheLogAndWritesNothing) {
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  const int16_t first = Config.CaptureLog;
  Settings.PortSettings.logging = 0;
  OpenCaptureLog();
  EXPECT_EQ(Config.CaptureLog, 0);
  LogBytes("ignored");
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "");
  FileClose(first);
  EXPECT_EQ(DosErrorCode(), 52) << "the first handle was closed";
}

TEST_F(CaptureLogTest, ReadOnlyLogBeepsOnceAndTurnsLoggingOff) {
  WriteHostFile("PORTEYE.LOG", "old");
  MakeReadOnly("PORTEYE.LOG");
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  EXPECT_EQ(machine_.BeepCount(), 1);
  EXPECT_EQ(Settings.PortSettings.logging, 0);
  EXPECT_EQ(Config.CaptureLog, 0);
  LogBytes("x");
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "old");
}

TEST_F(CaptureLogTest, FailingWriteSwitchesLoggingOffSilentlyAndKeepsTheLogOpen) {
  if (!MountScratch("size=16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  ASSERT_EQ(Settings.PortSettings.logging, 1);
  ASSERT_GT(Config.CaptureLog, 0);
  FillScratch("FILLER");
  LogReceivedBytes("a");
  EXPECT_EQ(Settings.PortSettings.logging, 0);
  EXPECT_EQ(machine_.BeepCount(), 0);
  FileClose(Config.CaptureLog);
  EXPECT_FALSE(DosError()) << "the log was still open";
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "");
}

// Written behind on a full disk: the failure comes back when the buffer is
// written, at the FilePut that writes it or, for a buffer written in the
// machine's wait, at the next FilePut or look at the log; then logging is
// off as after any failed write.
TEST_F(CaptureLogTest, AFailedWriteBehindSwitchesLoggingOffWhereItComesBack) {
  if (!MountScratch("size=16k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  using platform::pc::DosFiles;
  enum class Back { kFilledBuffer, kNextPut, kCheck };
  const Back cases[] = {Back::kFilledBuffer, Back::kNextPut, Back::kCheck};
  for (const Back back : cases) {
    SCOPED_TRACE(static_cast<int>(back));
    UseFiles(std::make_unique<DosFiles>(HostDisk(), dir_, Caller(), &machine_.DeviceClock()));
    std::filesystem::remove(Path("PORTEYE.LOG"));
    std::filesystem::remove(Path("FILLER"));
    Settings.PortSettings.logging = 1;
    OpenCaptureLog();
    ASSERT_GT(Config.CaptureLog, 0);
    FillScratch("FILLER");
    LogReceivedBytes("a");
    EXPECT_EQ(Settings.PortSettings.logging, 1) << "written behind: no failure yet";
    if (back == Back::kFilledBuffer) {
      LogBytes(std::string(DosFiles::kWriteBehindBytes - 2, 'b'));
      EXPECT_EQ(Settings.PortSettings.logging, 1);
      LogReceivedBytes("c");
    } else {
      machine_.AdvanceNs(DosFiles::kWriteBehindAgeNs);
      machine_.Machine().Service();  // the machine writes the buffer: it fails
      EXPECT_EQ(Settings.PortSettings.logging, 1);
      if (back == Back::kNextPut) LogReceivedBytes("d");
      if (back == Back::kCheck) CheckCaptureLog();
    }
    EXPECT_EQ(Settings.PortSettings.logging, 0);
    EXPECT_EQ(DosErrorCode(), ConditionTable[kConditionDiskFull]);
    EXPECT_EQ(machine_.BeepCount(), 0);
    FileClose(Config.CaptureLog);
    EXPECT_FALSE(DosError()) << "the failure was reported once";
    Config.CaptureLog = 0;
    EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "");
  }
}

// A log name that a link, a FIFO or a directory has is refused as a
// read-only log is: one beep, logging off, and nothing written anywhere.
TEST_F(CaptureLogTest, LogThatIsNotARegularFileBeepsOnceAndTurnsLoggingOff) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::string elsewhere = dir_ + ".elsewhere";
  const Case cases[] = {
      {"dangling link",
       [&](const std::string& p) { std::filesystem::create_symlink(elsewhere, p); }},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); }},
      {"directory", [](const std::string& p) { std::filesystem::create_directory(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("PORTEYE.LOG"));
    c.make(Path("PORTEYE.LOG"));
    const int beeps = machine_.BeepCount();
    Settings.PortSettings.logging = 1;
    OpenCaptureLog();
    EXPECT_EQ(machine_.BeepCount() - beeps, 1);
    EXPECT_EQ(Settings.PortSettings.logging, 0);
    EXPECT_EQ(Config.CaptureLog, 0);
    LogBytes("x");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(elsewhere)));
    EXPECT_EQ(Listing(), std::vector<std::string>{"PORTEYE.LOG"});
  }
}

TEST_F(CaptureLogTest, LogInAWriteProtectedDirectoryFailsWithOneBeep) {
  if (!MountScratch()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(RemountReadOnly());
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  EXPECT_EQ(machine_.BeepCount(), 1);
  EXPECT_EQ(Settings.PortSettings.logging, 0);
  EXPECT_EQ(Config.CaptureLog, 0);
}

// Positions and lengths are 32-bit unsigned: a log above 2 GiB is appended
// at its true end, nothing is written past 4 GiB - 1, and a longer log is
// refused at open instead of being written over from its start.
TEST_F(CaptureLogTest, LargeLogsAppendAtTheirEndOrAreRefused) {
  constexpr off_t kGiB = off_t{1} << 30;
  struct Case {
    const char* what;
    off_t size;        // a sparse file of zeros
    off_t size_after;  // after logging "ab"
    int16_t logging_after;
    int beeps;
  };
  const Case cases[] = {
      {"above 2 GiB", 3 * kGiB, 3 * kGiB + 2, 1, 0},
      {"room for both bytes", 4 * kGiB - 3, 4 * kGiB - 1, 1, 0},
      {"room for one byte", 4 * kGiB - 2, 4 * kGiB - 1, 0, 0},
      {"at the largest size", 4 * kGiB - 1, 4 * kGiB - 1, 0, 0},
      {"beyond 4 GiB", 4 * kGiB + 10, 4 * kGiB + 10, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int beeps = machine_.BeepCount();
    const std::string path = Path("PORTEYE.LOG");
    std::filesystem::remove(path);
    {
      const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0666);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, c.size), 0);
      close(fd);
    }
    Settings.PortSettings.logging = 1;
    OpenCaptureLog();
    LogBytes("ab");
    EXPECT_EQ(Settings.PortSettings.logging, c.logging_after);
    EXPECT_EQ(machine_.BeepCount() - beeps, c.beeps);
    if (c.beeps == 0) {
      EXPECT_GT(Config.CaptureLog, 0);
      FileClose(Config.CaptureLog);
      Config.CaptureLog = 0;
    } else {
      EXPECT_EQ(Config.CaptureLog, 0);
    }
    EXPECT_EQ(static_cast<off_t>(std::filesystem::file_size(path)), c.size_after);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char head[16];
    ASSERT_EQ(pread(fd, head, sizeof head, 0), static_cast<ssize_t>(sizeof head));
    EXPECT_EQ(std::string(head, sizeof head), std::string(sizeof head, '\0'))
        << "nothing is written at the start";
    char tail[2];
    const ssize_t appended = pread(fd, tail, sizeof tail, c.size);
    close(fd);
    EXPECT_EQ(std::string(tail, static_cast<size_t>(std::max<ssize_t>(appended, 0))),
              std::string("ab").substr(0, static_cast<size_t>(c.size_after - c.size)));
  }
}

}  // namespace
}  // namespace porteye::testing
