// Printing and scrolling through the machine's one-step video calls: the
// same cells and the same number of writes as cell by cell, and on a CGA
// still one retrace wait for every single access.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "screen/regions.h"
#include "screen/video.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/forwarding_video.h"

namespace screen_test {
namespace {

namespace platform = porteye::platform;
using porteye::testing::ForwardingVideo;

struct VideoCalls {
  int reads = 0;      // ReadWord
  int writes = 0;     // WriteByte and WriteWord
  int moves = 0;      // MoveWords
  int cell_runs = 0;  // WriteCells
};

// Passes every call on to the machine's video and counts it. Without
// bulk_calls it leaves MoveWords and WriteCells to the interface, which
// breaks them into word-by-word calls.
class CountingVideo final : public ForwardingVideo {
 public:
  CountingVideo(platform::TextVideo& inner, bool bulk_calls)
      : ForwardingVideo(inner), bulk_(bulk_calls) {}

  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    ++calls.writes;
    inner_.WriteByte(segment, offset, value);
  }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override {
    ++calls.reads;
    return inner_.ReadWord(segment, offset);
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override {
    ++calls.writes;
    inner_.WriteWord(segment, offset, value);
  }
  void MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) override {
    ++calls.moves;
    if (bulk_) {
      inner_.MoveWords(segment, from, to, count);
    } else {
      TextVideo::MoveWords(segment, from, to, count);
    }
  }
  void WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters, uint16_t count,
                  uint8_t attribute, bool keep_attributes) override {
    ++calls.cell_runs;
    if (bulk_) {
      inner_.WriteCells(segment, offset, characters, count, attribute, keep_attributes);
    } else {
      TextVideo::WriteCells(segment, offset, characters, count, attribute, keep_attributes);
    }
  }

  VideoCalls calls;

 private:
  bool bulk_;
};

// Counts the retrace waits: each one leaves interrupts off for one access.
class CountingHardware final : public platform::Hardware {
 public:
  explicit CountingHardware(platform::Hardware& inner) : inner_(inner) {}
  uint8_t In(uint16_t port) override { return inner_.In(port); }
  void Out(uint16_t port, uint8_t value) override { inner_.Out(port, value); }
  void DisableInterrupts() override {
    ++disables;
    inner_.DisableInterrupts();
  }
  void EnableInterrupts() override { inner_.EnableInterrupts(); }
  bool InterruptsEnabled() override { return inner_.InterruptsEnabled(); }
  platform::FarPointer GetVector(uint8_t number) override { return inner_.GetVector(number); }
  void SetVector(uint8_t number, platform::FarPointer address) override {
    inner_.SetVector(number, address);
  }
  platform::FarPointer AddressOf(platform::InterruptRoutine routine) override {
    return inner_.AddressOf(routine);
  }
  void SoftwareInterrupt(uint8_t number, platform::InterruptFrame& registers) override {
    inner_.SoftwareInterrupt(number, registers);
  }

  int disables = 0;

 private:
  platform::Hardware& inner_;
};

class BulkPathsTest : public ScreenTest {
 protected:
  struct Outcome {
    std::vector<uint8_t> screen;
    uint64_t writes = 0;  // as the renderer counts them
    VideoCalls calls;
    int retrace_waits = 0;
  };

  // Runs op on the patterned screen with the cursor at (12, 75), through
  // the counting video and hardware, and puts the machine back.
  Outcome Run(const std::function<void()>& op, bool bulk_calls) {
    FillPattern();
    PlaceCursor(12, 75);
    const platform::Machine original = platform::Pc();
    CountingVideo video(*original.video, bulk_calls);
    CountingHardware hardware(*original.hardware);
    platform::Machine counted = original;
    counted.video = &video;
    counted.hardware = &hardware;
    platform::InstallMachine(counted);
    const uint64_t writes_before = pc_.Machine().Vram().WriteCount();
    op();
    platform::InstallMachine(original);
    return {pc_.ScreenBytes(), pc_.Machine().Vram().WriteCount() - writes_before, video.calls,
            hardware.disables};
  }

  void UseCga() {
    pc_.SetCrtController(0xD4);
    pc_.SetDisplayCombination(0, 0);
    pc_.SetEga(0x10, 0, 0);
    ASSERT_EQ(porteye::AdapterType(), porteye::kAdapterCga);
  }
};

struct OperationCase {
  const char* name;
  std::function<void()> op;
};

