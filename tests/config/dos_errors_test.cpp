#include "config/dos_errors.h"

#include <cerrno>
#include <memory>
#include <string>

#include "config/config_file.h"
#include "config/file_services.h"
#include "platform/machine.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using platform::DosResult;
using platform::pc::DosFiles;

using DosErrorsTest = ConfigTest;

TEST_F(DosErrorsTest, ConditionsAndCriticalCodesGiveTheirErrorNumbers) {
  struct Case {
    uint16_t code;
    int16_t number;
  };
  const Case conditions[] = {{0, 0},    {1, 127},     {2, 53},  {3, 76},  {4, 78},  {5, 75},
                             {6, 52},   {14, 127},    {15, 77}, {16, 75}, {17, 74}, {18, 53},
                             {19, 64},  {20, 58},     {21, 61}, {22, 67}, {23, 62}, {24, 80},
                             {27, 83},  {29, 73},     {30, 85}, {31, 86}, {32, 87}, {33, 127},
                             {80, 127}, {0xFFFF, 127}};
  for (const Case& c : conditions) {
    RecordCondition(c.code);
    EXPECT_EQ(DosErrorCode(), c.number) << "condition " << c.code;
    EXPECT_EQ(DosError(), c.number != 0 ? -1 : 0);
  }

  const Case critical[] = {{0, 70},  {1, 68},  {2, 71},  {3, 57},   {7, 72},    {9, 27},
                           {10, 25}, {11, 57}, {12, 57}, {13, 127}, {0xFF, 127}};
  EnterFileService();
  for (const Case& c : critical) {
    platform::InterruptFrame frame;
    frame.di = static_cast<uint16_t>(0xAB00 | c.code);  // only the low byte counts
    frame.ax = 0x12FF;
    CriticalErrorHandler(frame);
    EXPECT_EQ(DosErrorCode(), c.number) << "critical code " << c.code;
    EXPECT_EQ(frame.ax, 0x1200) << "answers ignore";
  }
  LeaveFileService();
}

TEST_F(DosErrorsTest, HostErrorsMapOntoDosCodesAndCriticalErrors) {
  struct Case {
    int error;
    bool critical;
    uint16_t dos_code;      // when not critical
    uint8_t critical_code;  // when critical
    uint16_t extended;
  };
  const Case cases[] = {
      {ENOENT, false, 2, 0, 2},     {ENOTDIR, false, 3, 0, 3},  {EMFILE, false, 4, 0, 4},
      {EACCES, false, 5, 0, 5},     {EBADF, false, 6, 0, 6},    {ETXTBSY, false, 5, 0, 0x20},
      {EROFS, true, 0, 0x00, 0x13}, {EIO, true, 0, 0x0C, 0x1F}, {EAGAIN, true, 0, 0x0C, 0x21},
  };
  for (const Case& c : cases) {
    const platform::pc::HostFailure failure = platform::pc::ClassifyErrno(c.error);
    EXPECT_EQ(failure.critical, c.critical) << c.error;
    if (c.critical) {
      EXPECT_EQ(failure.critical_code, c.critical_code) << c.error;
    } else {
      EXPECT_EQ(failure.dos_code, c.dos_code) << c.error;
    }
    EXPECT_EQ(failure.extended_error, c.extended) << c.error;
  }
}

