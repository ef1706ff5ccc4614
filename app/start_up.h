// Start-up: the colour scheme, the tables, the settings and the port.
#pragma once

namespace porteye {

// Chooses ColorScheme and ColorDisplay from AdapterType and the "/B" switch
// of the command tail, and sets LevelNames.
void ChooseColorScheme();

// Sets the default settings, selects the 80x25 text mode, then LoadConfig
// (which opens the port) and OpenCaptureLog. The tables and display texts
// hold their contents from program start.
void StartUp();

}  // namespace porteye
