// Code page 437: the glyph of every character code as Unicode, the way
// back for typed characters, and the bytes that show each glyph on a
// terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace porteye::platform::host {

// The Unicode character that shows code `code` on the screen. Code 0 and
// code 255 (the non-breaking space) show as a blank.
char32_t Cp437ToUnicode(uint8_t code);

// The code whose glyph is `character`, or -1 when code page 437 has none.
// Blank maps to 32, and the glyphs of codes 1-31 and 127 map back to them.
int16_t UnicodeToCp437(char32_t character);

// What the terminal is sent for one code: bytes of its character set, or
// (alternate) one character of its line-drawing set.
struct TerminalGlyph {
  std::array<char, 4> bytes{};
  uint8_t length = 0;
  bool alternate = false;
};
using GlyphSet = std::array<TerminalGlyph, 256>;

// Every code's glyph in UTF-8.
const GlyphSet& Utf8Glyphs();

// Puts the bytes of `character` in the terminal's character set into out
// and gives their number; 0 when the set has no such character.
using CharacterEncoder = std::function<int(char32_t character, std::array<char, 4>& out)>;

// Every code's glyph for a terminal whose character set is not UTF-8: the
// bytes `encode` gives, else the line-drawing character that acs_pairs (the
// terminal's acsc: pairs of the VT100 name and the terminal's character)
// offers, else a plain ASCII look-alike, else '?'. No glyph holds a control
// code (00h-1Fh, 7Fh-9Fh): a terminal that obeys 8-bit controls would act on
// a byte of device data.
GlyphSet NarrowGlyphs(const CharacterEncoder& encode, std::string_view acs_pairs);

}  // namespace porteye::platform::host
