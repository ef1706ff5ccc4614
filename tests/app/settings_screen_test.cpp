// The settings screen: row walk, choice rings, the address field, the check
// for a UART and the store, view-only mode, and the screen put back.
#include "app/settings_screen.h"

#include <gtest/gtest.h>

#include "app/main_keys.h"
#include "tests/app/app_fixture.h"

namespace porteye::testing {
namespace {

class SettingsScreenTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    DrawMain();
  }

  // The row whose label shows in the highlight colour, 0 when none does.
  int HighlightedRow() const {
    int found = 0;
    for (int row = 7; row <= 15; ++row) {
      if (machine_.Cell(row, 24).attr == Tables.ColorScheme.HighlightColor &&
          machine_.Cell(row, 46).attr == Tables.ColorScheme.HighlightColor) {
        EXPECT_EQ(found, 0) << "two rows highlighted";
        found = row;
      }
    }
    return found;
  }
};

struct WalkCase {
  int16_t port;
  std::vector<platform::KeyString> keys;
  int expected_row;
};

class RowWalkTest : public SettingsScreenTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(RowWalkTest, KeysMoveTheCurrentRow) {
  const WalkCase& c = GetParam();
  Settings.PortSettings.port = c.port;
  for (const platform::KeyString& key : c.keys) Type(key);
  int row = -1;
  LookThenType([&] { row = HighlightedRow(); }, KeyTable.Esc);
  SettingsScreen();
  EXPECT_EQ(row, c.expected_row);
}

const platform::KeyString kUp = std::string("\0H", 2);
const platform::KeyString kDown = std::string("\0P", 2);
const platform::KeyString kHomeKey = std::string("\0G", 2);
const platform::KeyString kEndKey = std::string("\0O", 2);
const platform::KeyString kPgUp = std::string("\0I", 2);
const platform::KeyString kPgDn = std::string("\0Q", 2);
const platform::KeyString kRightKey = std::string("\0M", 2);
const platform::KeyString kLeftKey = std::string("\0K", 2);
const platform::KeyString kDelKey = std::string("\0S", 2);

// "Port5_Down_b_Row9": the port chosen, the keys typed, the row reached.
std::string WalkName(const WalkCase& c) {
  const std::pair<const platform::KeyString*, const char*> names[] = {
      {&kUp, "Up"},      {&kDown, "Down"}, {&kHomeKey, "Home"},
      {&kEndKey, "End"}, {&kPgUp, "PgUp"}, {&kPgDn, "PgDn"}};
  std::string name = "Port" + std::to_string(c.port);
  for (const platform::KeyString& key : c.keys) {
    name += '_';
    for (const auto& [code, text] : names) {
      if (key == *code) name += text;
    }
    if (key.size() == 1) name += key;
  }
  return name + "_Row" + std::to_string(c.expected_row);
}
void PrintTo(const WalkCase& c, std::ostream* os) { *os << WalkName(c); }

INSTANTIATE_TEST_SUITE_P(
    Walks, RowWalkTest,
    ::testing::Values(WalkCase{2, {kDown}, 10}, WalkCase{2, {kDown, kUp}, 7},
                      WalkCase{5, {kDown}, 8}, WalkCase{5, {kDown, kDown}, 9},
                      WalkCase{5, {kDown, kDown, kDown}, 10}, WalkCase{5, {"b", kUp}, 9},
                      WalkCase{1, {kUp}, 15}, WalkCase{1, {kEndKey, kDown}, 7},
                      WalkCase{1, {"N"}, 12}, WalkCase{1, {"N", "N"}, 13},
                      WalkCase{1, {"n", "n", "n"}, 12}, WalkCase{1, {"P"}, 11},
                      WalkCase{1, {"F"}, 14}, WalkCase{1, {"t"}, 15}, WalkCase{1, {"T", "c"}, 7},
                      WalkCase{1, {kPgDn}, 15}, WalkCase{1, {kPgDn, kPgUp}, 7},
                      WalkCase{1, {"T", kHomeKey}, 7}, WalkCase{1, {"B", "x"}, 10}),
    [](const ::testing::TestParamInfo<WalkCase>& param_info) {
      return WalkName(param_info.param);
    });

