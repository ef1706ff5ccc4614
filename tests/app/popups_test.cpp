// The title screen, the help box, the ASCII chart from the main loop, the
// output editor and the whole program's way from start to exit.
#include <gtest/gtest.h>

#include <set>

#include "app/cursor.h"
#include "app/help.h"
#include "app/main_keys.h"
#include "app/main_loop.h"
#include "app/main_program.h"
#include "app/output_editor.h"
#include "app/title_screen.h"
#include "config/config_file.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

TEST_F(AppTest, TitleScreenShowsTheBannerAndGoesOnWithAnyKeyButEsc) {
  machine_.PushKey("a");  // typed ahead: must not dismiss the title
  bool looked = false;
  LookThenType(
      [&] {
        looked = true;
        EXPECT_EQ(Text(5, 9, 1), Cp437("°"));
        EXPECT_EQ(Text(5, 73, 1), Cp437("°"));
        EXPECT_EQ(Text(20, 20, 42), "A Serial Port Monitoring Program  Ver.3.1 ");
        EXPECT_EQ(Text(25, 14, 54),
                  Cp437("┤ Strike Any Key to Continue or ESC to Return to DOS ├"));
        EXPECT_EQ(Text(1, 1, 1), Cp437("┌"));
        EXPECT_EQ(Text(4, 8, 1), Cp437("┌"));
        EXPECT_EQ(Text(22, 74, 1), Cp437("┘"));
        EXPECT_EQ(Text(12, 15, 53), std::string(53, ' '));
        for (int row = 5; row <= 19; ++row) {
          if (row == 12) continue;
          EXPECT_EQ(Text(row, 15, 53),
                    row < 12 ? TitleBannerTop[row - 5] : TitleBannerBottom[row - 13]);
        }
        for (int row = 1; row <= 25; ++row) {
          for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(machine_.Cell(row, column).attr, Tables.ColorScheme.TitleColor)
                << row << "," << column;
          }
        }
        EXPECT_FALSE(machine_.Cursor().visible);
      },
      KeyTable.Right);  // an extended key goes on like any other
  EXPECT_TRUE(TitleScreen());
  EXPECT_TRUE(looked);
  EXPECT_FALSE(machine_.Ended());
  EXPECT_EQ(machine_.Cell(10, 30), (ScriptedCell{' ', 0x0F}));
  EXPECT_FALSE(machine_.Cursor().visible);
}

TEST_F(AppTest, TitleBannerUsesOnlyBlocksAndFillsBothBands) {
  const std::set<char> allowed = {' ', '\xDB', '\xDF', '\xDC'};
  for (const auto* band : {&TitleBannerTop, &TitleBannerBottom}) {
    for (const std::string& row : *band) {
      ASSERT_EQ(row.size(), 53u);
      for (char c : row) EXPECT_TRUE(allowed.count(c)) << int{static_cast<uint8_t>(c)};
    }
    // Every band's top and bottom rows carry ink (the letters use the band's height).
    EXPECT_NE(band->front().find_first_not_of(' '), std::string::npos);
    EXPECT_NE(band->back().find_first_not_of(' '), std::string::npos);
  }
}

TEST_F(AppTest, EscOnTheTitleEndsAtOnceInWhiteOnBlack) {
  machine_.SetMonochrome();
  ChooseColorScheme();
  StartUp();
  LookThenType(
      [&] {
        EXPECT_EQ(machine_.Cell(10, 10).attr, 0x07);  // monochrome: all light grey on black
        EXPECT_EQ(machine_.Cell(5, 9).attr, 0x07);
      },
      KeyTable.Esc);
  EXPECT_FALSE(TitleScreen());
  EXPECT_TRUE(machine_.Ended());
  EXPECT_EQ(machine_.Cell(1, 1), (ScriptedCell{' ', 0x0F}));
}

TEST_F(AppTest, HelpWaitsForAFreshKeyAndPutsEverythingBack) {
  ScriptedLine& line = OpenCom1();
  DrawMain();
  Receive(line, "ab");
  DrainReceive();
  const ScreenShot before = Shot();
  machine_.PushKey("z");  // typed before F1 was handled
  LookThenType(
      [&] {
        // 74 wide: the box spans columns 1-78, its shadow 79-80.
        EXPECT_EQ(Text(5, 1, 1), Cp437("╔"));
        EXPECT_EQ(Text(5, 2, 76), std::string(76, '\xCD'));
        EXPECT_EQ(Text(5, 78, 1), Cp437("╗"));
        EXPECT_EQ(machine_.Cell(6, 79).attr, 0x08);
        EXPECT_EQ(Text(6, 1, 3), Cp437("║ P"));
      },
      KeyTable.Esc);
  Receive(line, "cd");  // arrives while the box is open: waits in the ring
  HandleMainKey(KeyTable.F1);
  EXPECT_EQ(StepsLeft(), 0u);
  ExpectSameScreen(before);
  EXPECT_EQ(Shell.Running, -1);  // ESC only closed the box
  DrainReceive();
  EXPECT_EQ(Text(4, 1, 4), "abcd");
}

