#include "platform/pc/pc_video.h"

#include "platform/timing.h"

namespace porteye::platform::pc {

PcVideo::PcVideo(TerminalBridge& terminal, uint64_t now_ns) : terminal_(terminal) {
  last_present_ns_ = now_ns - kFrameNs;  // the first screen is never held back
  if (!terminal_.ColorCapable()) adapter_ = AdapterAnswers::Monochrome();
}

void PcVideo::SetCursor(uint8_t page, CursorPosition position) {
  CursorPosition& cursor = bios_.cursor[page & 7];
  if (cursor.row == position.row && cursor.column == position.column) return;
  cursor = position;
  ++cursor_changes_;
}

void PcVideo::SetCursorVisible(bool visible) {
  if (bios_.cursor_visible == visible) return;
  bios_.cursor_visible = visible;
  ++cursor_changes_;
}

void PcVideo::SetTextMode80x25() {
  bios_.mode = VideoMode{80, 0};
  bios_.page_length = kPageLength80x25;
  vram_.ClearPage(DisplaySegment(), kBlankAttribute);
  for (size_t page = 0; page < bios_.cursor.size(); ++page) {
    SetCursor(static_cast<uint8_t>(page), CursorPosition{});
  }
  SetCursorVisible(true);
}

void PcVideo::ClearPage(uint8_t attribute) {
  vram_.ClearPage(DisplaySegment(), attribute);
  SetCursor(0, CursorPosition{});
}

uint8_t PcVideo::ReadStatusPort(uint16_t port) {
  if (port == kColorStatusPort) {
    const std::vector<uint8_t>& bits = adapter_.retrace_bits;
    if (bits.empty()) return 0;
    const uint8_t bit = bits[retrace_index_ % bits.size()] & 0x01;
    retrace_index_ = (retrace_index_ + 1) % bits.size();
    return bit;
  }
  // kMonoStatusPort: bit 7 is steady on a plain monochrome card.
  if (adapter_.mono_status_toggles) mono_status_bit_ = !mono_status_bit_;
  return mono_status_bit_ ? 0x80 : 0x00;
}

void PcVideo::Present(uint64_t now_ns) {
  terminal_.Present(Page0(), bios_.cursor[0], bios_.cursor_visible);
  last_present_ns_ = now_ns;
  presented_changes_ = VideoChanges();
  key_since_present_ = false;
}

}  // namespace porteye::platform::pc
