// The host terminal: shows page 0 of the PC's video memory on the terminal
// (changed cells only, rows that moved scrolled, one write per frame, the
// sequences from the terminal's terminfo description) and reads the
// keyboard bytes from the terminal itself. It alone owns the terminal: its
// modes (termios), the alternate screen, its size and the notice of a
// terminal too small; it gives the terminal back on every way out,
// including the terminal going away.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/frame_writer.h"
#include "platform/host/key_decoder.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_look.h"
#include "platform/pc/bridges.h"
#include "platform/pc/pc_video.h"
#include "platform/timing.h"

namespace porteye::platform::host {

// The 80x25 page, the shadow's size until told otherwise.
inline constexpr int kPageRows = 25;
inline constexpr int kPageColumns = 80;
inline constexpr size_t kPageBytes = kPageRows * kPageColumns * 2;

// What the terminal shows: a copy of the page as last presented. Update
// lists the cells that differ from a new page.
class PageShadow {
 public:
  // A block shorter than this is drawn again rather than scrolled.
  static constexpr int kMinMovedRows = 3;

  PageShadow() { SetSize(pc::TextSize{kPageColumns, kPageRows}); }
  // The page's size; a new size leaves the shadow not valid (every cell
  // changed at the next Update).
  void SetSize(pc::TextSize size);
  pc::TextSize Size() const { return pc::TextSize{columns_, rows_}; }

  // Calls changed(row, column, count) for every run of count cells on a
  // row, from column on, that differ from the shadow (all of them after
  // Invalidate, every cell of a row that a move left behind), and takes
  // them. The runs come in page order; the cells are page's.
  template <typename Changed>
  void Update(const uint8_t* page, Changed&& changed) {
    const size_t row_bytes = static_cast<size_t>(columns_) * 2;
    for (int row = 0; row < rows_; ++row) {
      const uint8_t* source = page + static_cast<size_t>(row) * row_bytes;
      uint8_t* shown = bytes_.data() + static_cast<size_t>(row) * row_bytes;
      const bool every_cell = !valid_ || left_behind_[static_cast<size_t>(row)];
      if (!every_cell && std::memcmp(source, shown, row_bytes) == 0) continue;
      left_behind_[static_cast<size_t>(row)] = false;
      const auto same = [&](int column) {
        return !every_cell && shown[column * 2] == source[column * 2] &&
               shown[column * 2 + 1] == source[column * 2 + 1];
      };
      for (int column = 0; column < columns_;) {
        if (same(column)) {
          ++column;
          continue;
        }
        const int first = column;
        while (column < columns_ && !same(column)) ++column;
        std::memcpy(shown + first * 2, source + first * 2, static_cast<size_t>(column - first) * 2);
        changed(row, first, column - first);
      }
    }
    valid_ = true;
  }
  void Invalidate() { valid_ = false; }
  bool Valid() const { return valid_; }
  const uint8_t* Bytes() const { return bytes_.data(); }

  // The first block of at least kMinMovedRows rows, from the top, that page
  // shows moved from elsewhere in the shadow (rows that did not change are
  // not looked at), widened by the rows beside it that take fewer cells to
  // draw moved with it; none when the shadow is not valid.
  std::optional<MovedRows> FindMovedRows(const uint8_t* page) const;
  // Cells of page row page_row that differ from shadow row shadow_row (all
  // of them where that row was left behind by a move).
  int CellsToDraw(const uint8_t* page, int page_row, int shadow_row) const;
  // Moves the shadow's rows as the terminal's scrolling of the region that
  // the block spans does; the rows the scroll leaves behind are changed
  // cells at the next Update.
  void MoveRows(const MovedRows& moved);

