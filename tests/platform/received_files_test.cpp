// Where received files go: the safe-name rule, and the move out of the
// receiving program's scratch folder into the current directory.
#include "platform/host/received_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

namespace porteye::platform::host {
namespace {

// Checks how received files get their names and reach the user's folder. The first tests feed
// plain strings to the two naming functions: one cuts a sender's name to its last part or refuses
// it, the other numbers a name that is taken. The fixture tests then run the whole move on real
// files in a temporary tree, where both rules show in the resulting names, the refusals and what
// is left on disk.
TEST(SafeReceivedNameTest, ANameKeepsItsLastPartAndPathsOutOfTheFolderAreRefused) {
  struct Case {
    std::string sender;
    std::optional<std::string> safe;
  };
  const Case cases[] = {
      {"fw.bin", "fw.bin"},
      {"FIRMWARE.BIN", "FIRMWARE.BIN"},
      {"sub/fw.bin", "fw.bin"},
      {"a/b/c/fw.bin", "fw.bin"},
      {"./fw.bin", "fw.bin"},
      {"name with blanks", "name with blanks"},
      {"-rf", "-rf"},  // a name, never an option: no command line takes it
      {"fw..bin", "fw..bin"},
      {"/etc/passwd", std::nullopt},
      {"/fw.bin", std::nullopt},
      {"..", std::nullopt},
      {"../fw.bin", std::nullopt},
      {"sub/../../fw.bin", std::nullopt},
      {"sub/..", std::nullopt},
      {".", std::nullopt},
      {"sub/", std::nullopt},
      {"", std::nullopt},
      {".bashrc", std::nullopt},
      {"sub/.profile", std::nullopt},
      {"fw\n.bin", std::nullopt},
      {"fw\x1b[2J", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeReceivedName(c.sender), c.safe) << c.sender;
}

TEST(SafeReceivedNameTest, ATakenNameGetsTheFirstFreeNumber) {
  // The gap at 2 matters: counting up from 1 must stop there, not go past the highest number,
  // which would give fw.bin.4.
  const std::set<std::string> taken = {"fw.bin", "fw.bin.1", "fw.bin.3"};
  auto is_taken = [&](const std::string& name) { return taken.count(name) != 0; };
  EXPECT_EQ(FreeName("fw.bin", is_taken), "fw.bin.2");
  EXPECT_EQ(FreeName("other", is_taken), "other");
}

class MoveReceivedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the generated name over the X's in place.
    char pattern[] = "/tmp/porteye-received-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    dir_ = root_ / "here";
    scratch_ = dir_ / ".receiving";
    std::filesystem::create_directories(scratch_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // move starts.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing file fails a comparison
    // with expected text.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_, dir_, scratch_;
};

TEST_F(MoveReceivedTest, FilesComeOutUnderTheirLastPartAndNothingIsOverwritten) {
  Write(dir_ / "fw.bin", "old");
  Write(scratch_ / "fw.bin", "new");
  Write(scratch_ / "sub" / "deep" / "fw.bin", "deep");
  Write(scratch_ / "notes.txt", "notes");
  const MovedFiles moved = MoveReceivedFiles(scratch_, dir_);
  EXPECT_EQ(std::set<std::string>(moved.names.begin(), moved.names.end()),
            (std::set<std::string>{"fw.bin.1", "fw.bin.2", "notes.txt"}));
  EXPECT_TRUE(moved.refused.empty());
  EXPECT_EQ(Read(dir_ / "fw.bin"), "old");
  // Which of the two gets .1 depends on the order they are met in, so both outcomes pass: if .1
  // holds "new", .2 must hold "deep", and the other way round.
  EXPECT_EQ(Read(dir_ / "fw.bin.1") + Read(dir_ / "fw.bin.2"),
            Read(dir_ / "fw.bin.1") == "new" ? "newdeep" : "deepnew");
  EXPECT_EQ(Read(dir_ / "notes.txt"), "notes");
  EXPECT_FALSE(std::filesystem::exists(scratch_));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sub"));
}

TEST_F(MoveReceivedTest, LinksHiddenNamesAndFifosAreRefusedAndLeaveNothing) {
  // Placed beside the target folder, not in it, so it doesn't count in the emptiness check below.
  Write(root_ / "outside.txt", "secret");
  ASSERT_EQ(symlink((root_ / "outside.txt").c_str(), (scratch_ / "link.txt").c_str()), 0);
  ASSERT_EQ(mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  Write(scratch_ / ".bashrc", "evil");
  const MovedFiles moved = MoveReceivedFiles(scratch_, dir_);
  EXPECT_TRUE(moved.names.empty());
  EXPECT_EQ(moved.refused.size(), 3u);
  // The iterator lists dot names too, so a count of 0 also proves that .receiving is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                          std::filesystem::directory_iterator()),
            0);
  EXPECT_EQ(Read(root_ / "outside.txt"), "secret");
}

}  // namespace
}  // namespace porteye::platform::host
