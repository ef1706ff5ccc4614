#include "platform/host/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/host/cp437.h"
#include "platform/host/monotonic_clock.h"
#include "platform/host/signals.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminfo.h"

namespace porteye::platform::host {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// onto the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kPcToAnsi[8] = {kAnsiBlack, kAnsiBlue,    kAnsiGreen,  kAnsiCyan,
                              kAnsiRed,   kAnsiMagenta, kAnsiYellow, kAnsiWhite};

constexpr const char* kNotice = "porteye needs an 80x24 terminal";

// Blocks of moved rows scrolled in one frame at most.
constexpr int kMaxMovesPerFrame = 4;

bool HasUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// A character in the locale's own character set.
int EncodeInLocale(char32_t character, std::array<char, 4>& out) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(character), &state);
  if (length == static_cast<size_t>(-1) || length > out.size()) return 0;
  std::copy_n(bytes, length, out.begin());
  return static_cast<int>(length);
}

// The glyphs in the locale's character set: UTF-8, or a narrow set with the
// terminal's line drawing where it has the characters.
GlyphSet GlyphsForLocale(const TerminalStrings& strings) {
  if (HasUtf8Locale()) return Utf8Glyphs();
  const char* acs = TerminfoString("acsc");
  const bool line_drawing =
      acs != nullptr && !strings.enter_line_drawing.empty() && !strings.leave_line_drawing.empty();
  return NarrowGlyphs(EncodeInLocale, line_drawing ? acs : "");
}

// The Linux console tells the Shift state on request (TIOCLINUX 6).
bool LinuxShiftState(int fd, bool& shift) {
  char request = 6;
  if (ioctl(fd, TIOCLINUX, &request) != 0) return false;
  shift = (request & 1) != 0;
  return true;
}

// The terminal hung up (its other side closed), as poll() sees it.
bool HungUp(int fd) {
  struct pollfd polled = {fd, POLLIN, 0};
  return poll(&polled, 1, 0) > 0 && (polled.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Raw modes: every byte as typed, no signals from keys, no output
// processing, reads that never wait (the waiter sleeps in poll()).
struct termios ProgramModes(const struct termios& shell) {
  struct termios modes = shell;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Euclidean distance squared of two RRGGBBh colours.
uint32_t Distance(uint32_t a, uint32_t b) {
  uint32_t sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// The colour of entry `index` (16 to 255) of the 256-colour palette.
uint32_t Color256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<uint32_t>(8 + 10 * (index - 232));
    return grey << 16 | grey << 8 | grey;
  }
  constexpr uint32_t kLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
  const int n = index - 16;
  return kLevels[n / 36] << 16 | kLevels[n / 6 % 6] << 8 | kLevels[n % 6];
}

// The PC colour `color` (0-15) as the terminal's colour number or value.
int32_t TerminalColor(int color, int colors) {
  const uint32_t rgb = kVgaPalette[static_cast<size_t>(color & 15)];
  if (colors >= kDirectColors) return static_cast<int32_t>(rgb);
  static const std::array<int, 16> nearest = [] {
    std::array<int, 16> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = Nearest256Color(kVgaPalette[i]);
    return table;
  }();
  return nearest[static_cast<size_t>(color & 15)];
}

}  // namespace

int Nearest256Color(uint32_t rgb) {
  int best = 16;
  for (int index = 17; index < 256; ++index) {
    if (Distance(Color256(index), rgb) < Distance(Color256(best), rgb)) best = index;
  }
  return best;
}

TerminalLook LookOf(uint8_t attribute, int colors) {
  const uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  TerminalLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colors <= 0) {
    // Monochrome: a light background is reverse video, foreground 1 on
    // black underlines, the intensity bit is bold.
    look.reverse = background != 0;
    look.underline = background == 0 && (foreground & 7) == 1;
    look.bold = (foreground & 8) != 0;
    return look;
  }
  if (colors >= 256) {
    look.foreground = TerminalColor(foreground, colors);
    look.background = TerminalColor(background, colors);
  } else if (colors >= 16) {
    look.foreground = kPcToAnsi[foreground & 7] + (foreground & 8);
    look.background = kPcToAnsi[background];
  } else {
    look.foreground = kPcToAnsi[foreground & 7];
    look.background = kPcToAnsi[background];
    look.bold = (foreground & 8) != 0;
  }
  return look;
}

