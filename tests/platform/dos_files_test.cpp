#include "platform/pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/posix_files.h"
#include "platform/pc/host_files.h"

namespace porteye::platform::pc {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kNormalFiles = 0x27;

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/porteye-dosfiles-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    outside_ = dir_ + ".outside";
    missing_ = dir_ + ".missing";
    files_ = std::make_unique<DosFiles>(disk_, dir_, nullptr);
    files_->SetTransferArea(area_.data(), static_cast<uint16_t>(area_.size()));
  }

  void TearDown() override {
    files_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(outside_, ignored);
    fs::remove_all(missing_, ignored);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  host::PosixFiles disk_;
  std::string dir_;
  std::string outside_;  // a file beside the directory, reached only through a link
  std::string missing_;  // a name beside the directory that nothing may create
  std::unique_ptr<DosFiles> files_;
  std::array<uint8_t, 43> area_{};
};

// What the entry is, told apart well enough to see that nothing changed it.
std::string Describe(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "gone";
  if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISDIR(st.st_mode)) return "directory";
  return "file of " + std::to_string(st.st_size);
}

// A link (dangling or not), a FIFO, a device or a directory under a name is
// never opened, written, emptied, deleted or replaced, and what a link
// points at is neither created nor touched.
TEST_F(DosFilesTest, EntriesThatAreNotRegularFilesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    uint16_t attributes;
  };
  const Case cases[] = {
      {"dangling link",
       [this](const std::string& p) { return symlink(missing_.c_str(), p.c_str()) == 0; }, 0x21},
      {"link to a file elsewhere",
       [this](const std::string& p) { return symlink(outside_.c_str(), p.c_str()) == 0; }, 0x21},
      {"link to a device",
       [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; }, 0x21},
      {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, 0x21},
      {"device",
       [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       0x21},
      {"directory", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }, 0x10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string entry = Path("porteye.log");
    fs::remove_all(entry);
    Write(outside_, "outside");
    if (!c.make(entry)) {
      ADD_FAILURE() << "cannot make the entry: " << std::strerror(errno);
      continue;
    }
    const std::string before = Describe(entry);
    Write(Path("NEW.TXT"), "new");

    // Named in the current directory or by its host path alike.
    for (const std::string& name : {std::string("PORTEYE.LOG"), entry}) {
      for (const uint8_t access : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        const DosResult opened = files_->Open(name, access);
        EXPECT_TRUE(opened.carry) << name << " access " << int{access};
        EXPECT_EQ(opened.ax, kAccessDenied) << name << " access " << int{access};
      }
    }
    const DosResult created = files_->Create("PORTEYE.LOG", 0x20);
    EXPECT_TRUE(created.carry);
    EXPECT_EQ(created.ax, kAccessDenied);
    EXPECT_EQ(files_->CreateNew("PORTEYE.LOG", 0x20).ax, kDosFileExists);
    const DosResult deleted = files_->Delete("PORTEYE.LOG");
    EXPECT_TRUE(deleted.carry);
    EXPECT_EQ(deleted.ax, kAccessDenied);
    const DosResult renamed = files_->Rename("NEW.TXT", "PORTEYE.LOG");
    EXPECT_TRUE(renamed.carry);
    EXPECT_EQ(renamed.ax, kAccessDenied);
    EXPECT_EQ(Read(Path("NEW.TXT")), "new");

    const DosResult attributes = files_->GetAttributes("PORTEYE.LOG");
    EXPECT_FALSE(attributes.carry);
    EXPECT_EQ(attributes.ax, c.attributes);
    // A search finds every entry but a directory as a read-only file of
    // length 0, so nothing takes the name for a free one.
    const DosResult found = files_->FindFirst("PORTEYE.LOG", kNormalFiles);
    EXPECT_EQ(found.carry, c.attributes == 0x10);
    if (!found.carry) {
      EXPECT_EQ(area_[0x15], 0x21);
      EXPECT_EQ(area_[0x1A] | area_[0x1B] | area_[0x1C] | area_[0x1D], 0);
    }

    EXPECT_EQ(Describe(entry), before);
    EXPECT_EQ(Read(outside_), "outside");
    EXPECT_EQ(Describe(missing_), "gone");
  }
}

