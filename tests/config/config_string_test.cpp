#include "config/config_string.h"

#include <string>

#include "config/config_file.h"
#include "config/config_state.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using ConfigStringTest = ConfigTest;

PortSettingsRecord PortSettingsOf(int16_t port, int16_t base, int16_t irq, int32_t baud,
                                  int16_t parity, int16_t data, int16_t stop, int16_t flow,
                                  int16_t logging) {
  return PortSettingsRecord{port, base, irq, baud, parity, data, stop, flow, logging};
}

TEST_F(ConfigStringTest, KeywordSearchInItsOrder) {
  struct Case {
    std::string config;
    PortSettingsRecord expected;
  };
  const Case cases[] = {
      {"", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 8, 1, 0, 0)},
      {"COM2: 2400,E,7,1 XON LOG=ON ", PortSettingsOf(2, 0x2F8, 3, 2400, 2, 7, 1, 1, 1)},
      {"&H2E8:IRQ5  9600,N,8,2 RTS ", PortSettingsOf(5, 0x2E8, 5, 9600, 1, 8, 2, 2, 0)},
      {"COM3:1200,O,7,2", PortSettingsOf(3, 0x3E8, 4, 1200, 3, 7, 2, 0, 0)},
      {"com3:1200,o,7,2",
       PortSettingsOf(1, 0x3F8, 4, 1200, 1, 7, 2, 0, 0)},  // case-sensitive search
      {"COM1 COM3", PortSettingsOf(3, 0x3E8, 4, 9600, 1, 8, 1, 0, 0)},
      {"COM4 &H3E0", PortSettingsOf(5, 0x3E0, 3, 9600, 1, 8, 1, 0, 0)},
      {"&H80 9600", PortSettingsOf(5, 0x800, 4, 9600, 1, 8, 1, 0, 0)},
      {"COM2:IRQ", PortSettingsOf(2, 0x2F8, 0, 9600, 1, 8, 1, 0, 0)},
      {"COM1 IRQ10", PortSettingsOf(1, 0x3F8, 10, 9600, 1, 8, 1, 0, 0)},
      {"IRQ 5", PortSettingsOf(1, 0x3F8, 5, 9600, 1, 8, 1, 0, 0)},
      {"IRQ5:", PortSettingsOf(1, 0x3F8, 5, 9600, 1, 8, 1, 0, 0)},
      {"19200", PortSettingsOf(1, 0x3F8, 4, 19200, 1, 8, 1, 0, 0)},
      {"COM1:600", PortSettingsOf(1, 0x3F8, 4, 600, 1, 8, 1, 0, 0)},
      {"COM1:9600", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 8, 1, 0, 0)},
      {"110", PortSettingsOf(1, 0x3F8, 4, 110, 1, 8, 1, 0, 0)},
      {"38400", PortSettingsOf(1, 0x3F8, 4, 38400, 1, 8, 1, 0, 0)},
      {"57600", PortSettingsOf(1, 0x3F8, 4, 57600, 1, 8, 1, 0, 0)},
      {"115200", PortSettingsOf(1, 0x3F8, 4, 115200, 1, 8, 1, 0, 0)},
      {"COM1:9600,S,8,1", PortSettingsOf(1, 0x3F8, 4, 9600, 5, 8, 1, 0, 0)},
      {",M,5", PortSettingsOf(1, 0x3F8, 4, 9600, 4, 5, 1, 0, 0)},
      {",6", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 6, 1, 0, 0)},
      {"XON RTS", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 8, 1, 2, 0)},
      {"X=ON", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 8, 1, 0, 1)},
      {"/B", PortSettingsOf(1, 0x3F8, 4, 9600, 1, 8, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    Settings.PortSettings =
        PortSettingsOf(4, 1, 1, 110, 5, 5, 2, 2, 1);  // nothing survives the search
    ApplyConfigString(c.config);
    EXPECT_EQ(Settings.PortSettings, c.expected) << "\"" << c.config << "\"";
  }
}

TEST_F(ConfigStringTest, OtherPortAddressTextFollowsTheHexKeyword) {
  ApplyConfigString("&H2e8");
  EXPECT_EQ(Tables.PortAddresses[5], "2E8");
  ApplyConfigString("&H003:IRQ3");
  EXPECT_EQ(Tables.PortAddresses[5], "003") << "all three digits, as the field reads them";
  EXPECT_EQ(Settings.PortSettings.base_address, 3);
  ApplyConfigString("&H");
  EXPECT_EQ(Tables.PortAddresses[5], "000");
  EXPECT_EQ(Settings.PortSettings.base_address, 0);
  ApplyConfigString("COM2");
  EXPECT_EQ(Tables.PortAddresses[5], "000") << "only \"&H\" rewrites it";
}

