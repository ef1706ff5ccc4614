// State the main program keeps for the whole run.
#pragma once

#include <cstdint>
#include <string>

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
extern std::string OutputString;
extern int16_t CaptureLog;  // handle of the open capture log, 0 when none

void ResetShellState();

}  // namespace porteye
