// The main screen's cells, the status line and the start-up colour choice.
#include <gtest/gtest.h>

#include "app/display_texts.h"
#include "app/start_up.h"
#include "app/status_line.h"
#include "screen/message_box.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

struct SchemeCase {
  bool monochrome;
  uint8_t bar;
  uint8_t frame;
};

void PrintTo(const SchemeCase& c, std::ostream* os) {
  *os << (c.monochrome ? "Monochrome" : "Colour");
}

class MainScreenTest : public AppTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(MainScreenTest, CellsMatchTheLayout) {
  const SchemeCase scheme = GetParam();
  if (scheme.monochrome) machine_.SetMonochrome();
  ChooseColorScheme();
  DrawMain();

  // Rows 1-3 and 24-25 in the bar colour, the output box in the frame colour.
  // The status text stands over the "Settings:" label, the count after the
  // "Bytes Received:" label.
  EXPECT_EQ(machine_.RowText(1), " COM1 Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF" +
                                     std::string(5, ' ') + "Bytes Received: 0        ");
  EXPECT_EQ(
      machine_.RowText(2),
      Cp437("─────────1─────────2─────────3─────────4─────────5─────────6─────────7─────────8"));
  EXPECT_EQ(
      machine_.RowText(3),
      Cp437("┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┼┬┬┬┬┤"));
  EXPECT_EQ(machine_.RowText(21), Cp437("┌") + std::string(34, '\xC4') + Cp437("┤ Output ├") +
                                      std::string(34, '\xC4') + Cp437("┐"));
  EXPECT_EQ(machine_.RowText(22), Cp437("│" + std::string(78, ' ') + "│"));
  EXPECT_EQ(machine_.RowText(23), Cp437("└") + std::string(78, '\xC4') + Cp437("┘"));
  EXPECT_EQ(machine_.RowText(24),
            "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send  F7=DTR~  F8=RTS~  ");
  // Row 25: the legend with the indicators' real values (lines low, DTR and
  // RTS as last set: low before the port is opened).
  EXPECT_EQ(machine_.RowText(25),
            "ESC=Quit F9=SndXOFF  F10=SndXON  DTR=Low DSR=Low RTS=Low CTS=Low DCD=Low RI=Low ");

  for (int row : {1, 2, 3, 24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      bool indicator = false;
      for (int first : {38, 46, 54, 62, 70, 77}) {
        indicator = indicator || (row == 25 && column >= first && column < first + 3);
      }
      EXPECT_EQ(machine_.Cell(row, column).attr, indicator ? scheme.frame : scheme.bar)
          << "row " << row << " column " << column;
    }
  }
  for (int row = 21; row <= 23; ++row) {
    for (int column = 1; column <= 80; ++column) {
      EXPECT_EQ(machine_.Cell(row, column).attr, scheme.frame)
          << "row " << row << " column " << column;
    }
  }
  const ScriptedCursor cursor = machine_.Cursor();
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
  EXPECT_EQ(Shell.ReceiveRow, 4);
  EXPECT_EQ(Shell.ReceiveColumn, 1);
}

INSTANTIATE_TEST_SUITE_P(Schemes, MainScreenTest,
                         ::testing::Values(SchemeCase{false, 0x4F, 0x31},
                                           SchemeCase{true, 0x50, 0x70}),
                         [](const ::testing::TestParamInfo<SchemeCase>& param_info) {
                           return ::testing::PrintToString(param_info.param);
                         });

TEST_F(AppTest, OutputStringShowsInTheBoxCutTo78) {
  Settings.OutputString = "AB\r" + std::string(100, 'x');
  DrawMain();
  EXPECT_EQ(Text(22, 2, 78), "AB\r" + std::string(75, 'x'));
  EXPECT_EQ(Text(22, 80, 1), Cp437("│"));
}

