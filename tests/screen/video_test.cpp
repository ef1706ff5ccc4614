#include "screen/video.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/forwarding_video.h"

namespace screen_test {
namespace {

using porteye::AdapterType;
using porteye::VideoState;
namespace platform = porteye::platform;
using porteye::testing::ForwardingVideo;

// Decorators that write down, in order, the calls the toolkit makes on the
// hardware, the video memory and the mouse driver.
class Recorder {
 public:
  std::vector<std::string> log;
};

class RecordingHardware final : public platform::Hardware {
 public:
  RecordingHardware(platform::Hardware& inner, Recorder& recorder)
      : inner_(inner), rec_(recorder) {}
  uint8_t In(uint16_t port) override {
    const uint8_t value = inner_.In(port);
    if (port == 0x3DA) rec_.log.push_back("in " + std::to_string(value & 1));
    return value;
  }
  void Out(uint16_t port, uint8_t value) override { inner_.Out(port, value); }
  void DisableInterrupts() override {
    rec_.log.push_back("cli");
    inner_.DisableInterrupts();
  }
  void EnableInterrupts() override {
    rec_.log.push_back("sti");
    inner_.EnableInterrupts();
  }
  bool InterruptsEnabled() override { return inner_.InterruptsEnabled(); }
  platform::FarPointer GetVector(uint8_t number) override { return inner_.GetVector(number); }
  void SetVector(uint8_t number, platform::FarPointer address) override {
    inner_.SetVector(number, address);
  }
  void SoftwareInterrupt(uint8_t number, platform::InterruptFrame& registers) override {
    inner_.SoftwareInterrupt(number, registers);
  }
  platform::FarPointer AddressOf(platform::InterruptRoutine routine) override {
    return inner_.AddressOf(routine);
  }

 private:
  platform::Hardware& inner_;
  Recorder& rec_;
};

class RecordingMouse final : public platform::Mouse {
 public:
  RecordingMouse(platform::Mouse& inner, Recorder& recorder) : inner_(inner), rec_(recorder) {}
  uint16_t Reset() override {
    rec_.log.push_back("reset");
    return inner_.Reset();
  }
  void Show() override {
    rec_.log.push_back("show");
    inner_.Show();
  }
  void Hide() override {
    rec_.log.push_back("hide");
    inner_.Hide();
  }

 private:
  platform::Mouse& inner_;
  Recorder& rec_;
};

// Logs only the writes; everything else goes straight through.
class RecordingVideo final : public ForwardingVideo {
 public:
  RecordingVideo(platform::TextVideo& inner, Recorder& recorder)
      : ForwardingVideo(inner), rec_(recorder) {}
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    rec_.log.push_back("write");
    inner_.WriteByte(segment, offset, value);
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override {
    rec_.log.push_back("write");
    inner_.WriteWord(segment, offset, value);
  }
  platform::DisplayCombination QueryDisplayCombination() override {
    rec_.log.push_back("query");
    return inner_.QueryDisplayCombination();
  }
  platform::EgaInfo QueryEga() override {
    rec_.log.push_back("query");
    return inner_.QueryEga();
  }

 private:
  Recorder& rec_;
};

class RecordedTest : public ScreenTest {
 protected:
  RecordedTest()
      : original_(platform::Pc()),
        hardware_(*original_.hardware, recorder_),
        mouse_(*original_.mouse, recorder_),
        video_(*original_.video, recorder_) {
    platform::Machine recorded = original_;
    recorded.hardware = &hardware_;
    recorded.mouse = &mouse_;
    recorded.video = &video_;
    platform::InstallMachine(recorded);
  }
  ~RecordedTest() override { platform::InstallMachine(original_); }

  std::vector<std::string>& Log() { return recorder_.log; }

