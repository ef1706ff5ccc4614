// The DOS files' write-behind buffers: when written bytes reach the file,
// and the machine that writes them when they are due and at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/host/posix_files.h"
#include "platform/pc/dos_files.h"
#include "tests/support/scripted_machine.h"

namespace porteye::platform::pc {
namespace {

class FilesClock final : public TimeSource {
 public:
  uint64_t NowNs() override { return now_ns; }
  uint64_t now_ns = 1'000;
};

class WriteBehindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/porteye-behind-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string OnDisk(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static uint16_t Put(DosFiles& files, uint16_t handle, const std::string& bytes) {
    const DosResult written = files.Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<uint16_t>(bytes.size()));
    EXPECT_FALSE(written.carry);
    return written.ax;
  }

  host::PosixFiles disk_;
  std::string dir_;
};

TEST_F(WriteBehindTest, BytesReachTheFileWhenTheBufferIsFullOrOldAndBeforeAnyOtherUse) {
  FilesClock clock;
  DosFiles files(disk_, dir_, nullptr, &clock);
  const uint16_t log = files.Create("LOG", 0x20).ax;
  EXPECT_EQ(files.WriteBehindDueNs(), DosFiles::kNothingBehind);

  // Age: due kWriteBehindAgeNs after the first byte, not after the last.
  EXPECT_EQ(Put(files, log, "a"), 1u);
  clock.now_ns += DosFiles::kWriteBehindAgeNs / 2;
  EXPECT_EQ(Put(files, log, "b"), 1u);
  EXPECT_EQ(OnDisk("LOG"), "") << "written behind";
  EXPECT_EQ(files.WriteBehindDueNs(), 1'000 + DosFiles::kWriteBehindAgeNs);
  files.WriteBehind(clock.now_ns + DosFiles::kWriteBehindAgeNs / 2 - 1);
  EXPECT_EQ(OnDisk("LOG"), "");
  files.WriteBehind(clock.now_ns + DosFiles::kWriteBehindAgeNs / 2);
  EXPECT_EQ(OnDisk("LOG"), "ab");
  EXPECT_EQ(files.WriteBehindDueNs(), DosFiles::kNothingBehind);

  // A write that finds its buffer old writes it out itself.
  Put(files, log, "c");
  clock.now_ns += DosFiles::kWriteBehindAgeNs;
  Put(files, log, "d");
  EXPECT_EQ(OnDisk("LOG"), "abcd");

  // Size: the byte that fills the buffer writes it out.
  const std::string full(DosFiles::kWriteBehindBytes - 1, 'f');
  Put(files, log, full);
  EXPECT_EQ(OnDisk("LOG"), "abcd");
  Put(files, log, "g");
  EXPECT_EQ(OnDisk("LOG"), "abcd" + full + "g");

  // A seek, a read and a close see every byte written.
  Put(files, log, "h");
  EXPECT_EQ(files.Seek(log, 0, SeekFrom::kEnd).value, DosFiles::kWriteBehindBytes + 5);
  Put(files, log, "i");
  ASSERT_FALSE(files.Seek(log, 0, SeekFrom::kStart).carry);
  uint8_t first[2] = {};
  EXPECT_EQ(files.Read(log, first, 2).ax, 2u);
  EXPECT_EQ(std::string(first, first + 2), "ab");
  EXPECT_EQ(OnDisk("LOG"), "abcd" + full + "ghi");
  ASSERT_FALSE(files.Seek(log, 0, SeekFrom::kEnd).carry);
  Put(files, log, "j");
  EXPECT_FALSE(files.Close(log).carry);
  EXPECT_EQ(OnDisk("LOG"), "abcd" + full + "ghij");
}

TEST_F(WriteBehindTest, TheMachineWritesDueBuffersInItsWaitsAndClosesEveryFileAtTheEnd) {
  porteye::testing::ScriptedMachine pc;
  pc.SetAutoAdvanceNs(0);
  PcMachine& machine = pc.Machine();
  DosFiles files(disk_, dir_, nullptr, &pc.DeviceClock());
  pc.SetFiles(&files);
  const uint16_t first = files.Create("FIRST", 0x20).ax;
  const uint16_t second = files.Create("SECOND", 0x20).ax;
  Put(files, first, "1");
  const uint64_t due = pc.NowNs() + DosFiles::kWriteBehindAgeNs;
  // A program waiting for keys on a quiet machine: the wait that would
  // sleep past the buffer's time ends there.
  while (OnDisk("FIRST").empty() && pc.NowNs() < due + DosFiles::kWriteBehindAgeNs) {
    EXPECT_EQ(machine.KeyboardPart().ReadKey(), "");
    platform::InterruptFrame registers;
    machine.SoftwareInterrupt(0x28, registers);
  }
  EXPECT_EQ(OnDisk("FIRST"), "1");
  EXPECT_EQ(pc.NowNs(), due) << "written when due";

  Put(files, first, "2");
  Put(files, second, "3");
  machine.End(0);
  EXPECT_EQ(OnDisk("FIRST"), "12");
  EXPECT_EQ(OnDisk("SECOND"), "3");
  EXPECT_TRUE(files.Close(first).carry) << "closed at the end";
  pc.SetFiles(nullptr);
}

}  // namespace
}  // namespace porteye::platform::pc
