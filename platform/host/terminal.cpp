#include "platform/host/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/host/monotonic_clock.h"
#include "platform/host/signals.h"
#include "platform/host/terminal_keys.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace porteye::platform::host {

namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// onto curses' (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int16_t kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// What a second ending signal writes before the process exits at once:
// key modes off, attributes off, cursor shown, alternate screen left.
constexpr const char* kEmergencyRestore =
    "\x1b[?1036r\x1b[>4m\x1b[<u\x1b[?1l\x1b>\x1b[0m\x1b[?25h\x1b[?1049l\r\n";

constexpr const char* kNotice = "porteye needs an 80x25 terminal";

// Blocks of moved rows scrolled in one frame at most.
constexpr int kMaxMovesPerFrame = 4;

struct termios original_modes;
bool original_modes_valid = false;

bool HasUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// The Linux console tells the Shift state on request (TIOCLINUX 6).
bool LinuxShiftState(int fd, bool& shift) {
  char request = 6;
  if (ioctl(fd, TIOCLINUX, &request) != 0) return false;
  shift = (request & 1) != 0;
  return true;
}

// A terminal description's string with its padding ("$<5>") left out:
// terminal emulators need no delays.
std::string WithoutDelays(const char* text) {
  std::string out;
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

// The string of capability name, empty when the terminal has none.
std::string Capability(const char* name) { return WithoutDelays(tigetstr(name)); }

bool HasCapability(const char* name) {
  const char* text = tigetstr(name);
  return text != nullptr && text != reinterpret_cast<const char*>(-1);
}

// The decimal digits of n (0 to 9999) appended to out.
void AppendNumber(std::string& out, int n) {
  char digits[8];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && length < 8);
  while (length > 0) out.push_back(digits[--length]);
}

// A two-parameter sequence. The common ANSI form ("\E[%i%p1%d;%p2%dH" and
// the like: both numbers from 1, decimal) is formatted here; any other goes
// through the terminal library.
std::function<std::string(int, int)> TwoNumbers(const char* name) {
  if (!HasCapability(name)) return nullptr;
  const char* text = tigetstr(name);
  const size_t length = std::strlen(text);
  const char* ansi = "\x1b[%i%p1%d;%p2%d";
  if (length == std::strlen(ansi) + 1 && std::strncmp(text, ansi, length - 1) == 0) {
    const char final_byte = text[length - 1];
    return [final_byte](int a, int b) {
      std::string out = "\x1b[";
      AppendNumber(out, a + 1);
      out.push_back(';');
      AppendNumber(out, b + 1);
      out.push_back(final_byte);
      return out;
    };
  }
  return [text](int a, int b) { return WithoutDelays(tiparm(text, a, b)); };
}

// A one-parameter sequence; the ANSI form "\E[%p1%dS" and the like is
// formatted here.
std::function<std::string(int)> OneNumber(const char* name) {
  if (!HasCapability(name)) return nullptr;
  const char* text = tigetstr(name);
  const size_t length = std::strlen(text);
  const char* ansi = "\x1b[%p1%d";
  if (length == std::strlen(ansi) + 1 && std::strncmp(text, ansi, length - 1) == 0) {
    const char final_byte = text[length - 1];
    return [final_byte](int a) {
      std::string out = "\x1b[";
      AppendNumber(out, a);
      out.push_back(final_byte);
      return out;
    };
  }
  return [text](int a) { return WithoutDelays(tiparm(text, a)); };
}

// The sequences of the terminal curses opened, from its description.
TerminalStrings StringsFromTerminfo() {
  TerminalStrings t;
  t.move = TwoNumbers("cup");
  t.scroll_region = TwoNumbers("csr");
  t.scroll_forward_lines = OneNumber("indn");
  t.scroll_reverse_lines = OneNumber("rin");
  t.scroll_forward = Capability("ind");
  t.scroll_reverse = Capability("ri");
  t.normal = Capability("sgr0");
  t.bold = Capability("bold");
  t.blink = Capability("blink");
  t.reverse = Capability("rev");
  t.underline = Capability("smul");
  if (HasCapability("setaf") && HasCapability("setab")) {
    t.foreground = OneNumber("setaf");
    t.background = OneNumber("setab");
  } else if (HasCapability("setf") && HasCapability("setb")) {
    // The older sequences number red and blue the other way round.
    const auto swapped = [](int color) {
      return (color & 0x0A) | ((color & 1) << 2) | ((color & 4) >> 2);
    };
    const char* setf = tigetstr("setf");
    const char* setb = tigetstr("setb");
    t.foreground = [=](int color) { return WithoutDelays(tiparm(setf, swapped(color))); };
    t.background = [=](int color) { return WithoutDelays(tiparm(setb, swapped(color))); };
  }
  t.hide_cursor = Capability("civis");
  t.show_cursor = Capability("cnorm");
  t.clear = Capability("clear");
  t.clear_to_end = Capability("ed");
  t.last_cell_scrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  t.margins_off = Capability("rmam");
  t.margins_on = Capability("smam");
  t.rows = LINES;
  return t;
}

}  // namespace

