#include "app/tables.h"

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
std::string LegendLine1;
std::string LegendLine2;
std::string MainHelpText;
std::string EditorHelpText;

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

// The help texts, joined from their fragments with nothing between them.
void FillHelpTexts() {
  MainHelpText =
      "PORTEYE allows you to view data inputted from any serial port. "
      "All data is displayed exactly as received with control codes "
      "appearing as their displayable ASCII characters (carriage "
      "returns appear as a musical notes, etc.). The current COM parameters "
      "are displayed in the upper left corner. Pressing "
      "F2 allows you to change the communications settings. "
      "The total number of characters received is displayed in the upper right corner. "
      "Function key F3 clears the screen and resets the number of bytes "
      "received to 0.  Function key F4 will pop up a movable ASCII chart. "
      "Function key F5 moves the cursor to the output "
      "box so that you can edit an 'output' string. Pressing F6 causes the output string to be "
      "sent "
      "out the serial port. F7 & F8 are used to toggle the serial port Data Terminal Ready line "
      "and Request to Send line respectively. "
      "F9 transmits an XOFF and F10 transmits an XON character. To exit from this HELP screen "
      "press any key...";
  EditorHelpText =
      "Edit the output data string using the cursor control keys. Use Shift+Backspace to backspace "
      "over characters. "
      "To enter control codes or characters that cannot be typed, "
      "press function key F4 to pop up an ASCII character menu. "
      "When finished editing the output string press Shift+Enter to save "
      "the string or press Shift+ESC to abort. "
      "To send the output string, exit from the output editor and "
      "press function key F6.";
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
  FillHelpTexts();
  LegendLine1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send  F7=DTR~  F8=RTS~  ";
  LegendLine2 = "ESC=Quit F9=SndXOFF  F10=SndXON  DTR=Hi  DSR=Low RTS=Low CTS=Hi  DCD=Low RI=Low ";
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