// A read-only file system is a write-protected disk: the create ends at
// its failure exit with 70, and vector 24h is what it was before.
TEST_F(DosErrorsTest, WriteProtectedDiskEndsTheServiceWithTheVectorRestored) {
  if (!MountScratch()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteHostFile("KEEP.TXT", "kept");
  ASSERT_TRUE(RemountReadOnly());
  auto& hardware = *platform::Pc().hardware;
  const platform::FarPointer before = hardware.GetVector(0x24);
  ASSERT_NE(before, hardware.AddressOf(CriticalErrorHandler));

  FileCreate("NEW.TXT");
  EXPECT_EQ(DosErrorCode(), 70);
  EXPECT_EQ(hardware.GetVector(0x24), before);
  FileDelete("KEEP.TXT");
  EXPECT_EQ(DosErrorCode(), 70);

  // Opening works as on a write-protected floppy; the write is refused.
  int16_t handle = -1;
  FileOpen("keep.txt", handle);
  ASSERT_FALSE(DosError());
  std::string buffer(4, ' ');
  FileGet(handle, buffer);
  EXPECT_EQ(buffer, "kept");
  FilePut(handle, "x");
  EXPECT_EQ(DosErrorCode(), 70);
  EXPECT_EQ(hardware.GetVector(0x24), before);
  FileClose(handle);
  EXPECT_FALSE(DosError());
  EXPECT_EQ(ReadHostFile("KEEP.TXT"), "kept");
}

// A drive that fails the way a removed disk or a failing device does: every
// search and attribute query goes through interrupt 24h with the given code
// and extended error; a create is refused with access denied, so the
// attribute query that refines it meets the failure too.
class FailingDrive final : public DosFiles {
 public:
  FailingDrive(std::string dir, platform::pc::InterruptCaller caller, uint8_t code,
               uint16_t extended)
      : DosFiles(HostDisk(), std::move(dir), caller),
        caller_(std::move(caller)),
        code_(code),
        extended_(extended) {}
  DosResult FindFirst(const std::string&, uint16_t) override { return Critical(); }
  DosResult GetAttributes(const std::string&) override { return Critical(); }
  DosResult Create(const std::string&, uint16_t) override { return DosResult{true, 5, 0}; }
  DosResult CreateNew(const std::string&, uint16_t) override { return DosResult{true, 5, 0}; }
  uint16_t ExtendedError() override { return extended_; }

 private:
  DosResult Critical() {
    platform::InterruptFrame frame;
    frame.di = code_;
    caller_(0x24, frame);
    // What DOS returns after "ignore" is discarded by the guarded call.
    return DosResult{false, 0, 0};
  }

  platform::pc::InterruptCaller caller_;
  uint8_t code_;
  uint16_t extended_;
};

TEST_F(DosErrorsTest, DeviceFailuresEndTheServiceAtItsFailureExit) {
  struct Case {
    const char* what;
    uint8_t code;
    uint16_t extended;
    int16_t number;
  };
  const Case cases[] = {{"drive not ready", 2, 0x15, 71},
                        {"general failure", 0x0C, 0x1F, 57},
                        {"sharing violation", 0x0C, 0x20, 86},
                        {"lock violation", 0x0C, 0x21, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseFiles(std::make_unique<FailingDrive>(dir_, Caller(), c.code, c.extended));
    WriteHostFile("THERE.TXT", "x");
    auto& hardware = *platform::Pc().hardware;
    const platform::FarPointer before = hardware.GetVector(0x24);
    EXPECT_EQ(FileExists("THERE.TXT"), 0);  // the search "succeeded", but was abandoned
    EXPECT_EQ(DosErrorCode(), c.number);
    EXPECT_EQ(hardware.GetVector(0x24), before);
    // The refinement of a refused create keeps the number the handler gave.
    FileCreate("NEW.TXT");
    EXPECT_EQ(DosErrorCode(), c.number);
    EXPECT_EQ(DriveWritable(""), 0);
    EXPECT_EQ(DosErrorCode(), c.number);
    EXPECT_EQ(hardware.GetVector(0x24), before);
    EXPECT_EQ(machine_.BeepCount(), 0);
  }
}

TEST_F(DosErrorsTest, GuardedCallWithoutFailureExitReportsFailure) {
  UseFiles(std::make_unique<FailingDrive>(dir_, Caller(), 2, 0));
  EnterFileService(false);
  const GuardedOutcome outcome =
      GuardedDosCall([] { return platform::Pc().files->FindFirst("X", 0x27); });
  LeaveFileService();
  EXPECT_FALSE(outcome.critical);
  EXPECT_TRUE(outcome.result.carry);
  EXPECT_EQ(DosErrorCode(), 71);
}

TEST_F(DosErrorsTest, RefinementsOfAccessDenied) {
  WriteHostFile("RO.TXT", "");
  MakeReadOnly("RO.TXT");
  WriteHostFile("RW.TXT", "");
  EnterFileService();
  DosErrors.NameBuffer = "ro.txt";
  EXPECT_EQ(RefineCreateDenied(5).code, 32);
  DosErrors.NameBuffer = "RW.TXT";
  EXPECT_EQ(RefineCreateDenied(5).code, 5);
  DosErrors.NameBuffer = "GONE.TXT";
  EXPECT_EQ(RefineCreateDenied(5).code, 22);
  EXPECT_FALSE(RefineCreateDenied(5).critical);
  EXPECT_EQ(RefineCreateDenied(3).code, 3);
  EXPECT_EQ(RefineOpenDenied(2).code, 2);
  LeaveFileService();
}

}  // namespace
}  // namespace porteye::testing
