// The history viewer: receiving behind it, its keys, find texts, and the
// write of the history to a file.
#include "app/history_viewer.h"

#include <gtest/gtest.h>

#include "app/covered_window.h"
#include "app/hex_rows.h"
#include "app/main_keys.h"
#include "app/main_loop.h"
#include "screen/regions.h"
#include "serial/receive_history.h"
#include "tests/app/app_fixture.h"
#include "tests/support/scratch_disk.h"

namespace porteye::testing {
namespace {

// Byte i of a stream: a letter that tells i's row of 80 and a digit its column.
std::string Stream(size_t n, size_t first = 0) {
  std::string bytes;
  for (size_t i = first; i < first + n; ++i) {
    bytes.push_back(i % 10 == 0 ? static_cast<char>('A' + i / 80 % 26)
                                : static_cast<char>('0' + i % 10));
  }
  return bytes;
}

// The receive window after the stream: its last 17 rows of 80 bytes, the
// bottom one the row the next byte goes to.
std::vector<std::string> WindowRows(const std::string& stream) {
  std::vector<std::string> rows;
  const size_t current = stream.size() / 80;
  for (size_t row = current > 16 ? current - 16 : 0; row <= current; ++row) {
    std::string text = row * 80 < stream.size() ? stream.substr(row * 80, 80) : "";
    text.resize(80, ' ');
    rows.push_back(text);
  }
  rows.resize(17, std::string(80, ' '));
  return rows;
}

class HistoryViewerTest : public MainScreenOnCom1Test {
 protected:
  void ExpectWindow(const std::string& stream) {
    const std::vector<std::string> rows = WindowRows(stream);
    for (int row = 4; row <= 20; ++row) {
      EXPECT_EQ(Text(row, 1, 80), rows[static_cast<size_t>(row - 4)]) << row;
    }
    const int column = static_cast<int>(stream.size() % 80) + 1;
    EXPECT_EQ(machine_.Cursor().column, column);
    EXPECT_EQ(machine_.Cursor().row,
              stream.size() / 80 >= 16 ? 20 : 4 + static_cast<int>(stream.size() / 80));
    EXPECT_TRUE(machine_.Cursor().visible);
  }
};

// What arrives while a screen covers the window goes into the saved rows:
// uncovered, the window is what it would be had nothing covered it.
TEST_F(HistoryViewerTest, TheWindowReceivesBehindACoveringScreen) {
  for (const size_t behind : {size_t{5}, size_t{75}, size_t{1300}, size_t{3001}}) {
    SCOPED_TRACE(behind);
    HandleMainKey(KeyTable.F3);
    const std::string before = Stream(1234);
    ReceiveAndDrain(before);
    CoverReceiveWindow();
    ClearRegion(4, 1, 20, 80, 0x70);  // what a covering screen draws
    const std::string more = Stream(behind, 1234);
    for (size_t i = 0; i < more.size(); i += 400) {
      Receive(*line_, more.substr(i, 400));
      ReceiveBehindCover();
    }
    EXPECT_EQ(Text(4, 1, 3), "   ");
    EXPECT_EQ(Shell.ByteCount, static_cast<int32_t>(1234 + behind));
    UncoverReceiveWindow();
    ExpectWindow(before + more);
  }
}

TEST_F(HistoryViewerTest, KeysMoveTheViewAndEscGivesTheWindowBack) {
  const std::string stream = Stream(3000);
  ReceiveAndDrain(stream);
  const std::string more = Stream(500, 3000);
  Type(KeyTable.PgUp);
  // One page back from the window: the window's top row is row 20 of the
  // stream (3000 / 80 = 37, minus 16), the view's top row 4 of it.
  LookThenType([&] { EXPECT_EQ(Text(4, 1, 80), stream.substr(4 * 80, 80)); }, KeyTable.Home);
  LookThenType([&] { EXPECT_EQ(Text(4, 1, 80), stream.substr(0, 80)); }, KeyTable.Down);
  LookThenType([&] { EXPECT_EQ(Text(4, 1, 80), stream.substr(80, 80)); }, "\t");
  LookThenType(
      [&] {
        EXPECT_EQ(Text(4, 1, 63), HexRow(History, 5, true).substr(0, 63));
        Receive(*line_, more);  // arrives while the viewer is open
      },
      KeyTable.End);
  // Unknown keys while the rest arrives; the view follows it.
  for (int pass = 0; pass < 20; ++pass) Type("x");
  LookThenType(
      [&] {
        EXPECT_EQ(Shell.ByteCount, 3500);
        EXPECT_EQ(Text(20, 1, 10), "0000000DA0");  // 3499 / 16 = 218
      },
      KeyTable.PgUp);
  LookThenType([&] { EXPECT_EQ(Text(20, 1, 10), "0000000C90"); }, KeyTable.PgDn);
  LookThenType([&] { EXPECT_EQ(Text(20, 1, 10), "0000000DA0"); }, KeyTable.Esc);
  Type(KeyTable.Esc);
  while (MainLoopPass()) {
  }
  EXPECT_EQ(StepsLeft(), 0u);
  ExpectWindow(stream + more);
  EXPECT_EQ(Text(24, 1, 8), "F1=Help ");
}

TEST_F(HistoryViewerTest, FindHighlightsAndBeepsOnceWhenNothingIsFound) {
  std::string stream = Stream(4000);
  stream.replace(2222, 3, "\x1b[K");
  ReceiveAndDrain(stream);
  Type(KeyTable.PgUp);
  TypeText("/#1B5B");
  Type(KeyTable.Enter);
  LookThenType(
      [&] {
        // Row 2222 / 80 = 27 of the stream is in view, the two bytes highlighted.
        int found_row = 0;
        for (int row = 4; row <= 20; ++row) {
          if (Text(row, 1, 80) == stream.substr(27 * 80, 80)) found_row = row;
        }
        ASSERT_NE(found_row, 0);
        const int column = 2222 % 80 + 1;
        EXPECT_EQ(machine_.Cell(found_row, column).attr, Tables.ColorScheme.HighlightColor);
        EXPECT_EQ(machine_.Cell(found_row, column + 1).attr, Tables.ColorScheme.HighlightColor);
        EXPECT_NE(machine_.Cell(found_row, column + 2).attr, Tables.ColorScheme.HighlightColor);
        EXPECT_EQ(machine_.BeepCount(), 0);
      },
      "n");
  LookThenType([&] { EXPECT_EQ(machine_.BeepCount(), 1); }, KeyTable.Esc);
  Type(KeyTable.Esc);
  while (MainLoopPass()) {
  }
  EXPECT_EQ(StepsLeft(), 0u);
}

TEST_F(HistoryViewerTest, WithTheHistoryOffPgUpOnlyBeeps) {
  History.SetCapacity(0);
  ReceiveAndDrain("abc");
  const ScreenShot before = Shot();
  HandleMainKey(KeyTable.PgUp);
  EXPECT_EQ(machine_.BeepCount(), 1);
  ExpectSameScreen(before);
}

TEST(FindPatternTest, TextOrHexBytes) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"abc", "abc"},         {"#1B5B", "\x1b["},
      {"#1b 5b", "\x1b["},    {"#FF00", std::string("\xff\x00", 2)},
      {"#", std::nullopt},    {"#1", std::nullopt},
      {"#1 B", std::nullopt}, {"#GG", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(FindPattern(text), bytes) << text;
}

class HistoryFileTest : public AppTest {
 protected:
  bool MountScratch(const char* options) { return scratch_.Mount(dir_, options); }
  void TearDown() override {
    scratch_.Unmount();
    AppTest::TearDown();
  }
  ScratchDisk scratch_;
};

TEST_F(HistoryFileTest, WritesTheHexRowsToTheNextFreeName) {
  for (int i = 0; i < 40; ++i) History.Append(static_cast<uint8_t>('a' + i % 26), 1000);
  std::string name;
  EXPECT_EQ(WriteHistoryFile(name), "");
  EXPECT_EQ(name, "PORTEYE.HEX");
  EXPECT_EQ(ReadHostFile("PORTEYE.HEX"), HexRow(History, 0, true) + "\r\n" +
                                             HexRow(History, 1, true) + "\r\n" +
                                             HexRow(History, 2, true) + "\r\n");
  EXPECT_EQ(WriteHistoryFile(name), "");
  EXPECT_EQ(name, "PORTEYE.H01");
  EXPECT_EQ(ReadHostFile("PORTEYE.H01"), ReadHostFile("PORTEYE.HEX"));
}

// A history longer than one write to the file: every row, whole, in order.
TEST_F(HistoryFileTest, ALongHistoryIsWrittenWhole) {
  for (uint32_t i = 0; i < 20'000; ++i) History.Append(static_cast<uint8_t>(i * 13), i / 40);
  std::string expected;
  for (uint64_t row = 0; row < 1250; ++row) expected += HexRow(History, row, true) + "\r\n";
  ASSERT_EQ(expected.size(), 98'750u);
  std::string name;
  EXPECT_EQ(WriteHistoryFile(name), "");
  EXPECT_EQ(ReadHostFile("PORTEYE.HEX"), expected);
}

TEST_F(HistoryFileTest, AFullDiskIsReportedAndTheFileClosed) {
  if (!MountScratch("size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  for (int i = 0; i < 16 * 2000; ++i) History.Append('x', 0);  // 2000 rows, some 150 KB
  std::string name;
  EXPECT_EQ(WriteHistoryFile(name), "PORTEYE.HEX could not be written whole: the disk is full.");
  std::filesystem::remove(Path("PORTEYE.HEX"));
  ScratchDisk::Fill(Path("FILLER"));
  EXPECT_EQ(WriteHistoryFile(name), "PORTEYE.HEX could not be written whole: the disk is full.");
  std::filesystem::remove(Path("PORTEYE.HEX"));
  std::filesystem::remove(Path("FILLER"));
  ASSERT_TRUE(scratch_.RemountReadOnly());
  EXPECT_EQ(WriteHistoryFile(name).rfind("PORTEYE.HEX could not be made: ", 0), 0u);
}

}  // namespace
}  // namespace porteye::testing
