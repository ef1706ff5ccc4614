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
#include "platform/host/page_shadow.h"
#include "platform/host/terminal_keys.h"
#include "platform/host/terminal_look.h"
#include "platform/pc/bridges.h"
#include "platform/pc/pc_video.h"
#include "platform/timing.h"

namespace porteye::platform::host {

inline constexpr size_t kPageBytes = kPageRows * kPageColumns * 2;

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
  // The Linux console tells the Shift state on request (TIOCLINUX 6).
  static bool LinuxShiftState(int fd, bool& shift);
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
