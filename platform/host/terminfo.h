// The terminal's description from the terminfo database (ncurses' terminfo
// library, without curses): the strings the frame writer sends, the colours
// the terminal shows and its line-drawing characters.
#pragma once

#include <string>

#include "platform/host/frame_writer.h"

namespace porteye::platform::host {

// Loads the description of terminal `name` ($TERM when nullptr) for the
// terminal on fd; false when the database has none.
bool LoadTerminfo(const char* name, int fd);

// The loaded description's string capability, nullptr when it has none.
const char* TerminfoString(const char* name);
// Its number capability, -1 when it has none.
int TerminfoNumber(const char* name);
bool TerminfoFlag(const char* name);
// A capability string with its parameters filled in.
std::string TerminfoFormat(const char* text, int first, int second = 0);

// The sequences of the loaded description; rows of the whole terminal.
TerminalStrings StringsFromTerminfo(int rows);

// The colours to draw with (0, 8, 16, 256 or kDirectColors): none with
// no_color set and not empty (the NO_COLOR convention) or on a terminal
// without colours; direct colour where the description says RGB, or where
// colorterm ($COLORTERM) is "truecolor" or "24bit" on a terminal of at least
// 256 colours (a terminal of fewer, such as GNU screen's, may pass COLORTERM
// on from the terminal it runs in without reading the RGB form itself).
int ColorsFromTerminfo(const char* no_color, const char* colorterm);

}  // namespace porteye::platform::host