void PageShadow::SetSize(pc::TextSize size) {
  if (size == Size() && !bytes_.empty()) return;
  columns_ = size.columns;
  rows_ = size.rows;
  bytes_.assign(static_cast<size_t>(columns_ * rows_) * 2, 0);
  left_behind_.assign(static_cast<size_t>(rows_), false);
  valid_ = false;
}

int PageShadow::CellsToDraw(const uint8_t* page, int page_row, int shadow_row) const {
  if (left_behind_[static_cast<size_t>(shadow_row)]) return columns_;
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const uint8_t* wanted = page + page_row * row_bytes;
  const uint8_t* shown = Row(shadow_row);
  // Four cells a word: a cell differs where its 16 bits of the two words'
  // difference are not all zero, which sets the top bit of its lane here.
  constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
  int cells = 0;
  size_t i = 0;
  for (; i + 8 <= row_bytes; i += 8) {
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, wanted + i, 8);
    std::memcpy(&b, shown + i, 8);
    const uint64_t difference = a ^ b;
    const uint64_t differing = ((((difference & kLow15) + kLow15) | difference) >> 15) & kLaneOnes;
    // The four lanes' bits summed in the top lane.
    cells += static_cast<int>((differing * kLaneOnes) >> 48);
  }
  // A row whose cells are no multiple of four ends cell by cell.
  for (; i < row_bytes; i += 2) {
    if (wanted[i] != shown[i] || wanted[i + 1] != shown[i + 1]) ++cells;
  }
  return cells;
}

MovedRows PageShadow::Widened(const uint8_t* page, MovedRows moved) const {
  // Rows beyond the block, on the side the scroll brings rows in from,
  // that the scroll leaves closer to what the page shows than they are
  // now: the bottom row of a window that is being filled, which has
  // moved up with the rest but gained characters. Each row more in the
  // region trades the cells of its own place for those of the row that
  // moves into it.
  const int step = moved.shift > 0 ? 1 : -1;
  int saved = 0;
  int best_saved = 0;
  int best_edge = moved.shift > 0 ? moved.last : moved.first;
  for (int row = best_edge + step;; row += step) {
    // The row moved into `row`, which is also the one the region's edge
    // then takes in: it was left as it is, and becomes a row to draw anew.
    const int source = row + moved.shift;
    if (row < 0 || row >= rows_ || source < 0 || source >= rows_) break;
    saved += CellsToDraw(page, source, source) - CellsToDraw(page, row, source);
    if (saved > best_saved) {
      best_saved = saved;
      best_edge = row;
    }
  }
  if (moved.shift > 0) {
    moved.last = best_edge;
  } else {
    moved.first = best_edge;
  }
  return moved;
}

std::optional<MovedRows> PageShadow::FindMovedRows(const uint8_t* page) const {
  if (!valid_) return std::nullopt;
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const auto same = [&](int page_row, int shadow_row) {
    return !left_behind_[static_cast<size_t>(shadow_row)] &&
           std::memcmp(page + page_row * row_bytes, Row(shadow_row), row_bytes) == 0;
  };
  for (int row = 0; row + kMinMovedRows <= rows_; ++row) {
    if (same(row, row)) continue;
    // The nearest shift first: a scroll moves rows by a few at a time.
    for (int distance = 1; distance < rows_; ++distance) {
      for (const int shift : {distance, -distance}) {
        int last = row - 1;
        while (last + 1 < rows_ && last + 1 + shift >= 0 && last + 1 + shift < rows_ &&
               same(last + 1, last + 1 + shift)) {
          ++last;
        }
        if (last - row + 1 >= kMinMovedRows) return Widened(page, MovedRows{row, last, shift});
      }
    }
  }
  return std::nullopt;
}

