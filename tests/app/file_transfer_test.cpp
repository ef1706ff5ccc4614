// File transfers with a protocol as the program drives them: the send box's
// protocol line, the receive box, the progress loop and ESC, and the ZMODEM
// start found in what the main screen receives.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/file_send.h"
#include "app/main_keys.h"
#include "app/main_loop.h"
#include "serial/receive_history.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

// The host's transfers as the program sees them: each job is taken, and
// runs for a number of polls, or until a cancel.
class FakeTransfers final : public platform::FileTransfers {
 public:
  std::string ProgramPackage() const override { return "lrzsz"; }
  platform::TransferStart Start(const platform::TransferJob& job, std::string& why) override {
    jobs.push_back(job);
    why = "sz is not on the PATH";
    return answer;
  }
  platform::TransferProgress Poll(std::string& arrived) override {
    ++polls;
    arrived += arriving;
    arriving.clear();
    platform::TransferProgress progress;
    progress.name = "fw.bin";
    progress.done = 512;
    progress.size = 2048;
    if (cancels > 0) {
      // What the program says of a cancel is no failure to tell.
      progress.state = platform::TransferState::kCancelled;
      progress.message = "sz ended with status 128: Transfer cancelled";
    }
    if (polls > run_polls) progress.state = end;
    if (polls == look_at) look();
    return progress;
  }
  void Cancel() override { ++cancels; }

  platform::TransferStart answer = platform::TransferStart::kStarted;
  std::vector<platform::TransferJob> jobs;
  std::string arriving;
  int polls = 0;
  int run_polls = 1'000'000;
  platform::TransferState end = platform::TransferState::kDone;
  int cancels = 0;
  int look_at = -1;
  std::function<void()> look = [] {};
};