TEST(IrqRing, StepsOverTheRefusedNumbers) {
  struct Case {
    int16_t from;
    int16_t delta;
    int16_t to;
  };
  const Case cases[] = {{5, 1, 7}, {7, 1, 10}, {13, 1, 15},  {15, 1, 2}, {10, -1, 7}, {2, -1, 15},
                        {3, 1, 4}, {4, 1, 5},  {12, -1, 11}, {0, 1, 2},  {7, -1, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(StepIrq(c.from, c.delta), c.to) << c.from << " by " << c.delta;
  }
}

TEST_F(SettingsScreenTest, EscKeepsTheSettingsButTheOtherPortsIrqText) {
  Settings.PortSettings.port = 5;
  const PortSettingsRecord before = Settings.PortSettings;
  Type(kDown);  // the address field
  Type(kDown);  // leaves it for the IRQ row
  Type(kRightKey);
  Type(KeyTable.Esc);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings, before);
  EXPECT_EQ(Tables.PortIrqs[5], "4 ");
  std::string shown;
  LookThenType([&] { shown = Text(9, 49, 2); }, KeyTable.Esc);
  SettingsScreen();
  EXPECT_EQ(shown, "4 ");
}

TEST_F(SettingsScreenTest, RightFromOtherGivesCom1WithItsAddressAndIrq) {
  Settings.PortSettings.port = 5;
  Type(kRightKey);
  LookThenType(
      [&] {
        EXPECT_EQ(Text(7, 49, 5), "COM1 ");
        EXPECT_EQ(Text(8, 49, 3), "3F8");
        EXPECT_EQ(Text(9, 49, 2), "4 ");
        EXPECT_EQ(machine_.Cell(7, 49).attr, Tables.ColorScheme.FrameColor);
      },
      KeyTable.Esc);
  SettingsScreen();
}

TEST_F(SettingsScreenTest, ScreenLayoutAndPutBackOnEsc) {
  const ScreenShot before = Shot();
  LookThenType(
      [&] {
        EXPECT_EQ(Text(6, 23, 1), Cp437("╔"));
        EXPECT_EQ(Text(16, 57, 1), Cp437("╝"));
        EXPECT_EQ(Text(7, 24, 25), " COMMUNICATIONS PORT   : ");
        EXPECT_EQ(Text(15, 24, 33), " FILE LOGGING ENABLED? : NO      ");
        EXPECT_EQ(Text(10, 49, 6), "9600  ");
        EXPECT_EQ(Text(14, 49, 8), "NONE    ");
        EXPECT_EQ(machine_.Cell(10, 24).attr, Tables.ColorScheme.TextColor);
        EXPECT_EQ(machine_.Cell(7, 58).attr, 0x08);
        EXPECT_EQ(machine_.Cell(17, 25).attr, 0x08);
        EXPECT_EQ(Text(18, 1, 80).find(Cp437("╔")), 12u);  // the help box, 50 wide
        EXPECT_EQ(machine_.Cursor().row, 7);
        EXPECT_EQ(machine_.Cursor().column, 25);
        EXPECT_TRUE(machine_.Cursor().visible);
      },
      KeyTable.F1);
  Type(KeyTable.Esc);
  SettingsScreen();
  EXPECT_EQ(machine_.BeepCount(), 1);
  ExpectSameScreen(before);
}

TEST_F(SettingsScreenTest, ViewOnlyShowsAndClosesOnAnyKey) {
  Config.ViewOnly = -1;
  const PortSettingsRecord settings = Settings.PortSettings;
  const ScreenShot before = Shot();
  machine_.PushKey(kRightKey);  // typed ahead: dropped
  LookThenType(
      [&] {
        EXPECT_EQ(Text(7, 49, 5), "COM1 ");
        EXPECT_EQ(machine_.Cell(7, 58).attr, before.bytes[(6 * 80 + 57) * 2 + 1]);  // no shadow
        EXPECT_EQ(machine_.RowText(18).find(Cp437("╔")), std::string::npos);        // no help box
      },
      kRightKey);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings, settings);
  ExpectSameScreen(before);
}

