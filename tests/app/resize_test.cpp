// The main screen at other sizes: laid out from the mode, and laid out
// again when the terminal is resized, the receive window drawn again from
// the history as though its bytes had come into the new window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_keys.h"
#include "app/main_loop.h"
#include "app/main_screen.h"
#include "app/shell_state.h"
#include "platform/machine.h"
#include "screen/layout.h"
#include "serial/receive_history.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

struct Size {
  int columns;
  int rows;
};

class ResizeTest : public AppTest {
 protected:
  // The terminal takes the size; the mode follows at the next key read,
  // where the program lays its screen out again.
  void Resize(Size size) {
    machine_.SetTerminalSize(size.columns, size.rows);
    EXPECT_TRUE(platform::Pc().keyboard->ReadKey().empty());
    FollowScreenSize();
  }
  // The same characters in every cell and the same attributes wherever
  // there is more than a blank (a blank's foreground does not show), and
  // the same cursor.
  void ExpectSameLook(const ScreenShot& before) const {
    ASSERT_EQ(Shot().bytes.size(), before.bytes.size());
    ExpectSameCells(before, [](const uint8_t* was, const uint8_t* now) {
      const bool blank = was[0] == ' ' && now[0] == ' ' && (was[1] & 0x70) == (now[1] & 0x70);
      return was[0] == now[0] && (blank || was[1] == now[1]);
    });
  }
  // Bytes that show where each one went: every printable code in turn.
  static std::string Stream(size_t length) {
    std::string bytes;
    for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('!' + i % 90));
    return bytes;
  }
};

// The screen after a resize is the screen of a program that had the new
// size from the start and received the same bytes since its window was
// cleared (bytes before the clear are in the history, not in the window).
TEST_F(ResizeTest, TheWindowIsDrawnAgainAsThoughItsBytesCameAtTheNewSize) {
  struct Case {
    Size from;
    Size to;
    size_t before_clear;
    size_t bytes;
  };
  const Case cases[] = {
      {{132, 43}, {100, 30}, 0, 0},    {{132, 43}, {100, 30}, 500, 1},
      {{132, 43}, {100, 30}, 0, 99},   {{132, 43}, {100, 30}, 0, 100},
      {{132, 43}, {100, 30}, 0, 2199}, {{132, 43}, {100, 30}, 300, 2200},
      {{132, 43}, {100, 30}, 0, 5003}, {{80, 25}, {200, 60}, 0, 1700},
      {{80, 25}, {200, 60}, 0, 12345}, {{100, 30}, {80, 24}, 0, 1281},
      {{80, 24}, {80, 25}, 0, 1500},   {{255, 64}, {80, 25}, 0, 20000},
  };
  ScriptedLine& line = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.columns) + "x" + std::to_string(c.from.rows) + " to " +
                 std::to_string(c.to.columns) + "x" + std::to_string(c.to.rows) + ", " +
                 std::to_string(c.bytes) + " bytes");
    const std::string bytes = Stream(c.bytes);
    // A program at the new size from the start.
    ResetMainLoopState();
    Shell.ByteCount = 0;
    History.SetCapacity(kDefaultHistoryBytes);
    Resize(c.to);
    platform::Pc().console->SetTextMode();
    DrawMain();
    ReceiveAndDrain(line, bytes);
    const ScreenShot fresh = Shot();

    // The same bytes received at the old size after a clear, then the resize.
    ResetMainLoopState();
    Shell.ByteCount = 0;
    Resize(c.from);
    platform::Pc().console->SetTextMode();
    DrawMain();
    ReceiveAndDrain(line, Stream(c.before_clear));
    ClearReceiveWindow();
    ReceiveAndDrain(line, bytes);
    Resize(c.to);
    ExpectSameLook(fresh);

    // Bytes that come after the resize go on from the cursor.
    ReceiveAndDrain(line, "after");
    EXPECT_EQ(machine_.Cell(Shell.ReceiveRow, Shell.ReceiveColumn).ch, ' ');
    EXPECT_EQ(Shell.ByteCount, static_cast<int32_t>(c.bytes + 5));
  }
}

