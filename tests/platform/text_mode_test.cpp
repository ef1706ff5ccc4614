// The text mode follows the terminal's size: the BIOS data area tells it,
// within what the colour text window at B800h holds.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "platform/pc/machine_model.h"
#include "platform/pc/pc_video.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {
namespace {

using platform::pc::PcMachine;
using platform::pc::TextSize;

struct ModeCase {
  TextSize terminal;
  TextSize mode;
  uint16_t page_length;  // 0040:004C
};

const ModeCase kModes[] = {
    {{80, 25}, {80, 25}, 4096},
    {{80, 24}, {80, 24}, 3840},
    {{100, 30}, {100, 30}, 6144},
    {{132, 43}, {132, 43}, 11520},
    {{200, 60}, {200, 60}, 24064},
    {{128, 128}, {128, 128}, 32768},
    // Larger than the window: the columns kept, the rows that fit.
    {{300, 100}, {255, 64}, 32768},
    {{120, 200}, {120, 136}, 32768},
    // Too small for the screen: 80x25, whose notice the terminal shows.
    {{60, 20}, {80, 25}, 4096},
    {{79, 50}, {80, 25}, 4096},
    {{200, 23}, {80, 25}, 4096},
};

TEST(TextModeTest, TheModeIsTheTerminalsSizeWithinTheColourWindow) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(std::to_string(c.terminal.columns) + "x" + std::to_string(c.terminal.rows));
    const TextSize mode = platform::pc::TextModeFor(c.terminal);
    EXPECT_EQ(mode, c.mode);
    EXPECT_LE(mode.columns * mode.rows, platform::pc::kMaxTextCells);
    EXPECT_EQ(platform::pc::PageLengthOf(mode), c.page_length);
  }
}

TEST(TextModeTest, TheBiosDataAreaTellsTheModeAndThePageIsCleared) {
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(std::to_string(c.terminal.columns) + "x" + std::to_string(c.terminal.rows));
    ScriptedMachine pc;
    PcMachine& m = pc.Machine();
    pc.SetTerminalSize(c.terminal.columns, c.terminal.rows);
    pc.FillScreen('x', 0x4F);
    m.Video().SetCursor(0, {5, 9});
    m.SetTextMode();
    platform::TextVideo& video = m.Video();
    EXPECT_EQ(video.GetVideoMode().columns, c.mode.columns);  // 0040:004A
    EXPECT_EQ(video.RowsLessOne() + 1, c.mode.rows);          // 0040:0084
    EXPECT_EQ(video.PageLength(), c.page_length);             // 0040:004C
    EXPECT_EQ(pc.Cell(1, 1), (ScriptedCell{' ', 0x07}));
    EXPECT_EQ(pc.Cell(c.mode.rows, c.mode.columns), (ScriptedCell{' ', 0x07}));
    EXPECT_EQ(pc.Cursor().row, 1);
    EXPECT_EQ(pc.Cursor().column, 1);
  }
}

// A resize is taken at the next key read, where the program looks for it;
// one too small keeps the mode it had. Every change of size is drawn at
// the next frame, once.
TEST(TextModeTest, TheModeFollowsAResizeAtTheNextKeyRead) {
  ScriptedMachine pc;
  PcMachine& m = pc.Machine();
  m.SetTextMode();
  platform::TextVideo& video = m.Video();
  const auto mode = [&] { return TextSize{video.GetVideoMode().columns, video.RowsLessOne() + 1}; };
  pc.SetTerminalSize(132, 43);
  EXPECT_EQ(mode(), (TextSize{80, 25})) << "followed before a key read";
  m.Present();
  EXPECT_FALSE(m.Video().Undrawn());
  EXPECT_TRUE(platform::Pc().keyboard->ReadKey().empty());
  EXPECT_EQ(mode(), (TextSize{132, 43}));
  EXPECT_EQ(video.PageLength(), 11520);
  EXPECT_TRUE(m.Video().Undrawn());
  m.Present();
  EXPECT_EQ(pc.Terminal().presented_size_, (TextSize{132, 43}));
  EXPECT_EQ(pc.Terminal().presented_.size(), size_t{132 * 43 * 2});

  const std::string kept = "kept";
  for (size_t i = 0; i < kept.size(); ++i) {
    m.Vram().WriteByte(m.DisplaySegment(), static_cast<uint16_t>((132 + 2 + i) * 2),
                       static_cast<uint8_t>(kept[i]));
  }
  pc.SetTerminalSize(60, 20);
  EXPECT_TRUE(platform::Pc().keyboard->ReadKey().empty());
  EXPECT_EQ(mode(), (TextSize{132, 43}));
  EXPECT_EQ(pc.RowText(2).substr(2, 4), "kept");
  EXPECT_TRUE(m.Video().Undrawn()) << "the notice is not drawn";

  pc.SetTerminalSize(100, 30);
  EXPECT_TRUE(platform::Pc().keyboard->ReadKey().empty());
  EXPECT_EQ(mode(), (TextSize{100, 30}));
  EXPECT_EQ(pc.RowText(2), std::string(100, ' ')) << "a mode set clears the page";
}

}  // namespace
}  // namespace porteye::testing