TEST_F(SettingsScreenTest, PortWithoutAUartIsRefusedWithTheWarning) {
  OpenCom1();
  const PortSettingsRecord before = Settings.PortSettings;
  Type(kRightKey);
  Type(kRightKey);  // COM3: nothing at 3E8h
  Type(KeyTable.Enter);
  LookThenType(
      [&] {
        bool warned = false;
        for (int row = 13; row <= 17; ++row)
          warned = warned || machine_.RowText(row).find("WARNING!") != std::string::npos;
        EXPECT_TRUE(warned);
      },
      "x");  // back to the screen with the same choices
  int row = 0;
  std::string port;
  LookThenType(
      [&] {
        row = HighlightedRow();
        port = Text(7, 49, 5);
      },
      KeyTable.Enter);
  Type(KeyTable.Esc);  // at the second warning: leaves without storing
  SettingsScreen();
  EXPECT_EQ(StepsLeft(), 0u);
  EXPECT_EQ(machine_.BeepCount(), 4);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(port, "COM3 ");
  EXPECT_EQ(Settings.PortSettings, before);
}

TEST_F(SettingsScreenTest, EnterStoresReprogramsAndReopensTheLog) {
  ScriptedLine& line = OpenCom1();
  Type("B");
  Type(kLeftKey);
  Type(kLeftKey);  // 9600 -> 2400
  Type("T");
  Type(kRightKey);  // logging YES
  Type(KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings.baud_rate, 2400);
  EXPECT_EQ(Settings.PortSettings.logging, 1);
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 2400);
  machine_.AdvanceNs(100'000'000);
  machine_.Machine().Service();
  EXPECT_EQ(line.LastParams().baud_rate, 2400u);
  EXPECT_NE(Config.CaptureLog, 0);
  EXPECT_EQ(Text(1, 2, 49), "COM1 Port Address:3F8,IRQ4,2400,N,8,1 LogFile=ON ");
}

TEST_F(SettingsScreenTest, NewPortOpensWithDtrAndRtsRaised) {
  OpenCom1();
  AttachUart(0x2F8, 3);
  ToggleDTR();
  ToggleRTS();
  ASSERT_EQ(Shell.DtrFlag, 0);
  Type(kRightKey);  // COM2
  Type(KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings.base_address, 0x2F8);
  EXPECT_EQ(Shell.DtrFlag, -1);
  EXPECT_EQ(Shell.RtsFlag, -1);
  EXPECT_EQ(Text(25, 38, 3), "Hi ");
  EXPECT_EQ(Text(25, 54, 3), "Hi ");
}

TEST_F(SettingsScreenTest, BaudRingCoversEveryRateAndTheLineRunsTheChosenOne) {
  ScriptedLine& line = OpenCom1();
  std::vector<std::string> shown;
  Type("B");
  // From 9600 up through the fast rates, round to 110, and back down.
  for (int i = 0; i < 12; ++i) {
    LookThenType([&] { shown.push_back(Text(10, 49, 6)); }, kRightKey);
  }
  LookThenType([&] { shown.push_back(Text(10, 49, 6)); }, kLeftKey);
  LookThenType([&] { shown.push_back(Text(10, 49, 6)); }, KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(shown, (std::vector<std::string>{"9600  ", "19200 ", "38400 ", "57600 ", "115200",
                                             "230400", "460800", "921600", "1M    ", "1.5M  ",
                                             "2M    ", "3M    ", "110   ", "3M    "}));
  EXPECT_EQ(Settings.PortSettings.baud_rate, 3'000'000);
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 3'000'000);
  EXPECT_EQ(line.LastParams().baud_rate, 3'000'000u);
  EXPECT_EQ(StatusText(), "COM1 Port Address:3F8,IRQ4,3000000,N,8,1 LogFile=OFF");

  // Down again across the 16450's limit: the line runs 115200.
  Type("B");
  for (int i = 0; i < 7; ++i) Type(kLeftKey);
  Type(KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 115200);
  EXPECT_EQ(line.LastParams().baud_rate, 115200u);
}