  platform::Machine original_;
  Recorder recorder_;
  RecordingHardware hardware_;
  RecordingMouse mouse_;
  RecordingVideo video_;
};

struct AdapterCase {
  const char* name;
  uint8_t crt_controller;
  bool mono_toggles;
  uint8_t dcc_al, dcc_bl;
  uint8_t ega_bl, ega_bh, ega_cl;
  int16_t code;
  uint16_t segment;
  uint16_t retrace_port;
};

constexpr uint8_t kMono = 0xB4;
constexpr uint8_t kColor = 0xD4;
constexpr uint8_t kNoEga = 0x10;

const AdapterCase kAdapterCases[] = {
    {"monochrome adapter", kMono, false, 0, 0, kNoEga, 0, 0, 1, 0xB000, 0},
    {"hercules", kMono, true, 0x1A, 0x08, 0, 0, 9, 2, 0xB000, 0},
    {"cga", kColor, false, 0, 0, kNoEga, 0, 0, 3, 0xB800, 0x3DA},
    {"ega monochrome mode", kMono, false, 0, 0, 0, 1, 9, 4, 0xB000, 0},
    {"ega colour mode", kColor, false, 0, 0, 0, 0, 9, 5, 0xB800, 0},
    {"vga colour display on mono controller", kMono, false, 0x1A, 0x08, 0, 0, 9, 6, 0xB000, 0},
    {"vga mono display on mono controller", kMono, false, 0x1A, 0x07, 0, 1, 9, 6, 0xB000, 0},
    {"vga colour", kColor, false, 0x1A, 0x08, 0, 0, 9, 7, 0xB800, 0},
    {"mcga analog mono", kColor, false, 0x1A, 0x0B, kNoEga, 0, 0, 8, 0xB800, 0},
    {"mcga other display", kColor, false, 0x1A, 0x0C, kNoEga, 0, 0, 9, 0xB800, 0},
    {"ega colour, switches 1 and 2 set", kColor, false, 0, 0, 0, 0, 6, 10, 0xB800, 0},
    {"vga mono display on colour controller", kColor, false, 0x1A, 0x07, 0, 0, 9, 11, 0xB800, 0},
    // Switches set with a monochrome-mode EGA fall through to the last steps.
    {"ega mono mode with switches set, colour", kColor, false, 0, 0, 0, 1, 6, 3, 0xB800, 0x3DA},
    {"ega mono mode with switches set, mono", kMono, false, 0, 0, 0, 1, 6, 1, 0xB000, 0},
};

TEST_F(ScreenTest, AdapterDetectionCoversEveryCode) {
  for (const AdapterCase& c : kAdapterCases) {
    SCOPED_TRACE(c.name);
    porteye::ResetVideoState();
    pc_.SetCrtController(c.crt_controller);
    pc_.SetMonoStatusToggles(c.mono_toggles);
    pc_.SetDisplayCombination(c.dcc_al, c.dcc_bl);
    pc_.SetEga(c.ega_bl, c.ega_bh, c.ega_cl);
    EXPECT_EQ(AdapterType(), c.code);
    EXPECT_EQ(VideoState.AdapterCode, c.code);
    EXPECT_EQ(VideoState.VideoSegment, c.segment);
    EXPECT_EQ(VideoState.RetracePort, c.retrace_port);
  }
}

TEST_F(RecordedTest, DetectionRunsOnceEvenWhenAPrintTriggeredIt) {
  porteye::PrintAt("x", 1, 1, 7);
  EXPECT_EQ(VideoState.AdapterCode, porteye::kAdapterVgaColor);
  Log().clear();
  pc_.SetMonochrome();
  EXPECT_EQ(AdapterType(), porteye::kAdapterVgaColor);
  porteye::PrintAt("y", 1, 2, 7);
  EXPECT_EQ(VideoState.VideoSegment, 0xB800);
  EXPECT_EQ(Log(), (std::vector<std::string>{"write"}));
}

TEST_F(RecordedTest, CgaWritesWaitForTheirOwnRetraceWithInterruptsOffOnlyAroundTheWrite) {
  pc_.SetCrtController(kColor);
  pc_.SetDisplayCombination(0, 0);
  pc_.SetEga(kNoEga, 0, 0);
  // Each write sees: still in a retrace, drawing, then a retrace begins.
  pc_.SetRetraceBits({1, 1, 0, 0, 1});
  ASSERT_EQ(AdapterType(), porteye::kAdapterCga);
  Log().clear();
  porteye::PrintAt("AB", 3, 3, -1);
  const std::vector<std::string> one_write = {"in 1", "in 1", "in 0",  "cli",
                                              "in 0", "in 1", "write", "sti"};
  std::vector<std::string> expected = one_write;
  expected.insert(expected.end(), one_write.begin(), one_write.end());
  EXPECT_EQ(Log(), expected);
  EXPECT_TRUE(pc_.Machine().InterruptsEnabled());
  EXPECT_EQ(pc_.Cell(3, 3).ch, 'A');
  EXPECT_EQ(pc_.Cell(3, 4).ch, 'B');
}

TEST_F(RecordedTest, VgaWritesNeverTouchTheStatusPortOrTheInterruptFlag) {
  porteye::PrintAt("AB", 3, 3, 7);
  porteye::PaintRegion(1, 1, 1, 2, 0x1F);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "write"), 4);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "cli"), 0);
  EXPECT_EQ(std::count_if(Log().begin(), Log().end(),
                          [](const std::string& s) { return s.rfind("in", 0) == 0; }),
            0);
}

TEST_F(ScreenTest, PrintAtWritesCharactersAndColours) {
  pc_.FillScreen('.', 0x1E);
  const std::vector<uint8_t> before = pc_.ScreenBytes();
  porteye::PrintAt("", 5, 5, 0x4F);
  EXPECT_EQ(pc_.ScreenBytes(), before) << "an empty text writes nothing";

  struct ColourCase {
    int16_t colour;
    uint8_t attribute;
  };
  const ColourCase cases[] = {{-1, 0x1E}, {255, 0x1E}, {256 + 31, 31}, {0x70, 0x70}, {0, 0}};
  int row = 2;
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.colour);
    porteye::PrintAt(std::string("\x0D\x00\xFFz", 4), static_cast<int16_t>(row), 10, c.colour);
    EXPECT_EQ(Text(row, 9, 6), std::string(".\x0D\x00\xFFz.", 6));
    for (int column = 10; column <= 13; ++column)
      EXPECT_EQ(pc_.Cell(row, column).attr, c.attribute);
    EXPECT_EQ(pc_.Cell(row, 14).attr, 0x1E);
    ++row;
  }
}

