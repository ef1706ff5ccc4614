// The program's entry: start-up, title screen, main screen, main loop, exit.
#pragma once

namespace porteye {

// Runs the whole program. It returns only after it has ended the program
// (on the scripted platform, whose program end returns).
void MainProgram();

}  // namespace porteye