const std::vector<OperationCase>& Operations() {
  static const std::vector<OperationCase> cases = {
      {"the byte count", [] { porteye::PrintAt(" 123456   ", 1, 71, 0x1F); }},
      {"characters only", [] { porteye::PrintAt("keep", 3, 5, -1); }},
      {"low byte 255 keeps attributes", [] { porteye::PrintAt("keep", 3, 5, 0x1FF); }},
      {"running on into the next rows", [] { porteye::PrintAt(std::string(170, 'r'), 6, 70, 7); }},
      {"past the end of the page", [] { porteye::PrintAt("ABCDEFGHIJ", 26, 44, 0x70); }},
      {"starting above the page", [] { porteye::PrintAt(std::string(100, 'u'), 0, 1, 0x4E); }},
      {"empty text", [] { porteye::PrintAt("", 5, 5, 0x4F); }},
      {"one byte at the cursor", [] { porteye::PrintHere("\xDB", 15); }},
      {"at the cursor, into the next row", [] { porteye::PrintHere("cursor", 0x2A); }},
      {"at the cursor, characters only", [] { porteye::PrintHere("ab", -1); }},
      {"receive window up one line", [] { porteye::ScrollRegion(4, 1, 20, 80, 1, 0); }},
      {"part of the rows, page on display", [] { porteye::ScrollRegion(4, 10, 20, 30, 2, 255); }},
      {"whole screen up three", [] { porteye::ScrollRegion(1, 1, 25, 80, 3, 0); }},
      {"wider than a row", [] { porteye::ScrollRegion(18, 1, 22, 200, 1, 0); }},
      {"below the last row", [] { porteye::ScrollRegion(24, 1, 27, 80, 1, 0); }},
      {"every row freed", [] { porteye::ScrollRegion(4, 1, 20, 80, 17, 0); }},
      {"line count in the low byte", [] { porteye::ScrollRegion(4, 1, 20, 80, 0x101, 0); }},
      {"no lines", [] { porteye::ScrollRegion(4, 1, 20, 80, 0, 0); }},
  };
  return cases;
}

TEST_F(BulkPathsTest, OneStepCallsLeaveTheSameCellsAndWritesAsCellByCell) {
  for (const OperationCase& c : Operations()) {
    SCOPED_TRACE(c.name);
    const Outcome cell_by_cell = Run(c.op, false);
    const Outcome one_step = Run(c.op, true);
    EXPECT_EQ(one_step.screen, cell_by_cell.screen);
    EXPECT_EQ(one_step.writes, cell_by_cell.writes);
    EXPECT_EQ(one_step.retrace_waits, 0);
  }
}

TEST_F(BulkPathsTest, ScrollingTheReceiveWindowTakesOneMoveAndOneRun) {
  const Outcome scroll = Run([] { porteye::ScrollRegion(4, 1, 20, 80, 1, 0); }, true);
  EXPECT_EQ(scroll.calls.moves, 1) << "the 16 whole rows that stay";
  EXPECT_EQ(scroll.calls.cell_runs, 1) << "the freed row's characters";
  EXPECT_EQ(scroll.calls.reads, 0);
  EXPECT_EQ(scroll.calls.writes, 0);
  EXPECT_EQ(scroll.writes, 16u * 80u + 80u);

  // Rows that are not whole rows of the page go row by row.
  const Outcome part = Run([] { porteye::ScrollRegion(4, 10, 20, 30, 2, 0); }, true);
  EXPECT_EQ(part.calls.moves, 15);
  EXPECT_EQ(part.calls.cell_runs, 2);
  EXPECT_EQ(part.writes, 15u * 21u + 2u * 21u);

  const Outcome count = Run([] { porteye::PrintAt(" 42       ", 1, 71, 0x1F); }, true);
  EXPECT_EQ(count.calls.cell_runs, 1);
  EXPECT_EQ(count.calls.writes, 0);
  EXPECT_EQ(count.writes, 10u);
}

TEST_F(BulkPathsTest, OnACgaEveryAccessStillWaitsForItsOwnRetrace) {
  const std::vector<uint8_t> no_wait_scroll =
      Run([] { porteye::ScrollRegion(4, 1, 20, 80, 1, 0); }, true).screen;
  const std::vector<uint8_t> no_wait_print =
      Run([] { porteye::PrintAt("ABCDEFGHIJ", 1, 71, 0x1F); }, true).screen;
  porteye::ResetVideoState();
  UseCga();

  const Outcome scroll = Run([] { porteye::ScrollRegion(4, 1, 20, 80, 1, 0); }, true);
  EXPECT_EQ(scroll.calls.moves, 0);
  EXPECT_EQ(scroll.calls.cell_runs, 0);
  EXPECT_EQ(scroll.calls.reads, 16 * 80);
  EXPECT_EQ(scroll.calls.writes, 16 * 80 + 80);
  EXPECT_EQ(scroll.retrace_waits, 16 * 80 * 2 + 80) << "one wait per read and per write";
  EXPECT_EQ(scroll.screen, no_wait_scroll);

  const Outcome print = Run([] { porteye::PrintAt("ABCDEFGHIJ", 1, 71, 0x1F); }, true);
  EXPECT_EQ(print.calls.cell_runs, 0);
  EXPECT_EQ(print.calls.writes, 10);
  EXPECT_EQ(print.retrace_waits, 10);
  EXPECT_EQ(print.screen, no_wait_print);
  EXPECT_TRUE(pc_.Machine().InterruptsEnabled());
}

}  // namespace
}  // namespace screen_test
