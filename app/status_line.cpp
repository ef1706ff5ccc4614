#include "app/status_line.h"

#include <cstdio>

#include "app/shell_state.h"
#include "screen/video.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye {

namespace {

// The status text must end before "Bytes Received:" in column 56.
constexpr size_t kStatusWidth = 54;

struct Indicator {
  int16_t column;
  const int16_t* flag;
};

}  // namespace

std::string StatusText() {
  char address[8];
  std::snprintf(address, sizeof address, "%X",
                static_cast<unsigned>(static_cast<uint16_t>(PortSettings.base_address)));
  std::string text;
  if (PortSettings.port >= 1 && PortSettings.port <= 4) text = PortNames[PortSettings.port];
  text += "Port Address:";
  text += address;
  text += ",IRQ" + std::to_string(PortSettings.irq);
  text += "," + std::to_string(CurrentLineParams.baud_rate);
  text += ",";
  text += CurrentLineParams.parity;
  text += "," + std::to_string(CurrentLineParams.data_bits);
  text += "," + std::to_string(CurrentLineParams.stop_bits);
  text += PortSettings.logging != 0 ? " LogFile=ON" : " LogFile=OFF";
  // Only odd values from a hand-edited configuration make it longer.
  if (text.size() > kStatusWidth) text.resize(kStatusWidth);
  return text;
}

void ShowStatusLine() {
  PrintAt(std::string(kStatusWidth, ' '), 1, 2, ColorScheme.BarColor);
  PrintAt(StatusText(), 1, 2, ColorScheme.BarColor);
  const Indicator indicators[] = {{38, &DtrFlag},        {54, &RtsFlag},
                                  {46, &ModemLines.dsr}, {62, &ModemLines.cts},
                                  {70, &ModemLines.dcd}, {77, &ModemLines.ri}};
  for (const Indicator& indicator : indicators) {
    PrintAt(LevelNames[*indicator.flag != 0 ? 1 : 0], 25, indicator.column, ColorScheme.FrameColor);
  }
}

}  // namespace porteye
