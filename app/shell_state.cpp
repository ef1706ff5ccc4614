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
std::string OutputString;
int16_t CaptureLog = 0;

void ResetShellState() {
  ByteCount = 0;
  ReceiveRow = 4;
  ReceiveColumn = 1;
  DtrFlag = 0;
  RtsFlag = 0;
  ModemLines = {};
  PreviousModemLines = {};
  ChartColumn = 28;
  OutputString.clear();
  CaptureLog = 0;
}

}  // namespace porteye
