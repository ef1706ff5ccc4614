// The status text of row 1 and the six line indicators of row 25.
#pragma once

#include <string>

namespace porteye {

// The status text for the current PortSettings and CurrentLineParams, e.g.
// "COM1 Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF".
std::string StatusText();

// Clears columns 2-55 of row 1, writes the status text there in BarColor and
// the DTR, RTS, DSR, CTS, DCD and RI indicators in row 25 in FrameColor.
// Does not move the cursor.
void ShowStatusLine();

}  // namespace porteye
