/*
 * Finds out which display adapter is fitted, then reads and writes text cells directly in video
 * memory and handles the mouse pointer, the Shift test and tick waits. VideoState is shared by all
 * of this: detection fills in its segment, adapter code and retrace port, and the cell operations
 * run that detection first if the segment is still 0. A print turns its row and column, or the
 * cursor, into a cell index within a PageView, and PrintFrom clips the text to that page. It then
 * writes one run, or goes cell by cell through PutCell when each access must wait for the retrace.
 * Pointer hiding and showing do nothing until MouseInit has recorded a driver.
 */
#include "screen/video.h"

#include <algorithm>
#include <cstdlib>

#include "platform/idle.h"
#include "platform/machine.h"
#include "screen/cell_access.h"

namespace porteye {

using platform::Pc;

VideoStateRecord VideoState;

namespace {

using platform::kColorStatusPort;
using platform::kMonoCrtController;
using platform::kMonoStatusPort;
using platform::kMonoStatusToggleBit;
using platform::kRetraceBit;
constexpr uint8_t kDisplayCombinationSupported = 0x1A;
constexpr uint8_t kEgaAbsent = 0x10;
constexpr int32_t kHerculesReads = 32768;

// Samples the status bit up to kHerculesReads times and stops at the first change from the initial
// reading. A bit that holds still throughout gives false, so a plain monochrome adapter costs the
// full loop.
bool HerculesStatusToggles() {
  auto* hardware = Pc().hardware;
  const uint8_t first = hardware->In(kMonoStatusPort) & kMonoStatusToggleBit;
  for (int32_t i = 0; i < kHerculesReads; ++i) {
    if ((hardware->In(kMonoStatusPort) & kMonoStatusToggleBit) != first) return true;
  }
  return false;
}

// Tests run from the most specific answer to the least, and the first match returns. The segment
// is stored before any return, because EnsureDetected takes a nonzero segment as proof that
// detection has run. Only the CGA and MCGA branches assign RetracePort; the others leave it as it
// was, 0 at program start.
int16_t DetectAdapter() {
  auto* video = Pc().video;
  const bool mono = video->CrtControllerByte() == kMonoCrtController;
  VideoState.VideoSegment = mono ? platform::kMonoSegment : platform::kColorSegment;
  if (mono && HerculesStatusToggles()) return kAdapterHercules;

  const platform::DisplayCombination combination = video->QueryDisplayCombination();
  if (combination.al == kDisplayCombinationSupported) {
    if (combination.bl == 7) return mono ? kAdapterVgaMono : kAdapterVgaMonoOnColor;
    if (combination.bl == 8) return mono ? kAdapterVgaMono : kAdapterVgaColor;
  }

  const platform::EgaInfo ega = video->QueryEga();
  if (ega.bl != kEgaAbsent) {
    // With both switch bits set and bh nonzero, neither return below is taken, and the choice
    // falls to the monochrome test and the second display query.
    const bool switches_set = (ega.cl & 6) == 6;
    if (!switches_set) return ega.bh == 0 ? kAdapterEgaColor : kAdapterEgaMono;
    if (ega.bh == 0) return kAdapterEgaColorSwitches;
  }

  if (mono) return kAdapterMda;

  // Reached only on a colour controller. An al of 0 here selects CGA, the one adapter that turns
  // the retrace wait on; otherwise bl picks between the two MCGA codes.
  const platform::DisplayCombination again = video->QueryDisplayCombination();
  if (again.al == 0) {
    VideoState.RetracePort = kColorStatusPort;
    return kAdapterCga;
  }
  VideoState.RetracePort = 0;
  return again.bl == 0x0B ? kAdapterMcgaMono : kAdapterMcgaColor;
}

void EnsureDetected() {
  if (VideoState.VideoSegment == 0) AdapterType();
}

using screen_detail::RetraceWaitNeeded;

// Waits for the display to be drawing, then for a retrace to begin, and
// leaves interrupts disabled for the one access that follows.
void EnterRetrace() {
  auto* hardware = Pc().hardware;
  // Letting a retrace already under way run out means the second loop catches the start of a new
  // one, which leaves the access the full interval. Interrupts go off between the loops so that no
  // handler can use up that interval; LeaveRetrace must follow the access.
  while ((hardware->In(kColorStatusPort) & kRetraceBit) != 0) {
  }
  hardware->DisableInterrupts();
  while ((hardware->In(kColorStatusPort) & kRetraceBit) == 0) {
  }
}

void LeaveRetrace() { Pc().hardware->EnableInterrupts(); }

// One reading of the mode serves the whole operation.
[[gnu::always_inline]] inline screen_detail::PageView ViewOf(uint8_t page,
                                                             const platform::VideoMode& mode,
                                                             platform::TextVideo& video) {
  screen_detail::PageView view;
  view.columns = mode.columns;
  view.length = video.PageLength();
  // Pages lie one after another, so with a page length of 4096 page 3 starts at 12288. The mask
  // keeps the start within the 64 KB segment.
  view.start = static_cast<uint16_t>((static_cast<uint32_t>(page) * view.length) & 0xFFFF);
  // Kept even when the view is of another page, since CursorIndex asks for the cursor of the
  // displayed page.
  view.displayed = mode.page;
  view.video = &video;
  return view;
}

[[gnu::always_inline]] inline screen_detail::PageView ViewOfPage(uint8_t page) {
  EnsureDetected();
  platform::TextVideo& video = *Pc().video;
  return ViewOf(page, video.GetVideoMode(), video);
}

// A print operation cell by cell, each write waiting for the retrace.
[[gnu::noinline]] void PrintWaitingForRetrace(uint16_t start, int32_t length, int32_t first_index,
                                              const std::string& text, int16_t color) {
  screen_detail::PageView page;
  page.start = start;
  page.length = length;
  for (size_t i = 0; i < text.size(); ++i) {
    const int32_t offset = screen_detail::IndexOffset(page, first_index + static_cast<int32_t>(i));
    screen_detail::PutCell(offset, static_cast<uint8_t>(text[i]), color);
  }
}

// One print operation: text from the cell at offset on. The cells that lie
// in the page form one run; without a retrace wait it goes to video memory
// in one call.
[[gnu::always_inline]] inline void PrintFrom(const screen_detail::PageView& page,
                                             int32_t first_index, const std::string& text,
                                             int16_t color) {
  if (screen_detail::RetraceWaitNeeded()) {
    PrintWaitingForRetrace(page.start, page.length, first_index, text, color);
    return;
  }
  // Cell index i lies in the page when 0 <= i < length / 2. The indexes
  // come from 16-bit rows and columns, far inside 32 bits.
  const int32_t size =
      text.size() < 0x7FFFFFFF ? static_cast<int32_t>(text.size()) : int32_t{0x7FFFFFFF};
  // Characters before the page's first cell are skipped: with first_index -3, printing begins at
  // text[3].
  const int32_t begin = first_index < 0 ? -first_index : 0;
  // Each cell takes two bytes, so a 4096-byte page has 2048 cells. Text of 20 characters at index
  // 2040 gives an end of 8, and the remaining 12 are dropped.
  const int32_t end = std::min(size, page.length / 2 - first_index);
  if (begin >= end) return;
  const auto offset = static_cast<uint16_t>(page.start + 2 * (first_index + begin));
  const auto character = reinterpret_cast<const uint8_t*>(text.data()) + begin;
  const uint8_t attribute = screen_detail::LowByte(color);
  const bool keep = screen_detail::KeepsAttributes(color);
  if (end - begin == 1) {
    // One cell (each received byte): one plain write.
    if (keep) {
      page.video->WriteByte(VideoState.VideoSegment, offset, *character);
    } else {
      page.video->WriteWord(VideoState.VideoSegment, offset,
                            static_cast<uint16_t>(*character | (attribute << 8)));
    }
    return;
  }
  page.video->WriteCells(VideoState.VideoSegment, offset, character,
                         static_cast<uint16_t>(end - begin), attribute, keep);
}

// The cell under the cursor of the page on display.
int32_t CursorIndex(const screen_detail::PageView& page) {
  // The cursor's row and column count from 0 here, unlike the 1-based arguments of PrintAt, so
  // nothing is subtracted.
  const platform::CursorPosition cursor = page.video->GetCursor(page.displayed);
  return cursor.row * page.columns + cursor.column;
}

}  // namespace

namespace screen_detail {

PageView NumberedPage(uint8_t page) { return ViewOfPage(page); }

uint8_t DisplayedPageNumber() {
  EnsureDetected();
  return Pc().video->GetVideoMode().page;
}

PageView PageZero() { return NumberedPage(0); }

PageView DisplayedPage() {
  EnsureDetected();
  platform::TextVideo& video = *Pc().video;
  const platform::VideoMode mode = video.GetVideoMode();
  return ViewOf(mode.page, mode, video);
}

void PutCell(int32_t offset, uint8_t character, int16_t color) {
  // A negative offset marks a cell outside the page, and the write is dropped.
  if (offset < 0) return;
  const auto position = static_cast<uint16_t>(offset);
  if (KeepsAttributes(color)) {
    WriteVideoByte(position, character);
  } else {
    WriteVideoWord(position, static_cast<uint16_t>(character | (LowByte(color) << 8)));
  }
}

void PutAttribute(int32_t offset, uint8_t attribute) {
  if (offset < 0) return;
  // The attribute is the high byte of the cell word, one byte past the character.
  WriteVideoByte(static_cast<uint16_t>(offset + 1), attribute);
}

CellPosition CursorCell() {
  const platform::CursorPosition cursor = Pc().video->GetCursor(DisplayedPageNumber());
  return {static_cast<int16_t>(cursor.row + 1), static_cast<int16_t>(cursor.column + 1)};
}

void MoveCursor(int32_t row, int32_t column) {
  platform::CursorPosition position;
  position.row = LowByte(row - 1);
  position.column = LowByte(column - 1);
  Pc().video->SetCursor(DisplayedPageNumber(), position);
}

}  // namespace screen_detail

// A nonzero AdapterCode doubles as the mark that detection is done, so the hardware is probed once
// until ResetVideoState clears it.
int16_t AdapterType() {
  if (VideoState.AdapterCode != 0) return VideoState.AdapterCode;
  VideoState.AdapterCode = DetectAdapter();
  return VideoState.AdapterCode;
}

void WriteVideoByte(uint16_t position, uint8_t value) {
  EnsureDetected();
  // Asked only after detection, which is what sets the segment and the retrace port.
  if (!RetraceWaitNeeded()) {
    Pc().video->WriteByte(VideoState.VideoSegment, position, value);
    return;
  }
  EnterRetrace();
  Pc().video->WriteByte(VideoState.VideoSegment, position, value);
  LeaveRetrace();
}

void WriteVideoWord(uint16_t position, uint16_t cell) {
  EnsureDetected();
  if (!RetraceWaitNeeded()) {
    Pc().video->WriteWord(VideoState.VideoSegment, position, cell);
    return;
  }
  EnterRetrace();
  Pc().video->WriteWord(VideoState.VideoSegment, position, cell);
  LeaveRetrace();
}

uint16_t ReadVideoWord(uint16_t position) {
  EnsureDetected();
  if (!RetraceWaitNeeded()) return Pc().video->ReadWord(VideoState.VideoSegment, position);
  EnterRetrace();
  // Held in a local so that interrupts come back on before the value is returned.
  const uint16_t cell = Pc().video->ReadWord(VideoState.VideoSegment, position);
  LeaveRetrace();
  return cell;
}

uint8_t ReadCellChar(int16_t row, int16_t column) {
  const screen_detail::PageView page = screen_detail::DisplayedPage();
  const int32_t offset = screen_detail::CellOffset(page, row, column);
  // A cell outside the page reads as character 0.
  if (offset < 0) return 0;
  return static_cast<uint8_t>(ReadVideoWord(static_cast<uint16_t>(offset)) & 0xFF);
}

void PrintAt(const std::string& text, int16_t row, int16_t column, int16_t color) {
  const screen_detail::PageView page = ViewOfPage(0);
  // On 80 columns, row 2 column 1 gives index 80. Positions above or left of the first cell can
  // give a negative index, which PrintFrom clips.
  PrintFrom(page, (row - 1) * page.columns + (column - 1), text, color);
}

void PrintHere(const std::string& text, int16_t color) {
  const screen_detail::PageView page = ViewOfPage(0);
  // The cell comes from the displayed page's cursor, while the text goes to page 0.
  PrintFrom(page, CursorIndex(page), text, color);
}

void PrintColor(const std::string& text, int16_t color) {
  EnsureDetected();
  MouseHide();
  const screen_detail::PageView page = screen_detail::DisplayedPage();
  PrintFrom(page, CursorIndex(page), text, color);
  MouseShow();
}

void PaintRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute) {
  EnsureDetected();
  MouseHide();
  const screen_detail::PageView page = screen_detail::DisplayedPage();
  const uint8_t value = screen_detail::LowByte(attribute);
  // The 32-bit counters can pass a bottom or right of 32767, so the loops end. A rectangle with
  // bottom above top or right before left paints nothing.
  for (int32_t row = top; row <= bottom; ++row) {
    for (int32_t column = left; column <= right; ++column) {
      screen_detail::PutAttribute(screen_detail::CellOffset(page, row, column), value);
    }
  }
  MouseShow();
}

