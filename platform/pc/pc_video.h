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

// The smallest terminal the program's screen fits.
inline constexpr int kMinTerminalColumns = 80;
inline constexpr int kMinTerminalRows = 24;

// The text mode for a terminal of the size: the terminal's own size, as the
// VGA and VESA text modes from 80x25 to 132x60 were, within what the
// colour text window holds (kMaxTextCells) and the BIOS data area can say
// (255 columns, 256 rows): the columns first, then as many rows as fit.
// A terminal below 80x24 gets 80x25.
TextSize TextModeFor(TextSize terminal);
// The page length of a mode (0040:004C): its bytes rounded up to 256.
uint16_t PageLengthOf(TextSize mode);
bool TooSmallForScreen(TextSize terminal);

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
  uint8_t RowsLessOne() override { return bios_.rows_less_one; }
  VideoMode GetVideoMode() override { return bios_.mode; }
  CursorPosition GetCursor(uint8_t page) override { return bios_.cursor[page & 7]; }
  void SetCursor(uint8_t page, CursorPosition position) override;
  void SetCursorVisible(bool visible) override;
  DisplayCombination QueryDisplayCombination() override { return adapter_.display_combination; }
  EgaInfo QueryEga() override { return adapter_.ega; }

  // ---- The console's side of the video ----
  // Selects the colour text mode of the terminal's size (TextModeFor), page
  // 0 cleared, every cursor home.
  void SetTextMode();
  // Clears page 0 in the attribute; cursor home.
  void ClearPage(uint8_t attribute);
  // The size of the text mode in effect.
  TextSize Mode() const { return TextSize{bios_.mode.columns, bios_.rows_less_one + 1}; }
  // Looks at the terminal's size (at every key read): a changed size is
  // drawn afresh at the next frame, and, where the terminal holds the
  // screen, the mode follows it (page 0 cleared, the cursors kept): the
  // program sees the new size in the BIOS data area and lays its screen
  // out again. A terminal shrunk below 80x24 keeps the mode it had.
  void FollowTerminal();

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
  // Sets the mode's values in the BIOS data area and clears its page 0.
  void SelectMode(TextSize mode);

  TextSize terminal_size_{};  // as last looked at
  uint64_t cursor_changes_ = 0;
  uint64_t presented_changes_ = ~uint64_t{0};
  uint64_t last_present_ns_ = 0;
  bool key_since_present_ = false;
  size_t retrace_index_ = 0;
  bool mono_status_bit_ = false;
};

}  // namespace porteye::platform::pc
