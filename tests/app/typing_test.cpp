// Typing to the port: the bytes each key sends, and the keys the main loop
// keeps for itself while typing is on.
#include "app/typing.h"

#include <gtest/gtest.h>

#include "app/main_keys.h"
#include "config/config_state.h"
#include "shared/tables.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

struct TypedCase {
  platform::KeyString key;
  std::string bytes;
};

TEST(TypedBytesTest, EachKeySendsWhatATerminalSendsForIt) {
  const TypedCase cases[] = {
      {"a", "a"},
      {"Z", "Z"},
      {"~", "~"},
      {"\x82", "\x82"},  // é in code page 437
      {"\xFF", "\xFF"},
      {KeyTable.Enter, "\r"},
      {KeyTable.Backspace, "\x08"},
      {"\t", "\t"},
      {"\x01", "\x01"},  // Ctrl+A
      {"\x1A", "\x1A"},  // Ctrl+Z
      {KeyTable.CtrlAt, std::string(1, '\0')},
      {KeyTable.Up, "\x1b[A"},
      {KeyTable.Down, "\x1b[B"},
      {KeyTable.Right, "\x1b[C"},
      {KeyTable.Left, "\x1b[D"},
      {KeyTable.Home, "\x1b[H"},
      {KeyTable.End, "\x1b[F"},
      {KeyTable.PgUp, "\x1b[5~"},
      {KeyTable.PgDn, "\x1b[6~"},
      {KeyTable.Ins, "\x1b[2~"},
      {KeyTable.Del, "\x1b[3~"},
      {KeyTable.ShiftTab, "\x1b[Z"},
      // porteye's own keys and keys that send nothing.
      {KeyTable.Esc, ""},
      {KeyTable.F1, ""},
      {KeyTable.F10, ""},
      {KeyTable.CtrlF6, ""},
      {KeyTable.CtrlF9, ""},
      {KeyTable.AltT, ""},
      {KeyTable.AltPgUp, ""},
      {KeyTable.AltB, ""},
      {"", ""},
  };
  for (const TypedCase& c : cases) {
    EXPECT_EQ(TypedBytes(c.key), c.bytes)
        << "key of " << c.key.size() << " bytes, last " << int{static_cast<uint8_t>(c.key.back())};
  }
}

class TypingTest : public MainScreenOnCom1Test {
 protected:
  std::string SentAfter(const std::vector<platform::KeyString>& keys) {
    for (const platform::KeyString& key : keys) HandleMainKey(key);
    machine_.AdvanceNs(50'000'000);
    machine_.Machine().Service();
    return line_->Sent();
  }
};

TEST_F(TypingTest, AltTSwitchesTypingAndTheMarkBesideTheCount) {
  const std::string logfile = Text(1, 2, 54);
  EXPECT_EQ(Text(1, 56, 15), "Bytes Received:");
  EXPECT_EQ(SentAfter({"l", "s", KeyTable.Enter}), "");
  HandleMainKey(KeyTable.AltT);
  EXPECT_EQ(Text(1, 56, 15), "TYPE  Received:");
  EXPECT_EQ(Text(1, 2, 54), logfile);
  EXPECT_EQ(SentAfter({"l", "s", KeyTable.Enter, KeyTable.Up}), "ls\r\x1b[A");
  HandleMainKey(KeyTable.AltT);
  EXPECT_EQ(Text(1, 56, 15), "Bytes Received:");
  EXPECT_EQ(SentAfter({"x", KeyTable.Down}), "ls\r\x1b[A");
}

// While typing, PgUp goes to the line; Alt+PgUp still opens the viewer
// (ESC closes it), and F6 still sends the output string.
TEST_F(TypingTest, PgUpTypesWhileAltPgUpAndTheFunctionKeysStayPorteyes) {
  HandleMainKey(KeyTable.AltT);
  Settings.OutputString = "OUT";
  EXPECT_EQ(SentAfter({KeyTable.PgUp, KeyTable.F6}), "\x1b[5~OUT");
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.AltPgUp);
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_EQ(SentAfter({}), "\x1b[5~OUT");
  EXPECT_EQ(Shell.Running, -1);
}

TEST_F(TypingTest, ViewOnlyModeNeverTypes) {
  Config.ViewOnly = -1;
  HandleMainKey(KeyTable.AltT);
  EXPECT_EQ(Text(1, 56, 15), "Bytes Received:");
  EXPECT_EQ(SentAfter({"a", KeyTable.Enter, KeyTable.Up}), "");
  Shell.TypingFlag = -1;  // even a flag left on sends nothing
  EXPECT_EQ(SentAfter({"a"}), "");
}

}  // namespace
}  // namespace porteye::testing
