// Video memory (A000:0 to BFFF:F, so the monochrome text buffer at B000h
// and the colour one at B800h, 32 KiB each) and the video BIOS state: mode,
// cursor per page, cursor shape, and the adapter's answers to the queries
// that tell adapters apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/video.h"

namespace porteye::platform::pc {

inline constexpr uint16_t kPageLength80x25 = 4096;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;
inline constexpr int kPageCells = kTextRows * kTextColumns;
// The cells of the colour text window at B800h (32 KiB) and of one text
// page at most.
inline constexpr int kMaxTextCells = 16384;
inline constexpr uint8_t kBlankAttribute = 0x07;

// What the adapter answers. The default is a colour VGA with an analog
// colour display and nothing to wait for.
struct AdapterAnswers {
  uint8_t crt_controller = kColorCrtController;  // 0040:0063
  bool mono_status_toggles = false;              // bit 7 of 3BAh changes between reads
  DisplayCombination display_combination{0x1A, 0x08};
  EgaInfo ega{0x00, 0x00, 0x09};
  // Bit 0 of successive 3DAh reads, repeated; empty reads 0 forever.
  std::vector<uint8_t> retrace_bits{0, 1};

  // A monochrome display adapter: monochrome controller, steady status,
  // neither query supported.
  static AdapterAnswers Monochrome();
};

class VideoMemory {
 public:
  static constexpr uint32_t kBaseLinear = 0xA0000;
  static constexpr uint32_t kSize = 0x20000;

  VideoMemory();

  // Outside the video memory: reads FFh, writes are ignored.
  uint8_t ReadByte(uint16_t segment, uint16_t offset) const {
    const uint32_t index = Index(segment, offset);
    return index < kSize ? bytes_[index] : 0xFF;
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t index = Index(segment, offset);
    if (index >= kSize) return;
    bytes_[index] = value;
    ++writes_;
  }
  // Little-endian; a word that straddles the end goes byte by byte.
  uint16_t ReadWord(uint16_t segment, uint16_t offset) const {
    const uint32_t index = Index(segment, offset);
    if (index < kSize - 1) return static_cast<uint16_t>(bytes_[index] | (bytes_[index + 1] << 8));
    return static_cast<uint16_t>(ReadByte(segment, offset) |
                                 (ReadByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
    const uint32_t index = Index(segment, offset);
    if (index < kSize - 1) {
      bytes_[index] = static_cast<uint8_t>(value & 0xFF);
      bytes_[index + 1] = static_cast<uint8_t>(value >> 8);
      ++writes_;
      return;
    }
    WriteByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
    WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }

  // Copies count words from offset from to offset to within segment as if
  // all were read first; each word written counts as one write. Words
  // outside the video memory read FFh bytes and are not written, as one
  // ReadWord and WriteWord per word would do.
  void MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count);

  // Writes count cells from offset on: the characters with the attribute,
  // or the characters alone when keep_attributes; one write per cell, as
  // WriteWord and WriteByte would count them.
  void WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters, uint16_t count,
                  uint8_t attribute, bool keep_attributes) {
    const uint32_t bytes = 2u * count;
    const uint32_t first = Index(segment, offset);
    if (first > kSize - bytes || offset + bytes > 0x10000u || keep_attributes) [[unlikely]] {
      WriteCellsOneByOne(segment, offset, characters, count, attribute, keep_attributes);
      return;
    }
    writes_ += count;
    FillCells(bytes_.data() + first, characters, count, attribute);
  }

  // Start of the text page at segment (page 0 of that buffer).
  uint8_t* PageAt(uint16_t segment);
  const uint8_t* PageAt(uint16_t segment) const;
  // Fills the first cells of the buffer at segment with blanks in the
  // given attribute (one 80x25 page unless told).
  void ClearPage(uint16_t segment, uint8_t attribute, int cells = kPageCells);

  // Bumped by every write: lets the renderer tell a quiet screen.
  uint64_t WriteCount() const { return writes_; }

 private:
  // A run of characters alone, or one that leaves the video memory or
  // wraps round its segment.
  [[gnu::noinline]] void WriteCellsOneByOne(uint16_t segment, uint16_t offset,
                                            const uint8_t* characters, uint16_t count,
                                            uint8_t attribute, bool keep_attributes);
  // Character and attribute bytes, cell after cell; eight cells at a time
  // where the processor has 16-byte registers.
  static void FillCells(uint8_t* cell, const uint8_t* characters, uint32_t count,
                        uint8_t attribute) {
#if defined(__SSE2__)
    if (count >= 8) {
      const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
      const auto eight_from = [&](uint32_t i) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(characters + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i),
                         _mm_unpacklo_epi8(eight, attributes));
      };
      for (uint32_t i = 0; i + 8 < count; i += 8) eight_from(i);
      eight_from(count - 8);  // the last eight, overlapping the ones before
      return;
    }
#endif
    for (uint32_t i = 0; i < count; ++i) {
      cell[2 * i] = characters[i];
      cell[2 * i + 1] = attribute;
    }
  }
  // Index into bytes_; kSize or more (wrapped round) when outside.
  static uint32_t Index(uint16_t segment, uint16_t offset) {
    return static_cast<uint32_t>(segment) * 16u + offset - kBaseLinear;
  }
  std::vector<uint8_t> bytes_;
  uint64_t writes_ = 0;
};

// The video BIOS's own state.
struct VideoBiosState {
  std::array<CursorPosition, 8> cursor{};
  bool cursor_visible = true;
  VideoMode mode{};
  uint16_t page_length = kPageLength80x25;
  uint8_t rows_less_one = kTextRows - 1;  // 0040:0084
};

}  // namespace porteye::platform::pc
