// The tables several layers read: the colour scheme, the key table and the
// label tables. They hold their contents from program start; start-up
// chooses the colour scheme, and only entry 5 of PortAddresses and PortIrqs
// changes later (the other port's address and IRQ).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/scan_codes.h"

namespace porteye {

struct ColorSchemeRecord {
  int16_t AdapterCode = 0;
  int16_t FrameColor = 0x31;
  int16_t TextColor = 0x30;
  int16_t HighlightColor = 0x1F;
  int16_t BarColor = 0x4F;
  int16_t TitleColor = 0x1E;
  int16_t TitleForeground = 14;
  int16_t TitleBackground = 1;
};

// Key strings: an ordinary key is one character, an extended key a NUL and
// the scan code. Compared whole with what the keyboard read returns.
struct KeyTableRecord {
  std::string Enter = "\r";
  std::string LineFeed = "\n";
  std::string Xon = "\x11";
  std::string Xoff = "\x13";
  std::string Up = Extended(platform::kScanUp);
  std::string Down = Extended(platform::kScanDown);
  std::string Right = Extended(platform::kScanRight);
  std::string Left = Extended(platform::kScanLeft);
  std::string Home = Extended(platform::kScanHome);
  std::string Del = Extended(platform::kScanDel);
  std::string Backspace = "\b";
  std::string End = Extended(platform::kScanEnd);
  std::string PgUp = Extended(platform::kScanPgUp);
  std::string PgDn = Extended(platform::kScanPgDn);
  std::string Esc = "\x1b";
  std::string F1 = Extended(platform::kScanF1);
  std::string F2 = Extended(platform::kScanF1 + 1);
  std::string F3 = Extended(platform::kScanF1 + 2);
  std::string F4 = Extended(platform::kScanF1 + 3);
  std::string F5 = Extended(platform::kScanF1 + 4);
  std::string F6 = Extended(platform::kScanF1 + 5);
  std::string F7 = Extended(platform::kScanF1 + 6);
  std::string F8 = Extended(platform::kScanF1 + 7);
  std::string F9 = Extended(platform::kScanF1 + 8);
  std::string F10 = Extended(platform::kScanF1 + 9);
  std::string Ins = Extended(platform::kScanIns);
  std::string CtrlF6 = Extended(platform::kScanCtrlF6);
  std::string CtrlF9 = Extended(platform::kScanCtrlF9);
  std::string AltB =
      Extended(platform::kScanAltB);  // stands in for Ctrl+F9 where the terminal keeps it
  std::string AltF = Extended(platform::kScanAltF);  // stands in for Ctrl+F6 likewise
  std::string CtrlF5 = Extended(platform::kScanCtrlF5);
  std::string AltR = Extended(platform::kScanAltR);        // stands in for Ctrl+F5 likewise
  std::string AltT = Extended(platform::kScanAltT);        // typing to the port on and off
  std::string AltPgUp = Extended(platform::kScanAltPgUp);  // the history viewer while typing is on
  std::string ShiftTab = Extended(platform::kScanShiftTab);
  std::string CtrlAt = Extended(platform::kScanCtrlAt);  // Ctrl+@, Ctrl+2: the NUL code

  static std::string Extended(uint8_t scan_code) {
    return std::string(1, '\0') + static_cast<char>(scan_code);
  }
};
// The key table never changes.
extern const KeyTableRecord KeyTable;

inline constexpr int16_t kBaudCount = 19;

// The rate of each baud index (BaudNames shows the fast ones short).
inline constexpr std::array<int32_t, kBaudCount + 1> kBaudRates = {
    0,     110,   150,    300,    600,    1200,   2400,    4800,    9600,    19200,
    38400, 57600, 115200, 230400, 460800, 921600, 1000000, 1500000, 2000000, 3000000};
// Besides the listed rates the configuration string takes any whole number
// of this range as a rate.
inline constexpr int32_t kSlowestRate = 50;
inline constexpr int32_t kFastestRate = 3'000'000;

// The index of a listed rate into kBaudRates and BaudNames; 0 for a rate
// that is not listed.
constexpr int16_t BaudIndexOf(int32_t rate) {
  for (int16_t i = 1; i <= kBaudCount; ++i) {
    if (kBaudRates[static_cast<size_t>(i)] == rate) return i;
  }
  return 0;
}

// The colour scheme and the label tables, indexed as the settings are
// (unused low entries are empty).
struct TablesRecord {
  ColorSchemeRecord ColorScheme;
  int16_t ColorDisplay = -1;  // -1 colour column, 0 monochrome column
  std::array<std::string, 2> LevelNames = {"Low", "Hi "};
  std::array<std::string, 6> PortNames = {"", "COM1 ", "COM2 ", "COM3 ", "COM4 ", "OTHER"};
  // Entry 5 of the next two belongs to the other port.
  std::array<std::string, 6> PortAddresses = {"", "3F8", "2F8", "3E8", "2E8", "3E0"};
  std::array<std::string, 6> PortIrqs = {"", "4 ", "3 ", "4 ", "3 ", "3 "};
  std::array<std::string, kBaudCount + 1> BaudNames = {
      "",       "110   ", "150   ", "300   ", "600   ", "1200  ", "2400  ",
      "4800  ", "9600  ", "19200 ", "38400 ", "57600 ", "115200", "230400",
      "460800", "921600", "1M    ", "1.5M  ", "2M    ", "3M    "};  // six characters each
  std::array<std::string, 6> ParityNames = {"", "NONE ", "EVEN ", "ODD  ", "MARK ", "SPACE"};
  std::array<std::string, 9> DataBitsNames = {"",      "",      "",      "",     "",
                                              "FIVE ", "SIX  ", "SEVEN", "EIGHT"};  // 5-8
  std::array<std::string, 3> StopBitsNames = {"", "ONE", "TWO"};
  std::array<std::string, 3> FlowNames = {"NONE    ", "XON/XOFF", "RTS/CTS "};  // 0-2
  std::array<std::string, 2> YesNoNames = {"NO ", "YES"};
  // 96 characters, the three-character names of codes 0-31.
  std::string ControlCodeNames =
      "NULSOHSTXETXEOTENQACKBELBS HT LF VT FF CR SO SI DLEDC1DC2DC3DC4NAKSYNETBCANEM SUBESCFS GS "
      "RS US ";
};
extern TablesRecord Tables;

// Fills the colour fields of Tables.ColorScheme from the column that
// Tables.ColorDisplay selects (Title foreground/background are set by
// StartUp).
void FillColorScheme();

// Puts every table back to its program-start contents (for tests).
void ResetTablesState();

}  // namespace porteye
