// The output string editor (F5 on the main screen).
#pragma once

#include <cstdint>
#include <string>

namespace porteye {

// Edits text in place over max_length cells from (row, column), typing over
// characters. Shift+Enter keeps the edit (text becomes the edited string),
// Shift+ESC drops it. The cursor goes back where it was on entry.
void EditOutputString(int16_t row, int16_t column, int16_t max_length, std::string& text);

}  // namespace porteye
