// The receive window, the modem-line poll and the keys of the main loop.
#include "app/main_loop.h"

#include <gtest/gtest.h>

#include "app/cursor.h"
#include "app/main_keys.h"
#include "app/status_line.h"
#include "config/capture_log.h"
#include "config/file_services.h"
#include "serial/receive_history.h"
#include "shared/tables.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

class MainLoopTest : public MainScreenOnCom1Test {};

TEST_F(MainLoopTest, EveryByteShowsAsItsGlyphAndMovesOneCell) {
  std::string all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
  ReceiveAndDrain(all);
  for (int value = 0; value < 256; ++value) {
    const ScriptedCell cell = machine_.Cell(4 + value / 80, 1 + value % 80);
    EXPECT_EQ(cell.ch, value);
    EXPECT_EQ(cell.attr, 15);
  }
  EXPECT_EQ(Shell.ByteCount, 256);
  EXPECT_EQ(Text(1, 71, 10), " 256      ");
  EXPECT_EQ(Shell.ReceiveRow, 7);
  EXPECT_EQ(Shell.ReceiveColumn, 17);
  EXPECT_EQ(machine_.Cursor().row, 7);
  EXPECT_EQ(machine_.Cursor().column, 17);
}

TEST_F(MainLoopTest, CursorWrapsAtColumn80AndTheWindowScrollsAtRow20) {
  Shell.ReceiveRow = 5;
  Shell.ReceiveColumn = 80;
  MoveCursor(5, 80);
  ReceiveAndDrain("a");
  EXPECT_EQ(machine_.Cell(5, 80).ch, 'a');
  EXPECT_EQ(Shell.ReceiveRow, 6);
  EXPECT_EQ(Shell.ReceiveColumn, 1);
  EXPECT_EQ(Text(4, 1, 80), std::string(80, ' '));  // nothing scrolled

  Shell.ReceiveRow = 20;
  Shell.ReceiveColumn = 80;
  MoveCursor(20, 80);
  ReceiveAndDrain("bc");
  EXPECT_EQ(machine_.Cell(19, 80).ch, 'b');  // moved up one row with the window
  EXPECT_EQ(machine_.Cell(4, 80).ch, 'a');
  EXPECT_EQ(machine_.Cell(20, 1).ch, 'c');
  EXPECT_EQ(machine_.Cell(20, 1).attr, 15);
  EXPECT_EQ(Text(20, 2, 79), std::string(79, ' '));
  EXPECT_EQ(Shell.ReceiveRow, 20);
  EXPECT_EQ(Shell.ReceiveColumn, 2);
  // Rows 3 and 21 are not part of the window.
  EXPECT_EQ(machine_.RowText(3)[0], '\xC2');
  EXPECT_EQ(machine_.RowText(21)[0], '\xDA');
}

TEST_F(MainLoopTest, ALongStreamKeepsTheLast17RowsInOrder) {
  std::string stream;
  for (int i = 0; i < 30 * 80; ++i) stream.push_back(static_cast<char>('A' + i / 80 % 26));
  ReceiveAndDrain(stream);
  EXPECT_EQ(Shell.ByteCount, 2400);
  for (int row = 4; row <= 19; ++row) {
    const char expected =
        static_cast<char>('A' + (row - 4 + 14) % 26);  // rows 14..29 of the stream
    EXPECT_EQ(Text(row, 1, 80), std::string(80, expected)) << row;
  }
  EXPECT_EQ(Text(20, 1, 80), std::string(80, ' '));
  EXPECT_EQ(Shell.ReceiveRow, 20);
  EXPECT_EQ(Shell.ReceiveColumn, 1);
}