TEST_F(AppTest, ChartFromTheMainLoopRemembersItsColumn) {
  DrawMain();
  const ScreenShot before = Shot();
  auto chart_left = [&] {
    return static_cast<int>(machine_.RowText(6).find_first_not_of(' ')) + 1;
  };
  int first_left = 0;
  int second_left = 0;
  LookThenType([&] { first_left = chart_left(); }, KeyTable.Right);
  Type(KeyTable.Right);
  Type(KeyTable.Right);
  Type(KeyTable.Esc);
  HandleMainKey(KeyTable.F4);
  ExpectSameScreen(before);
  EXPECT_EQ(Shell.ChartColumn, 31);
  LookThenType([&] { second_left = chart_left(); }, KeyTable.Esc);
  HandleMainKey(KeyTable.F4);
  EXPECT_EQ(first_left, 28);
  EXPECT_EQ(second_left, 31);
  ExpectSameScreen(before);
}

struct Stroke {
  platform::KeyString key;
  bool shift = false;
};

struct EditorCase {
  const char* name;
  std::string initial;
  std::vector<Stroke> strokes;  // Shift+Enter follows unless the case ends itself
  std::string expected;
  int beeps = 0;
};

void PrintTo(const EditorCase& c, std::ostream* os) { *os << c.name; }

std::vector<Stroke> Repeat(const platform::KeyString& key, int times) {
  return std::vector<Stroke>(static_cast<size_t>(times), Stroke{key});
}

