/*
 * Keeps the text screen's state in step with the terminal and draws page 0 on it. Mode selection
 * derives columns, rows and page length from the terminal's size and blanks the page. Cursor and
 * size changes raise one counter, which Undrawn adds to the video memory's write count and
 * compares with the total the last Present stored.
 */
#include "platform/pc/pc_video.h"

#include <algorithm>

#include "platform/timing.h"

namespace porteye::platform::pc {

PcVideo::PcVideo(TerminalBridge& terminal, uint64_t now_ns) : terminal_(terminal) {
  last_present_ns_ = now_ns - kFrameNs;  // the first screen is never held back
  if (!terminal_.ColorCapable()) adapter_ = AdapterAnswers::Monochrome();
}

void PcVideo::SetCursor(uint8_t page, CursorPosition position) {
  CursorPosition& cursor = bios_.cursor[page & 7];
  // An unchanged cursor must not count as a change, or Undrawn would report a screen that needs no
  // drawing.
  if (cursor.row == position.row && cursor.column == position.column) return;
  cursor = position;
  ++cursor_changes_;
}

void PcVideo::SetCursorVisible(bool visible) {
  if (bios_.cursor_visible == visible) return;
  bios_.cursor_visible = visible;
  ++cursor_changes_;
}

TextSize TextModeFor(TextSize terminal) {
  if (TooSmallForScreen(terminal)) return TextSize{kTextColumns, kTextRows};
  constexpr int kMaxColumns = 255;
  constexpr int kMaxRows = 256;
  const int columns = std::min(terminal.columns, kMaxColumns);
  const int rows = std::min({terminal.rows, kMaxRows, kMaxTextCells / columns});
  return TextSize{columns, rows};
}

uint16_t PageLengthOf(TextSize mode) {
  const uint32_t bytes = static_cast<uint32_t>(mode.columns * mode.rows) * 2u;
  // For 80x25, 4000 bytes become 4255 / 256 = 16 blocks, so 4096.
  return static_cast<uint16_t>((bytes + 255u) / 256u * 256u);
}

bool TooSmallForScreen(TextSize terminal) {
  return terminal.columns < kMinTerminalColumns || terminal.rows < kMinTerminalRows;
}

void PcVideo::SelectMode(TextSize mode) {
  bios_.mode = VideoMode{static_cast<uint8_t>(mode.columns), 0};
  // Stored less one, 256 rows still fit the byte as 255.
  bios_.rows_less_one = static_cast<uint8_t>(mode.rows - 1);
  bios_.page_length = PageLengthOf(mode);
  vram_.ClearPage(DisplaySegment(), kBlankAttribute, mode.columns * mode.rows);
}

void PcVideo::SetTextMode() {
  terminal_size_ = terminal_.Size();
  SelectMode(TextModeFor(terminal_size_));
  for (size_t page = 0; page < bios_.cursor.size(); ++page) {
    SetCursor(static_cast<uint8_t>(page), CursorPosition{});
  }
  SetCursorVisible(true);
}

void PcVideo::FollowTerminal() {
  const TextSize size = terminal_.Size();
  if (size == terminal_size_) return;
  terminal_size_ = size;
  // Counted even if the mode stays as it is, so that Undrawn turns true for the resized terminal.
  ++cursor_changes_;
  if (TooSmallForScreen(size)) return;
  const TextSize mode = TextModeFor(size);
  // Sizes beyond the limits can give the same mode (300x30 and 310x30 both give 255 columns); page
  // 0 then keeps its contents.
  if (mode == Mode()) return;
  SelectMode(mode);
}

void PcVideo::ClearPage(uint8_t attribute) {
  vram_.ClearPage(DisplaySegment(), attribute, Mode().columns * Mode().rows);
  SetCursor(0, CursorPosition{});
}

uint8_t PcVideo::ReadStatusPort(uint16_t port) {
  if (port == kColorStatusPort) {
    const std::vector<uint8_t>& bits = adapter_.retrace_bits;
    if (bits.empty()) return 0;
    // The index outlives SetAdapter, so it is reduced again here in case the new list is shorter.
    const uint8_t bit = bits[retrace_index_ % bits.size()] & 0x01;
    retrace_index_ = (retrace_index_ + 1) % bits.size();
    return bit;
  }
  // kMonoStatusPort: bit 7 is steady on a plain monochrome card.
  if (adapter_.mono_status_toggles) mono_status_bit_ = !mono_status_bit_;
  // With toggling on, the flip comes before the answer: the first read gives 80h, the second 00h.
  return mono_status_bit_ ? 0x80 : 0x00;
}

void PcVideo::Present(uint64_t now_ns) {
  terminal_.Present(Page0(), Mode(), bios_.cursor[0], bios_.cursor_visible);
  last_present_ns_ = now_ns;
  presented_changes_ = VideoChanges();
  key_since_present_ = false;
}

}  // namespace porteye::platform::pc
