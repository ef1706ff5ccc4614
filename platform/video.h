// Text video: video memory, the BIOS data values and the video BIOS.
#pragma once

#include <cstdint>

namespace porteye::platform {

// The CRT status ports: 3BAh bit 7 toggles on a Hercules card; 3DAh bit 0
// is 1 during the colour adapter's retrace.
inline constexpr uint16_t kMonoStatusPort = 0x3BA;
inline constexpr uint16_t kColorStatusPort = 0x3DA;
inline constexpr uint8_t kMonoStatusToggleBit = 0x80;
inline constexpr uint8_t kRetraceBit = 0x01;

// The low byte of the CRT controller port in the BIOS data area (0040:0063)
// of a monochrome and of a colour adapter (3B4h, 3D4h).
inline constexpr uint8_t kMonoCrtController = 0xB4;
inline constexpr uint8_t kColorCrtController = 0xD4;

inline constexpr uint16_t kMonoSegment = 0xB000;
inline constexpr uint16_t kColorSegment = 0xB800;

struct VideoMode {
  uint8_t columns = 80;  // INT 10h AH=0Fh: AH
  uint8_t page = 0;      // BH
};

struct CursorPosition {
  uint8_t row = 0;     // from 0
  uint8_t column = 0;  // from 0
};

// INT 10h AX=1A00h: al == 0x1A when supported, bl = active display code.
struct DisplayCombination {
  uint8_t al = 0;
  uint8_t bl = 0;
};

// INT 10h AH=12h BL=10h: bl stays 0x10 when no EGA answers.
struct EgaInfo {
  uint8_t bl = 0x10;
  uint8_t bh = 0;
  uint8_t cl = 0;
};

// Characters from segment:offset on, one a cell, written through a video
// memory's WriteByte (keeping each cell's attribute) or WriteWord (with
// attribute), the offset wrapping within the segment.
template <typename Memory>
void WriteCellByCell(Memory& memory, uint16_t segment, uint16_t offset, const uint8_t* characters,
                     uint16_t count, uint8_t attribute, bool keep_attributes) {
  for (uint32_t i = 0; i < count; ++i) {
    const auto position = static_cast<uint16_t>(offset + 2 * i);
    if (keep_attributes) {
      memory.WriteByte(segment, position, characters[i]);
    } else {
      memory.WriteWord(segment, position, static_cast<uint16_t>(characters[i] | (attribute << 8)));
    }
  }
}

class TextVideo {
 public:
  virtual ~TextVideo() = default;
  // Video memory at segment:offset (B000h or B800h; 32 KiB each).
  virtual uint8_t ReadByte(uint16_t segment, uint16_t offset) = 0;
  virtual void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) = 0;
  virtual uint16_t ReadWord(uint16_t segment, uint16_t offset) = 0;
  virtual void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) = 0;
  // Copies count words of video memory from offset from to offset to, both
  // in segment, as if every word were read before any is written: ranges
  // that overlap (and do not run past offset FFFFh) move intact. The same as
  // count ReadWord and WriteWord calls, which a machine may do in one step;
  // for memory that needs no retrace wait.
  virtual void MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
    if (from > to) {
      for (uint32_t i = 0; i < count; ++i) {
        const auto step = static_cast<uint16_t>(2 * i);
        WriteWord(segment, static_cast<uint16_t>(to + step),
                  ReadWord(segment, static_cast<uint16_t>(from + step)));
      }
      return;
    }
    for (uint32_t i = count; i-- > 0;) {
      const auto step = static_cast<uint16_t>(2 * i);
      WriteWord(segment, static_cast<uint16_t>(to + step),
                ReadWord(segment, static_cast<uint16_t>(from + step)));
    }
  }

  // Writes count cells from offset on, one word after the other: character
  // characters[i] with the attribute byte, or, when keep_attributes, into
  // the character bytes only. The same as count WriteWord (or WriteByte)
  // calls in order, which a machine may do in one step; for memory that
  // needs no retrace wait.
  virtual void WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters,
                          uint16_t count, uint8_t attribute, bool keep_attributes) {
    WriteCellByCell(*this, segment, offset, characters, count, attribute, keep_attributes);
  }

  // BIOS data area: 0040:0063 low byte of the CRT controller port (B4h =
  // monochrome), 0040:004C page length, 0040:0084 rows on screen less one
  // (the columns are 0040:004A, which GetVideoMode gives).
  virtual uint8_t CrtControllerByte() = 0;
  virtual uint16_t PageLength() = 0;
  virtual uint8_t RowsLessOne() = 0;

  // Video BIOS.
  virtual VideoMode GetVideoMode() = 0;
  virtual CursorPosition GetCursor(uint8_t page) = 0;
  virtual void SetCursor(uint8_t page, CursorPosition position) = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  virtual DisplayCombination QueryDisplayCombination() = 0;
  virtual EgaInfo QueryEga() = 0;
};

}  // namespace porteye::platform
