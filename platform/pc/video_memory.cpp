#include "platform/pc/video_memory.h"

#include <cstring>

namespace porteye::platform::pc {

AdapterAnswers AdapterAnswers::Monochrome() {
  AdapterAnswers answers;
  answers.crt_controller = kMonoCrtController;
  answers.mono_status_toggles = false;
  answers.display_combination = DisplayCombination{0x00, 0x00};
  answers.ega = EgaInfo{0x10, 0x00, 0x00};
  answers.retrace_bits = {0, 1};
  return answers;
}

VideoMemory::VideoMemory() : bytes_(kSize, 0) {
  // Both text buffers start blank, light grey on black.
  for (uint16_t segment : {kMonoSegment, kColorSegment}) {
    for (uint32_t offset = 0; offset < 0x8000; offset += 2) {
      const uint32_t index = Index(segment, static_cast<uint16_t>(offset));
      bytes_[index] = ' ';
      bytes_[index + 1] = kBlankAttribute;
    }
  }
}

void VideoMemory::MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) {
  if (count == 0) return;
  const uint32_t bytes = 2u * count;
  const uint32_t source = Index(segment, from);
  const uint32_t destination = Index(segment, to);
  // Both ranges inside the video memory and inside the segment: one move.
  if (source <= kSize - bytes && destination <= kSize - bytes && from + bytes <= 0x10000u &&
      to + bytes <= 0x10000u) {
    std::memmove(bytes_.data() + destination, bytes_.data() + source, bytes);
    writes_ += count;
    return;
  }
  const auto word = [&](uint32_t i) {
    const auto step = static_cast<uint16_t>(2 * i);
    WriteWord(segment, static_cast<uint16_t>(to + step),
              ReadWord(segment, static_cast<uint16_t>(from + step)));
  };
  if (from > to) {
    for (uint32_t i = 0; i < count; ++i) word(i);
  } else {
    for (uint32_t i = count; i-- > 0;) word(i);
  }
}

void VideoMemory::WriteCellsOneByOne(uint16_t segment, uint16_t offset, const uint8_t* characters,
                                     uint16_t count, uint8_t attribute, bool keep_attributes) {
  const uint32_t first = Index(segment, offset);
  if (keep_attributes && first <= kSize - 2u * count && offset + 2u * count <= 0x10000u) {
    uint8_t* cell = bytes_.data() + first;
    for (uint32_t i = 0; i < count; ++i) cell[2 * i] = characters[i];
    writes_ += count;
    return;
  }
  WriteCellByCell(*this, segment, offset, characters, count, attribute, keep_attributes);
}

uint8_t* VideoMemory::PageAt(uint16_t segment) {
  const uint32_t index = Index(segment, 0);
  return index < kSize ? bytes_.data() + index : nullptr;
}

const uint8_t* VideoMemory::PageAt(uint16_t segment) const {
  const uint32_t index = Index(segment, 0);
  return index < kSize ? bytes_.data() + index : nullptr;
}

void VideoMemory::ClearPage(uint16_t segment, uint8_t attribute, int cells) {
  for (int cell = 0; cell < cells && cell < kMaxTextCells; ++cell) {
    WriteWord(segment, static_cast<uint16_t>(cell * 2),
              static_cast<uint16_t>(' ' | (attribute << 8)));
  }
}

}  // namespace porteye::platform::pc