std::vector<Stroke> Join(std::initializer_list<std::vector<Stroke>> parts) {
  std::vector<Stroke> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const platform::KeyString kRight = std::string("\0M", 2);
const platform::KeyString kLeft = std::string("\0K", 2);
const platform::KeyString kHome = std::string("\0G", 2);
const platform::KeyString kEnd = std::string("\0O", 2);
const platform::KeyString kDel = std::string("\0S", 2);
const platform::KeyString kF1 = std::string("\0;", 2);
const platform::KeyString kF4 = std::string("\0>", 2);
const platform::KeyString kUp = std::string("\0H", 2);
const platform::KeyString kIns = std::string("\0R", 2);

const std::string kNul(1, '\0');

class EditorTest : public AppTest, public ::testing::WithParamInterface<EditorCase> {};

TEST_P(EditorTest, KeysGiveTheSavedString) {
  const EditorCase& c = GetParam();
  Settings.OutputString = c.initial;
  DrawMain();
  for (const Stroke& stroke : c.strokes) Type(stroke.key, stroke.shift);
  Type("\r", true);
  HandleMainKey(KeyTable.F5);
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_EQ(Settings.OutputString, c.expected);
  EXPECT_EQ(machine_.BeepCount(), c.beeps);
  std::string shown = c.expected;
  shown.resize(78, ' ');
  EXPECT_EQ(Text(22, 2, 78), shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditorTest,
    ::testing::Values(
        EditorCase{"PlainEnterIsACharacter", "", {{"A"}, {"B"}, {"\r"}}, "AB\r"},
        EditorCase{"PlainEscBackspaceTabAreCharacters", "", {{"\x1b"}, {"\b"}, {"\t"}}, "\x1b\b\t"},
        EditorCase{"ShiftedLetterIsTyped", "", {{"A", true}}, "A"},
        EditorCase{"TypingOverwrites", "hello", {{"J"}}, "Jello"},
        EditorCase{"TypingOnTheLastCellStaysThere", "", Join({Repeat(kRight, 100), {{"X"}, {"Y"}}}),
                   std::string(77, '\0') + "Y"},
        EditorCase{"WalkedOverEmptyCellsStayNul", "", Join({Repeat(kRight, 3), {{"Z"}}}),
                   kNul + kNul + kNul + "Z"},
        EditorCase{"EndOnAnEmptyField", "", {{kEnd}, {"Z"}}, "Z"},
        EditorCase{
            "EndOnAFullField", std::string(78, 'a'), {{kEnd}, {"Z"}}, std::string(77, 'a') + "Z"},
        EditorCase{"EndAfterTheLastCharacter", "ab", {{kEnd}, {"c"}}, "abc"},
        EditorCase{"DelOnTheLastCharacterShortens", "abc", {{kEnd}, {kLeft}, {kDel}}, "ab"},
        EditorCase{"DelOnANulCellPullsLaterCharactersLeft", "",
                   Join({Repeat(kRight, 2), {{"b"}, {kHome}, {kDel}}}), kNul + "b"},
        EditorCase{"ShiftBackspaceDeletesBackwards", "abc", {{kEnd}, {"\b", true}}, "ab"},
        EditorCase{
            "ShiftBackspaceInTheMiddle", "abcd", {{kRight}, {kRight}, {"\b", true}, {"X"}}, "aXd"},
        EditorCase{"ShiftBackspaceAtTheFirstCell", "abc", {{"\b", true}, {"X"}}, "Xbc"},
        EditorCase{"LeftStopsAtTheFirstCell", "abc", {{kLeft}, {kLeft}, {"Q"}}, "Qbc"},
        EditorCase{"RightStopsAtTrailingBlanks", "a" + std::string(77, ' '),
                   Join({Repeat(kRight, 5), {{"Q"}}}), "aQ" + std::string(76, ' ')},
        EditorCase{"F1BeepsOnly", "", {{kF1}, {"A"}}, "A", 1},
        EditorCase{"OtherExtendedKeysDoNothing", "", {{kUp}, {kIns}, {"A"}}, "A"},
        EditorCase{"ChartPickEntersTheCode",
                   "",
                   {{kF4}, {"\r"}, {"A"}},
                   "\x01"
                   "A"},
        EditorCase{"ChartLeftWithEscEntersNothing", "", {{kF4}, {"\x1b"}, {"A"}}, "A"},
        EditorCase{"EmptiedFieldSavesEmpty", "x", {{"\b", true}, {kDel}}, ""}),
    [](const ::testing::TestParamInfo<EditorCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(AppTest, EditorShowsItsLegendAndHelpAndShiftEscDropsTheEdit) {
  Settings.OutputString = "keep";
  DrawMain();
  MoveCursor(9, 33);
  const ScreenShot before = Shot();
  LookThenType(
      [&] {
        EXPECT_EQ(machine_.RowText(24), std::string(80, ' '));
        std::string legend = " F4=ASCII Menu    Press Shift+Enter to Save or Shift+ESC to Abort";
        legend.resize(80, ' ');
        EXPECT_EQ(machine_.RowText(25), legend);
        EXPECT_EQ(machine_.Cell(22, 2).attr, Tables.ColorScheme.BarColor);
        EXPECT_EQ(machine_.Cell(22, 79).attr, Tables.ColorScheme.BarColor);
        EXPECT_EQ(Text(10, 7, 1), Cp437("╔"));  // the help box, 62 wide, from row 10
        EXPECT_EQ(machine_.Cursor().row, 22);
        EXPECT_EQ(machine_.Cursor().column, 2);
      },
      "X");
  Type("Y");
  Type("\x1b", true);
  HandleMainKey(KeyTable.F5);
  EXPECT_EQ(Settings.OutputString, "keep");
  ExpectSameScreen(before);
}

TEST_F(AppTest, SavedStringGoesOutWithF6) {
  ScriptedLine& line = OpenCom1();
  DrawMain();
  TypeText("AB\r");
  Type("\r", true);
  HandleMainKey(KeyTable.F5);
  HandleMainKey(KeyTable.F6);
  machine_.AdvanceNs(10'000'000);
  machine_.Machine().Service();
  EXPECT_EQ(line.Sent(), "AB\r");
}

TEST_F(AppTest, ProgramRunsFromTitleToExitAndSavesTheConfiguration) {
  AttachUart(0x3F8, 4);
  Type("x");  // leaves the title screen
  LookThenType(
      [&] {
        EXPECT_EQ(Text(1, 2, 4), "COM1");
        EXPECT_TRUE(machine_.Cursor().visible);
        EXPECT_EQ(machine_.Cursor().row, 4);
      },
      KeyTable.Esc);
  MainProgram();
  EXPECT_TRUE(machine_.Ended());
  EXPECT_EQ(machine_.ExitCode(), 0);
  EXPECT_EQ(machine_.Cell(12, 40), (ScriptedCell{' ', 0x07}));
  EXPECT_EQ(ReadHostFile(kConfigCreateName).size(), 23u);
}

TEST_F(AppTest, ViewOnlyStartSkipsTheTitle) {
  AttachUart(0x3F8, 4);
  machine_.SetCommandLine("~");
  LookThenType([&] { EXPECT_EQ(Text(24, 1, 7), "F1=Help"); }, KeyTable.Esc);
  MainProgram();
  EXPECT_TRUE(machine_.Ended());
  EXPECT_EQ(Config.ViewOnly, -1);
}

}  // namespace
}  // namespace porteye::testing
