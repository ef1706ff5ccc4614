// The hardware cursor in screen terms: rows and columns from 1, page 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/types.h"

namespace porteye {

struct CursorCell {
  int16_t row = 1;
  int16_t column = 1;
};

// Where the cursor of the page on display stands.
CursorCell CursorAt();
// Moves the cursor; its visibility stays as it was.
void MoveCursor(int16_t row, int16_t column);
// Moves the cursor and makes it visible.
void ShowCursorAt(int16_t row, int16_t column);
void ShowCursorAt(const CursorCell& cell);
void HideCursor();

// Reads keys without waiting until one comes, and returns it.
platform::KeyString ReadNextKey();

}  // namespace porteye