void PageShadow::MoveRows(const MovedRows& moved) {
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const int count = moved.last - moved.first + 1;
  std::memmove(bytes_.data() + moved.first * row_bytes,
               bytes_.data() + (moved.first + moved.shift) * row_bytes, count * row_bytes);
  std::copy_n(left_behind_.begin() + moved.first + moved.shift, count,
              left_behind_.begin() + moved.first);
  // The scrolled region is first..last + shift (up) or first + shift..last
  // (down); the rows it leaves behind are blank on the terminal.
  const int behind_first = moved.shift > 0 ? moved.last + 1 : moved.first + moved.shift;
  const int behind_count = moved.shift > 0 ? moved.shift : -moved.shift;
  for (int row = behind_first; row < behind_first + behind_count; ++row) {
    left_behind_[static_cast<size_t>(row)] = true;
  }
}

HostTerminal::HostTerminal(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

HostTerminal::~HostTerminal() { Restore(); }

bool HostTerminal::LoadDescription() {
  const char* term = std::getenv("TERM");
  const std::string name = term != nullptr ? term : "";
  if (name.empty()) {
    open_failure_ = "TERM is not set: name the terminal (such as TERM=xterm)";
    return false;
  }
  if (!LoadTerminfo(nullptr, output_fd_)) {
    open_failure_ = "the terminal TERM=" + name + " is not in the terminfo database";
    return false;
  }
  if (TerminfoString("cup") == nullptr) {
    open_failure_ = "TERM=" + name + " cannot place the cursor; porteye needs a terminal that can";
    return false;
  }
  return true;
}

bool HostTerminal::Open() {
  if (open_) return true;
  open_failure_.clear();
  if (!isatty(input_fd_) || !isatty(output_fd_)) {
    open_failure_ = "standard input and output must be a terminal";
    return false;
  }
  // Glyphs go out in the locale's character set.
  std::setlocale(LC_CTYPE, "");
  if (!LoadDescription()) return false;
  original_modes_valid_ = tcgetattr(input_fd_, &original_modes_) == 0;
  if (!original_modes_valid_) {
    open_failure_ = "the terminal's modes cannot be read";
    return false;
  }
  program_modes_ = ProgramModes(original_modes_);

  ReadSize();
  colors_ = ColorsFromTerminfo(std::getenv("NO_COLOR"), std::getenv("COLORTERM"));
  TerminalStrings strings = StringsFromTerminfo(rows_);
  strings.columns = columns_;
  const GlyphSet glyphs = GlyphsForLocale(strings);
  writer_ = std::make_unique<FrameWriter>(std::move(strings), colors_, glyphs);

  const char* term = std::getenv("TERM");
  keys_ = LoadTerminalKeys(term);
  decoder_.SetSequences(keys_.sequences);
  bool shift = false;
  linux_console_ = std::strcmp(term, "linux") == 0 && LinuxShiftState(input_fd_, shift);

  // What a second ending signal writes before the process exits at once:
  // the terminal given back as Restore gives it.
  emergency_restore_ = keys_.modes_off;
  writer_->HandBack(columns_);
  emergency_restore_ += writer_->Output();
  writer_->Output().clear();
  InstallSignalHandlers(output_fd_, emergency_restore_.c_str());

  open_ = true;
  TakeScreen();
  last_input_ns_ = MonotonicNs();
  Redraw();
  return true;
}

void HostTerminal::TakeScreen() {
  tcsetattr(input_fd_, TCSANOW, &program_modes_);
  writer_->TakeScreen();
  WriteFrame();
  WriteControl(keys_.modes_on.c_str());
}

void HostTerminal::GiveBack() {
  WriteControl(keys_.modes_off.c_str());
  writer_->HandBack(columns_);
  WriteFrame();
  // A terminal that went away takes no more output to drain.
  tcsetattr(input_fd_, gone_ ? TCSANOW : TCSADRAIN, &original_modes_);
}

void HostTerminal::WriteAll(const char* text, size_t length) {
  while (length > 0 && !gone_) {
    const ssize_t written = write(output_fd_, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EIO) gone_ = true;
    if (written <= 0) break;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

void HostTerminal::WriteControl(const char* text) { WriteAll(text, std::strlen(text)); }

void HostTerminal::WriteFrame() {
  std::string& out = writer_->Output();
  if (out.empty()) return;
  WriteAll(out.data(), out.size());
  out.clear();
}

void HostTerminal::Restore() {
  if (!open_) return;
  open_ = false;
  GiveBack();
  RemoveSignalHandlers();
}

void HostTerminal::Suspend() {
  GiveBack();
  suspended_ = true;
}

void HostTerminal::Resume() {
  suspended_ = false;
  TakeScreen();
  Redraw();
}

void HostTerminal::End(int signal_number) {
  ending_ = true;
  if (on_end_signal_) on_end_signal_(signal_number);
  Restore();
  std::exit(128 + signal_number);
}

void HostTerminal::ServiceSignals() {
  if (!open_) return;
  if (gone_ && !ending_) End(SIGHUP);
  if (!TakeAnySignal()) return;
  if (const int signal_number = PendingEndSignal(); signal_number != 0 && !ending_) {
    End(signal_number);
  }
  if (TakeSuspend()) {
    Suspend();
    raise(SIGSTOP);
    // Going on here after SIGCONT.
    TakeContinue();
    Resume();
  }
  if (TakeContinue()) {
    // Stopped from outside: the shell may have changed the modes meanwhile.
    tcsetattr(input_fd_, TCSANOW, &program_modes_);
    Redraw();
  }
  if (TakeResize()) {
    // Drawn at the next frame, once however many resizes came meanwhile:
    // the machine sees the size at the program's next key read.
    ReadSize();
    writer_->SetTerminalSize(columns_, rows_);
    redraw_due_ = true;
  }
}

void HostTerminal::ReadSize() {
  struct winsize size {};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    return;
  }
  // No size from the terminal: its description's, else the page's.
  const int lines = TerminfoNumber("lines");
  const int columns = TerminfoNumber("cols");
  rows_ = lines > 0 ? lines : kPageRows;
  columns_ = columns > 0 ? columns : kPageColumns;
}

bool HostTerminal::TooSmall() const { return pc::TooSmallForScreen(pc::TextSize{columns_, rows_}); }

void HostTerminal::Redraw() {
  // The terminal cleared, then the notice on one too small or the page
  // drawn whole.
  writer_->Forget();
  notice_shown_ = false;
  redraw_due_ = false;
  if (TooSmall()) {
    DrawNotice();
    return;
  }
  writer_->Clear(columns_);
  if (!shadow_.Valid()) {
    WriteFrame();
    return;
  }
  const uint8_t* bytes = shadow_.Bytes();
  const pc::TextSize page = shadow_.Size();
  for (int row = 0; row < page.rows && row < rows_; ++row) {
    writer_->Cells(row, 0, bytes + static_cast<size_t>(row * page.columns) * 2,
                   std::min(page.columns, columns_));
  }
  DrawCursor();
  WriteFrame();
}

void HostTerminal::DrawNotice() {
  writer_->Notice(kNotice, columns_);
  WriteFrame();
  notice_shown_ = true;
}

void HostTerminal::DrawCursor() {
  const pc::TextSize page = shadow_.Size();
  const bool inside = cursor_.row < page.rows && cursor_.column < page.columns;
  writer_->Cursor(cursor_, cursor_visible_ && inside);
}

void HostTerminal::Present(const uint8_t* page, pc::TextSize size, CursorPosition cursor,
                           bool cursor_visible) {
  if (!open_) return;
  ServiceSignals();
  if (size != shadow_.Size()) {
    // Another mode: the terminal is cleared and the page drawn whole.
    shadow_.SetSize(size);
    redraw_due_ = true;
  }
  if (redraw_due_) {
    cursor_ = cursor;
    cursor_visible_ = cursor_visible;
    shadow_.Update(page, [](int, int, int) {});
    Redraw();
    return;
  }
  const bool cursor_changed = cursor.row != cursor_.row || cursor.column != cursor_.column ||
                              cursor_visible != cursor_visible_;
  cursor_ = cursor;
  cursor_visible_ = cursor_visible;
  if (TooSmall()) {
    // Keep track of the page so that a terminal that grows shows it.
    shadow_.Update(page, [](int, int, int) {});
    if (!notice_shown_) DrawNotice();
    return;
  }
  bool any = false;
  // Rows that moved are scrolled on the terminal rather than drawn again.
  for (int moves = 0; moves < kMaxMovesPerFrame && writer_->CanScroll(); ++moves) {
    const std::optional<MovedRows> moved = shadow_.FindMovedRows(page);
    if (!moved) break;
    writer_->Scroll(*moved);
    shadow_.MoveRows(*moved);
    any = true;
  }
  int last_row = -1;
  int last_column = 0;
  shadow_.Update(page, [&](int row, int column, int count) {
    if (row == last_row && column > last_column + 1) {
      const int from = last_column + 1;
      writer_->Unchanged(row, from, page + (row * size.columns + from) * 2, column - from);
    }
    writer_->Cells(row, column, page + (row * size.columns + column) * 2, count);
    last_row = row;
    last_column = column + count - 1;
    any = true;
  });
  if (any || cursor_changed) {
    DrawCursor();
    WriteFrame();
  }
}

void HostTerminal::Beep() {
  if (!open_) return;
  WriteControl("\a");
}

void HostTerminal::ReadInput() {
  const uint64_t now_ns = MonotonicNs();
  if (!input_ready_ && !decoder_.Pending() && now_ns - last_look_ns_ < kInputLookNs) return;
  const bool looked_readable = input_ready_;
  input_ready_ = false;
  last_look_ns_ = now_ns;
  uint8_t buffer[256];
  bool got = false;
  for (;;) {
    const ssize_t count = read(input_fd_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone_ = true;
    // Nothing to read where the waiter saw the descriptor readable: end of
    // file, if the terminal hung up.
    if (count == 0 && !got && looked_readable && HungUp(input_fd_)) gone_ = true;
    if (count <= 0) break;
    got = true;
    for (ssize_t i = 0; i < count; ++i) decoder_.Feed(buffer[i]);
    if (static_cast<size_t>(count) < sizeof buffer) break;
  }
  if (got) {
    decoder_.EndOfRead();
    last_input_ns_ = MonotonicNs();
  } else if (decoder_.Pending() && MonotonicNs() - last_input_ns_ >= kEscapeTimeoutNs) {
    decoder_.Timeout();
  }
}

uint64_t HostTerminal::EscapeWaitNs() const {
  if (!decoder_.Pending()) return 0;
  const uint64_t elapsed = MonotonicNs() - last_input_ns_;
  return elapsed >= kEscapeTimeoutNs ? 1 : kEscapeTimeoutNs - elapsed;
}

bool HostTerminal::NextKey(pc::DecodedKey& key) {
  if (!open_) return false;
  ServiceSignals();
  for (;;) {
    if (!decoder_.Next(key)) {
      ReadInput();
      if (gone_) ServiceSignals();
      if (!decoder_.Next(key)) return false;
    }
    // The size notice hides the screen: keys other than ESC (which leaves
    // whatever is open, unseen) are dropped.
    if (!TooSmall() || key.key == "\x1b") break;
  }
  bool shift = false;
  if (linux_console_ && LinuxShiftState(input_fd_, shift)) key.shift = key.shift || shift;
  return true;
}

}  // namespace porteye::platform::host
