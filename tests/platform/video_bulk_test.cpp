// The bulk operations of the text video: a move of words and a run of cells
// done in one step by the machine leave video memory and the renderer's
// write count exactly as the word-by-word calls of the interface do.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine_model.h"
#include "platform/pc/video_memory.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {
namespace {

using platform::pc::VideoMemory;

// Video memory behind the interface's own word-by-word MoveWords and
// WriteCells.
class WordByWordVideo final : public platform::TextVideo {
 public:
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override {
    return memory.ReadByte(segment, offset);
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    memory.WriteByte(segment, offset, value);
  }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override {
    return memory.ReadWord(segment, offset);
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override {
    memory.WriteWord(segment, offset, value);
  }
  uint8_t CrtControllerByte() override { return 0xD4; }
  uint16_t PageLength() override { return 4096; }
  uint8_t RowsLessOne() override { return 24; }
  platform::VideoMode GetVideoMode() override { return {}; }
  platform::CursorPosition GetCursor(uint8_t) override { return {}; }
  void SetCursor(uint8_t, platform::CursorPosition) override {}
  void SetCursorVisible(bool) override {}
  platform::DisplayCombination QueryDisplayCombination() override { return {}; }
  platform::EgaInfo QueryEga() override { return {}; }

  VideoMemory memory;
};

// Every byte of both 64 KiB halves (A000h and B000h), each byte different
// from its neighbours.
void Seed(platform::TextVideo& video) {
  for (uint32_t offset = 0; offset < 0x10000; ++offset) {
    video.WriteByte(0xA000, static_cast<uint16_t>(offset), static_cast<uint8_t>(offset * 7 + 1));
    video.WriteByte(0xB000, static_cast<uint16_t>(offset), static_cast<uint8_t>(offset * 13 + 5));
  }
}

std::vector<uint8_t> AllBytes(platform::TextVideo& video) {
  std::vector<uint8_t> bytes;
  bytes.reserve(VideoMemory::kSize);
  for (uint16_t segment : {uint16_t{0xA000}, uint16_t{0xB000}}) {
    for (uint32_t offset = 0; offset < 0x10000; ++offset) {
      bytes.push_back(video.ReadByte(segment, static_cast<uint16_t>(offset)));
    }
  }
  return bytes;
}

// The address space as a model: every word of the move read first, then
// written in order; bytes outside the video memory read FFh and take no
// writes.
std::vector<uint8_t> ModelMove(const std::vector<uint8_t>& before, uint16_t segment, uint16_t from,
                               uint16_t to, uint16_t count) {
  std::vector<uint8_t> after = before;
  const auto index = [segment](uint16_t offset) {
    return static_cast<int64_t>(segment) * 16 + offset - int64_t{VideoMemory::kBaseLinear};
  };
  const auto inside = [](int64_t i) { return i >= 0 && i < int64_t{VideoMemory::kSize}; };
  std::vector<uint8_t> read;
  for (uint32_t i = 0; i < 2u * count; ++i) {
    const int64_t at = index(static_cast<uint16_t>(from + i));
    read.push_back(inside(at) ? before[static_cast<size_t>(at)] : 0xFF);
  }
  for (uint32_t i = 0; i < 2u * count; ++i) {
    const int64_t at = index(static_cast<uint16_t>(to + i));
    if (inside(at)) after[static_cast<size_t>(at)] = read[i];
  }
  return after;
}

struct MoveCase {
  const char* name;
  uint16_t segment, from, to, count;
};

const MoveCase kMoveCases[] = {
    {"rows up by one, as a scroll", 0xB800, 160, 0, 16 * 80},
    {"overlapping towards higher offsets", 0xB800, 0, 6, 500},
    {"apart, in the monochrome buffer", 0xB000, 0x100, 0x4000, 2000},
    {"onto itself", 0xB800, 100, 100, 50},
    {"past the end of video memory", 0xB800, 0x7F00, 0x7F40, 0x80},
    {"a word that straddles the end", 0xB800, 0x10, 0x7FFD, 2},
    {"source wrapping past offset FFFFh", 0xB000, 0xFFF0, 0x0100, 16},
    {"a segment outside video memory", 0x1000, 0, 2, 10},
    {"no words", 0xB800, 0, 2, 0},
};

TEST(VideoBulkTest, MoveWordsInOneStepMatchesWordByWordAndTheModel) {
  for (const MoveCase& c : kMoveCases) {
    SCOPED_TRACE(c.name);
    ScriptedMachine pc;
    platform::pc::PcVideo& machine = pc.Machine().Video();
    WordByWordVideo reference;
    Seed(machine);
    Seed(reference);
    const std::vector<uint8_t> before = AllBytes(machine);
    const uint64_t machine_writes = machine.Vram().WriteCount();
    const uint64_t reference_writes = reference.memory.WriteCount();

    machine.MoveWords(c.segment, c.from, c.to, c.count);
    reference.MoveWords(c.segment, c.from, c.to, c.count);

    const std::vector<uint8_t> after = AllBytes(machine);
    EXPECT_EQ(after, AllBytes(reference));
    EXPECT_EQ(after, ModelMove(before, c.segment, c.from, c.to, c.count));
    EXPECT_EQ(machine.Vram().WriteCount() - machine_writes,
              reference.memory.WriteCount() - reference_writes);
  }
}

struct CellsCase {
  const char* name;
  uint16_t segment, offset;
  std::string characters;
  uint8_t attribute;
  bool keep_attributes;
};

const CellsCase kCellsCases[] = {
    {"a row of the colour page", 0xB800, 140, "Bytes Received", 0x1F, false},
    {"characters only", 0xB800, 3998, "ab", 0x00, true},
    {"one cell", 0xB000, 0, "x", 0x70, false},
    {"past the end of video memory", 0xB800, 0x7FFA, "abcdef", 0x4E, false},
    {"wrapping past offset FFFFh", 0xB000, 0xFFFC, "wxyz", 0x07, false},
    {"wrapping, characters only", 0xB000, 0xFFFD, "wxyz", 0x07, true},
    {"a segment outside video memory", 0x1000, 0, "abc", 0x07, false},
    {"no cells", 0xB800, 0, "", 0x07, false},
};

TEST(VideoBulkTest, WriteCellsInOneStepMatchesCellByCell) {
  for (const CellsCase& c : kCellsCases) {
    SCOPED_TRACE(c.name);
    ScriptedMachine pc;
    platform::pc::PcVideo& machine = pc.Machine().Video();
    WordByWordVideo reference;
    Seed(machine);
    Seed(reference);
    const uint64_t machine_writes = machine.Vram().WriteCount();
    const uint64_t reference_writes = reference.memory.WriteCount();
    const auto* characters = reinterpret_cast<const uint8_t*>(c.characters.data());
    const auto count = static_cast<uint16_t>(c.characters.size());

    machine.WriteCells(c.segment, c.offset, characters, count, c.attribute, c.keep_attributes);
    reference.WriteCells(c.segment, c.offset, characters, count, c.attribute, c.keep_attributes);

    EXPECT_EQ(AllBytes(machine), AllBytes(reference));
    EXPECT_EQ(machine.Vram().WriteCount() - machine_writes,
              reference.memory.WriteCount() - reference_writes);
  }
}

TEST(VideoBulkTest, WriteCellsPutsCharacterAndAttributeIntoEachWord) {
  ScriptedMachine pc;
  platform::pc::PcVideo& machine = pc.Machine().Video();
  const std::string text = "ok";
  machine.WriteCells(0xB800, 160, reinterpret_cast<const uint8_t*>(text.data()), 2, 0x1E, false);
  EXPECT_EQ(machine.ReadWord(0xB800, 160), 0x1E6F);
  EXPECT_EQ(machine.ReadWord(0xB800, 162), 0x1E6B);
  machine.WriteCells(0xB800, 160, reinterpret_cast<const uint8_t*>("K"), 1, 0x00, true);
  EXPECT_EQ(machine.ReadWord(0xB800, 160), 0x1E4B);
  EXPECT_EQ(pc.Cell(2, 1), (ScriptedCell{'K', 0x1E}));
  EXPECT_EQ(pc.Cell(2, 2), (ScriptedCell{'k', 0x1E}));
}

}  // namespace
}  // namespace porteye::testing