// A ten-digit count takes the sign cell in column 71; F3 blanks it too.
TEST_F(MainLoopTest, ClearAfterANineOrTenDigitCount) {
  struct Case {
    int32_t count;
    const char* shown;
  };
  const Case cases[] = {{123456789, " 123456789"}, {1000000000, "1000000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    ReceiveAndDrain("xyz");
    Shell.ByteCount = c.count - 1;
    ReceiveAndDrain("w");
    EXPECT_EQ(Text(1, 71, 10), c.shown);
    HandleMainKey(KeyTable.F3);
    EXPECT_EQ(Text(1, 56, 25), "Bytes Received: 0        ");
    EXPECT_EQ(Shell.ByteCount, 0);
    for (int row = 4; row <= 20; ++row) EXPECT_EQ(Text(row, 1, 80), std::string(80, ' ')) << row;
    EXPECT_EQ(machine_.Cell(4, 1).attr, 15);  // the window keeps its attributes
    EXPECT_EQ(machine_.Cursor().row, 4);
    EXPECT_EQ(machine_.Cursor().column, 1);
    ReceiveAndDrain("q");
    EXPECT_EQ(machine_.Cell(4, 1).ch, 'q');
    EXPECT_EQ(Text(1, 71, 10), " 1        ");
  }
}

TEST_F(MainLoopTest, CountStaysInsideRowOneBeyondNineDigits) {
  Shell.ByteCount = 999999999;
  ReceiveAndDrain("a");
  EXPECT_EQ(Text(1, 56, 25), "Bytes Received:1000000000");
  Shell.ByteCount = 2147483647;
  ReceiveAndDrain("b");
  EXPECT_EQ(Shell.ByteCount, 0);
  EXPECT_EQ(Text(1, 71, 10), " 0        ");
  EXPECT_EQ(machine_.RowText(2)[0], '\xC4');
}

// Every byte shown also goes into the history, numbered from the first of
// the run (F3 clears the count, not the numbers), with its arrival time.
TEST_F(MainLoopTest, BytesShownGoIntoTheHistoryWithTheirTimes) {
  ReceiveAndDrain(std::string(16, 'a'));
  machine_.AdvanceNs(300'000'000);
  Receive(*line_, std::string(12, 'b'));
  machine_.AdvanceNs(30'000'000);  // taken from the ring later
  DrainReceive();
  HandleMainKey(KeyTable.F3);
  ReceiveAndDrain("c");
  ASSERT_EQ(History.End(), 29u);
  EXPECT_EQ(History.At(0), 'a');
  EXPECT_EQ(History.At(16), 'b');
  EXPECT_EQ(History.At(28), 'c');
  EXPECT_EQ(History.RowTime(1) - History.RowTime(0), 300u);
  EXPECT_TRUE(History.RowHasGap(1));
  EXPECT_FALSE(History.RowHasGap(0));
}

TEST_F(MainLoopTest, OverflowBeepsOnceAndEmptiesTheRing) {
  Receive(*line_, std::string(1100, 'z'));
  ASSERT_NE(ComOverflow(), 0);
  const int beeps = machine_.BeepCount();
  DrainReceive();
  EXPECT_EQ(machine_.BeepCount(), beeps + 1);
  EXPECT_EQ(Shell.ByteCount, 1);
  EXPECT_EQ(ComWaiting(), 0);
  EXPECT_EQ(ComOverflow(), 0);
}

TEST_F(MainLoopTest, ModemPollRedrawsOnlyForChangedLines) {
  PollModemLines();  // the scripted line reports every line low, as drawn
  machine_.Machine().Video().WriteByte(0xB800, 2, 'X');  // a mark in (1, 2)
  PollModemLines();
  EXPECT_EQ(machine_.Cell(1, 2).ch, 'X');

  line_->SetInputs({.cts = true, .dsr = false, .ri = false, .dcd = true});
  machine_.AdvanceNs(100'000'000);  // the UART looks at the lines now and then
  machine_.Machine().Service();
  PollModemLines();
  EXPECT_EQ(machine_.Cell(1, 2).ch, 'C');
  EXPECT_EQ(Text(25, 62, 3), "Hi ");
  EXPECT_EQ(Text(25, 70, 3), "Hi ");
  EXPECT_EQ(Text(25, 46, 3), "Low");
  EXPECT_EQ(Text(25, 77, 3), "Low");
  EXPECT_EQ(Shell.PreviousModemLines.cts, Shell.ModemLines.cts);
  EXPECT_EQ(Shell.PreviousModemLines.dcd, Shell.ModemLines.dcd);
}

TEST_F(MainLoopTest, OutputKeysSendAndToggleTheLines) {
  Settings.OutputString = std::string("AB\r\0C", 5);
  HandleMainKey(KeyTable.F6);
  HandleMainKey(KeyTable.F9);
  HandleMainKey(KeyTable.F10);
  machine_.AdvanceNs(10'000'000);
  machine_.Machine().Service();
  EXPECT_EQ(line_->Sent(), std::string("AB\r\0C\x13\x11", 7));

  ASSERT_EQ(Shell.DtrFlag, -1);
  HandleMainKey(KeyTable.F7);
  machine_.Machine().Service();
  EXPECT_EQ(Shell.DtrFlag, 0);
  EXPECT_FALSE(line_->Dtr());
  EXPECT_EQ(Text(25, 38, 3), "Low");
  HandleMainKey(KeyTable.F8);
  machine_.Machine().Service();
  EXPECT_EQ(Shell.RtsFlag, 0);
  EXPECT_FALSE(line_->Rts());
  EXPECT_EQ(Text(25, 54, 3), "Low");
  HandleMainKey(KeyTable.F7);
  machine_.Machine().Service();
  EXPECT_TRUE(line_->Dtr());
  EXPECT_EQ(Text(25, 38, 3), "Hi ");
}

// Ctrl+F9, and Alt+B in its stead, send a break each; the line gets it
// on and off, and nothing else.
TEST_F(MainLoopTest, CtrlF9AndAltBSendABreak) {
  const ScreenShot before = Shot();
  HandleMainKey(KeyTable.CtrlF9);
  EXPECT_EQ(line_->Breaks(), (std::vector<bool>{true, false}));
  HandleMainKey(KeyTable.AltB);
  EXPECT_EQ(line_->Breaks(), (std::vector<bool>{true, false, true, false}));
  machine_.Machine().Service();
  EXPECT_EQ(line_->Sent(), "");
  ExpectSameScreen(before);
}

TEST_F(MainLoopTest, UnknownKeysDoNothingAndEscEndsTheLoop) {
  const ScreenShot before = Shot();
  for (const platform::KeyString& key :
       {KeyTable.Up, KeyTable.Ins, std::string("a"), KeyTable.Enter, KeyTable.Home}) {
    HandleMainKey(key);
  }
  ExpectSameScreen(before);
  EXPECT_EQ(machine_.BeepCount(), 0);
  EXPECT_EQ(Shell.Running, -1);
  machine_.PushKey(KeyTable.Esc);
  EXPECT_FALSE(MainLoopPass());
}

TEST_F(MainLoopTest, APassWithAKeyTakesNoBytes) {
  Receive(*line_, "hello");
  machine_.PushKey(KeyTable.F3);
  EXPECT_TRUE(MainLoopPass());
  EXPECT_EQ(Shell.ByteCount, 0);
  EXPECT_EQ(ComWaiting(), 5);
  EXPECT_TRUE(MainLoopPass());
  EXPECT_EQ(Shell.ByteCount, 5);
  EXPECT_EQ(Text(4, 1, 5), "hello");
}

TEST_F(MainLoopTest, LoggingWritesEveryByteAndAFailedWriteSwitchesItOff) {
  Settings.PortSettings.logging = 1;
  OpenCaptureLog();
  ASSERT_NE(Config.CaptureLog, 0);
  ShowStatusLine();
  ReceiveAndDrain(std::string("\x00\x0d\x1a\xff", 4));
  EXPECT_EQ(Settings.PortSettings.logging, 1);
  EXPECT_EQ(ReadHostFile("PORTEYE.LOG"), std::string("\x00\x0d\x1a\xff", 4));

  // The handle goes bad under the log: the next write fails.
  FileClose(Config.CaptureLog);
  const int beeps = machine_.BeepCount();
  ReceiveAndDrain("ab");
  EXPECT_EQ(Settings.PortSettings.logging, 0);
  EXPECT_EQ(machine_.BeepCount(), beeps);
  EXPECT_EQ(Shell.ByteCount, 6);
  // Row 1 says OFF as soon as the write failed; the receive window and its
  // cursor go on where they were.
  EXPECT_NE(machine_.RowText(1).find("LogFile=OFF"), std::string::npos);
  EXPECT_EQ(Text(4, 1, 6), std::string("\x00\x0d\x1a\xff", 4) + "ab");
  EXPECT_EQ(machine_.Cursor().row, 4);
  EXPECT_EQ(machine_.Cursor().column, 7);
}

}  // namespace
}  // namespace porteye::testing
