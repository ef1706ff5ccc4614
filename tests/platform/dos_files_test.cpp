#include "platform/pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
    files_ = std::make_unique<DosFiles>(dir_, nullptr);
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

    for (const uint8_t access : {0, 1, 2}) {
      const DosResult opened = files_->Open("PORTEYE.LOG", access);
      EXPECT_TRUE(opened.carry) << "access " << int{access};
      EXPECT_EQ(opened.ax, kAccessDenied) << "access " << int{access};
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

}  // namespace
}  // namespace porteye::platform::pc