TEST_F(AppTest, ColourSchemeFollowsTheAdapterAndTheMonochromeSwitch) {
  struct Case {
    int16_t adapter;
    const char* command_line;
    int16_t color_display;
  };
  const Case cases[] = {{3, "", -1}, {5, "", -1},  {6, "", -1},       {7, "", -1}, {8, "", -1},
                        {9, "", -1}, {11, "", -1}, {1, "", 0},        {2, "", 0},  {4, "", 0},
                        {10, "", 0}, {3, "/B", 0}, {7, "com2 /b", 0}, {7, "~", -1}};
  for (const Case& c : cases) {
    ResetVideoState();
    VideoState.AdapterCode = c.adapter;
    machine_.SetCommandLine(c.command_line);
    ChooseColorScheme();
    EXPECT_EQ(Tables.ColorDisplay, c.color_display)
        << "adapter " << c.adapter << " tail " << c.command_line;
    EXPECT_EQ(Tables.ColorScheme.AdapterCode, c.adapter);
    EXPECT_EQ(Tables.ColorScheme.BarColor, c.color_display ? 0x4F : 0x50);
  }
}

TEST_F(AppTest, StartUpWithoutFileOrArgumentsGivesTheDefaults) {
  AttachUart(0x3F8, 4);
  ChooseColorScheme();
  StartUp();
  EXPECT_EQ(Settings.PortSettings, PortSettingsRecord{});
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 9600);
  EXPECT_EQ(Settings.CurrentLineParams.parity, 'N');
  EXPECT_EQ(Tables.ColorScheme.TitleForeground, 14);
  EXPECT_EQ(Tables.ColorScheme.TitleBackground, 1);
  EXPECT_EQ(StatusText(), "COM1 Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF");
  EXPECT_EQ(Shell.DtrFlag, -1);
  EXPECT_EQ(MainHelpText.size(), 1296u);
  // The help box opens at row 5: its lines, frame and shadow end by row 25.
  EXPECT_LE(WrapText(MainHelpText, 74).size(), 18u);
  for (const char* named : {"PgUp", "Alt+1 ... Alt+0", "Alt+Enter", "Shift+Enter", "tmux"}) {
    EXPECT_NE(MainHelpText.find(named), std::string::npos) << named;
  }
  EXPECT_EQ(EditorHelpText.size(), 412u);
}

TEST_F(AppTest, MonochromeStartUpClearsTheTitleInGreyOnBlack) {
  machine_.SetMonochrome();
  ChooseColorScheme();
  StartUp();
  EXPECT_EQ(Tables.ColorScheme.TitleForeground, 7);
  EXPECT_EQ(Tables.ColorScheme.TitleBackground, 0);
}

TEST_F(AppTest, StatusTextForBothExamples) {
  EXPECT_EQ(StatusText(), "COM1 Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF");
  Settings.PortSettings.port = 5;
  Settings.PortSettings.base_address = 0x2E8;
  Settings.PortSettings.irq = 5;
  Settings.PortSettings.logging = 1;
  Settings.CurrentLineParams = {19200, 'E', 7, 2};
  EXPECT_EQ(StatusText(), "Port Address:2E8,IRQ5,19200,E,7,2 LogFile=ON");
}

TEST_F(AppTest, StatusLineClearsALongerTextAndShowsEachIndicator) {
  DrawMain();
  Settings.PortSettings.port = 5;
  Shell.ModemLines.cts = -1;
  Shell.RtsFlag = -1;
  ShowStatusLine();
  EXPECT_EQ(Text(1, 2, 54), "Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF" + std::string(10, ' '));
  EXPECT_EQ(Text(25, 38, 3), "Low");
  EXPECT_EQ(Text(25, 54, 3), "Hi ");
  EXPECT_EQ(Text(25, 62, 3), "Hi ");
  for (int column : {46, 70, 77}) EXPECT_EQ(Text(25, column, 3), "Low") << column;
  const ScreenShot once = Shot();
  ShowStatusLine();
  ExpectSameScreen(once);
  EXPECT_EQ(Text(1, 56, 15), "Bytes Received:");

  // The longest text, a seven-digit rate with a two-digit IRQ, still ends
  // before the label.
  Settings.PortSettings.port = 4;
  Settings.PortSettings.base_address = 0x2E8;
  Settings.PortSettings.irq = 15;
  Settings.CurrentLineParams = {3000000, 'N', 8, 1};
  ShowStatusLine();
  EXPECT_EQ(Text(1, 2, 54), "COM4 Port Address:2E8,IRQ15,3000000,N,8,1 LogFile=OFF ");
  EXPECT_EQ(Text(1, 56, 15), "Bytes Received:");
}

}  // namespace
}  // namespace porteye::testing