TEST(RateRing, TheListedRatesAndTheConfiguredOneInItsPlace) {
  const std::vector<int32_t> listed(kBaudRates.begin() + 1, kBaudRates.end());
  EXPECT_EQ(RateRing(9600), listed);
  EXPECT_EQ(RateRing(12), listed) << "no rate";
  std::vector<int32_t> with_74880 = listed;
  with_74880.insert(with_74880.begin() + 11, 74880);  // between 57600 and 115200
  EXPECT_EQ(RateRing(74880), with_74880);
  struct Case {
    int32_t from;
    int16_t delta;
    int32_t configured;
    int32_t to;
  };
  const Case cases[] = {
      {57600, 1, 74880, 74880},  {74880, 1, 74880, 115200}, {115200, -1, 74880, 74880},
      {74880, -1, 74880, 57600}, {57600, 1, 9600, 115200},  {3000000, 1, 50, 50},
      {50, -1, 50, 3000000},     {50, 1, 50, 110},          {2500000, 1, 2500000, 3000000},
      {3000000, 1, 9600, 110},   {110, -1, 9600, 3000000},  {74880, 1, 9600, 115200},
      {74880, -1, 9600, 57600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepRate(c.from, c.delta, c.configured), c.to)
        << c.from << " by " << c.delta << " with " << c.configured;
  }
}

// A rate that is not listed (from the configuration string) is offered in
// its place while it is in effect, shown as its number, and kept on Enter.
TEST_F(SettingsScreenTest, ConfiguredRateThatIsNotListedStaysInTheRing) {
  ScriptedLine& line = OpenCom1();
  Settings.PortSettings.baud_rate = 74880;
  Settings.CurrentLineParams.baud_rate = 74880;
  std::vector<std::string> shown;
  Type("B");
  for (int i = 0; i < 2; ++i) {
    LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, kRightKey);
  }
  for (int i = 0; i < 3; ++i) {
    LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, kLeftKey);
  }
  LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, kRightKey);
  LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(shown, (std::vector<std::string>{"74880  ", "115200 ", "230400 ", "115200 ", "74880  ",
                                             "57600  ", "74880  "}));
  EXPECT_EQ(Settings.PortSettings.baud_rate, 74880);
  EXPECT_EQ(StatusText(), "COM1 Port Address:3F8,IRQ4,74880,N,8,1 LogFile=OFF");
  machine_.AdvanceNs(100'000'000);
  machine_.Machine().Service();
  EXPECT_NEAR(line.LastParams().baud_rate, 74880.0, 74880 * 0.0005) << "the UART's nearest";

  // Once another rate is in effect the ring is the listed one again.
  Type("B");
  Type(kRightKey);
  Type(KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings.baud_rate, 115200);
  shown.clear();
  Type("B");
  LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, kLeftKey);
  LookThenType([&] { shown.push_back(Text(10, 49, 7)); }, KeyTable.Esc);
  SettingsScreen();
  EXPECT_EQ(shown, (std::vector<std::string>{"115200 ", "57600  "}));
}

// A device put at an address of its own (--port 2A8:5=...) is where the
// OTHER port starts.
TEST_F(SettingsScreenTest, OtherPortStartsAtTheOfferedAddressAndIrq) {
  EXPECT_FALSE(OfferOtherPort(0x2F8, 5)) << "COM2's address";
  EXPECT_EQ(Tables.PortAddresses[5], "3E0");
  EXPECT_TRUE(OfferOtherPort(0x2A8, 5));
  AttachUart(0x2A8, 5);
  Type(kLeftKey);  // COM1 -> OTHER
  LookThenType(
      [&] {
        EXPECT_EQ(Text(7, 49, 5), "OTHER");
        EXPECT_EQ(Text(8, 49, 3), "2A8");
        EXPECT_EQ(Text(9, 49, 2), "5 ");
      },
      KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Settings.PortSettings.port, 5);
  EXPECT_EQ(Settings.PortSettings.base_address, 0x2A8);
  EXPECT_EQ(Settings.PortSettings.irq, 5);
  EXPECT_TRUE(OfferOtherPort(0x003, 7));
  EXPECT_EQ(Tables.PortAddresses[5], "003") << "three digits, so the field keeps 3h";
  EXPECT_EQ(Tables.PortIrqs[5], "7 ");
}