// The history keeps fewer bytes than the window showed: the cells of the
// bytes it no longer holds are blank, the rest in their places.
TEST_F(ResizeTest, BytesTheHistoryNoLongerHoldsLeaveTheirCellsBlank) {
  ScriptedLine& line = OpenCom1();
  History.SetCapacity(4096);
  Resize({80, 25});
  platform::Pc().console->SetTextMode();
  DrawMain();
  const std::string bytes = Stream(5000);
  ReceiveAndDrain(line, bytes);
  Resize({200, 60});
  // 5000 bytes in a 200-column window: rows 4 to 28 full, the cursor on
  // row 29; the first 904 are gone from the history.
  EXPECT_EQ(Shell.ReceiveRow, 29);
  EXPECT_EQ(Shell.ReceiveColumn, 1);
  for (int row = 4; row <= 7; ++row) EXPECT_EQ(machine_.RowText(row), std::string(200, ' '));
  EXPECT_EQ(machine_.RowText(8), std::string(104, ' ') + bytes.substr(904, 96));
  EXPECT_EQ(machine_.RowText(28), bytes.substr(4800, 200));
}

// Without a history the window is cleared and receiving starts again at
// its first cell; the count stays.
TEST_F(ResizeTest, WithoutAHistoryTheWindowIsCleared) {
  ScriptedLine& line = OpenCom1();
  History.SetCapacity(0);
  Resize({132, 43});
  platform::Pc().console->SetTextMode();
  DrawMain();
  ReceiveAndDrain(line, Stream(300));
  Resize({100, 30});
  for (int row = 4; row <= 25; ++row) EXPECT_EQ(machine_.RowText(row), std::string(100, ' '));
  EXPECT_EQ(Shell.ReceiveRow, 4);
  EXPECT_EQ(Shell.ReceiveColumn, 1);
  EXPECT_EQ(Text(1, 92, 9), "300      ");
  ReceiveAndDrain(line, "x");
  EXPECT_EQ(machine_.Cell(4, 1).ch, 'x');
}

// A terminal shrunk below 80x24 keeps the mode and the screen; grown back
// to another size, the screen is laid out for it.
TEST_F(ResizeTest, ATerminalTooSmallKeepsTheScreenUntilItGrows) {
  ScriptedLine& line = OpenCom1();
  Resize({100, 30});
  platform::Pc().console->SetTextMode();
  DrawMain();
  ReceiveAndDrain(line, "kept");
  const ScreenShot before = Shot();
  Resize({60, 20});
  ExpectSameScreen(before);
  Resize({132, 43});
  EXPECT_EQ(machine_.RowText(4).substr(0, 4), "kept");
  EXPECT_EQ(machine_.RowText(43).substr(0, 8), "ESC=Quit");
  EXPECT_EQ(Text(1, 108, 15), "Bytes Received:");
}

// An open pop-up is drawn again at its place in the centred 80x25 area, and
// what it saved of the screen under it is the new screen: closing it leaves
// the main screen as a resize without it would.
TEST_F(ResizeTest, AnOpenPopupIsDrawnAgainAtItsNewPlace) {
  struct Case {
    const char* name;
    platform::KeyString open;
    // A cell the pop-up shows at 80x25: a box's top-left corner.
    int row;
    int column;
    uint8_t corner;
    // The start of the screen's last two rows while it is open.
    const char* legend1;
    const char* legend2;
  };
  const Case cases[] = {
      {"help", KeyTable.F1, 5, 1, 0xC9, "F1=Help ", "ESC=Quit"},
      {"settings", KeyTable.F2, 6, 23, 0xC9, "F1=Help ", "ESC=Quit"},
      {"chart", KeyTable.F4, 6, 28, 0xC9, "F1=Help ", "ESC=Quit"},
      {"editor's help", KeyTable.F5, 10, 7, 0xC9, "        ", " F4=ASCI"},
      {"file send box", KeyTable.AltF, 10, 6, 0xDA, "F1=Help ", "ESC=Quit"},
      // The viewer over the window: its first row holds the first bytes.
      {"history viewer", KeyTable.PgUp, 4, 1, '!', " History", "ESC=Quit"},
  };
  ScriptedLine& line = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetMainLoopState();
    History.SetCapacity(kDefaultHistoryBytes);
    Resize({80, 25});
    platform::Pc().console->SetTextMode();
    DrawMain();
    ReceiveAndDrain(line, Stream(70));
    Resize({132, 43});
    const ScreenShot resized = Shot();
    Resize({80, 25});
    const ScriptedCell before = machine_.Cell(c.row, c.column);
    // The 80x25 area of 132x43 starts at row 10, column 27; the receive
    // window stays at row 4, column 1.
    const bool in_window = c.open == KeyTable.PgUp;
    const int row = in_window ? c.row : c.row + 9;
    const int column = in_window ? c.column : c.column + 26;
    bool seen = false;
    LookThenType(
        [&] {
          ASSERT_EQ(machine_.Cell(c.row, c.column).ch, c.corner) << "not opened";
          ASSERT_TRUE(in_window || before.ch != c.corner) << "there before";
          machine_.SetTerminalSize(132, 43);
        },
        "");  // no key: the program only finds the new size
    // The editor ends on Shift+ESC, the others on ESC.
    const bool editor = c.open == KeyTable.F5;
    keys_->steps_.push_back({KeyTable.Esc, editor, [&] {
                               seen = true;
                               EXPECT_EQ(machine_.Cell(row, column).ch, c.corner);
                               EXPECT_EQ(machine_.RowText(42).substr(0, 8), c.legend1);
                               EXPECT_EQ(machine_.RowText(43).substr(0, 8), c.legend2);
                             }});
    HandleMainKey(c.open);
    EXPECT_TRUE(seen);
    EXPECT_EQ(StepsLeft(), 0u);
    ExpectSameLook(resized);
  }
}