TEST_F(ConfigStringTest, ParseHexAndReadNumber) {
  struct HexCase {
    std::string text;
    int16_t value;
  };
  const HexCase hex[] = {{"3F8", 0x3F8}, {"2e8", 0x2E8}, {"  3E0", 0x3E0}, {"2F", 0x2F},
                         {"2F ", 0x2F0}, {"80:", 0x800}, {"", 0},          {"FFFF", 0xFFF},
                         {"G1", 0x01},   {"   ", 0}};
  for (const HexCase& c : hex) EXPECT_EQ(ParseHex(c.text), c.value) << "\"" << c.text << "\"";

  struct NumberCase {
    std::string text;
    int32_t value;
  };
  const NumberCase numbers[] = {
      {" 12", 12}, {"5 ", 5},  {"5:", 5},    {"", 0},     {"x1", 0},
      {" -3", -3}, {"2.6", 3}, {"1 2", 1},   {"+7", 7},   {"99999999999999", INT32_MAX},
      {"2.5", 2},  {"3.5", 4}, {"-2.5", -2}, {"-2.6", -3}};
  // Digits far behind the point stay behind it, however many come.
  const std::string long_fraction = "0." + std::string(400, '0') + "78";
  const std::string long_count = " 3." + std::string(330, '1') + "999";
  for (const NumberCase& c : numbers)
    EXPECT_EQ(ReadNumber(c.text), c.value) << "\"" << c.text << "\"";
  EXPECT_EQ(ReadNumber(long_fraction), 0);
  EXPECT_EQ(ReadNumber(long_count), 3);
  EXPECT_EQ(ReadNumber(std::string(400, '1') + ".5"), INT32_MAX);
}

TEST_F(ConfigStringTest, CommandTailIsUpperCasedWithoutLeadingBlanks) {
  EXPECT_EQ(MakeCommandTail("  com3:1200,o,7,2 ~"), "COM3:1200,O,7,2 ~");
  EXPECT_EQ(MakeCommandTail(std::string("a\x82z") + "\r rest"), "A\x82Z");
  EXPECT_EQ(MakeCommandTail("   "), "");
}

TEST_F(ConfigStringTest, RatesListedAnywhereAndAnyNumberBehindThePortTheFastestWins) {
  struct Case {
    std::string config;
    int32_t rate;
  };
  const Case cases[] = {
      {"COM1:230400", 230400},
      {"COM1:460800", 460800},
      {"COM1:921600", 921600},  // holds "600"
      {"COM1:1000000", 1000000},
      {"COM1:1M", 1000000},
      {"COM1:1500000", 1500000},  // holds "150"
      {"COM1:1.5M", 1500000},
      {"COM1:2000000", 2000000},
      {"COM1:2M,E,7,1", 2000000},
      {"COM1:3000000", 3000000},  // holds "300"
      {"COM1:3M", 3000000},
      {"COM1:115200", 115200},
      {"COM1:300", 300},
      {"COM1:150", 150},
      {"COM1:3000000 110", 3000000},  // the fastest rate named wins
      {"COM1:300 3000000", 3000000},
      {"COM1:1500000 300", 1500000},  // a "300" of its own counts, the faster one wins
      {"COM1:600 1500000", 1500000},
      {"COM1:1.5M 9600", 1500000},
      {"XON 3M LOG=ON", 3000000},
      {"COM2 19200", 19200},
      // The word behind the port is its rate, any whole number of the range.
      {"COM1:74880", 74880},
      {"COM1:250000", 250000},
      {"COM1:500000", 500000},
      {"COM1: 74880,N,8,1 ", 74880},  // as the configuration file has it
      {"COM1 74880", 74880},
      {"COM3:74880,E,7,1 COM1", 74880},
      {"COM1:50", 50},
      {"COM1:3000000", 3000000},
      {"COM1:0074880", 74880},
      {"COM1:1150000", 1150000},  // holds "150": the whole number wins
      {"COM1:2500000 115200", 2500000},
      {"COM1:74880 115200", 115200},  // of the rates named the fastest, as ever
      {"COM1:115,200", 115},
      {"&H2A8:IRQ5  74880,N,8,1 ", 74880},
      {"&H2A8:IRQ10 250000", 250000},
      {"&H2A8 74880", 74880},
      {"&H2A8 IRQ5 74880", 74880},
      {"COM2:IRQ5 74880", 9600},  // the word behind COM2: is IRQ5, no rate
  };
  for (const Case& c : cases) {
    ApplyConfigString(c.config);
    EXPECT_EQ(Settings.PortSettings.baud_rate, c.rate) << "\"" << c.config << "\"";
    EXPECT_EQ(LineParamsFrom(Settings.PortSettings).baud_rate, c.rate) << "\"" << c.config << "\"";
    EXPECT_EQ(Config.RefusedRate, "") << "\"" << c.config << "\"";
  }
}