class FileTransferTest : public MainScreenOnCom1Test {
 protected:
  void SetUp() override {
    MainScreenOnCom1Test::SetUp();
    platform::Pc().transfers = &transfers_;
  }
  void TearDown() override {
    platform::Pc().transfers = nullptr;
    MainScreenOnCom1Test::TearDown();
  }
  bool OnScreen(const std::string& text) const {
    for (int row = 1; row <= 25; ++row) {
      if (machine_.RowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  FakeTransfers transfers_;
};

TEST_F(FileTransferTest, TheProtocolLineChoosesAndTheChoiceIsKept) {
  transfers_.run_polls = 2;
  TypeText("fw.bin");
  LookThenType(
      [this] { EXPECT_TRUE(OnScreen("Protocol: [Raw] XMODEM  XMODEM-1K  YMODEM  ZMODEM")); },
      KeyTable.Down);
  for (int i = 0; i < 5; ++i) Type(KeyTable.Right);  // one past the last stays on it
  LookThenType(
      [this] { EXPECT_TRUE(OnScreen("Protocol:  Raw  XMODEM  XMODEM-1K  YMODEM [ZMODEM]")); },
      KeyTable.Left);
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  ASSERT_EQ(transfers_.jobs.size(), 1u);
  EXPECT_EQ(transfers_.jobs[0].protocol, platform::TransferProtocol::kYmodem);
  EXPECT_FALSE(transfers_.jobs[0].receive);
  EXPECT_EQ(transfers_.jobs[0].file, "fw.bin");
  EXPECT_EQ(transfers_.jobs[0].base_address, 0x3F8);
  EXPECT_EQ(line_->Sent(), "");  // nothing raw went

  // The next box opens on the name and YMODEM; Tab on the protocol line
  // goes back to the name, Left steps down to XMODEM-1K.
  transfers_.polls = 0;
  LookThenType([this] { EXPECT_TRUE(OnScreen("[YMODEM]")); }, KeyTable.ShiftTab);
  Type(KeyTable.Left);
  Type("\t");
  Type(KeyTable.End);
  Type("2");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.AltF);
  ASSERT_EQ(transfers_.jobs.size(), 2u);
  EXPECT_EQ(transfers_.jobs[1].protocol, platform::TransferProtocol::kXmodem1k);
  EXPECT_EQ(transfers_.jobs[1].file, "fw.bin2");
  EXPECT_EQ(StepsLeft(), 0u);
}

TEST_F(FileTransferTest, TheProgressBoxShowsTheFiguresAndEscCancels) {
  FileSend.protocol = kProtocolZmodem;
  transfers_.arriving = "ZRPOS";
  transfers_.look_at = 40;
  transfers_.look = [this] {
    EXPECT_TRUE(OnScreen(" Send file (ZMODEM) "));
    EXPECT_TRUE(OnScreen(" fw.bin "));
    EXPECT_TRUE(OnScreen("25%"));
    EXPECT_TRUE(OnScreen("512 of 2048 bytes"));
    EXPECT_TRUE(OnScreen("ESC cancels"));
    machine_.PushKey(KeyTable.Esc);
  };
  const ScreenShot before = Shot();
  TypeText("fw.bin");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(transfers_.cancels, 1);
  ExpectSameScreen(before);  // no message box after a cancel
  // What arrived went to the history, not to the window or the count.
  EXPECT_EQ(History.End() - History.Begin(), 5u);
  EXPECT_EQ(History.At(History.Begin()), 'Z');
  EXPECT_EQ(Shell.ByteCount, 0);
}

TEST_F(FileTransferTest, AMissingProgramNamesThePackage) {
  transfers_.answer = platform::TransferStart::kNoProgram;
  FileSend.protocol = kProtocolZmodem;
  TypeText("fw.bin");
  Type(KeyTable.Enter);
  LookThenType([this] { EXPECT_TRUE(OnScreen("lrzsz")); }, " ");
  HandleMainKey(KeyTable.CtrlF6);
  EXPECT_EQ(StepsLeft(), 0u);
}

TEST_F(FileTransferTest, TheReceiveBoxAsksANameForXmodemOnly) {
  transfers_.run_polls = 1;
  // ZMODEM first (the sender names the file), then XMODEM with a name.
  LookThenType([this] { EXPECT_TRUE(OnScreen("[ZMODEM]")); }, KeyTable.Enter);
  HandleMainKey(KeyTable.CtrlF5);
  ASSERT_EQ(transfers_.jobs.size(), 1u);
  EXPECT_TRUE(transfers_.jobs[0].receive);
  EXPECT_EQ(transfers_.jobs[0].protocol, platform::TransferProtocol::kZmodem);
  EXPECT_EQ(transfers_.jobs[0].file, "");

  transfers_.polls = 0;
  for (int i = 0; i < 4; ++i) Type(KeyTable.Left);  // down to XMODEM, no further
  LookThenType([this] { EXPECT_TRUE(OnScreen("[XMODEM]")); }, KeyTable.Enter);  // no name: a beep
  Type(KeyTable.Up);  // the name's line is above the protocol's
  TypeText("boot.img");
  Type(KeyTable.Enter);
  HandleMainKey(KeyTable.AltR);
  ASSERT_EQ(transfers_.jobs.size(), 2u);
  EXPECT_EQ(transfers_.jobs[1].protocol, platform::TransferProtocol::kXmodem);
  EXPECT_EQ(transfers_.jobs[1].file, "boot.img");
  EXPECT_EQ(machine_.BeepCount(), 1);
  EXPECT_EQ(StepsLeft(), 0u);
}

// A ZMODEM sender's first header on the main screen: the bytes before it
// show and count, the header and the rest go to rz.
TEST_F(FileTransferTest, AZmodemHeaderInTheReceivedBytesStartsTheReceive) {
  transfers_.run_polls = 1;
  const std::string header =
      "**\x18"
      "B00";
  Receive(*line_, "$ sz fw.bin\r\nrz\r" + header.substr(0, 2));
  DrainReceive();
  EXPECT_TRUE(transfers_.jobs.empty());
  Receive(*line_, header.substr(2) + "0000000000\r\x8a\x11");
  DrainReceive();
  ASSERT_EQ(transfers_.jobs.size(), 1u);
  EXPECT_TRUE(transfers_.jobs[0].receive);
  EXPECT_EQ(transfers_.jobs[0].protocol, platform::TransferProtocol::kZmodem);
  // The two stars of the first piece showed already; the rest goes to rz.
  EXPECT_EQ(transfers_.jobs[0].first_bytes, header.substr(2) + "0000000000\r\x8a\x11");
  EXPECT_EQ(Text(4, 1, 18), "$ sz fw.bin\r\nrz\r**");  // as glyphs: the bytes themselves
  EXPECT_EQ(Shell.ByteCount, 18);
  EXPECT_EQ(ComWaiting(), 0);
}

TEST_F(FileTransferTest, WithoutTheAutomaticStartTheHeaderIsOnlyShown) {
  FileSend.zmodem_auto = false;
  Receive(*line_,
          "**\x18"
          "B00");
  DrainReceive();
  EXPECT_TRUE(transfers_.jobs.empty());
  EXPECT_EQ(Shell.ByteCount, 6);
}

}  // namespace
}  // namespace porteye::testing
