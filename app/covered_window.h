// Receiving behind a screen that covers the receive window (rows 4 to 20
// at 80x25): the window's rows saved while the screen is open, the receive
// step writing into that copy instead of the screen, the rows put back.
#pragma once

#include <string>

#include "platform/types.h"
#include "screen/regions.h"

namespace porteye {

// The receive window's rows while a screen covers them, and whether one
// does.
struct CoveredWindowRecord {
  SavedRegion rows;
  bool covered = false;
};
extern CoveredWindowRecord CoveredWindow;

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

// The receive step's bytes from the receive position of the covered copy
// on, within its row.
void PutCovered(const std::string& bytes);
// The covered copy's rows up by one; the freed row blank, keeping its
// attributes, as ScrollRegion leaves the window.
void ScrollCovered();
// The copy taken again from the screen, once the window was drawn anew at
// another size.
void SaveCoveredRows();

void ResetCoveredWindowState();

}  // namespace porteye
