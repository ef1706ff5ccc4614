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

}  // namespace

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

}  // namespace porteye::platform::host
