#include "shared/tables.h"

namespace porteye {

ColorSchemeRecord ColorScheme;
int16_t ColorDisplay = -1;
KeyTableRecord KeyTable;
std::array<std::string, 2> LevelNames;
std::array<std::string, 6> PortNames;
std::array<std::string, 6> PortAddresses;
std::array<std::string, 6> PortIrqs;
std::array<std::string, 13> BaudNames;
std::array<std::string, 6> ParityNames;
std::array<std::string, 9> DataBitsNames;
std::array<std::string, 3> StopBitsNames;
std::array<std::string, 3> FlowNames;
std::array<std::string, 2> YesNoNames;
std::string ControlCodeNames;

namespace {

std::string Extended(uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

void FillKeyTable() {
  KeyTable.Enter = "\r";
  KeyTable.LineFeed = "\n";
  KeyTable.Xon = "\x11";
  KeyTable.Xoff = "\x13";
  KeyTable.Up = Extended(72);
  KeyTable.Down = Extended(80);
  KeyTable.Right = Extended(77);
  KeyTable.Left = Extended(75);
  KeyTable.Home = Extended(71);
  KeyTable.Del = Extended(83);
  KeyTable.Backspace = "\b";
  KeyTable.End = Extended(79);
  KeyTable.PgUp = Extended(73);
  KeyTable.PgDn = Extended(81);
  KeyTable.Esc = "\x1b";
  KeyTable.Ins = Extended(82);
  std::string* function_keys[] = {&KeyTable.F1, &KeyTable.F2, &KeyTable.F3, &KeyTable.F4,
                                  &KeyTable.F5, &KeyTable.F6, &KeyTable.F7, &KeyTable.F8,
                                  &KeyTable.F9, &KeyTable.F10};
  for (uint8_t i = 0; i < 10; ++i) *function_keys[i] = Extended(static_cast<uint8_t>(59 + i));
}

}  // namespace

void FillColorScheme() {
  if (ColorDisplay != 0) {
    ColorScheme.FrameColor = 0x31;
    ColorScheme.TextColor = 0x30;
    ColorScheme.HighlightColor = 0x1F;
    ColorScheme.BarColor = 0x4F;
    ColorScheme.TitleColor = 0x1E;
  } else {
    ColorScheme.FrameColor = 0x70;
    ColorScheme.TextColor = 0x70;
    ColorScheme.HighlightColor = 0x0F;
    ColorScheme.BarColor = 0x50;
    ColorScheme.TitleColor = 0x07;
  }
  LevelNames = {"Low", "Hi "};
}

void FillStartUpTables() {
  FillKeyTable();
  ControlCodeNames =
      "NULSOHSTXETXEOTENQACKBELBS HT LF VT FF CR SO SI DLEDC1DC2DC3DC4NAKSYNETBCANEM SUBESCFS GS "
      "RS "
      "US ";
  PortAddresses = {"", "3F8", "2F8", "3E8", "2E8", "3E0"};
  PortIrqs = {"", "4 ", "3 ", "4 ", "3 ", "3 "};
  FlowNames = {"NONE    ", "XON/XOFF", "RTS/CTS "};
  YesNoNames = {"NO ", "YES"};
  PortNames = {"", "COM1 ", "COM2 ", "COM3 ", "COM4 ", "OTHER"};
  BaudNames = {"",       "110   ", "150   ", "300   ", "600   ", "1200  ", "2400  ",
               "4800  ", "9600  ", "19200 ", "38400 ", "57600 ", "115200"};
  ParityNames = {"", "NONE ", "EVEN ", "ODD  ", "MARK ", "SPACE"};
  DataBitsNames = {"", "", "", "", "", "FIVE ", "SIX  ", "SEVEN", "EIGHT"};
  StopBitsNames = {"", "ONE", "TWO"};
}

void ResetTablesState() {
  ColorScheme = ColorSchemeRecord{};
  ColorDisplay = -1;
  FillColorScheme();
  FillStartUpTables();
}

// The tables hold their contents from the start, so that every module can
// use them before StartUp runs; StartUp fills them again in its order.
namespace {
const bool tables_filled = (ResetTablesState(), true);
}

}  // namespace porteye
