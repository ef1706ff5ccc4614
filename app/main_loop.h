// The main loop: one pass takes a key, or receives (the drain, with the far
// end's ZMODEM start looked for), looks at the log and polls the modem
// lines; the exit steps after ESC.
#pragma once

#include <cstdint>

#include "app/zmodem_start.h"

namespace porteye {

struct MainLoopRecord {
  // The far end's ZMODEM send, looked for in what the main screen receives.
  ZmodemStartDetector zmodem_start;
  // The bytes received since the window was last cleared: where the next
  // one goes when the window is laid out again at another width.
  uint64_t window_bytes = 0;
};
extern MainLoopRecord MainLoop;

// Takes one byte from the receive ring and shows, counts and logs it.
void ReceiveStep();
// Takes the waiting bytes as repeated ReceiveStep calls would, in runs:
// each run (bytes of one arrival time, up to the end of the receive row) is
// counted, logged and shown at once.
void DrainReceive();
// Reads the modem lines and redraws the status line once per changed line.
void PollModemLines();
// One pass of the main loop: a key, or the drain, the look at the log and
// the modem poll.
// Returns false once the loop has ended (Shell.Running is 0).
bool MainLoopPass();

// The exit steps after ESC: colour, ComClose, FileClose, SaveConfig, clear.
void ExitMainProgram();

// The main screen's state back to the start: the loop's, the count's
// cells and the covered window's.
void ResetMainLoopState();

}  // namespace porteye
