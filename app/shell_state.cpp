#include "app/shell_state.h"

namespace porteye {

int32_t ByteCount = 0;
int16_t ReceiveRow = 4;
int16_t ReceiveColumn = 1;
int16_t DtrFlag = 0;
int16_t RtsFlag = 0;
ModemLinesRecord ModemLines;
ModemLinesRecord PreviousModemLines;
int16_t ChartColumn = 28;

void NoteModemOutputs(const std::optional<ModemOutputs>& outputs) {
  if (!outputs) return;
  DtrFlag = outputs->dtr;
  RtsFlag = outputs->rts;
}

void ResetShellState() {
  ByteCount = 0;
  ReceiveRow = 4;
  ReceiveColumn = 1;
  DtrFlag = 0;
  RtsFlag = 0;
  ModemLines = {};
  PreviousModemLines = {};
  ChartColumn = 28;
}

}  // namespace porteye