TEST_F(ScreenTest, TextPastTheLastColumnGoesOnInTheNextRow) {
  pc_.FillScreen(' ', 0x07);
  PlaceCursor(12, 40);
  porteye::PrintAt("ABCD", 7, 79, 0x1F);
  EXPECT_EQ(Text(7, 79, 2), "AB");
  EXPECT_EQ(Text(8, 1, 3), "CD ");
  EXPECT_EQ(pc_.Cell(8, 2).attr, 0x1F);
  EXPECT_EQ(pc_.Cursor().row, 12);
  EXPECT_EQ(pc_.Cursor().column, 40);
}

TEST_F(ScreenTest, PrintHereAndPrintColorWriteAtTheCursorAndLeaveIt) {
  using PrintFn = void (*)(const std::string&, int16_t);
  const PrintFn printers[] = {porteye::PrintHere, porteye::PrintColor};
  for (const PrintFn print : printers) {
    pc_.FillScreen(' ', 0x07);
    PlaceCursor(20, 79);
    print("xyz", 0x2A);
    EXPECT_EQ(Text(20, 79, 2), "xy");
    EXPECT_EQ(Text(21, 1, 1), "z");
    EXPECT_EQ(pc_.Cell(21, 1).attr, 0x2A);
    EXPECT_EQ(pc_.Cursor().row, 20);
    EXPECT_EQ(pc_.Cursor().column, 79);
  }
}

TEST_F(ScreenTest, PaintRegionSetsAttributesOnly) {
  pc_.FillScreen('#', 0x07);
  porteye::PaintRegion(3, 4, 3, 4, 255);
  EXPECT_EQ(pc_.Cell(3, 4), (pt::ScriptedCell{'#', 0xFF})) << "255 is an attribute here";
  EXPECT_EQ(pc_.Cell(3, 5).attr, 0x07);
  porteye::PaintRegion(10, 20, 12, 22, 0x100 + 0x4E);
  for (int row = 9; row <= 13; ++row) {
    for (int column = 19; column <= 23; ++column) {
      const bool inside = row >= 10 && row <= 12 && column >= 20 && column <= 22;
      EXPECT_EQ(pc_.Cell(row, column),
                (pt::ScriptedCell{'#', static_cast<uint8_t>(inside ? 0x4E : 0x07)}))
          << row << "," << column;
    }
  }
}

TEST_F(RecordedTest, MouseCallsOnlyWithADriverAndOnlyAroundBatchedWrites) {
  int16_t present = 5;
  EXPECT_EQ(porteye::MouseInit(present), 0);
  EXPECT_EQ(present, 0);
  porteye::PrintColor("a", 7);
  porteye::MouseShow();
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "reset"), 0) << "no driver: no INT 33h at all";
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "show"), 0);

  pc_.SetMousePresent(true);
  EXPECT_EQ(porteye::MouseInit(present), -1);
  EXPECT_EQ(present, -1);
  EXPECT_EQ(VideoState.MousePresent, 0xFF);
  Log().clear();
  porteye::PrintColor("ab", 7);
  EXPECT_EQ(Log(), (std::vector<std::string>{"hide", "write", "write", "show"}));
  Log().clear();
  porteye::PrintHere("ab", 7);
  porteye::PrintAt("ab", 1, 1, 7);
  EXPECT_EQ(Log(), (std::vector<std::string>{"write", "write", "write", "write"}));
}

TEST_F(ScreenTest, ShiftHeldFollowsEitherShiftKey) {
  const std::pair<uint8_t, int16_t> cases[] = {{0x00, 0},  {0x01, -1}, {0x02, -1},
                                               {0x03, -1}, {0x04, 0},  {0x0C, 0}};
  for (const auto& [flags, held] : cases) {
    pc_.SetShiftFlags(flags);
    EXPECT_EQ(porteye::ShiftHeld(), held) << int{flags};
  }
}

TEST_F(ScreenTest, PauseTicksEndsAtTheNthTickBoundary) {
  const std::pair<int16_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {3, 3}, {-3, 3}};
  for (const auto& [count, ticks] : cases) {
    SCOPED_TRACE(count);
    pc_.AdvanceNs(20'000'000);  // somewhere inside a tick
    const uint32_t start = pc_.Machine().Ticks();
    porteye::PauseTicks(count);
    EXPECT_EQ(pc_.Machine().Ticks() - start, ticks);
  }
}

TEST_F(ScreenTest, ReadCellCharReadsThePageOnDisplay) {
  porteye::PrintAt("Q\xDB", 25, 79, 0x1F);
  EXPECT_EQ(porteye::ReadCellChar(25, 79), 'Q');
  EXPECT_EQ(porteye::ReadCellChar(25, 80), 0xDB);
}

}  // namespace
}  // namespace screen_test