// Where a name leads: the drive's root is the host's "/", a name without a
// leading "/" is looked up in the current directory, "~/" is the home
// folder. Inside the current directory names match in any case and "\\"
// separates folders; a host path, or one that leaves the current directory
// by "..", reaches the host byte for byte.
class DosNamesTest : public DosFilesTest {
 protected:
  void SetUp() override {
    DosFilesTest::SetUp();
    host_ = dir_ + ".host";
    home_ = dir_ + ".home";
    fs::create_directories(host_ + "/with blanks");
    fs::create_directories(home_ + "/fw");
    fs::create_directories(Path("sub"));
    Write(host_ + "/fw.bin", "host file");
    Write(host_ + "/with blanks/my file.bin", "blanks");
    Write(host_ + "/a\\b.bin", "backslash");
    Write(home_ + "/fw.bin", "home file");
    Write(Path("sub/Data.Bin"), "relative");
    Write(Path("PortEye.Ini"), "settings");
    files_->SetHomeFolder(home_);
  }

  void TearDown() override {
    DosFilesTest::TearDown();
    std::error_code ignored;
    fs::remove_all(host_, ignored);
    fs::remove_all(home_, ignored);
  }

  // The file's bytes, or "error N" with the DOS code of the failed open.
  static std::string Contents(DosFiles& files, const std::string& name) {
    const DosResult opened = files.Open(name, 0);
    if (opened.carry) return "error " + std::to_string(opened.ax);
    std::string bytes(64, '\0');
    const DosResult read = files.Read(opened.ax, reinterpret_cast<uint8_t*>(bytes.data()), 64);
    files.Close(opened.ax);
    bytes.resize(read.carry ? 0 : read.ax);
    return bytes;
  }

  std::string host_;
  std::string home_;
};

