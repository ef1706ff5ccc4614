// Sending a file: the name box, the blocks streamed to the line, the
// peer's hold, ESC, the time-out and a file that cannot be opened, with
// receiving going on behind the boxes.
#include "app/file_send.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/main_loop.h"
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
    FileSend = FileSendRecord{};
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
