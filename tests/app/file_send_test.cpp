// Sending a file: the name box, the blocks streamed to the line, the
// peer's hold, ESC, the time-out and a file that cannot be opened, with
// receiving going on behind the boxes.
#include "app/file_send.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/covered_window.h"
#include "app/main_keys.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

// Byte i of a file: every value in turn, shifted each round so blocks differ.
std::string FileBytes(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i + i / 256) & 0xFF));
  return bytes;
}

class FileSendTest : public MainScreenOnCom1Test {
 protected:
  void SetUp() override {
    MainScreenOnCom1Test::SetUp();
    machine_.SetAutoAdvanceNs(200'000);  // keeps the time-out's 90 ticks short
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Sent() {
    machine_.Machine().Service();
    return line_->Sent();
  }

  bool OnScreen(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (machine_.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(FileSendTest, EveryBlockGoesOutWholeAndTheBoxClosesByItself) {
  for (const size_t size : {size_t{0}, size_t{1}, size_t{16384}, size_t{16385}, size_t{40000}}) {
    SCOPED_TRACE(size);
    const std::string bytes = FileBytes(size);
    WriteFile("DATA.BIN", bytes);
    line_->ClearSent();
    const ScreenShot before = Shot();
    TypeText("DATA.BIN");
    Type(KeyTable.Enter);
    HandleMainKey(KeyTable.CtrlF6);
    EXPECT_EQ(Sent(), bytes);
    EXPECT_EQ(StepsLeft(), 0u);
    ExpectSameScreen(before);
    ResetFileSendState();
  }
}

TEST_F(FileSendTest, TheLastNameIsTheDefaultAndEscInTheNameBoxSendsNothing) {
  WriteFile("A.TXT", "first");
  WriteFile("AB.TXT", "second");
  TypeText("A.TXT");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.AltF);
  EXPECT_EQ(Sent(), "first");

  const ScreenShot before = Shot();
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: A.TXT ")); }, KeyTable.Backspace);
  TypeText("B.TXT");
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "first");
  ExpectSameScreen(before);
  EXPECT_EQ(FileSend.last_name, "A.TXT");

  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "firstfirst");
}

TEST_F(FileSendTest, EscStopsTheSendAtOnceLeavingAPrefixSent) {
  const std::string bytes = FileBytes(50000);
  WriteFile("BIG.BIN", bytes);
  const ScreenShot before = Shot();
  TypeText("BIG.BIN");
  Type(KeyTable.Enter);
  LookThenType(
      [this] {
        EXPECT_TRUE(OnScreen(" Send file "));
        EXPECT_TRUE(OnScreen(" BIG.BIN "));
        EXPECT_TRUE(OnScreen("of 50000 bytes"));
        EXPECT_TRUE(OnScreen("Sending ... ESC stops"));
      },
      KeyTable.Esc);
  HandleMainKey(KeyTable.CtrlF6);
  const std::string sent = Sent();
  EXPECT_GT(sent.size(), 0u);
  EXPECT_LT(sent.size(), 1000u);
  EXPECT_EQ(sent, bytes.substr(0, sent.size()));
  ExpectSameScreen(before);
}

// Held off by the peer's XOFF, the box says so and receiving goes on; its
// XON lets the rest go, and the window shows what came meanwhile.
TEST_F(FileSendTest, APeersXoffHoldsTheSendAndTheBoxSaysSo) {
  ComSetHandshake("X");
  const std::string bytes = FileBytes(3000);
  WriteFile("DATA.BIN", bytes);
  Receive(*line_, "\x13");
  TypeText("DATA.BIN");
  Type(KeyTable.Enter);
  LookThenType(
      [this] {
        EXPECT_TRUE(OnScreen("Held off by the peer's XOFF"));
        EXPECT_TRUE(OnScreen(" 0 of 3000 bytes"));
        Receive(*line_, "hello\x11");
      },
      "x");
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), bytes);
  EXPECT_EQ(Shell.ByteCount, 6);
  EXPECT_EQ(Text(4, 1, 7), "hello\x11 ");
  EXPECT_EQ(machine_.Cursor().row, 4);
  EXPECT_EQ(machine_.Cursor().column, 7);
}

TEST_F(FileSendTest, CtsLowHoldsTheSendUntilTheTimeOut) {
  ComSetHandshake("R");  // the scripted line keeps CTS off
  WriteFile("DATA.BIN", FileBytes(100));
  CoverReceiveWindow();
  const FileSendResult result = SendFileNamed("DATA.BIN");
  EXPECT_TRUE(OnScreen("Held off: CTS is low"));
  UncoverReceiveWindow();
  EXPECT_EQ(result.end, FileSendEnd::kFailed);
  EXPECT_EQ(result.sent, 0u);
  EXPECT_EQ(result.failure,
            "DATA.BIN timed out: the line took no byte for 90 clock ticks, after 0 of 100 bytes.");
  EXPECT_EQ(Sent(), "");
}

