#include "platform/host/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace porteye::platform::host {

namespace {

// Codes 0-31 and 127-255; 32-126 are ASCII.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

constexpr std::array<char32_t, 129> kHighGlyphs = {
    U'\u2302', U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5',
    U'\u00E7', U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4',
    U'\u00C5', U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB',
    U'\u00F9', U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7',
    U'\u0192', U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA',
    U'\u00BA', U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB',
    U'\u00BB', U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562',
    U'\u2556', U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B',
    U'\u2510', U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E',
    U'\u255F', U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C',
    U'\u2567', U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553',
    U'\u256B', U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590',
    U'\u2580', U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5',
    U'\u03C4', U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5',
    U'\u2229', U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7',
    U'\u2248', U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0',
    U'\u00A0',
};

// Glyphs without an equivalent in a narrow character set: the VT100
// line-drawing character that looks like it (0 for none) and a plain ASCII
// stand-in (0 for none).
struct StandIn {
  char32_t glyph;
  char line;
  char ascii;
};

constexpr StandIn kStandIns[] = {
    // Box lines, single and double, by the arms they join.
    {U'\u2502', 'x', '|'},
    {U'\u2551', 'x', '|'},
    {U'\u2500', 'q', '-'},
    {U'\u2550', 'q', '='},
    {U'\u250C', 'l', '+'},
    {U'\u2554', 'l', '+'},
    {U'\u2552', 'l', '+'},
    {U'\u2553', 'l', '+'},
    {U'\u2510', 'k', '+'},
    {U'\u2557', 'k', '+'},
    {U'\u2555', 'k', '+'},
    {U'\u2556', 'k', '+'},
    {U'\u2514', 'm', '+'},
    {U'\u255A', 'm', '+'},
    {U'\u2558', 'm', '+'},
    {U'\u2559', 'm', '+'},
    {U'\u2518', 'j', '+'},
    {U'\u255D', 'j', '+'},
    {U'\u255B', 'j', '+'},
    {U'\u255C', 'j', '+'},
    {U'\u251C', 't', '+'},
    {U'\u2560', 't', '+'},
    {U'\u255E', 't', '+'},
    {U'\u255F', 't', '+'},
    {U'\u2524', 'u', '+'},
    {U'\u2563', 'u', '+'},
    {U'\u2561', 'u', '+'},
    {U'\u2562', 'u', '+'},
    {U'\u252C', 'w', '+'},
    {U'\u2566', 'w', '+'},
    {U'\u2564', 'w', '+'},
    {U'\u2565', 'w', '+'},
    {U'\u2534', 'v', '+'},
    {U'\u2569', 'v', '+'},
    {U'\u2567', 'v', '+'},
    {U'\u2568', 'v', '+'},
    {U'\u253C', 'n', '+'},
    {U'\u256C', 'n', '+'},
    {U'\u256A', 'n', '+'},
    {U'\u256B', 'n', '+'},
    // Shades and blocks.
    {U'\u2591', 'a', '#'},
    {U'\u2592', 'a', '#'},
    {U'\u2593', 'a', '#'},
    {U'\u2588', '0', '#'},
    {U'\u2584', '0', '#'},
    {U'\u258C', '0', '#'},
    {U'\u2590', '0', '#'},
    {U'\u2580', '0', '#'},
    {U'\u25A0', '0', '#'},
    {U'\u25AC', 0, '-'},
    // Signs with a line-drawing form.
    {U'\u00B0', 'f', 'o'},
    {U'\u00B1', 'g', 0},
    {U'\u2219', '~', '.'},
    {U'\u00B7', '~', '.'},
    {U'\u2022', '~', '*'},
    {U'\u2264', 'y', '<'},
    {U'\u2265', 'z', '>'},
    {U'\u03C0', '{', 0},
    {U'\u00A3', '}', 'L'},
    {U'\u2666', '`', '*'},
    {U'\u2190', ',', '<'},
    {U'\u2192', '+', '>'},
    {U'\u2193', '.', 'v'},
    {U'\u2191', '-', '^'},
    {U'\u25C4', ',', '<'},
    {U'\u25BA', '+', '>'},
    {U'\u25BC', '.', 'v'},
    {U'\u25B2', '-', '^'},
    // Letters and signs with a plain look-alike.
    {U'\u00C7', 0, 'C'},
    {U'\u00FC', 0, 'u'},
    {U'\u00E9', 0, 'e'},
    {U'\u00E2', 0, 'a'},
    {U'\u00E4', 0, 'a'},
    {U'\u00E0', 0, 'a'},
    {U'\u00E5', 0, 'a'},
    {U'\u00E7', 0, 'c'},
    {U'\u00EA', 0, 'e'},
    {U'\u00EB', 0, 'e'},
    {U'\u00E8', 0, 'e'},
    {U'\u00EF', 0, 'i'},
    {U'\u00EE', 0, 'i'},
    {U'\u00EC', 0, 'i'},
    {U'\u00C4', 0, 'A'},
    {U'\u00C5', 0, 'A'},
    {U'\u00C9', 0, 'E'},
    {U'\u00F4', 0, 'o'},
    {U'\u00F6', 0, 'o'},
    {U'\u00F2', 0, 'o'},
    {U'\u00FB', 0, 'u'},
    {U'\u00F9', 0, 'u'},
    {U'\u00FF', 0, 'y'},
    {U'\u00D6', 0, 'O'},
    {U'\u00DC', 0, 'U'},
    {U'\u00A2', 0, 'c'},
    {U'\u00A5', 0, 'Y'},
    {U'\u20A7', 0, 'P'},
    {U'\u0192', 0, 'f'},
    {U'\u00E1', 0, 'a'},
    {U'\u00ED', 0, 'i'},
    {U'\u00F3', 0, 'o'},
    {U'\u00FA', 0, 'u'},
    {U'\u00F1', 0, 'n'},
    {U'\u00D1', 0, 'N'},
    {U'\u00AA', 0, 'a'},
    {U'\u00BA', 0, 'o'},
    {U'\u00A1', 0, '!'},
    {U'\u00AB', 0, '<'},
    {U'\u00BB', 0, '>'},
    {U'\u03B1', 0, 'a'},
    {U'\u00DF', 0, 'B'},
    {U'\u00B5', 0, 'u'},
    {U'\u03B5', 0, 'e'},
    {U'\u2261', 0, '='},
    {U'\u2248', 0, '~'},
    {U'\u207F', 0, 'n'},
    {U'\u00B2', 0, '2'},
    {U'\u203C', 0, '!'},
    {U'\u263C', 0, '*'},
};

// A byte that a terminal may take for a control: C0, DEL and C1.
constexpr bool IsControlByte(char byte) {
  const auto b = static_cast<uint8_t>(byte);
  return b < 0x20 || (b >= 0x7F && b < 0xA0);
}

// The terminal's character for the VT100 line-drawing character `line`,
// 0 when acs_pairs has none.
char LineCharacter(std::string_view acs_pairs, char line) {
  for (size_t i = 0; i + 1 < acs_pairs.size(); i += 2) {
    if (acs_pairs[i] == line && !IsControlByte(acs_pairs[i + 1])) return acs_pairs[i + 1];
  }
  return 0;
}

TerminalGlyph OneByte(char byte, bool alternate) {
  TerminalGlyph glyph;
  glyph.bytes[0] = byte;
  glyph.length = 1;
  glyph.alternate = alternate;
  return glyph;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
  if (code < 32) {
    return kLowGlyphs[code];
  }
  if (code < 127) {
    return static_cast<char32_t>(code);
  }
  if (code == 255) {
    return U' ';
  }
  return kHighGlyphs[code - 127];
}

int16_t UnicodeToCp437(char32_t character) {
  if (character >= 32 && character < 127) {
    return static_cast<int16_t>(character);
  }
  switch (character) {
    case U'\u00A0':
      return 255;
    case U'\u03B2':  // beta, typed for the sharp s
      return 225;
    case U'\u03BC':  // Greek mu, typed for the micro sign
      return 230;
    default:
      break;
  }
  for (int16_t code = 1; code < 32; ++code) {
    if (kLowGlyphs[static_cast<size_t>(code)] == character) {
      return code;
    }
  }
  for (size_t i = 0; i + 1 < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == character) {
      return static_cast<int16_t>(127 + i);
    }
  }
  return -1;
}

