// Rectangle operations: frames, clearing, scrolling, saving and restoring a
// rectangle of cells, and printing rows of a string array.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace porteye {

// The cells of a saved rectangle in row order, each as video memory holds
// it (character low byte, attribute high byte); no header.
using SavedRegion = std::vector<uint16_t>;

// Frame styles (any other low byte frames with that one character).
inline constexpr int16_t kBoxSingle = 1;
inline constexpr int16_t kBoxDouble = 2;
inline constexpr int16_t kBoxDoubleHorizontal = 3;
inline constexpr int16_t kBoxDoubleVertical = 4;

// Frames the rectangle; the inside is not touched. Page 0.
void DrawBox(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t style,
             int16_t color);
// Blanks every cell of the rectangle in the colour. Page 0.
void ClearRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t color);
// Moves the rectangle's contents up by lines (low byte) and blanks the freed
// rows, keeping their attributes. page low byte 255: the page on display.
void ScrollRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t lines,
                  int16_t page);
// Copies the rectangle of the page on display into buffer (resized to the
// rectangle when it is smaller), with the mouse pointer hidden.
void SaveRegion(int16_t top, int16_t left, int16_t bottom, int16_t right, SavedRegion& buffer);
// Copies buffer back into a rectangle of the same size, anywhere; a buffer
// shorter than the rectangle restores the cells it holds.
void RestoreRegion(int16_t top, int16_t left, int16_t bottom, int16_t right,
                   const SavedRegion& buffer);
// Prints rows strings of array, from element first on, as the rows of a
// window whose top-left cell is the cursor's: width characters of each from
// character position first_char (from 1), filled with blanks. page -1: the
// page on display. Rows past the array's end print blanks.
void PrintArray(const std::vector<std::string>& array, int16_t first, int16_t rows,
                int16_t first_char, int16_t width, int16_t color, int16_t page);

}  // namespace porteye