TerminalLook LookOf(uint8_t attribute, int colors) {
  const uint8_t foreground = attribute & 0x0F;
  const uint8_t background = (attribute >> 4) & 0x07;
  TerminalLook look;
  look.blink = (attribute & 0x80) != 0;
  if (colors <= 0) {
    // Monochrome: a light background is reverse video, foreground 1 on
    // black underlines, the intensity bit is bold.
    look.foreground = COLOR_WHITE;
    look.background = COLOR_BLACK;
    look.reverse = background != 0;
    look.underline = background == 0 && (foreground & 7) == 1;
    look.bold = (foreground & 8) != 0;
    return look;
  }
  look.background = kPcToCurses[background];
  if (colors >= 16) {
    look.foreground = static_cast<int16_t>(kPcToCurses[foreground & 7] + (foreground & 8));
  } else {
    look.foreground = kPcToCurses[foreground & 7];
    look.bold = (foreground & 8) != 0;
  }
  return look;
}

std::optional<MovedRows> PageShadow::FindMovedRows(const uint8_t* page) const {
  if (!valid_) return std::nullopt;
  constexpr size_t kRowBytes = kPageColumns * 2;
  const auto same = [&](int page_row, int shadow_row) {
    return !left_behind_[static_cast<size_t>(shadow_row)] &&
           std::memcmp(page + page_row * kRowBytes, Row(shadow_row), kRowBytes) == 0;
  };
  for (int row = 0; row + kMinMovedRows <= kPageRows; ++row) {
    if (same(row, row)) continue;
    // The nearest shift first: a scroll moves rows by a few at a time.
    for (int distance = 1; distance < kPageRows; ++distance) {
      for (const int shift : {distance, -distance}) {
        int last = row - 1;
        while (last + 1 < kPageRows && last + 1 + shift >= 0 && last + 1 + shift < kPageRows &&
               same(last + 1, last + 1 + shift)) {
          ++last;
        }
        if (last - row + 1 >= kMinMovedRows) return MovedRows{row, last, shift};
      }
    }
  }
  return std::nullopt;
}

void PageShadow::MoveRows(const MovedRows& moved) {
  constexpr size_t kRowBytes = kPageColumns * 2;
  const int count = moved.last - moved.first + 1;
  std::memmove(bytes_.data() + moved.first * kRowBytes,
               bytes_.data() + (moved.first + moved.shift) * kRowBytes, count * kRowBytes);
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

bool HostTerminal::Open() {
  if (open_) return true;
  if (!isatty(input_fd_) || !isatty(output_fd_)) return false;
  std::setlocale(LC_ALL, "");
  if (!HasUtf8Locale()) std::setlocale(LC_ALL, "C.UTF-8");

  // Terminal emulators need none of the delays old terminal descriptions ask
  // for (vt100's), and they would hold up every redraw.
  setenv("NCURSES_NO_PADDING", "1", 0);
  original_modes_valid = tcgetattr(input_fd_, &original_modes) == 0;
  InstallSignalHandlers(output_fd_, kEmergencyRestore);

  FILE* out = fdopen(dup(output_fd_), "w");
  FILE* in = fdopen(dup(input_fd_), "r");
  if (out == nullptr || in == nullptr) {
    if (out != nullptr) fclose(out);
    if (in != nullptr) fclose(in);
    RemoveSignalHandlers();
    return false;
  }
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    fclose(out);
    fclose(in);
    RemoveSignalHandlers();
    return false;
  }
  screen_ = screen;
  output_file_ = out;
  set_term(screen);
  keys_ = LoadTerminalKeys(termname());
  decoder_.SetSequences(keys_.sequences);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Keys are read by the program, never looked for in the middle of an
  // update (a poll() each time).
  typeahead(-1);

  // Reads of the keyboard never wait: the waiter sleeps in poll() instead.
  struct termios modes {};
  if (tcgetattr(input_fd_, &modes) == 0) {
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    tcsetattr(input_fd_, TCSANOW, &modes);
  }
  def_prog_mode();

  const char* no_color = std::getenv("NO_COLOR");
  const bool colours_wanted = no_color == nullptr || no_color[0] == '\0';
  if (colours_wanted && has_colors() && start_color() == OK) {
    colors_ = COLORS >= 16 && COLOR_PAIRS > 128 ? 16 : 8;
  }
  color_capable_ = colors_ > 0;
  writer_ = std::make_unique<FrameWriter>(StringsFromTerminfo(), colors_);

  const char* term = std::getenv("TERM");
  bool shift = false;
  linux_console_ =
      term != nullptr && std::strcmp(term, "linux") == 0 && LinuxShiftState(input_fd_, shift);

  erase();
  refresh();  // enters the alternate screen
  WriteControl(keys_.modes_on.c_str());
  open_ = true;
  last_input_ns_ = MonotonicNs();
  Redraw();
  return true;
}