// A file cut short during the send: the next block's read fails and the
// send ends there, with the file services' text.
TEST_F(FileSendTest, AFileThatShrinksEndsTheSendAtTheFailedRead) {
  const std::string bytes = FileBytes(50000);
  WriteFile("DATA.BIN", bytes);
  LookThenType([this] { std::filesystem::resize_file(Path("DATA.BIN"), 100); }, "x");
  CoverReceiveWindow();
  const FileSendResult result = SendFileNamed("DATA.BIN");
  UncoverReceiveWindow();
  EXPECT_EQ(result.end, FileSendEnd::kFailed);
  EXPECT_EQ(result.sent, 16384u);
  EXPECT_EQ(result.failure,
            "DATA.BIN could not be read (the file ended early) after 16384 of 50000 bytes.");
  EXPECT_EQ(Sent(), bytes.substr(0, 16384));
}

TEST_F(FileSendTest, AFileThatCannotBeOpenedGivesTheFileServicesText) {
  const ScreenShot before = Shot();
  TypeText("NOPE.BIN");
  Type(KeyTable.Enter);
  LookThenType(
      [this] { EXPECT_TRUE(OnScreen("NOPE.BIN could not be opened: the file was not found.")); },
      "x");
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(StepsLeft(), 0u);
  ExpectSameScreen(before);
  EXPECT_EQ(FileSend.last_name, "NOPE.BIN");
}

// The last name comes back selected: a typed character replaces it, End
// keeps it for editing, Backspace drops it whole.
TEST_F(FileSendTest, TheLastNameIsSelectedSoTypingReplacesItAndEndKeepsIt) {
  WriteFile("A.TXT", "first");
  WriteFile("B.TXT", "second");
  WriteFile("A.TXT2", "third");
  TypeText("A.TXT");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  ASSERT_EQ(Sent(), "first");

  const auto selected = [this](int column) {
    return machine_.Cell(11, column).attr == Tables.ColorScheme.HighlightColor;
  };
  LookThenType(
      [&] {
        EXPECT_TRUE(OnScreen("File: A.TXT "));
        EXPECT_TRUE(selected(14));   // the name's first character
        EXPECT_TRUE(selected(18));   // and its last
        EXPECT_FALSE(selected(19));  // not the cell after it
        EXPECT_EQ(machine_.Cursor().column, 19);
      },
      "B");
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: B ")); }, ".");
  TypeText("TXT");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "firstsecond");
  EXPECT_EQ(FileSend.last_name, "B.TXT");

  // End keeps the name, no longer selected; Home and Del edit it.
  LookThenType([&] { EXPECT_TRUE(selected(14)); }, KeyTable.End);
  LookThenType([&] { EXPECT_FALSE(selected(14)); }, KeyTable.Home);
  Type(KeyTable.Del);
  TypeText("A");
  Type(KeyTable.End);
  TypeText("2");
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: A.TXT2 ")); }, KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "firstsecondthird");

  Type(KeyTable.Backspace);
  LookThenType([this] { EXPECT_TRUE(OnScreen("File:" + std::string(62, ' '))); }, KeyTable.Esc);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(FileSend.last_name, "A.TXT2");
}

// A name longer than the field shows its end, the cursor after it.
TEST_F(FileSendTest, ALongHostPathIsSentAndShowsItsEnd) {
  const std::string folder = Path(std::string(70, 'd'));
  std::filesystem::create_directory(folder);
  const std::string name = folder + "/fw.bin";
  std::ofstream(name, std::ios::binary) << "firmware";
  TypeText(name);
  LookThenType(
      [&] {
        EXPECT_TRUE(OnScreen("File: " + name.substr(name.size() - 60) + " "));
        EXPECT_EQ(machine_.Cursor().column, 74);
      },
      KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "firmware");
}

// A long name that cannot be opened is told by its end, the reason after it.
TEST_F(FileSendTest, ALongNameThatCannotBeOpenedIsToldByItsEnd) {
  const std::string name = "/" + std::string(300, 'n') + "/fw.bin";
  TypeText(name);
  Type(KeyTable.Enter);
  LookThenType(
      [this] {
        EXPECT_TRUE(OnScreen(" ..." + std::string(53, 'n') + " "));
        EXPECT_TRUE(OnScreen(" n/fw.bin could not be opened: the path was not found. "));
        EXPECT_TRUE(OnScreen("Press any key..."));
      },
      "x");
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(FileSend.last_name, name);
}