TEST_F(DosNamesTest, NamesReachTheFilesTheyName) {
  const std::string up = "../" + fs::path(host_).filename().string();
  std::string dos_host = "C:" + host_;
  for (char& c : dos_host) {
    if (c == '/') c = '\\';
  }
  const struct {
    std::string name;
    std::string contents;
  } cases[] = {
      {host_ + "/fw.bin", "host file"},
      {host_ + "//./fw.bin", "host file"},
      {host_ + "/FW.BIN", "error 2"},  // a host path is not matched in another case
      {host_ + "/with blanks/my file.bin", "blanks"},
      {host_ + "/a\\b.bin", "backslash"},  // a host path's "\\" is a byte of the name
      {host_ + "/nowhere/fw.bin", "error 3"},
      {dos_host + "\\fw.bin", "host file"},
      {"D:\\fw.bin", "error 3"},
      {up + "/fw.bin", "host file"},
      {up + "/FW.BIN", "error 2"},  // left the current directory: matched exactly
      {"sub/../sub/Data.Bin", "relative"},
      {"sub/Data.Bin", "relative"},
      {"SUB\\DATA.BIN", "relative"},
      {"./sub/data.bin", "relative"},
      {"porteye.ini", "settings"},
      {"C:PORTEYE.INI", "settings"},
      {"~/fw.bin", "home file"},
      {"~/FW.BIN", "error 2"},
      {"~/fw/", "error 5"},    // a folder is not a file
      {"~fw.bin", "error 2"},  // only a leading "~/" is the home folder
      {std::string("fw.bin\0x", 8), "error 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Contents(*files_, c.name), c.contents) << c.name;
  }
}

TEST_F(DosNamesTest, WithoutAHomeFolderATildeIsAName) {
  DosFiles files(disk_, dir_, nullptr);
  EXPECT_EQ(Contents(files, "~/fw.bin"), "error 3");
  fs::create_directory(Path("~"));
  Write(Path("~/fw.bin"), "the folder named ~");
  EXPECT_EQ(Contents(files, "~/fw.bin"), "the folder named ~");
  files.SetHomeFolder(home_);
  EXPECT_EQ(Contents(files, "~/fw.bin"), "home file");
}

TEST_F(DosNamesTest, CreatedFilesGoWhereTheNameSays) {
  const DosResult created = files_->Create(host_ + "/with blanks/Out.Txt", 0x20);
  ASSERT_FALSE(created.carry);
  const std::string bytes = "out";
  files_->Write(created.ax, reinterpret_cast<const uint8_t*>(bytes.data()), 3);
  files_->Close(created.ax);
  EXPECT_EQ(Read(host_ + "/with blanks/Out.Txt"), "out");
  EXPECT_EQ(
      Contents(*files_, "~/../" + fs::path(host_).filename().string() + "/with blanks/Out.Txt"),
      "out");
  EXPECT_FALSE(fs::exists(Path("Out.Txt")));
}

TEST_F(DosNamesTest, AFolderListsItsEntriesThatBeginWithThePrefix) {
  fs::create_directory(host_ + "/fw.d");
  fs::create_symlink(host_ + "/fw.d", host_ + "/fw.link");
  fs::create_symlink(missing_, host_ + "/fw.gone");
  Write(host_ + "/.fw.hidden", "");
  const auto names = [](const std::vector<FolderEntry>& entries) {
    std::string listed;
    for (const FolderEntry& entry : entries) listed += entry.name + (entry.folder ? "/ " : " ");
    return listed;
  };
  std::vector<FolderEntry> entries{{"left over", false}};
  EXPECT_FALSE(files_->ListFolder(host_, "fw", entries).carry);
  EXPECT_EQ(names(entries), "fw.bin fw.d/ fw.gone fw.link/ ");
  EXPECT_FALSE(files_->ListFolder(host_ + "/", "", entries).carry);
  EXPECT_EQ(names(entries), ".fw.hidden a\\b.bin fw.bin fw.d/ fw.gone fw.link/ with blanks/ ");
  EXPECT_FALSE(files_->ListFolder(host_, "FW", entries).carry);
  EXPECT_EQ(names(entries), "");  // the prefix is matched byte for byte
  EXPECT_FALSE(files_->ListFolder("~/", "", entries).carry);
  EXPECT_EQ(names(entries), "fw/ fw.bin ");
  EXPECT_FALSE(files_->ListFolder(".", "P", entries).carry);
  EXPECT_EQ(names(entries), "PortEye.Ini ");
  EXPECT_FALSE(files_->ListFolder("SUB", "", entries).carry);
  EXPECT_EQ(names(entries), "Data.Bin ");

  for (const std::string& not_a_folder : {host_ + "/fw.bin", host_ + "/none", host_ + "/none/x"}) {
    entries = {{"left over", false}};
    const DosResult listed = files_->ListFolder(not_a_folder, "", entries);
    EXPECT_TRUE(listed.carry) << not_a_folder;
    EXPECT_EQ(listed.ax, 3) << not_a_folder;
    EXPECT_TRUE(entries.empty()) << not_a_folder;
  }
}

// The real disk, with writes cut to write_piece bytes at most, room for
// write_room bytes more (then each write fails with full_error, or takes
// no bytes when that is 0), and reads and flushes failing when told.
class FlakyDisk final : public HostFiles {
 public:
  int Inspect(const std::string& path, HostEntry& entry) override {
    return disk_.Inspect(path, entry);
  }
  bool LeadsToFolder(const std::string& path) override { return disk_.LeadsToFolder(path); }
  int ListNames(const std::string& folder, std::vector<std::string>& names) override {
    return disk_.ListNames(folder, names);
  }
  bool SameNameAnyCase(const std::string& a, const std::string& b) override {
    return disk_.SameNameAnyCase(a, b);
  }
  bool MatchesAnyCase(const std::string& pattern, const std::string& name) override {
    return disk_.MatchesAnyCase(pattern, name);
  }
  int Open(const std::string& path, const HostOpen& how, int& descriptor) override {
    return disk_.Open(path, how, descriptor);
  }
  HostCount Read(int descriptor, uint8_t* buffer, size_t count) override {
    if (read_error != 0) return {0, read_error};
    return disk_.Read(descriptor, buffer, count);
  }
  HostCount Write(int descriptor, const uint8_t* buffer, size_t count) override {
    if (write_room == 0) return {0, full_error};
    const size_t n = std::min({count, write_piece, write_room});
    const HostCount written = disk_.Write(descriptor, buffer, n);
    write_room -= written.bytes;
    return written;
  }
  HostPosition Seek(int descriptor, int64_t offset, HostWhence whence) override {
    return disk_.Seek(descriptor, offset, whence);
  }
  int Truncate(int descriptor, int64_t length) override {
    return disk_.Truncate(descriptor, length);
  }
  int Sync(int descriptor) override {
    return sync_error != 0 ? sync_error : disk_.Sync(descriptor);
  }
  int Close(int descriptor) override { return disk_.Close(descriptor); }
  int Remove(const std::string& path) override { return disk_.Remove(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return disk_.Rename(from, to);
  }

  size_t write_piece = SIZE_MAX;
  size_t write_room = SIZE_MAX;
  int full_error = 0;
  int read_error = 0;
  int sync_error = 0;

 private:
  host::PosixFiles disk_;
};

// The DOS file services over a host disk that fails as a real one seldom
// does on demand: writes taken in pieces, a disk that fills up under each
// of the names Linux gives that, and read, write and flush errors.
class DosFilesHostTest : public DosFilesTest {
 protected:
  // The files without a clock: every write goes straight to the host. The
  // critical-error routine notes the DI of each call.
  DosFiles Files() {
    return DosFiles(flaky_, dir_, [this](uint8_t vector, InterruptFrame& frame) {
      EXPECT_EQ(vector, 0x24);
      critical_.push_back(frame.di);
    });
  }

  static DosResult Put(DosFiles& files, uint16_t handle, const std::string& bytes) {
    return files.Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint16_t>(bytes.size()));
  }

  FlakyDisk flaky_;
  std::vector<uint16_t> critical_;
};

TEST_F(DosFilesHostTest, AWriteTheHostTakesInPiecesReachesTheFileWhole) {
  flaky_.write_piece = 3;
  DosFiles files = Files();
  const uint16_t handle = files.Create("LOG", 0x20).ax;
  const DosResult written = Put(files, handle, "0123456789");
  EXPECT_FALSE(written.carry);
  EXPECT_EQ(written.ax, 10);
  EXPECT_EQ(files.Seek(handle, 0, SeekFrom::kCurrent).value, 10u);
  EXPECT_FALSE(files.Close(handle).carry);
  EXPECT_EQ(Read(Path("LOG")), "0123456789");
  EXPECT_TRUE(critical_.empty());
}

// However the host says the disk is full, the write is short: its count is
// what reached the file, the next write's is 0, and nothing is critical.
TEST_F(DosFilesHostTest, AFullDiskIsAShortCountUnderEveryNameTheHostGivesIt) {
  struct Case {
    const char* what;
    int error;
  };
  const Case cases[] = {
      {"a write of no bytes", 0}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flaky_.write_piece = 3;
    flaky_.write_room = 4;
    flaky_.full_error = c.error;
    DosFiles files = Files();
    const uint16_t handle = files.Create("FULL", 0x20).ax;
    const DosResult first = Put(files, handle, "0123456789");
    EXPECT_FALSE(first.carry);
    EXPECT_EQ(first.ax, 4);
    const DosResult second = Put(files, handle, "more");
    EXPECT_FALSE(second.carry);
    EXPECT_EQ(second.ax, 0);
    EXPECT_FALSE(files.Close(handle).carry);
    EXPECT_EQ(Read(Path("FULL")), "0123");
    EXPECT_TRUE(critical_.empty());
  }
}

// An I/O error reading, writing or flushing at the close goes through the
// critical-error routine as a general failure; a flush the file system
// cannot do (EINVAL) or need not do (EROFS) is no failure.
TEST_F(DosFilesHostTest, HostErrorsOfReadWriteAndFlushReachTheProgramAsDosReportsThem) {
  enum class Where { kRead, kWrite, kFlush };
  struct Case {
    const char* what;
    Where where;
    int error;
    bool fails;
  };
  const Case cases[] = {
      {"read EIO", Where::kRead, EIO, true},        {"write EIO", Where::kWrite, EIO, true},
      {"flush EIO", Where::kFlush, EIO, true},      {"flush EINVAL", Where::kFlush, EINVAL, false},
      {"flush EROFS", Where::kFlush, EROFS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flaky_ = FlakyDisk();
    critical_.clear();
    DosFiles files = Files();
    const uint16_t handle = files.Create("DATA", 0x20).ax;
    ASSERT_EQ(Put(files, handle, "data").ax, 4);
    files.Seek(handle, 0, SeekFrom::kStart);
    DosResult result;
    uint8_t buffer[8] = {};
    switch (c.where) {
      case Where::kRead:
        flaky_.read_error = c.error;
        result = files.Read(handle, buffer, sizeof buffer);
        break;
      case Where::kWrite:
        flaky_.write_room = 0;
        flaky_.full_error = c.error;
        result = Put(files, handle, "x");
        break;
      case Where::kFlush:
        flaky_.sync_error = c.error;
        result = files.Close(handle);
        break;
    }
    EXPECT_EQ(result.carry, c.fails);
    if (c.fails) {
      EXPECT_EQ(result.ax, kDosFailOnInt24);
      EXPECT_EQ(critical_, std::vector<uint16_t>{0x0C});
      EXPECT_EQ(files.ExtendedError(), kDosGeneralFailure);
    } else {
      EXPECT_TRUE(critical_.empty());
    }
    EXPECT_EQ(Read(Path("DATA")), "data");
  }
}

}  // namespace
}  // namespace porteye::platform::pc
