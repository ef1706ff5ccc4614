// State the main program keeps for the whole run.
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

extern int32_t ByteCount;
extern int16_t ReceiveRow;
extern int16_t ReceiveColumn;
extern int16_t DtrFlag;
extern int16_t RtsFlag;
extern ModemLinesRecord ModemLines;
extern ModemLinesRecord PreviousModemLines;
extern int16_t ChartColumn;

// Takes the DTR and RTS state a port set-up gives back into DtrFlag and
// RtsFlag; nothing when the set-up left the lines as they were.
void NoteModemOutputs(const std::optional<ModemOutputs>& outputs);

void ResetShellState();

}  // namespace porteye
