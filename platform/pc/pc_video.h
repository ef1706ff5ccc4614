// The PC's text video: video memory at A000h-BFFFh, the video BIOS's state
// and answers, the CRT status ports, and the presentation of page 0 on the
// terminal. The terminal is drawn from video memory, never from the
// program's calls: whatever the program wrote since the last draw goes out
// together.
#pragma once

#include <cstdint>

#include "platform/pc/bridges.h"
#include "platform/pc/video_memory.h"
#include "platform/video.h"

namespace porteye::platform::pc {

class PcVideo final : public TextVideo {
 public:
  PcVideo(TerminalBridge& terminal, uint64_t now_ns);

  // ---- Set-up by the owner ----
  void SetAdapter(const AdapterAnswers& answers) { adapter_ = answers; }
  const AdapterAnswers& Adapter() const { return adapter_; }

  // ---- Text video ----
  uint8_t ReadByte(uint16_t segment, uint16_t offset) override {
    return vram_.ReadByte(segment, offset);
  }
  void WriteByte(uint16_t segment, uint16_t offset, uint8_t value) override {
    vram_.WriteByte(segment, offset, value);
  }
  uint16_t ReadWord(uint16_t segment, uint16_t offset) override {
    return vram_.ReadWord(segment, offset);
  }
  void WriteWord(uint16_t segment, uint16_t offset, uint16_t value) override {
    vram_.WriteWord(segment, offset, value);
  }
  void MoveWords(uint16_t segment, uint16_t from, uint16_t to, uint16_t count) override {
    vram_.MoveWords(segment, from, to, count);
  }
  void WriteCells(uint16_t segment, uint16_t offset, const uint8_t* characters, uint16_t count,
                  uint8_t attribute, bool keep_attributes) override {
    vram_.WriteCells(segment, offset, characters, count, attribute, keep_attributes);
  }
  uint8_t CrtControllerByte() override { return adapter_.crt_controller; }
  uint16_t PageLength() override { return bios_.page_length; }
  VideoMode GetVideoMode() override { return bios_.mode; }
  CursorPosition GetCursor(uint8_t page) override { return bios_.cursor[page & 7]; }
  void SetCursor(uint8_t page, CursorPosition position) override;
  void SetCursorVisible(bool visible) override;
  DisplayCombination QueryDisplayCombination() override { return adapter_.display_combination; }
  EgaInfo QueryEga() override { return adapter_.ega; }

  // ---- The console's side of the video ----
  // Selects 80x25 colour text, page 0 cleared, every cursor home.
  void SetTextMode80x25();
  // Clears page 0 in the attribute; cursor home.
  void ClearPage(uint8_t attribute);

  // ---- The CRT status ports (3BAh, 3DAh) ----
  static bool IsStatusPort(uint16_t port) {
    return port == kColorStatusPort || port == kMonoStatusPort;
  }
  uint8_t ReadStatusPort(uint16_t port);

  // ---- Presentation ----
  // Brings the terminal up to date with page 0 now.
  void Present(uint64_t now_ns);
  // Page 0 or the cursor changed since the last draw.
  bool Undrawn() const { return VideoChanges() != presented_changes_; }
  uint64_t LastPresentNs() const { return last_present_ns_; }
  // A key was read since the last draw: what it changed is drawn at once.
  void NoteKeyRead() { key_since_present_ = true; }
  bool KeySincePresent() const { return key_since_present_; }

  // ---- Inspection ----
  VideoMemory& Vram() { return vram_; }
  const VideoBiosState& VideoBios() const { return bios_; }
  // Segment of the text buffer on display (follows the CRT controller).
  uint16_t DisplaySegment() const {
    return adapter_.crt_controller == kMonoCrtController ? kMonoSegment : kColorSegment;
  }
  const uint8_t* Page0() const { return vram_.PageAt(DisplaySegment()); }

 private:
  // Counts every change of what the terminal shows (cells and cursor).
  uint64_t VideoChanges() const { return vram_.WriteCount() + cursor_changes_; }

  TerminalBridge& terminal_;
  VideoMemory vram_;
  VideoBiosState bios_;
  AdapterAnswers adapter_;
  uint64_t cursor_changes_ = 0;
  uint64_t presented_changes_ = ~uint64_t{0};
  uint64_t last_present_ns_ = 0;
  bool key_since_present_ = false;
  size_t retrace_index_ = 0;
  bool mono_status_bit_ = false;
};

}  // namespace porteye::platform::pc