TEST_F(SettingsScreenTest, OtherPortAddressIsTypedAndChecked) {
  AttachUart(0x2F0, 3);
  Settings.PortSettings.port = 5;
  Tables.PortAddresses[5] = "3E0";
  Type(kDown);
  TypeText("2f9");
  LookThenType([&] { EXPECT_EQ(Text(8, 49, 3), "2F0"); }, "8");
  Type(kDelKey);
  Type(KeyTable.Enter);
  SettingsScreen();
  EXPECT_EQ(Tables.PortAddresses[5], "2F ");
  EXPECT_EQ(Settings.PortSettings.port, 5);
  EXPECT_EQ(Settings.PortSettings.base_address, 0x2F0);
}

TEST_F(SettingsScreenTest, BlankOtherAddressIsRefused) {
  AttachUart(0x000, 3);
  Settings.PortSettings.port = 5;
  Tables.PortAddresses[5] = "3E0";
  Type(kDown);
  Type(kDelKey);
  Type(kDelKey);
  Type(kDelKey);
  Type(KeyTable.Enter);
  Type(KeyTable.Esc);  // at the warning
  SettingsScreen();
  EXPECT_EQ(Tables.PortAddresses[5], "   ");
  EXPECT_EQ(Settings.PortSettings.base_address, 0x3F8);
  EXPECT_EQ(machine_.BeepCount(), 2);
}

struct FieldCase {
  const char* name;
  std::string text;
  std::vector<platform::KeyString> keys;
  std::string expected;
  platform::KeyString exit_key;
};

void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

class EditFieldTest : public AppTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(EditFieldTest, KeysGiveTheText) {
  const FieldCase& c = GetParam();
  for (const platform::KeyString& key : c.keys) machine_.PushKey(key);
  std::string text = c.text;
  std::string exit_keys = KeyTable.Up + KeyTable.Down + KeyTable.Enter + KeyTable.Esc + KeyTable.F1;
  EditField(8, 49, 3, "1234567890ABCDEF", text, exit_keys);
  EXPECT_EQ(text, c.expected);
  EXPECT_EQ(exit_keys, c.exit_key);
  EXPECT_EQ(Text(8, 49, 3), c.expected);
  EXPECT_EQ(machine_.Cell(8, 49).attr, Tables.ColorScheme.BarColor);
  EXPECT_EQ(machine_.KeysLeft(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditFieldTest,
    ::testing::Values(
        FieldCase{"NineRefusedOnTheLastCell", "3E0", {"2", "F", "9", "\r"}, "2F0", "\r"},
        FieldCase{"EightTakenOnTheLastCell", "3E0", {"2", "F", "8", "\r"}, "2F8", "\r"},
        FieldCase{"DelOnTheLastCell", "3E0", {"2", "F", "8", kDelKey, "\x1b"}, "2F ", "\x1b"},
        FieldCase{"LowerCaseRaised", "000", {"a", "b", "\r"}, "AB0", "\r"},
        FieldCase{"OtherKeysRefused", "3E0", {"G", "\t", " ", "\r"}, "3E0", "\r"},
        FieldCase{"TrimmedAndPadded", " 2E ", {kEndKey, "8", kUp}, "2E8", kUp},
        FieldCase{"TooLongCut", "12345", {std::string("\0;", 2)}, "123", std::string("\0;", 2)},
        FieldCase{"BackspaceRemovesLeft", "3E0", {kEndKey, "\b", kDown}, "30 ", kDown},
        FieldCase{"RightStopsAfterTheTypedText",
                  "1  ",
                  {kRightKey, kRightKey, kRightKey, "5", "\r"},
                  "15 ",
                  "\r"},
        FieldCase{
            "LeftAndHomeStayInTheField", "ABC", {kLeftKey, "1", kHomeKey, "2", "\r"}, "2BC", "\r"},
        FieldCase{"DelInTheMiddle", "ABC", {kRightKey, kDelKey, "\r"}, "AC ", "\r"}),
    [](const ::testing::TestParamInfo<FieldCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace porteye::testing
