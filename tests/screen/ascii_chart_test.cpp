#include "screen/ascii_chart.h"

#include <string>
#include <vector>

#include "platform/machine.h"
#include "shared/tables.h"
#include "tests/screen/screen_fixture.h"

namespace screen_test {
namespace {

namespace keys = pt::keys;

struct EntryCase {
  int code;
  std::string entry;
};

TEST(ChartEntries, NumberGlyphAndControlName) {
  porteye::ResetTablesState();
  const EntryCase cases[] = {
      {65, "  65     A          "},
      {7, "   7     \x07    BEL   "},
      {13, "  13     \x0D    CR    "},
      {32, "  32                "},
      {200, " 200     \xC8          "},
      {9, "   9     \x09    HT    "},
      {0, std::string("   0     \0    NUL   ", 20)},
      {31, "  31     \x1F    US    "},
      {255, " 255     \xFF          "},
  };
  const std::vector<std::string> plain = porteye::ChartEntries(0);
  const std::vector<std::string> preset = porteye::ChartEntries(1);
  ASSERT_EQ(plain.size(), 257u);
  ASSERT_EQ(preset.size(), 257u);
  for (const EntryCase& c : cases) {
    EXPECT_EQ(plain[static_cast<size_t>(c.code)], c.entry) << c.code;
    EXPECT_EQ(preset[static_cast<size_t>(c.code) + 1], c.entry) << c.code;
  }
  EXPECT_EQ(plain[256], "");
  EXPECT_EQ(preset[0], "");
}

class ChartTest : public ScreenTest {
 protected:
  // Runs the chart as the main screen does, with the keys given.
  std::string Run(const std::vector<std::string>& keys, int16_t preset = 0,
                  std::string result = "") {
    for (const std::string& key : keys) pc_.PushKey(key);
    porteye::AsciiChart(6, column_, 19, result, preset);
    EXPECT_EQ(pc_.KeysLeft(), 0u);
    return result;
  }

  int16_t column_ = 28;
};

TEST_F(ChartTest, PicksACodeAndPutsScreenAndCursorBack) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string result;
  };
  std::vector<std::string> to_escape(26, keys::kDown);
  to_escape.push_back(keys::kEnter);
  const Case cases[] = {
      {"first entry is code 1", {keys::kEnter}, "\x01"},
      {"end reaches 255", {keys::kEnd, keys::kEnter}, "\xFF"},
      {"home comes back to 1", {keys::kEnd, keys::kHome, keys::kEnter}, "\x01"},
      {"code 27", to_escape, "\x1B"},
      {"esc picks nothing", {keys::kDown, keys::kEsc}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillPattern();
    PlaceCursor(14, 33);
    const Snapshot before = Take(pc_);
    EXPECT_EQ(Run(c.keys), c.result);
    EXPECT_EQ(Take(pc_), before);
    EXPECT_EQ(column_, 28);
  }
}

TEST_F(ChartTest, LeftAndRightMoveByOneColumnWithinTheLimits) {
  struct Case {
    int16_t start;
    std::vector<std::string> keys;
    int16_t column;
  };
  const Case cases[] = {
      {28, {keys::kRight, keys::kRight, keys::kRight}, 31},
      {28, {keys::kLeft}, 27},
      {55, {keys::kRight}, 55},
      {1, {keys::kLeft}, 1},
      {54, {keys::kRight, keys::kRight, keys::kLeft}, 54},
      {70, {}, 55},  // a column off the range is brought back onto it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    FillPattern();
    const Snapshot before = Take(pc_);
    column_ = c.start;
    std::vector<std::string> keys = {keys::kDown};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back(keys::kEnter);
    EXPECT_EQ(Run(keys), "\x02") << "the highlighted entry moves with the chart";
    EXPECT_EQ(column_, c.column);
    EXPECT_EQ(Take(pc_), before);
  }
}

// Hands keys through and, as Esc is read, keeps a copy of the screen: the
// chart as the user sees it just before it closes.
class SnoopingKeyboard final : public porteye::platform::Keyboard {
 public:
  SnoopingKeyboard(porteye::platform::Keyboard& inner, const pt::ScriptedMachine& pc)
      : inner_(inner), pc_(pc) {}
  porteye::platform::KeyString ReadKey() override {
    porteye::platform::KeyString key = inner_.ReadKey();
    if (key == keys::kEsc) {
      for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) seen[row][column] = pc_.Cell(row, column);
      }
    }
    return key;
  }
  uint8_t ShiftFlags() override { return inner_.ShiftFlags(); }
  pt::ScriptedCell seen[26][81];

 private:
  porteye::platform::Keyboard& inner_;
  const pt::ScriptedMachine& pc_;
};

TEST_F(ChartTest, DrawsTitleEntriesAndShadowAtItsColumn) {
  pc_.FillScreen('.', 0x07);
  const porteye::platform::Machine original = porteye::platform::Pc();
  SnoopingKeyboard snoop(*original.keyboard, pc_);
  porteye::platform::Machine snooped = original;
  snooped.keyboard = &snoop;
  porteye::platform::InstallMachine(snooped);
  column_ = 54;
  const std::string result = Run({keys::kRight, keys::kEsc});
  porteye::platform::InstallMachine(original);
  EXPECT_EQ(result, "");
  EXPECT_EQ(column_, 55);

  const auto text = [&](int row, int column, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) out += static_cast<char>(snoop.seen[row][column + i].ch);
    return out;
  };
  EXPECT_EQ(text(5, 55, 24), "  ASCII  CHAR  CONTROL  ");
  EXPECT_EQ(snoop.seen[5][55].attr, porteye::Tables.ColorScheme.BarColor);
  EXPECT_EQ(text(6, 54, 3), ".\xC9\xCD");
  EXPECT_EQ(text(6, 78, 1), "\xBB");
  EXPECT_EQ(text(7, 57, 20), "   1     \x01    SOH   ");
  EXPECT_EQ(text(18, 57, 20), "  12     \x0C    FF    ");
  EXPECT_EQ(text(18, 78, 1), "\x19") << "the list always scrolls";
  EXPECT_EQ(text(19, 55, 1), "\xC8");
  EXPECT_EQ(snoop.seen[7][79].attr, 8);
  EXPECT_EQ(snoop.seen[20][80].attr, 8);
  EXPECT_EQ(snoop.seen[21][80].attr, 7);
}

TEST_F(ChartTest, F1BeepsAndKeepsTheEntry) {
  EXPECT_EQ(Run({keys::kDown, keys::kF1, keys::kDown, keys::kEnter}), "\x03");
  EXPECT_EQ(pc_.BeepCount(), 1);
}

TEST_F(ChartTest, PresetStartsOnTheNamedCodeAndListsCodeZero) {
  struct Case {
    std::string preset;
    std::vector<std::string> keys;
    std::string result;
  };
  const Case cases[] = {
      {"65", {keys::kEnter}, "A"},
      {"64.6", {keys::kEnter}, "A"},
      {"200", {keys::kUp, keys::kEnter}, "\xC7"},
      {"no number", {keys::kEnter}, std::string(1, '\0')},
      {"1", {keys::kUp, keys::kEnter}, std::string(1, '\0')},
      {"0", {keys::kEnd, keys::kEnter}, "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    FillPattern();
    const Snapshot before = Take(pc_);
    EXPECT_EQ(Run(c.keys, 1, c.preset), c.result);
    EXPECT_EQ(Take(pc_), before);
  }
}

}  // namespace
}  // namespace screen_test
