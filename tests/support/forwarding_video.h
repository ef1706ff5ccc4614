// A text video that passes every call on to another one; test wrappers
// derive from it and override only the calls they watch. MoveWords and
// WriteCells keep the interface's word-by-word forms unless overridden.
#pragma once

#include <cstdint>

#include "platform/video.h"

namespace porteye::testing {

class ForwardingVideo : public platform::TextVideo {
 public:
  explicit ForwardingVideo(platform::TextVideo& inner) : inner_(inner) {}

  uint8_t ReadByte(uint16_t segment, uint16_t offset) override {
    return inner_.ReadByte(segment, offset);
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    inner_.WriteByte(segment, offset, value);
  }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override {
    return inner_.ReadWord(segment, offset);
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override {
    inner_.WriteWord(segment, offset, value);
  }
  uint8_t CrtControllerByte() override { return inner_.CrtControllerByte(); }
  uint16_t PageLength() override { return inner_.PageLength(); }
  uint8_t RowsLessOne() override { return inner_.RowsLessOne(); }
  platform::VideoMode GetVideoMode() override { return inner_.GetVideoMode(); }
  platform::CursorPosition GetCursor(uint8_t page) override { return inner_.GetCursor(page); }
  void SetCursor(uint8_t page, platform::CursorPosition position) override {
    inner_.SetCursor(page, position);
  }
  void SetCursorVisible(bool visible) override { inner_.SetCursorVisible(visible); }
  platform::DisplayCombination QueryDisplayCombination() override {
    return inner_.QueryDisplayCombination();
  }
  platform::EgaInfo QueryEga() override { return inner_.QueryEga(); }

 protected:
  platform::TextVideo& inner_;
};

}  // namespace porteye::testing
