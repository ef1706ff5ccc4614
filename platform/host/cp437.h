// Code page 437: the glyph of every character code as Unicode, and the way
// back for typed characters.
#pragma once

#include <cstdint>

namespace porteye::platform::host {

// The Unicode character that shows code `code` on the screen. Code 0 and
// code 255 (the non-breaking space) show as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The code whose glyph is `character`, or -1 when code page 437 has none.
// Blank maps to 32, and the glyphs of codes 1-31 and 127 map back to them.
int16_t UnicodeToCp437(char32_t character);

}  // namespace porteye::platform::host
