#include "platform/pc/video_memory.h"

namespace porteye::platform::pc {

AdapterAnswers AdapterAnswers::Monochrome() {
  AdapterAnswers answers;
  answers.crt_controller = 0xB4;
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
      const int64_t index = Index(segment, static_cast<uint16_t>(offset));
      bytes_[static_cast<size_t>(index)] = ' ';
      bytes_[static_cast<size_t>(index) + 1] = kBlankAttribute;
    }
  }
}

int64_t VideoMemory::Index(uint16_t segment, uint16_t offset) {
  const int64_t linear = static_cast<int64_t>(segment) * 16 + offset - kBaseLinear;
  return (linear < 0 || linear >= static_cast<int64_t>(kSize)) ? -1 : linear;
}

uint8_t VideoMemory::ReadByte(uint16_t segment, uint16_t offset) const {
  const int64_t index = Index(segment, offset);
  return index < 0 ? 0xFF : bytes_[static_cast<size_t>(index)];
}

void VideoMemory::WriteByte(uint16_t segment, uint16_t offset, uint8_t value) {
  const int64_t index = Index(segment, offset);
  if (index < 0) return;
  bytes_[static_cast<size_t>(index)] = value;
  ++writes_;
}

uint16_t VideoMemory::ReadWord(uint16_t segment, uint16_t offset) const {
  const uint8_t low = ReadByte(segment, offset);
  const uint8_t high = ReadByte(segment, static_cast<uint16_t>(offset + 1));
  return static_cast<uint16_t>(low | (high << 8));
}

void VideoMemory::WriteWord(uint16_t segment, uint16_t offset, uint16_t value) {
  const int64_t index = Index(segment, offset);
  if (index >= 0 && index + 1 < static_cast<int64_t>(kSize)) {
    bytes_[static_cast<size_t>(index)] = static_cast<uint8_t>(value & 0xFF);
    bytes_[static_cast<size_t>(index) + 1] = static_cast<uint8_t>(value >> 8);
    ++writes_;
    return;
  }
  WriteByte(segment, offset, static_cast<uint8_t>(value & 0xFF));
  WriteByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t* VideoMemory::PageAt(uint16_t segment) {
  const int64_t index = Index(segment, 0);
  return index < 0 ? nullptr : bytes_.data() + index;
}

const uint8_t* VideoMemory::PageAt(uint16_t segment) const {
  const int64_t index = Index(segment, 0);
  return index < 0 ? nullptr : bytes_.data() + index;
}

void VideoMemory::ClearPage(uint16_t segment, uint8_t attribute) {
  for (uint16_t cell = 0; cell < kPageCells; ++cell) {
    WriteWord(segment, static_cast<uint16_t>(cell * 2), static_cast<uint16_t>(' ' | (attribute << 8)));
  }
}

}  // namespace porteye::platform::pc
