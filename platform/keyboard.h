// Keyboard and console: keys, the Shift flags, the beep, console colour and
// screen clear, the text mode and the command tail.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace porteye::platform {

// BIOS keyboard flag bits (byte at 0040:0017).
inline constexpr uint8_t kKbRightShift = 0x01;
inline constexpr uint8_t kKbLeftShift = 0x02;

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Reads one key without waiting: "" when none is waiting. Keys are never
  // lost or reordered. Reading a key also sets the Shift flags to the Shift
  // state that came with that key.
  virtual KeyString ReadKey() = 0;
  // The keyboard flag byte of the BIOS data area (0040:0017).
  virtual uint8_t ShiftFlags() = 0;
};

class Console {
 public:
  virtual ~Console() = default;
  // The beep: BEL through the console output.
  virtual void Beep() = 0;
  // Console colour for the next clear (foreground 0-15, background 0-7).
  virtual void SetColor(int foreground, int background) = 0;
  // Clears page 0: every cell a blank in the console colour; cursor home.
  virtual void ClearScreen() = 0;
  // Selects the colour text mode of the terminal's size (80x25 where the
  // terminal is too small or tells no size), display page 0 (clears the
  // page). The mode follows the terminal afterwards.
  virtual void SetTextMode() = 0;
  // The command tail as the program was started with it: the arguments that
  // are not host options, joined by single blanks, not yet upper-cased.
  virtual std::string CommandLine() = 0;
};

}  // namespace porteye::platform