const GlyphSet& Utf8Glyphs() {
  static const GlyphSet glyphs = [] {
    GlyphSet set{};
    for (int code = 0; code < 256; ++code) {
      const char32_t c = Cp437ToUnicode(static_cast<uint8_t>(code));
      TerminalGlyph& g = set[static_cast<size_t>(code)];
      if (c < 0x80) {
        g.bytes[0] = static_cast<char>(c);
        g.length = 1;
      } else if (c < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
        g.length = 2;
      } else {
        g.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
        g.length = 3;
      }
    }
    return set;
  }();
  return glyphs;
}

GlyphSet NarrowGlyphs(const CharacterEncoder& encode, std::string_view acs_pairs) {
  GlyphSet set{};
  for (int code = 0; code < 256; ++code) {
    const char32_t c = Cp437ToUnicode(static_cast<uint8_t>(code));
    TerminalGlyph& g = set[static_cast<size_t>(code)];
    if (c >= 0x20 && c < 0x7F) {
      g = OneByte(static_cast<char>(c), false);
      continue;
    }
    std::array<char, 4> bytes{};
    const int length = encode ? encode(c, bytes) : 0;
    if (length > 0 && length <= 4 &&
        std::none_of(bytes.begin(), bytes.begin() + length, IsControlByte)) {
      g.bytes = bytes;
      g.length = static_cast<uint8_t>(length);
      continue;
    }
    g = OneByte('?', false);
    for (const StandIn& stand_in : kStandIns) {
      if (stand_in.glyph != c) continue;
      if (const char line = LineCharacter(acs_pairs, stand_in.line);
          stand_in.line != 0 && line != 0) {
        g = OneByte(line, true);
      } else if (stand_in.ascii != 0) {
        g = OneByte(stand_in.ascii, false);
      }
      break;
    }
  }
  return set;
}

}  // namespace porteye::platform::host
