// What the terminal's description and the locale give the frame writer:
// the colour depth by terminal, NO_COLOR and COLORTERM; the glyphs of a
// character set that is not UTF-8, which never hold a control code.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/cp437.h"
#include "platform/host/terminfo.h"

namespace porteye::platform::host {
namespace {

TEST(TerminalDescription, ColourDepthByTerminalAndEnvironment) {
  struct Case {
    const char* term;
    const char* no_color;
    const char* colorterm;
    int colors;
  };
  const Case cases[] = {
      {"xterm", nullptr, nullptr, 8},
      {"linux", nullptr, nullptr, 8},
      {"xterm-16color", nullptr, nullptr, 16},
      {"xterm-256color", nullptr, nullptr, 256},
      {"xterm-256color", nullptr, "truecolor", kDirectColors},
      {"xterm-256color", nullptr, "24bit", kDirectColors},
      {"xterm-256color", nullptr, "yes", 256},
      {"xterm-direct", nullptr, nullptr, kDirectColors},  // RGB in the description
      // A terminal of 8 colours may pass COLORTERM on from the one it runs in.
      {"screen", nullptr, "truecolor", 8},
      {"vt100", nullptr, "truecolor", 0},
      {"xterm-256color", "1", "truecolor", 0},
      {"xterm-256color", "", nullptr, 256},  // an empty NO_COLOR does not count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    ASSERT_TRUE(LoadTerminfo(c.term, -1));
    EXPECT_EQ(ColorsFromTerminfo(c.no_color, c.colorterm), c.colors)
        << "NO_COLOR " << (c.no_color ? c.no_color : "unset") << ", COLORTERM "
        << (c.colorterm ? c.colorterm : "unset");
  }
  EXPECT_FALSE(LoadTerminfo("no-such-terminal-here", -1));
}

TEST(TerminalDescription, StringsOfAnAnsiTerminalAndOfOneWithoutAlternateScreen) {
  ASSERT_TRUE(LoadTerminfo("xterm-256color", -1));
  TerminalStrings xterm = StringsFromTerminfo(30);
  ASSERT_TRUE(xterm.move);
  EXPECT_EQ(xterm.move(2, 9), "\x1b[3;10H");
  EXPECT_EQ(xterm.foreground(19), "\x1b[38;5;19m");
  EXPECT_EQ(xterm.enter_screen.substr(0, 8), "\x1b[?1049h");
  EXPECT_EQ(xterm.rows, 30);

  ASSERT_TRUE(LoadTerminfo("vt100", -1));
  TerminalStrings vt100 = StringsFromTerminfo(24);
  EXPECT_EQ(vt100.move(2, 9), "\x1b[3;10H") << "padding left out";
  EXPECT_EQ(vt100.enter_screen, "");
  EXPECT_EQ(vt100.leave_screen, "");
  EXPECT_EQ(vt100.enter_line_drawing, "\x0e");

  ASSERT_TRUE(LoadTerminfo("dumb", -1));
  EXPECT_EQ(TerminfoString("cup"), nullptr);
}

bool HasControl(const TerminalGlyph& glyph) {
  for (uint8_t i = 0; i < glyph.length; ++i) {
    const auto byte = static_cast<uint8_t>(glyph.bytes[i]);
    if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) return true;
  }
  return false;
}

// Encoders of narrow character sets: ISO 8859-1, and one that puts box
// lines at 80h-9Fh as KOI8-R does.
int Latin1(char32_t c, std::array<char, 4>& out) {
  if (c >= 0x100) return 0;
  out[0] = static_cast<char>(c);
  return 1;
}
int BoxesAt80h(char32_t c, std::array<char, 4>& out) {
  if (c < 0x2500 || c > 0x257F) return 0;
  out[0] = static_cast<char>(0x80 + (c & 0x1F));
  return 1;
}

TEST(TerminalGlyphs, NarrowSetsHoldNoControlCodeAndDrawLinesWhereTheyCan) {
  struct Case {
    const char* what;
    CharacterEncoder encode;
    std::string acs;
  };
  const Case cases[] = {
      {"ASCII with line drawing", nullptr, "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
      {"ASCII without line drawing", nullptr, ""},
      {"ISO 8859-1", Latin1, "qqxx"},
      {"boxes at 80h", BoxesAt80h, "qqxx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GlyphSet glyphs = NarrowGlyphs(c.encode, c.acs);
    for (int code = 0; code < 256; ++code) {
      const TerminalGlyph& glyph = glyphs[static_cast<size_t>(code)];
      EXPECT_GE(glyph.length, 1) << code;
      EXPECT_FALSE(HasControl(glyph)) << code;
      if (code >= 0x20 && code < 0x7F) {
        EXPECT_EQ(std::string(glyph.bytes.data(), glyph.length), std::string(1, char(code)));
      }
    }
  }
  const auto glyph = [](const GlyphSet& set, uint8_t code) {
    const TerminalGlyph& g = set[code];
    return std::string(g.alternate ? "acs " : "") + std::string(g.bytes.data(), g.length);
  };
  const GlyphSet ascii = NarrowGlyphs(nullptr, "qqxxllkkjjmm``aa00");
  EXPECT_EQ(glyph(ascii, 0xC9), "acs l") << "double corner as the single one";
  EXPECT_EQ(glyph(ascii, 0xBC), "acs j");
  EXPECT_EQ(glyph(ascii, 0xCD), "acs q");
  EXPECT_EQ(glyph(ascii, 0xB2), "acs a");
  EXPECT_EQ(glyph(ascii, 0xDB), "acs 0");
  EXPECT_EQ(glyph(ascii, 0xC5), "+") << "no crossing in this terminal's set";
  EXPECT_EQ(glyph(ascii, 0x82), "e");
  EXPECT_EQ(glyph(ascii, 0x00), " ");
  EXPECT_EQ(glyph(ascii, 0x01), "?");
  EXPECT_EQ(glyph(ascii, 0xFF), " ");
  const GlyphSet latin1 = NarrowGlyphs(Latin1, "");
  EXPECT_EQ(glyph(latin1, 0x82), "\xE9") << "é in the locale's own set";
  EXPECT_EQ(glyph(latin1, 0xCD), "=");
  const GlyphSet boxes = NarrowGlyphs(BoxesAt80h, "qq");
  EXPECT_EQ(glyph(boxes, 0xC4), "acs q") << "an encoding in C1 codes is not used";
}

}  // namespace
}  // namespace porteye::platform::host
