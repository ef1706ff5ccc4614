// The drain takes the waiting bytes in runs; whatever the pieces, the
// arrival times, the receive position and the count, it leaves the same
// screen, count, history, log and line as taking them one ReceiveStep at a
// time.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "app/byte_count.h"
#include "app/covered_window.h"
#include "app/cursor.h"
#include "app/main_loop.h"
#include "app/shell_state.h"
#include "app/status_line.h"
#include "config/capture_log.h"
#include "config/config_state.h"
#include "config/file_services.h"
#include "serial/com_driver.h"
#include "serial/receive_history.h"
#include "shared/settings.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

struct Piece {
  size_t length;
  uint32_t ms_before;  // the time that passes before the piece arrives
  bool drain_after;    // the main loop takes what waits after this piece
};

struct Case {
  const char* name;
  int32_t count;
  int16_t row;
  int16_t column;
  bool logging;
  bool covered;
  const char* handshake;
  int spoil_log_before = -1;  // the log's handle goes bad before this piece
  std::vector<Piece> pieces;
};

enum class Way { kSteps, kRuns };

// Everything a receive leaves behind.
struct Outcome {
  std::vector<uint8_t> covered_screen;  // while covered: what the screen shows
  std::vector<uint8_t> screen;
  int cursor_row = 0;
  int cursor_column = 0;
  int32_t count = 0;
  int16_t receive_row = 0;
  int16_t receive_column = 0;
  std::string history;
  std::vector<uint32_t> row_times;
  std::vector<bool> row_gaps;
  std::string log;
  int16_t logging = 0;
  std::string sent;
  bool rts = false;
  int beeps = 0;

  // The cursor, then the receive position.
  std::tuple<int, int, int16_t, int16_t> Position() const {
    return {cursor_row, cursor_column, receive_row, receive_column};
  }
  // Logging on or off, what went out on the line, RTS and the beeps.
  std::tuple<int16_t, std::string, bool, int> Line() const { return {logging, sent, rts, beeps}; }
};

// A fresh machine per take, so that both takes see the same times.
class Bed final : public MainScreenOnCom1Test {
 public:
  void TestBody() override {}
  using MainScreenOnCom1Test::SetUp;
  using MainScreenOnCom1Test::TearDown;

  Outcome Run(const Case& c, Way way) {
    machine_.SetAutoAdvanceNs(0);
    ComSetHandshake(c.handshake);
    if (c.logging) {
      Settings.PortSettings.logging = 1;
      OpenCaptureLog();
      ShowStatusLine();
    }
    Shell.ByteCount = c.count;
    ShowByteCount();
    Shell.ReceiveRow = c.row;
    Shell.ReceiveColumn = c.column;
    MoveCursor(c.row, c.column);
    if (c.covered) CoverReceiveWindow();
    size_t fed = 0;
    for (size_t k = 0; k < c.pieces.size(); ++k) {
      const Piece& piece = c.pieces[k];
      if (static_cast<int>(k) == c.spoil_log_before) FileClose(Config.CaptureLog);
      machine_.AdvanceNs(uint64_t{piece.ms_before} * 1'000'000);
      std::string bytes;
      // Every value but XON and XOFF, which a handshake would take.
      for (size_t i = 0; i < piece.length; ++i, ++fed) {
        bytes.push_back(static_cast<char>(0x14 + fed * 7 % 0xEC));
      }
      Receive(*line_, bytes);
      if (!piece.drain_after) continue;
      if (way == Way::kSteps) {
        while (ComWaiting() != 0) ReceiveStep();
      } else {
        DrainReceive();
      }
      machine_.Machine().Service();
    }
    Outcome out;
    out.covered_screen = machine_.ScreenBytes();
    if (c.covered) UncoverReceiveWindow();
    out.screen = machine_.ScreenBytes();
    out.cursor_row = machine_.Cursor().row;
    out.cursor_column = machine_.Cursor().column;
    out.count = Shell.ByteCount;
    out.receive_row = Shell.ReceiveRow;
    out.receive_column = Shell.ReceiveColumn;
    for (uint64_t n = History.Begin(); n < History.End(); ++n) out.history.push_back(History.At(n));
    for (uint64_t row = History.Begin() / 16; row * 16 < History.End(); ++row) {
      out.row_times.push_back(History.RowTime(row));
      out.row_gaps.push_back(History.RowHasGap(row));
    }
    out.logging = Settings.PortSettings.logging;
    if (Config.CaptureLog > 0) FileClose(Config.CaptureLog);
    Config.CaptureLog = 0;
    out.log = ReadHostFile("PORTEYE.LOG");
    out.sent = line_->Sent();
    out.rts = line_->Rts();
    out.beeps = machine_.BeepCount();
    return out;
  }
};

Outcome Take(const Case& c, Way way) {
  Bed bed;
  bed.SetUp();
  Outcome out = bed.Run(c, way);
  bed.TearDown();
  return out;
}

// Where two screens first differ, as (row, column).
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i])
      return "(" + std::to_string(i / 160 + 1) + ", " + std::to_string(i % 160 / 2 + 1) + ")";
  }
  return a.size() == b.size() ? "none" : "size";
}

TEST(ReceiveRunsTest, DrainingInRunsLeavesWhatReceiveStepsLeave) {
  const Case cases[] = {
      {"pieces waiting together across rows and a scroll, logged, count wrapping",
       kMaxCount - 300,
       18,
       37,
       true,
       false,
       "N",
       -1,
       {{23, 0, false},
        {5, 150, false},
        {61, 3, false},
        {140, 400, true},
        {1, 0, true},
        {79, 250, false},
        {170, 1, true}}},
      {"behind a cover, the copy scrolled, from column 80",
       kMaxCount - 2,
       20,
       80,
       true,
       true,
       "N",
       -1,
       {{1, 0, true}, {200, 120, false}, {33, 7, false}, {95, 300, true}}},
      {"a log whose handle goes bad between pieces",
       5,
       4,
       1,
       true,
       false,
       "N",
       2,
       {{30, 0, true}, {50, 200, false}, {70, 5, true}, {40, 0, true}}},
      {"XON/XOFF: the ring fills past its stop point and XON goes when it drains",
       0,
       10,
       3,
       false,
       false,
       "X",
       -1,
       {{400, 0, false}, {300, 110, false}, {200, 2, true}}},
      {"RTS/CTS: RTS dropped and raised again",
       99,
       12,
       40,
       false,
       false,
       "R",
       -1,
       {{500, 0, false}, {450, 130, true}, {10, 0, true}}},
      {"an overflowed ring: one byte, a beep and the ring emptied",
       7,
       6,
       79,
       false,
       false,
       "N",
       -1,
       {{700, 0, false}, {600, 160, true}, {90, 3, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome steps = Take(c, Way::kSteps);
    const Outcome runs = Take(c, Way::kRuns);
    ASSERT_FALSE(steps.history.empty());
    EXPECT_EQ(FirstDifference(runs.covered_screen, steps.covered_screen), "none");
    EXPECT_EQ(FirstDifference(runs.screen, steps.screen), "none");
    EXPECT_EQ(runs.count, steps.count);
    EXPECT_EQ(runs.Position(), steps.Position());
    EXPECT_EQ(runs.history, steps.history);
    EXPECT_EQ(runs.row_times, steps.row_times);
    EXPECT_EQ(runs.row_gaps, steps.row_gaps);
    EXPECT_EQ(runs.log, steps.log);
    EXPECT_EQ(runs.Line(), steps.Line());
  }
}

}  // namespace
}  // namespace porteye::testing