 private:
  const uint8_t* Row(int row) const {
    return bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(columns_) * 2;
  }
  // The block of exactly moved rows widened by the rows next to it that
  // cost fewer cells moved with it than left where they are.
  MovedRows Widened(const uint8_t* page, MovedRows moved) const;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<bool> left_behind_;
  bool valid_ = false;
};

class HostTerminal : public pc::TerminalBridge {
 public:
  HostTerminal(int input_fd, int output_fd);
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Takes the terminal: raw mode, the alternate screen, the keyboard
  // protocols, signal handling. False (terminal untouched) when it cannot:
  // OpenFailure then says why in one line.
  bool Open();
  const std::string& OpenFailure() const { return open_failure_; }
  // Gives the terminal back as it was. Safe to call more than once.
  void Restore();
  bool IsOpen() const { return open_; }

  // Called for SIGINT, SIGTERM and SIGHUP with the signal number, from the
  // next platform call after the signal (never from the signal handler);
  // the terminal going away (hung up, end of file, EIO) counts as SIGHUP.
  void SetEndSignalHandler(std::function<void(int)> handler) {
    on_end_signal_ = std::move(handler);
  }
  // Handles the signals that arrived (end, suspend and resume, resize) and
  // the terminal going away.
  void ServiceSignals();

  int InputFd() const { return input_fd_; }
  // The waiter saw the keyboard's descriptor readable: the next key read
  // reads it. Otherwise a key read looks at the descriptor at most every
  // kInputLookNs, so a program that reads keys in a loop without waiting
  // makes no system call per read.
  void NoteInputReady() { input_ready_ = true; }
  // The waiter saw it quiet: as good as a look that found nothing.
  void NoteInputQuiet(uint64_t now_ns) { last_look_ns_ = now_ns; }
  // The waiter saw it hung up: the terminal is gone.
  void NoteTerminalGone() { gone_ = true; }
  // Nanoseconds until an incomplete key sequence (a lone ESC) times out;
  // 0 when none waits.
  uint64_t EscapeWaitNs() const;

  bool NextKey(pc::DecodedKey& key) override;
  void Present(const uint8_t* page, pc::TextSize size, CursorPosition cursor,
               bool cursor_visible) override;
  pc::TextSize Size() override { return pc::TextSize{columns_, rows_}; }
  void Beep() override;
  bool ColorCapable() override { return colors_ > 0; }

 private:
  bool LoadDescription();
  void ReadInput();
  void ReadSize();
  void Redraw();
  void DrawNotice();
  // The hardware cursor, hidden outside the page.
  void DrawCursor();
  // The terminal's screen and modes taken, and given back for the shell.
  void TakeScreen();
  void GiveBack();
  void End(int signal_number);
  // Writes out what the frame writer gathered.
  void WriteFrame();
  void WriteControl(const char* text);
  void WriteAll(const char* text, size_t length);
  bool TooSmall() const;
  void Suspend();
  void Resume();

  int input_fd_;
  int output_fd_;
  bool open_ = false;
  std::string open_failure_;
  bool linux_console_ = false;  // Shift state read with TIOCLINUX
  int colors_ = 0;
  int rows_ = kPageRows;
  int columns_ = kPageColumns;
  struct termios original_modes_ {};  // as the shell had them
  bool original_modes_valid_ = false;
  struct termios program_modes_ {};  // raw, reads that never wait
  std::string emergency_restore_;    // written by a second ending signal
  PageShadow shadow_;
  CursorPosition cursor_{};
  bool cursor_visible_ = true;
  bool notice_shown_ = false;
  // A resize came: the next frame clears the terminal and draws it whole.
  bool redraw_due_ = false;
  std::unique_ptr<FrameWriter> writer_;
  TerminalKeys keys_;
  KeyDecoder decoder_;
  uint64_t last_input_ns_ = 0;
  bool input_ready_ = true;
  uint64_t last_look_ns_ = 0;  // when the descriptor was last read
  bool ending_ = false;
  bool gone_ = false;  // the terminal hung up
  bool suspended_ = false;
  std::function<void(int)> on_end_signal_;
};

}  // namespace porteye::platform::host