TEST_F(ConfigStringTest, ANumberBehindThePortThatIsNoRateIsToldWithTheRateRun) {
  struct Case {
    std::string config;
    int32_t rate;
    std::string told;
  };
  const std::string range =
      " in the configuration string is not a rate (a whole number from 50 "
      "to 3000000); the port ran at ";
  const Case cases[] = {
      {"COM1:12", 9600, "COM1: 12" + range + "9600"},
      {"COM2:49,E,7,1", 9600, "COM2: 49" + range + "9600"},
      {"COM1:3000001", 9600, "COM1: 3000001" + range + "9600"},
      {"COM1:99999999999999999999", 9600, "COM1: 99999999999999999999" + range + "9600"},
      {"COM1:2.5M", 9600, "COM1: 2.5M" + range + "9600"},
      {"COM1:12000000", 9600, "COM1: 12000000" + range + "9600"},  // holds "1200" and "2000000"
      {"COM1:0", 9600, "COM1: 0" + range + "9600"},
      {"COM1:3m", 9600, "COM1: 3m" + range + "9600"},  // short forms are upper case
      {"COM1:74880XON", 9600, "COM1: 74880XON" + range + "9600"},
      {"COM1:12\x1b[2J", 9600, "COM1: 12" + range + "9600"},  // no control code is told
      {"COM1:12 19200", 19200, "COM1: 12" + range + "19200"},
      {"&H2A8:IRQ5  12", 9600, "port 2A8h: 12" + range + "9600"},
  };
  for (const Case& c : cases) {
    ApplyConfigString(c.config);
    EXPECT_EQ(Settings.PortSettings.baud_rate, c.rate) << "\"" << c.config << "\"";
    EXPECT_EQ(Config.RefusedRate, c.told) << "\"" << c.config << "\"";
  }
  ApplyConfigString("COM1:9600");
  EXPECT_EQ(Config.RefusedRate, "") << "a later string that is right has nothing to tell";
  Settings.PortSettings.baud_rate = 12;
  EXPECT_EQ(LineParamsFrom(Settings.PortSettings).baud_rate, 9600);
}

TEST_F(ConfigStringTest, TheDigitsOfAnAddressNameNoRate) {
  struct Case {
    std::string config;
    int16_t base;
    int32_t rate;
  };
  const Case cases[] = {
      {"&H300:IRQ4  110,N,8,1 ", 0x300, 110},
      {"&H110:IRQ4  300,N,8,1 ", 0x110, 300},
      {"&H150:IRQ4  110,N,8,1 ", 0x150, 110},
      {"&H600:IRQ4  150,N,8,1 ", 0x600, 150},
      {"&H300", 0x300, 9600},
      {"&H300:IRQ4  1200", 0x300, 1200},
      {"COM1 &H300 110", 0x300, 110},
      {"300 &H110", 0x110, 300},
      {"&H3E0:IRQ5  115200", 0x3E0, 115200},
  };
  for (const Case& c : cases) {
    ApplyConfigString(c.config);
    EXPECT_EQ(Settings.PortSettings.base_address, c.base) << "\"" << c.config << "\"";
    EXPECT_EQ(Settings.PortSettings.baud_rate, c.rate) << "\"" << c.config << "\"";
  }
}

TEST_F(ConfigStringTest, LoadConfigFromTheCommandLineIgnoresTheFile) {
  WriteHostFile("porteye.ini", "COM2: 2400,E,7,1 \r\n 3\r\nATZ");
  machine_.SetCommandLine("  com3:1200,o,7,2 ~ ");
  LoadConfig();
  EXPECT_EQ(Config.CommandTail, "COM3:1200,O,7,2 ~ ");
  EXPECT_EQ(Config.ConfigString, "COM3:1200,O,7,2 ~");
  EXPECT_EQ(Config.ViewOnly, -1);
  EXPECT_EQ(Settings.PortSettings, PortSettingsOf(3, 0x3E8, 4, 1200, 3, 7, 2, 0, 0));
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 1200);
  EXPECT_EQ(Settings.CurrentLineParams.parity, 'O');
  EXPECT_EQ(Settings.CurrentLineParams.data_bits, 7);
  EXPECT_EQ(Settings.CurrentLineParams.stop_bits, 2);
  EXPECT_EQ(Settings.OutputString, "");
}

TEST_F(ConfigStringTest, LoadConfigWithoutArgumentsReadsTheFile) {
  WriteHostFile("PORTEYE.INI", "&H3E0:IRQ5  115200,E,7,2 RTS LOG=ON \r\n 3\r\nATZ");
  machine_.FillScreen('#', 0x17);
  LoadConfig();
  EXPECT_EQ(Config.ViewOnly, 0);
  EXPECT_EQ(Settings.PortSettings, PortSettingsOf(5, 0x3E0, 5, 115200, 2, 7, 2, 2, 1));
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 115200);
  EXPECT_EQ(Settings.OutputString, "ATZ");
  EXPECT_EQ(machine_.Cell(12, 40).ch, ' ') << "the screen is cleared";
}

TEST_F(ConfigStringTest, LoadConfigWithNothingGivesTheDefaults) {
  LoadConfig();
  EXPECT_EQ(Settings.PortSettings, PortSettingsRecord{});
  EXPECT_EQ(Settings.CurrentLineParams.baud_rate, 9600);
  EXPECT_EQ(Settings.CurrentLineParams.parity, 'N');
  EXPECT_EQ(Settings.OutputString, "");
  EXPECT_TRUE(Listing().empty()) << "loading writes nothing";
}

}  // namespace
}  // namespace porteye::testing
