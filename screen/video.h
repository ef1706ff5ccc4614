// Video access and direct printing: adapter detection, printing straight
// into the text page, painting attributes, the mouse pointer, the Shift test
// and the tick wait.
//
// Rows and columns count from 1. A colour's low byte is the attribute; a low
// byte of 255 (pass 255 or -1) writes characters only and keeps every
// cell's attribute (PaintRegion writes 255 like any other attribute).
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

struct VideoStateRecord {
  uint16_t VideoSegment = 0;  // B000h or B800h; 0 until the adapter is detected
  uint16_t RetracePort = 0;   // 3DAh when every write waits for the retrace, else 0
  int16_t AdapterCode = 0;    // 1-11; 0 until detected
  uint8_t MousePresent = 0;   // FFh when a mouse driver answered MouseInit
};
extern VideoStateRecord VideoState;

// Adapter codes AdapterType returns.
inline constexpr int16_t kAdapterMda = 1;
inline constexpr int16_t kAdapterHercules = 2;
inline constexpr int16_t kAdapterCga = 3;
inline constexpr int16_t kAdapterEgaMono = 4;
inline constexpr int16_t kAdapterEgaColor = 5;
inline constexpr int16_t kAdapterVgaMono = 6;
inline constexpr int16_t kAdapterVgaColor = 7;
inline constexpr int16_t kAdapterMcgaMono = 8;
inline constexpr int16_t kAdapterMcgaColor = 9;
inline constexpr int16_t kAdapterEgaColorSwitches = 10;
inline constexpr int16_t kAdapterVgaMonoOnColor = 11;

// Detects the adapter once (on the first call of any toolkit operation that
// touches video memory) and returns the kept code afterwards.
int16_t AdapterType();

// Writes text from cell (row, column) of page 0 on; runs on past the last
// column into the next row. Neither reads nor moves the cursor.
void PrintAt(const std::string& text, int16_t row, int16_t column, int16_t color);
// Writes text from the cursor's cell on, page 0. The cursor stays.
void PrintHere(const std::string& text, int16_t color);
// As PrintHere, on the page on display, with the mouse pointer hidden.
void PrintColor(const std::string& text, int16_t color);
// Sets the attribute of every cell of the rectangle (corners included).
void PaintRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attribute);

// present := -1 when a mouse driver is installed and answered the reset,
// else 0; also the result.
int16_t MouseInit(int16_t& present);
void MouseHide();
void MouseShow();

// -1 while either Shift key is down, else 0.
int16_t ShiftHeld();
// Waits until the tick counter has changed |count| times; 0 returns at once.
void PauseTicks(int16_t count);

// One write into video memory (offset from the video segment) under the
// retrace rule. A cell word has the character in its low byte and the
// attribute in its high byte.
void WriteVideoByte(uint16_t position, uint8_t value);
void WriteVideoWord(uint16_t position, uint16_t cell);
// One read of video memory under the retrace rule.
uint16_t ReadVideoWord(uint16_t position);
// The character of cell (row, column) of the page on display.
uint8_t ReadCellChar(int16_t row, int16_t column);

// Puts VideoState back to its program-start values (for tests).
void ResetVideoState();

}  // namespace porteye