// The chart puts the cursor back where it found it; after a resize that is
// the receive position at the new size, where the next byte goes.
TEST_F(ResizeTest, TheChartClosedAfterAResizeLeavesTheCursorAtTheReceivePosition) {
  ScriptedLine& line = OpenCom1();
  Resize({80, 25});
  platform::Pc().console->SetTextMode();
  DrawMain();
  ReceiveAndDrain(line, Stream(100));  // row 5, column 21 at 80 columns
  LookThenType([&] { machine_.SetTerminalSize(132, 43); }, "");
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.F4);
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_EQ(Shell.ReceiveRow, 4);
  EXPECT_EQ(Shell.ReceiveColumn, 101);
  EXPECT_EQ(machine_.Cursor().row, 4);
  EXPECT_EQ(machine_.Cursor().column, 101);
  ReceiveAndDrain(line, "x");
  EXPECT_EQ(machine_.Cell(4, 101).ch, 'x');
}

// The find text being typed in the history viewer stays on its legend row,
// which moves to the new size's first legend row.
TEST_F(ResizeTest, TheViewersFindTextIsTypedOnAfterAResize) {
  OpenCom1();
  Resize({80, 25});
  platform::Pc().console->SetTextMode();
  DrawMain();
  ReceiveAndDrain(*com1_line_, Stream(70));
  Type("/");
  Type("A");
  LookThenType([&] { machine_.SetTerminalSize(132, 43); }, "");
  std::string seen;
  LookThenType([&] { seen = machine_.RowText(42); }, "B");
  Type(KeyTable.Esc);
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.PgUp);
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_EQ(seen.substr(0, 34), " Find forward (text, or #hex): A  ");
  EXPECT_EQ(seen.size(), 132u);
}

// Bytes keep coming behind a pop-up that covers the window, through the
// resize: none is lost, and the window shows them at the new width once the
// pop-up closes.
TEST_F(ResizeTest, BytesBehindACoveringPopupGoOnAtTheNewSize) {
  ScriptedLine& line = OpenCom1();
  Resize({80, 25});
  platform::Pc().console->SetTextMode();
  DrawMain();
  ReceiveAndDrain(line, Stream(100));
  LookThenType(
      [&] {
        line.Feed("before");
        machine_.SetTerminalSize(132, 43);
      },
      "");
  LookThenType([&] { line.Feed("after"); }, "");
  LookThenType([] {}, "");
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.AltF);
  EXPECT_EQ(StepsLeft(), 0u);
  const std::string all = Stream(100) + "beforeafter";
  EXPECT_EQ(Shell.ByteCount, static_cast<int32_t>(all.size()));
  EXPECT_EQ(machine_.RowText(4).substr(0, all.size()), all);
  EXPECT_EQ(Shell.ReceiveRow, 4);
  EXPECT_EQ(Shell.ReceiveColumn, static_cast<int16_t>(all.size() + 1));
  EXPECT_EQ(machine_.Cursor().row, 4);
  EXPECT_EQ(machine_.Cursor().column, static_cast<int>(all.size() + 1));
}

}  // namespace
}  // namespace porteye::testing