// Tab completes the name from its folder: one match is filled in (a folder
// with its "/"), several show in the pick-list and the one chosen is filled
// in, none beeps and leaves the name.
TEST_F(FileSendTest, TabCompletesTheNameFromItsFolder) {
  std::filesystem::create_directory(Path("images"));
  WriteFile("images/firmware-1.bin", "one");
  WriteFile("images/firmware-2.bin", "two");
  WriteFile("images/readme", "");
  TypeText("im");
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: im ")); }, "\t");
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: images/ ")); }, "f");
  LookThenType([this] { EXPECT_TRUE(OnScreen("File: images/f ")); }, "\t");
  LookThenType(
      [this] {
        EXPECT_TRUE(OnScreen("File: images/firmware- "));
        EXPECT_TRUE(OnScreen(" Names that match: Enter takes one "));
        EXPECT_TRUE(OnScreen(" firmware-1.bin "));
        EXPECT_TRUE(OnScreen(" firmware-2.bin "));
        EXPECT_FALSE(OnScreen("readme"));
      },
      KeyTable.Down);
  Type(KeyTable.Enter);
  int beeps = 0;
  LookThenType(
      [&] {
        EXPECT_TRUE(OnScreen("File: images/firmware-2.bin "));
        EXPECT_FALSE(OnScreen("Names that match"));
        beeps = machine_.BeepCount();
      },
      "\t");
  LookThenType([&] { EXPECT_EQ(machine_.BeepCount(), beeps + 1); }, KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(Sent(), "two");
  EXPECT_EQ(StepsLeft(), 0u);

  // ESC in the pick-list keeps what the matches agree on.
  LookThenType([] {}, KeyTable.Backspace);
  TypeText("images/");
  Type("\t");
  LookThenType([this] { EXPECT_TRUE(OnScreen(" readme ")); }, KeyTable.Esc);
  LookThenType(
      [this] {
        EXPECT_TRUE(OnScreen("File: images/ "));
        EXPECT_FALSE(OnScreen("Names that match"));
      },
      KeyTable.Esc);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(StepsLeft(), 0u);
}

TEST(FileSendCompletion, CompletesAsAShellDoes) {
  const std::vector<platform::FolderEntry> entries = {{".hidden", false},    {"bin", true},
                                                      {"data 1.bin", false}, {"data 2.bin", false},
                                                      {"docs", true},        {"fw.bin", false}};
  struct Case {
    const char* typed;
    const char* name;
    std::vector<std::string> choices;
  };
  const Case cases[] = {
      {"fw", "fw.bin", {}},                    // one match
      {"/home/me/fw", "/home/me/fw.bin", {}},  // the head kept as typed
      {"~/b", "~/bin/", {}},                   // a folder gets its "/"
      {"d", "d", {"data 1.bin", "data 2.bin", "docs/"}},
      {"da", "data ", {"data 1.bin", "data 2.bin"}},  // as far as they agree
      {"x", "x", {}},                                 // none
      {"FW", "FW", {}},                               // matched byte for byte
      {".h", ".hidden", {}},                          // hidden only when asked for
      {"", "", {"bin/", "data 1.bin", "data 2.bin", "docs/", "fw.bin"}},
  };
  for (const Case& c : cases) {
    const NameToComplete split = SplitForCompletion(c.typed);
    std::vector<platform::FolderEntry> listed;
    for (const platform::FolderEntry& entry : entries) {
      if (entry.name.compare(0, split.prefix.size(), split.prefix) == 0) listed.push_back(entry);
    }
    const CompletedName completed = CompleteName(c.typed, listed);
    EXPECT_EQ(completed.name, c.name) << c.typed;
    EXPECT_EQ(completed.choices, c.choices) << c.typed;
  }
}

TEST(FileSendCompletion, SplitsAtTheLastSlash) {
  struct Case {
    const char* typed;
    const char* head;
    const char* folder;
    const char* prefix;
  };
  for (const Case& c : {Case{"fw", "", ".", "fw"}, Case{"/", "/", "/", ""},
                        Case{"/home/me/f", "/home/me/", "/home/me/", "f"},
                        Case{"~/", "~/", "~/", ""}, Case{"../a b", "../", "../", "a b"}}) {
    const NameToComplete split = SplitForCompletion(c.typed);
    EXPECT_EQ(split.head, c.head) << c.typed;
    EXPECT_EQ(split.folder, c.folder) << c.typed;
    EXPECT_EQ(split.prefix, c.prefix) << c.typed;
  }
}

TEST(FileSendTimeLeft, RoundsUpToWholeSeconds) {
  struct Case {
    uint32_t remaining;
    uint32_t rate;
    const char* text;
  };
  for (const Case& c :
       {Case{0, 100, "0:00 left"}, Case{1, 3, "0:01 left"}, Case{1000, 100, "0:10 left"},
        Case{6001, 100, "1:01 left"}, Case{100, 0, ""}}) {
    EXPECT_EQ(TimeLeftText(c.remaining, c.rate), c.text) << c.remaining << "/" << c.rate;
  }
}

}  // namespace
}  // namespace porteye::testing
