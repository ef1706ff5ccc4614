// State the application shell keeps for the whole run.
#pragma once

#include <cstdint>
#include <optional>

#include "serial/port_setup.h"

namespace porteye {

struct ModemLinesRecord {
  int16_t cts = 0;
  int16_t dsr = 0;
  int16_t ri = 0;
  int16_t dcd = 0;
};

struct ShellRecord {
  int32_t ByteCount = 0;  // bytes received; after 2,147,483,647 it starts again at 0
  // Where the next received byte is written in the receive window.
  int16_t ReceiveRow = 4;
  int16_t ReceiveColumn = 1;
  // The DTR and RTS outputs as the status line shows them (-1 high).
  int16_t DtrFlag = 0;
  int16_t RtsFlag = 0;
  // The modem lines as last read, and as the status line last showed them.
  ModemLinesRecord ModemLines;
  ModemLinesRecord PreviousModemLines;
  int16_t ChartColumn = 28;  // the ASCII chart's left column, kept between pop-ups
  int16_t TypingFlag = 0;    // -1 while the keys go to the port (Alt+T)
  int16_t Running = -1;      // -1 while the main loop runs, 0 once ESC was pressed
};
extern ShellRecord Shell;

// Takes the DTR and RTS state a port set-up gives back into Shell.DtrFlag
// and Shell.RtsFlag; nothing when the set-up left the lines as they were.
void NoteModemOutputs(const std::optional<ModemOutputs>& outputs);

void ResetShellState();

}  // namespace porteye
