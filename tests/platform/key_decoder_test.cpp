#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/host/cp437.h"

namespace porteye::platform::host {
namespace {

struct Key {
  std::string key;
  bool shift;
};

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }
std::string Ch(int code) { return std::string(1, static_cast<char>(code)); }

// In the bytes of a case, R ends one read and P ends one read and lets the
// input go quiet until the decoder times out; the last read ends with P.
const std::string R = "\xfe";
const std::string P = "|";

std::vector<Key> Decode(const std::string& input, std::vector<KeySequence> sequences = {}) {
  KeyDecoder decoder;
  decoder.SetSequences(std::move(sequences));
  std::vector<Key> keys;
  auto take = [&] {
    pc::DecodedKey key;
    while (decoder.Next(key)) keys.push_back({key.key, key.shift});
  };
  for (char c : input + P) {
    if (c == R[0] || c == P[0]) decoder.EndOfRead();
    if (c == P[0]) decoder.Timeout();
    if (c != R[0] && c != P[0]) decoder.Feed(static_cast<uint8_t>(c));
    take();
  }
  EXPECT_FALSE(decoder.Pending());
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<Key> expected;
  std::vector<KeySequence> sequences = {};  // the terminal's own
};

const std::string E = "\x1b";

// Sequences a terminal's description could give: st's Delete outside
// keypad-transmit mode, rxvt's Shift+Delete, the usual F1.
const std::vector<KeySequence> kDescribed = {
    {"\x1b[P", {Ext(kScanDel), false}},
    {"\x1b[3$", {Ext(kScanDel), true}},
    {"\x1bOP", {Ext(kScanF1), false}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KeyDecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTable, DecodesTheSequence) {
  const Case& c = GetParam();
  const std::vector<Key> keys = Decode(c.bytes, c.sequences);
  ASSERT_EQ(keys.size(), c.expected.size()) << c.name;
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].key, c.expected[i].key) << c.name << " key " << i;
    EXPECT_EQ(keys[i].shift, c.expected[i].shift) << c.name << " key " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTable,
    ::testing::Values(
        // Ordinary keys are one byte; DEL is Backspace.
        Case{"plain",
             "aZ\r\t\b\x7f\x01\x1a",
             {{"a", false},
              {"Z", false},
              {"\r", false},
              {"\t", false},
              {"\b", false},
              {"\b", false},
              {Ch(1), false},
              {Ch(26), false}}},
        Case{"lone ESC after the pause", E, {{E, false}}},
        Case{"two ESCs apart", E + P + E, {{E, false}, {E, false}}},
        // A person's ESC ends its read: what follows in the next read is
        // another key, at once, unless it goes on with a sequence.
        Case{"ESC then a key in the next read",
             E + R + "1" + E + R + "x" + E + R + E,
             {{E, false}, {"1", false}, {E, false}, {"x", false}, {E, false}, {E, false}}},
        Case{"a sequence split over two reads",
             E + R + "[A" + E + R + "OP",
             {{Ext(72), false}, {Ext(59), false}}},
        // xterm function keys and cursor keys.
        Case{"SS3 F1-F4",
             E + "OP" + E + "OQ" + E + "OR" + E + "OS",
             {{Ext(59), false}, {Ext(60), false}, {Ext(61), false}, {Ext(62), false}}},
        Case{"VT F5-F10",
             E + "[15~" + E + "[17~" + E + "[18~" + E + "[19~" + E + "[20~" + E + "[21~",
             {{Ext(63), false},
              {Ext(64), false},
              {Ext(65), false},
              {Ext(66), false},
              {Ext(67), false},
              {Ext(68), false}}},
        Case{"VT F1-F4",
             E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~",
             {{Ext(59), false}, {Ext(60), false}, {Ext(61), false}, {Ext(62), false}}},
        Case{"Linux console F1-F5",
             E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
             {{Ext(59), false},
              {Ext(60), false},
              {Ext(61), false},
              {Ext(62), false},
              {Ext(63), false}}},
        Case{"Linux console Shift+F3 and Shift+F10",
             E + "[25~" + E + "[34~",
             {{Ext(61), true}, {Ext(68), true}}},
        Case{"arrows CSI and SS3",
             E + "[A" + E + "[B" + E + "[D" + E + "[C" + E + "OA" + E + "OD",
             {{Ext(72), false},
              {Ext(80), false},
              {Ext(75), false},
              {Ext(77), false},
              {Ext(72), false},
              {Ext(75), false}}},
        Case{"Home End both forms",
             E + "[H" + E + "[F" + E + "OH" + E + "OF" + E + "[1~" + E + "[4~",
             {{Ext(71), false},
              {Ext(79), false},
              {Ext(71), false},
              {Ext(79), false},
              {Ext(71), false},
              {Ext(79), false}}},
        Case{"editing block",
             E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~",
             {{Ext(82), false}, {Ext(83), false}, {Ext(73), false}, {Ext(81), false}}},
        // Modifiers: m = 1 + mask, Shift is bit 0 of m - 1.
        Case{"modified cursor and F keys",
             E + "[1;2A" + E + "[1;5B" + E + "[1;2P" + E + "[15;2~" + E + "[21;6~",
             {{Ext(72), true},
              {Ext(80), false},
              {Ext(59), true},
              {Ext(63), true},
              {Ext(103), true}}},
        Case{"kitty ESC Enter Backspace Tab",
             E + "[27u" + E + "[13u" + E + "[127u" + E + "[9u",
             {{E, false}, {"\r", false}, {"\b", false}, {"\t", false}}},
        Case{"kitty Shift forms",
             E + "[27;2u" + E + "[13;2u" + E + "[127;2u" + E + "[9;2u",
             {{E, true}, {"\r", true}, {"\b", true}, {Ext(15), true}}},
        Case{"kitty Ctrl letters are data",
             E + "[97;5u" + E + "[122;5u" + E + "[99;6u",
             {{Ch(1), false}, {Ch(26), false}, {Ch(3), true}}},
        Case{"kitty sub-parameters and release",
             E + "[13;2:1u" + E + "[13;2:3u" + E + "[97:65;2u",
             {{"\r", true}, {"a", true}}},
        Case{"kitty keypad",
             E + "[57414u" + E + "[57399u" + E + "[57419;2u",
             {{"\r", false}, {"0", false}, {Ext(72), true}}},
        Case{"kitty Alt forms",
             E + "[13;3u" + E + "[27;3u" + E + "[127;3u" + E + "[49;3u" + E + "[48;3u" + E +
                 "[97;3u" + E + "[97;4u" + E + "[233;3u" + E + "[9;3u",
             {{"\r", true},
              {E, true},
              {"\b", true},
              {Ext(59), false},
              {Ext(68), false},
              {Ext(30), false},
              {Ext(30), true},
              {Ch(130), false},
              {"\t", false}}},
        // xterm's modifyOtherKeys level 2: every key the editor and the
        // pop-ups read with Shift or Alt, and Ctrl giving the bytes the keys
        // give without it.
        Case{"modifyOtherKeys Shift and Alt",
             E + "[27;2;13~" + E + "[27;2;27~" + E + "[27;2;127~" + E + "[27;2;9~" + E +
                 "[27;3;13~" + E + "[27;3;27~" + E + "[27;3;127~" + E + "[27;3;49~" + E +
                 "[27;3;48~" + E + "[27;2;65~" + E + "[27;2;32~",
             {{"\r", true},
              {E, true},
              {"\b", true},
              {Ext(15), true},
              {"\r", true},
              {E, true},
              {"\b", true},
              {Ext(59), false},
              {Ext(68), false},
              {"A", true},
              {" ", true}}},
        Case{"modifyOtherKeys Ctrl letters digits punctuation",
             E + "[27;5;97~" + E + "[27;6;65~" + E + "[27;5;50~" + E + "[27;5;32~" + E +
                 "[27;5;51~" + E + "[27;5;55~" + E + "[27;5;56~" + E + "[27;5;47~" + E +
                 "[27;5;91~" + E + "[27;5;93~" + E + "[27;5;49~" + E + "[27;5;44~" + E +
                 "[27;5;13~" + E + "[27;5;9~",
             {{Ch(1), false},
              {Ch(1), true},
              {Ext(3), false},
              {Ext(3), false},
              {E, false},
              {Ch(31), false},
              {"\b", false},
              {Ch(31), false},
              {E, false},
              {Ch(29), false},
              {"1", false},
              {",", false},
              {"\r", false},
              {"\t", false}}},
        Case{"modifyOtherKeys as CSI u",
             E + "[97;5u" + E + "[13;2u" + E + "[27;2u" + E + "[127;2u",
             {{Ch(1), false}, {"\r", true}, {E, true}, {"\b", true}}},
        // Ctrl with a function key is the PC's Ctrl+F key: xterm, VTE, kitty
        // (with its press and repeat event types; the release is no key),
        // the old SS3 form, rxvt's ^ and @; Ctrl on other keys is dropped.
        Case{"Ctrl+F6 and Ctrl+F9",
             E + "[17;5~" + E + "[20;5~" + E + "[20;5:1~" + E + "[20;5:2~" + E + "[20;5:3~" + E +
                 "[20;6~" + E + "[17^" + E + "[20^" + E + "[20@",
             {{Ext(99), false},
              {Ext(102), false},
              {Ext(102), false},
              {Ext(102), false},
              {Ext(102), true},
              {Ext(99), false},
              {Ext(102), false},
              {Ext(102), true}}},
        Case{"Ctrl with the other function keys",
             E + "[1;5P" + E + "O5S" + E + "[13;5~" + E + "[21;5~" + E + "[23;5~" + E + "[24^" + E +
                 "[1;5A" + E + "[3;5~",
             {{Ext(94), false},
              {Ext(97), false},
              {Ext(96), false},
              {Ext(103), false},
              {Ext(137), false},
              {Ext(138), false},
              {Ext(72), false},
              {Ext(83), false}}},
        Case{"F6 and F9 without Ctrl, Alt and Shift forms",
             E + "[17~" + E + "[20;2~" + E + "[20;3~" + E + "9",
             {{Ext(64), false}, {Ext(67), true}, {Ext(67), false}, {Ext(67), false}}},
        Case{"Shift+Tab", E + "[Z", {{Ext(15), true}}},
        // Terminals without modifiers: ESC at once before a key.
        Case{"Alt forms stand for Shift",
             E + "\r" + E + E + E + "\x7f",
             {{"\r", true}, {E, true}, {"\b", true}}},
        Case{"Alt+digit is a function key",
             E + "1" + E + "5" + E + "9" + E + "0",
             {{Ext(59), false}, {Ext(63), false}, {Ext(67), false}, {Ext(68), false}}},
        Case{"Alt+letter and punctuation are extended keys",
             E + "x" + E + "Q" + E + "m" + E + "-" + E + "," + E + "\\",
             {{Ext(45), false},
              {Ext(16), true},
              {Ext(50), false},
              {Ext(130), false},
              {Ext(51), false},
              {Ext(43), false}}},
        Case{"Alt with keys that have no Alt form",
             E + "\xc3\xa9" + E + "\t" + E + " " + E + "\x01",
             {{Ch(130), false}, {"\t", false}, {" ", false}, {Ch(1), false}}},
        Case{"Alt-prefixed cursor key", E + E + "[A", {{Ext(72), false}}},
        Case{"Alt+PgUp in each form, PgUp and Alt+PgDn plain",
             E + "[5;3~" + E + E + "[5~" + E + "[5~" + E + "[6;3~",
             {{Ext(153), false}, {Ext(153), false}, {Ext(73), false}, {Ext(81), false}}},
        // Meta as the eighth bit is not read as Alt: those are characters.
        Case{"characters 80h to FFh stay text",
             "\xc3\xa9\xc3\xbf\xc3\xa4",
             {{Ch(130), false}, {Ch(152), false}, {Ch(132), false}}},
        // The terminal's description first, the built-in forms after it.
        Case{"built-in CSI P is F1", E + "[P", {{Ext(59), false}}},
        Case{"described sequences before the built-in forms",
             E + "[P" + E + "[3$" + E + "OP" + E + "[1;2P" + E + "[3~" + E + E + "[P",
             {{Ext(83), false},
              {Ext(83), true},
              {Ext(59), false},
              {Ext(59), true},
              {Ext(83), false},
              {Ext(83), false}},
             kDescribed},
        Case{"a described sequence cut off gives its bytes back",
             E + "[3" + P + "x",
             {{E, false}, {"[", false}, {"3", false}, {"x", false}},
             kDescribed},
        // Text: UTF-8 to code page 437, characters without a code dropped.
        Case{"UTF-8 text",
             "\xc3\xa9\xe2\x94\x80\xe2\x82\xac\xc3\xbc",
             {{Ch(130), false}, {Ch(196), false}, {Ch(129), false}}},
        Case{"broken UTF-8 is dropped, the next byte kept",
             "\xc3"
             "a\xff"
             "b",
             {{"a", false}, {"b", false}}},
        // Sequences that are no keys, and broken ones that fall back to keys.
        Case{
            "replies are ignored", E + "[?1u" + E + "[24;80R" + E + "[>1;2c" + "q", {{"q", false}}},
        Case{"unknown sequence is ignored", E + "[99~" + E + "[200x" + "k", {{"k", false}}},
        Case{"cut-off CSI gives its bytes back",
             E + "[1;" + P + "x",
             {{E, false}, {"[", false}, {"1", false}, {";", false}, {"x", false}}},
        Case{"ESC inside a sequence starts a new one",
             E + "[1" + E + "OP",
             {{E, false}, {"[", false}, {"1", false}, {Ext(59), false}}},
        Case{"keys keep their order in one burst",
             "a" + E + "[A" + "b" + E + "OQ" + "\r",
             {{"a", false}, {Ext(72), false}, {"b", false}, {Ext(60), false}, {"\r", false}}}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(KeyDecoder, PendingOnlyWhileASequenceIsOpen) {
  KeyDecoder decoder;
  decoder.Feed(0x1b);
  EXPECT_TRUE(decoder.Pending());
  pc::DecodedKey key;
  EXPECT_FALSE(decoder.Next(key));
  decoder.Feed('[');
  decoder.Feed('A');
  EXPECT_FALSE(decoder.Pending());
  ASSERT_TRUE(decoder.Next(key));
  EXPECT_EQ(key.key, Ext(72));
}

TEST(Cp437, GlyphsAndTheWayBack) {
  EXPECT_EQ(Cp437ToUnicode(0), U' ');
  EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
  EXPECT_EQ(Cp437ToUnicode(10), U'\u25D9');
  EXPECT_EQ(Cp437ToUnicode(13), U'\u266A');
  EXPECT_EQ(Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(Cp437ToUnicode(127), U'\u2302');
  EXPECT_EQ(Cp437ToUnicode(128), U'\u00C7');
  EXPECT_EQ(Cp437ToUnicode(196), U'\u2500');
  EXPECT_EQ(Cp437ToUnicode(254), U'\u25A0');
  EXPECT_EQ(Cp437ToUnicode(255), U' ');
  // Every glyph but the two blanks leads back to its own code.
  for (int code = 1; code < 255; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
}

}  // namespace
}  // namespace porteye::platform::host