void HostTerminal::WriteControl(const char* text) {
  if (output_file_ != nullptr) fflush(static_cast<FILE*>(output_file_));
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(output_fd_, text, left);
    if (written <= 0) break;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

void HostTerminal::Restore() {
  if (!open_) return;
  open_ = false;
  WriteControl(keys_.modes_off.c_str());
  HandToCurses();
  curs_set(1);
  attrset(A_NORMAL);
  endwin();
  if (output_file_ != nullptr) fflush(static_cast<FILE*>(output_file_));
  if (original_modes_valid) tcsetattr(input_fd_, TCSADRAIN, &original_modes);
  RemoveSignalHandlers();
}

void HostTerminal::Suspend() {
  WriteControl(keys_.modes_off.c_str());
  HandToCurses();
  curs_set(1);
  endwin();
  if (output_file_ != nullptr) fflush(static_cast<FILE*>(output_file_));
  if (original_modes_valid) tcsetattr(input_fd_, TCSADRAIN, &original_modes);
  suspended_ = true;
}

void HostTerminal::Resume() {
  suspended_ = false;
  reset_prog_mode();
  refresh();
  WriteControl(keys_.modes_on.c_str());
  Redraw();
}

void HostTerminal::ServiceSignals() {
  if (!open_ || !TakeAnySignal()) return;
  if (const int signal_number = PendingEndSignal(); signal_number != 0 && !ending_) {
    ending_ = true;
    if (on_end_signal_) on_end_signal_(signal_number);
    Restore();
    std::exit(128 + signal_number);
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
    reset_prog_mode();
    Redraw();
  }
  if (TakeResize()) {
    struct winsize size {};
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
      writer_->SetTerminalRows(size.ws_row);
    }
    Redraw();
  }
}

bool HostTerminal::TooSmall() const { return LINES < kPageRows || COLS < kPageColumns; }

void HostTerminal::Redraw() {
  // The terminal cleared, then the notice on one too small or the page
  // drawn whole.
  writer_->Forget();
  notice_shown_ = false;
  if (TooSmall()) {
    DrawNotice();
    return;
  }
  writer_->Clear(COLS);
  if (!shadow_.Valid()) {
    WriteFrame();
    return;
  }
  const uint8_t* bytes = shadow_.Bytes();
  for (int row = 0; row < kPageRows; ++row) {
    for (int column = 0; column < kPageColumns; ++column) {
      const size_t cell = static_cast<size_t>(row * kPageColumns + column) * 2;
      writer_->Cell(row, column, bytes[cell], bytes[cell + 1]);
    }
  }
  writer_->Cursor(cursor_, cursor_visible_);
  WriteFrame();
}

void HostTerminal::DrawNotice() {
  writer_->Notice(kNotice, COLS);
  WriteFrame();
  notice_shown_ = true;
}

void HostTerminal::HandToCurses() {
  if (!writer_) return;
  // Curses ends or suspends the screen from the normal look with the
  // cursor shown.
  writer_->HandBack();
  WriteFrame();
  writer_->Forget();
}

void HostTerminal::WriteFrame() {
  std::string& out = writer_->Output();
  if (out.empty()) return;
  if (output_file_ != nullptr) fflush(static_cast<FILE*>(output_file_));
  const char* text = out.data();
  size_t left = out.size();
  while (left > 0) {
    const ssize_t written = write(output_fd_, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text += written;
    left -= static_cast<size_t>(written);
  }
  out.clear();
}

void HostTerminal::Present(const uint8_t* page, CursorPosition cursor, bool cursor_visible) {
  if (!open_) return;
  ServiceSignals();
  const bool cursor_changed = cursor.row != cursor_.row || cursor.column != cursor_.column ||
                              cursor_visible != cursor_visible_;
  cursor_ = cursor;
  cursor_visible_ = cursor_visible;
  if (TooSmall()) {
    // Keep track of the page so that a terminal that grows shows it.
    shadow_.Update(page, [](int, int, uint8_t, uint8_t) {});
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
  shadow_.Update(page, [&](int row, int column, uint8_t character, uint8_t attribute) {
    writer_->Cell(row, column, character, attribute);
    any = true;
  });
  if (any || cursor_changed) {
    writer_->Cursor(cursor_, cursor_visible_);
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
  input_ready_ = false;
  last_look_ns_ = now_ns;
  uint8_t buffer[256];
  bool got = false;
  for (;;) {
    const ssize_t count = read(input_fd_, buffer, sizeof buffer);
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
  if (!decoder_.Next(key)) {
    ReadInput();
    if (!decoder_.Next(key)) return false;
  }
  bool shift = false;
  if (linux_console_ && LinuxShiftState(input_fd_, shift)) key.shift = key.shift || shift;
  return true;
}

}  // namespace porteye::platform::host
