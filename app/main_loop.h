// The main screen and the main loop: receive window, modem poll, key actions.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace porteye {

// Draws the whole main screen at the layout of the mode in effect (taken
// anew), puts the cursor at (4, 1), visible; a resize from then on lays it
// out again.
void DrawMainScreen();
// The two legend rows, the last of the screen.
void ShowLegends();
// The receive window drawn again from the receive history at the layout's
// width: the bytes since the window was last cleared, laid out as though
// they had been received in a window of that width, ending at the receive
// position, which the window's rows then hold. Without a history the
// window is blank and the receive position its first cell.
void DrawWindowFromHistory();

// Takes one byte from the receive ring and shows, counts and logs it.
void ReceiveStep();
// Takes the waiting bytes as repeated ReceiveStep calls would, in runs:
// each run (bytes of one arrival time, up to the end of the receive row) is
// counted, logged and shown at once.
void DrainReceive();
// Reads the modem lines and redraws the status line once per changed line.
void PollModemLines();
// Carries out one key of the main loop (unknown keys are ignored).
void HandleMainKey(const platform::KeyString& key);
// One pass of the main loop: a key, or the drain, the look at the log and
// the modem poll.
// Returns false once the loop has ended (Shell.Running is 0).
bool MainLoopPass();

// Receiving behind a screen that covers the receive window (rows 4 to 20
// at 80x25):
// Cover saves the window's rows; while covered, every byte is counted,
// logged and kept as on the main screen and the receive step writes into the
// saved rows instead of the screen; Uncover puts the rows back and the
// cursor where the receive window has it. A covering screen calls
// ReceiveBehindCover whenever it finds no key: the drain and the modem poll.
void CoverReceiveWindow();
void ReceiveBehindCover();
// The next key, receiving behind the cover until one comes.
platform::KeyString WaitKeyBehindCover();
void UncoverReceiveWindow();

void ToggleDTR();
void ToggleRTS();

// F3: clears the receive window and the count.
void ClearReceiveWindow();
// Writes ByteCount at (1, 71) as a sign cell and its digits (nine columns
// before the last at other widths).
void ShowByteCount();

// The exit steps after ESC: colour, ComClose, FileClose, SaveConfig, clear.
void ExitMainProgram();

// Forgets what the byte count's cells show (for tests).
void ResetMainLoopState();

}  // namespace porteye
