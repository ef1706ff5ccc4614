// Typing to the port (Alt+T): the keys that are not porteye's own go to the
// line as the bytes a terminal sends for them.
#pragma once

#include <string>

#include "platform/types.h"

namespace porteye {

// The bytes a key sends while typing is on: an ordinary key as it is (a
// character of code page 437, Enter as CR, Backspace as 08h, Ctrl+letter as
// 01h to 1Ah), Ctrl+@ as NUL, the cursor and editing keys as the VT100 and
// xterm sequences a Linux console reads (ESC [ A ...); "" for porteye's own
// keys (F1 to F10, Ctrl+F6, Ctrl+F9, ESC, the Alt keys) and the keys no
// terminal sends anything for.
std::string TypedBytes(const platform::KeyString& key);

// Whether the keys go to the port now: typing is on and porteye did not
// start in view-only mode.
bool TypingToPort();

// Alt+T: switches typing on or off and shows the mark; view-only mode never
// types, so there it changes nothing.
void ToggleTyping();

}  // namespace porteye
