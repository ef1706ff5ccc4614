// The tables several layers read: the colour scheme, the key table and the
// label tables. Set once at start-up; only entry 5 of PortAddresses and
// PortIrqs changes later (the other port's address and IRQ).
#pragma once

#include <array>
#include <cstdint>
#include <string>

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

extern ColorSchemeRecord ColorScheme;
extern int16_t ColorDisplay;  // -1 colour column, 0 monochrome column

// Fills the colour fields of ColorScheme from the column that ColorDisplay
// selects (Title foreground/background are set by StartUp).
void FillColorScheme();

struct KeyTableRecord {
  std::string Enter, LineFeed, Xon, Xoff, Up, Down, Right, Left, Home, Del, Backspace, End, PgUp,
      PgDn, Esc, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, Ins;
};
extern KeyTableRecord KeyTable;

// Label tables, indexed as the settings are (unused low entries are empty).
extern std::array<std::string, 2> LevelNames;     // 0 "Low", 1 "Hi "
extern std::array<std::string, 6> PortNames;      // 1-5
extern std::array<std::string, 6> PortAddresses;  // 1-5, entry 5 the other port's
extern std::array<std::string, 6> PortIrqs;       // 1-5, entry 5 the other port's
extern std::array<std::string, 13> BaudNames;     // 1-12, six characters each
extern std::array<std::string, 6> ParityNames;    // 1-5
extern std::array<std::string, 9> DataBitsNames;  // 5-8
extern std::array<std::string, 3> StopBitsNames;  // 1-2
extern std::array<std::string, 3> FlowNames;      // 0-2
extern std::array<std::string, 2> YesNoNames;     // 0-1
inline constexpr int16_t kBaudCount = 12;

extern std::string ControlCodeNames;  // 96 characters, 3 per code 0-31

// Fills the key table and the label tables.
void FillStartUpTables();
// Puts every table back to its program-start contents (for tests).
void ResetTablesState();

}  // namespace porteye