int16_t MouseInit(int16_t& present) {
  uint16_t answer = 0;
  // A zero vector segment means no driver is installed, so Reset is not called and the answer
  // stays 0. An answer of FFFFh becomes -1 in present and FFh in MousePresent.
  if (Pc().hardware->GetVector(0x33).segment != 0 && Pc().mouse != nullptr) {
    answer = Pc().mouse->Reset();
  }
  present = static_cast<int16_t>(answer);
  VideoState.MousePresent = static_cast<uint8_t>(answer & 0xFF);
  return present;
}

void MouseHide() {
  // MouseInit makes this flag nonzero only after finding Pc().mouse non-null, so the flag also
  // guards the pointer.
  if (VideoState.MousePresent != 0) Pc().mouse->Hide();
}

void MouseShow() {
  if (VideoState.MousePresent != 0) Pc().mouse->Show();
}

int16_t ShiftHeld() {
  const uint8_t flags = Pc().keyboard->ShiftFlags();
  return (flags & (platform::kKbRightShift | platform::kKbLeftShift)) != 0 ? -1 : 0;
}

void PauseTicks(int16_t count) {
  // Widened before abs because 32768, the magnitude of -32768, does not fit in 16 bits.
  const int32_t n = std::abs(static_cast<int32_t>(count));
  auto* clock = Pc().clock;
  for (int32_t i = 0; i < n; ++i) {
    // Testing for any change, not for a larger value, lets the low byte wrap from 255 to 0 and
    // still count. The first wait ends at the next tick edge, so a count of 2 lasts between one
    // and two tick periods.
    const uint8_t start = static_cast<uint8_t>(clock->Ticks() & 0xFF);
    while (static_cast<uint8_t>(clock->Ticks() & 0xFF) == start) platform::ReleaseTimeSlice();
  }
}

// Clearing the segment and adapter code makes the next cell operation detect again, and the
// pointer calls stay idle until another MouseInit.
void ResetVideoState() { VideoState = VideoStateRecord{}; }

}  // namespace porteye
