// Start-up: the colour scheme, the tables, the settings and the port.
#pragma once

namespace porteye {

// Chooses ColorScheme and ColorDisplay from AdapterType and the "/B" switch
// of the command tail, and sets LevelNames.
void ChooseColorScheme();

// Fills the tables and display texts, sets the default settings, selects the
// 80x25 text mode, then LoadConfig (which opens the port) and OpenCaptureLog.
void StartUp();

}  // namespace porteye
