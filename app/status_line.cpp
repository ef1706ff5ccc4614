#include "app/status_line.h"

#include <cstdio>

#include "app/shell_state.h"
#include "screen/layout.h"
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
  const PortSettingsRecord& port = Settings.PortSettings;
  const LineParams& line = Settings.CurrentLineParams;
  char address[8];
  std::snprintf(address, sizeof address, "%X",
                static_cast<unsigned>(static_cast<uint16_t>(port.base_address)));
  std::string text;
  if (port.port >= 1 && port.port <= 4) text = Tables.PortNames[port.port];
  text += "Port Address:";
  text += address;
  text += ",IRQ" + std::to_string(port.irq);
  text += "," + std::to_string(line.baud_rate);
  text += ",";
  text += line.parity;
  text += "," + std::to_string(line.data_bits);
  text += "," + std::to_string(line.stop_bits);
  text += port.logging != 0 ? " LogFile=ON" : " LogFile=OFF";
  // Only odd values from a hand-edited configuration make it longer.
  if (text.size() > kStatusWidth) text.resize(kStatusWidth);
  return text;
}

void ShowStatusLine() {
  PrintAt(std::string(kStatusWidth, ' '), 1, 2, Tables.ColorScheme.BarColor);
  PrintAt(StatusText(), 1, 2, Tables.ColorScheme.BarColor);
  // While typing is on, TYPE stands beside the count in place of "Bytes".
  PrintAt(Shell.TypingFlag != 0 ? "TYPE " : "Bytes", 1, Layout().bytes_label_column,
          Tables.ColorScheme.BarColor);
  const Indicator indicators[] = {{38, &Shell.DtrFlag},        {54, &Shell.RtsFlag},
                                  {46, &Shell.ModemLines.dsr}, {62, &Shell.ModemLines.cts},
                                  {70, &Shell.ModemLines.dcd}, {77, &Shell.ModemLines.ri}};
  for (const Indicator& indicator : indicators) {
    PrintAt(Tables.LevelNames[*indicator.flag != 0 ? 1 : 0],
            static_cast<int16_t>(Layout().legend_top + 1), indicator.column,
            Tables.ColorScheme.FrameColor);
  }
}

}  // namespace porteye
