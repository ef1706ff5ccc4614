#include "config/capture_log.h"

#include <filesystem>
#include <string>

#include "app/shell_state.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "config/settings.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using CaptureLogTest = ConfigTest;

void LogBytes(const std::string& bytes) {
  for (const char c : bytes) LogReceivedByte(static_cast<uint8_t>(c));
}

TEST_F(CaptureLogTest, EveryByteIsAppendedRawAcrossRuns) {
  const std::string bytes("\x00\x0d\x1a\xff", 4);
  PortSettings.logging = 1;
  OpenCaptureLog();
  ASSERT_GT(CaptureLog, 0);
  EXPECT_EQ(PortSettings.logging, 1);
  LogBytes(bytes);
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), bytes)
      << "each byte is in the file as soon as it is logged";
  FileClose(CaptureLog);
  CaptureLog = 0;

  std::filesystem::rename(Path("PORTEYE.LOG"), Path("porteye.log"));
  OpenCaptureLog();
  LogBytes("AB");
  FileClose(CaptureLog);
  EXPECT_EQ(Listing(), std::vector<std::string>{"porteye.log"});
  EXPECT_EQ(ReadHostFile("porteye.log"), bytes + "AB");
  EXPECT_EQ(machine_.BeepCount(), 0);
}

TEST_F(CaptureLogTest, LoggingOffClosesTheLogAndWritesNothing) {
  PortSettings.logging = 1;
  OpenCaptureLog();
  const int16_t first = CaptureLog;
  PortSettings.logging = 0;
  OpenCaptureLog();
  EXPECT_EQ(CaptureLog, 0);
  LogBytes("ignored");
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "");
  FileClose(first);
  EXPECT_EQ(DosErrorCode(), 52) << "the first handle was closed";
}

TEST_F(CaptureLogTest, ReadOnlyLogBeepsOnceAndTurnsLoggingOff) {
  WriteHostFile("PORTEYE.LOG", "old");
  MakeReadOnly("PORTEYE.LOG");
  PortSettings.logging = 1;
  OpenCaptureLog();
  EXPECT_EQ(machine_.BeepCount(), 1);
  EXPECT_EQ(PortSettings.logging, 0);
  EXPECT_EQ(CaptureLog, 0);
  LogBytes("x");
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), "old");
}

TEST_F(CaptureLogTest, FailingWriteSwitchesLoggingOffSilentlyAndKeepsTheLogOpen) {
  std::filesystem::create_symlink("/dev/full", Path("PORTEYE.LOG"));
  PortSettings.logging = 1;
  OpenCaptureLog();
  ASSERT_EQ(PortSettings.logging, 1);
  ASSERT_GT(CaptureLog, 0);
  LogReceivedByte('a');
  EXPECT_EQ(PortSettings.logging, 0);
  EXPECT_EQ(machine_.BeepCount(), 0);
  FileClose(CaptureLog);
  EXPECT_FALSE(DosError()) << "the log was still open";
}

TEST_F(CaptureLogTest, LogInAWriteProtectedDirectoryFailsWithOneBeep) {
  if (!MountScratch()) GTEST_SKIP() << "cannot mount a tmpfs here";
  ASSERT_TRUE(RemountReadOnly());
  PortSettings.logging = 1;
  OpenCaptureLog();
  EXPECT_EQ(machine_.BeepCount(), 1);
  EXPECT_EQ(PortSettings.logging, 0);
  EXPECT_EQ(CaptureLog, 0);
}

}  // namespace
}  // namespace porteye::testing
