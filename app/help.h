// The main help box (F1 on the main screen).
#pragma once

namespace porteye {

// Shows MainHelpText in a message box at row 5 until a key is pressed, then
// puts the screen and the cursor back.
void ShowHelp();

}  // namespace porteye
