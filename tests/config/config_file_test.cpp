#include "config/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "config/config_state.h"
#include "config/config_string.h"
#include "config/dos_errors.h"
#include "shared/settings.h"
#include "shared/tables.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using ConfigFileTest = ConfigTest;

const std::string kDefaultFile = "COM1: 9600,N,8,1 \r\n 0\r\n";

void UseSettings(const PortSettingsRecord& settings) {
  Settings.PortSettings = settings;
  Settings.CurrentLineParams = LineParamsFrom(settings);
}

TEST_F(ConfigFileTest, FileBytesForTheDefaultsAndTheOtherPort) {
  UseSettings(PortSettingsRecord{});
  EXPECT_EQ(ConfigFileBytes(), kDefaultFile);
  EXPECT_EQ(ConfigFileBytes().size(), 23u);

  Tables.PortAddresses[5] = "3E0";
  UseSettings(PortSettingsRecord{5, 0x3E0, 5, 19200, 2, 7, 2, 2, 1});
  Settings.OutputString = "ATZ";
  const std::string other = ConfigFileBytes();
  EXPECT_EQ(other, "&H3E0:IRQ5  19200,E,7,2 RTS LOG=ON \r\n 3\r\nATZ");
  EXPECT_EQ(other.size(), 44u);

  UseSettings(PortSettingsRecord{2, 0x2F8, 7, 115200, 1, 8, 1, 1, 0});
  Settings.OutputString.clear();
  EXPECT_EQ(ConfigFileBytes(), "COM2: 115200,N,8,1 XON \r\n 0\r\n") << "no IRQ for a COM port";

  // A fast rate is written as its number, which the keyword search reads back.
  UseSettings(PortSettingsRecord{1, 0x3F8, 4, 3000000, 1, 8, 1, 0, 0});
  EXPECT_EQ(ConfigFileBytes(), "COM1: 3000000,N,8,1 \r\n 0\r\n");
  ApplyConfigString("COM1: 3000000,N,8,1 ");
  EXPECT_EQ(Settings.PortSettings.baud_rate, 3000000);
}

// Every line the save writes reads back as the settings it was written
// from: any rate, any address of the other port (below 100h too), any IRQ.
TEST_F(ConfigFileTest, SavedLineReadsBackAsTheSameSettings) {
  struct Case {
    PortSettingsRecord settings;
    std::string line;
  };
  const Case cases[] = {
      {{5, 0x003, 3, 9600, 1, 8, 1, 0, 0}, "&H003:IRQ3  9600,N,8,1 "},
      {{5, 0x080, 3, 110, 1, 8, 1, 0, 0}, "&H080:IRQ3  110,N,8,1 "},
      {{5, 0x000, 5, 9600, 1, 8, 1, 0, 0}, "&H000:IRQ5  9600,N,8,1 "},
      {{5, 0x02F, 7, 1200, 2, 7, 1, 0, 0}, "&H02F:IRQ7  1200,E,7,1 "},
      {{5, 0x300, 4, 110, 1, 8, 1, 0, 0}, "&H300:IRQ4  110,N,8,1 "},
      {{5, 0x110, 4, 300, 1, 8, 1, 0, 0}, "&H110:IRQ4  300,N,8,1 "},
      {{5, 0x150, 4, 110, 1, 8, 1, 0, 0}, "&H150:IRQ4  110,N,8,1 "},
      {{5, 0x600, 4, 150, 1, 8, 1, 0, 0}, "&H600:IRQ4  150,N,8,1 "},
      {{5, 0x2A8, 15, 74880, 1, 8, 1, 1, 0}, "&H2A8:IRQ15  74880,N,8,1 XON "},
      {{5, 0xFFF, 10, 3000000, 3, 8, 2, 2, 1}, "&HFFF:IRQ10  3000000,O,8,2 RTS LOG=ON "},
      {{1, 0x3F8, 4, 74880, 1, 8, 1, 0, 0}, "COM1: 74880,N,8,1 "},
      {{2, 0x2F8, 3, 250000, 2, 7, 1, 0, 0}, "COM2: 250000,E,7,1 "},
      {{4, 0x2E8, 3, 500000, 1, 8, 1, 2, 1}, "COM4: 500000,N,8,1 RTS LOG=ON "},
      {{3, 0x3E8, 4, 50, 5, 5, 2, 0, 0}, "COM3: 50,S,5,2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetTablesState();
    Tables.PortAddresses[5] = "3E0";  // the text typed may differ from what is in effect
    UseSettings(c.settings);
    EXPECT_EQ(BuildConfigString(), c.line);
    ApplyConfigString(BuildConfigString());
    EXPECT_EQ(Settings.PortSettings, c.settings);
    EXPECT_EQ(Config.RefusedRate, "");
    if (c.settings.port == 5) {
      EXPECT_EQ(ParseHex(Tables.PortAddresses[5]), c.settings.base_address)
          << "the settings screen's field holds the same address";
    }
  }
}

// A file an editor wrote with LF or CR line ends reads as the one the save
// wrote with CR LF.
TEST_F(ConfigFileTest, LineEndsOfAnyKindRead) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF", "COM2: 2400,E,7,1 XON \r\n 3\r\nATZ"},
      {"LF", "COM2: 2400,E,7,1 XON \n 3\nATZ"},
      {"CR", "COM2: 2400,E,7,1 XON \r 3\rATZ"},
      {"LF then CR LF", "COM2: 2400,E,7,1 XON \n 3\r\nATZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile("porteye.ini", c.bytes);
    ResetConfigState();
    Settings.OutputString.clear();
    LoadConfig();
    EXPECT_EQ(Config.ConfigString, "COM2: 2400,E,7,1 XON ");
    EXPECT_EQ(Settings.PortSettings, (PortSettingsRecord{2, 0x2F8, 3, 2400, 2, 7, 1, 1, 0}));
    EXPECT_EQ(Settings.OutputString, "ATZ");
    SaveConfig();
    EXPECT_EQ(ReadHostFile("porteye.ini"), "COM2: 2400,E,7,1 XON \r\n 3\r\nATZ")
        << "written with CR LF";
  }
}

TEST_F(ConfigFileTest, SaveThenLoadKeepsSettingsAndAnyOutputBytes) {
  UseSettings(PortSettingsRecord{5, 0x2F0, 9, 2400, 3, 7, 1, 1, 1});
  Tables.PortAddresses[5] = "2F ";  // typed with a blank as its third character
  Settings.OutputString = std::string("AT\r\nX\x1a\xff", 7) + std::string(1, '\0');
  const std::string saved_output = Settings.OutputString;
  SaveConfig();
  EXPECT_EQ(Listing(), std::vector<std::string>{"PortEye.Ini"});
  EXPECT_EQ(ReadHostFile("PortEye.Ini"),
            "&H2F0:IRQ9  2400,O,7,1 XON LOG=ON \r\n 8\r\n" + saved_output);

  ResetConfigState();
  Settings.OutputString.clear();
  ResetTablesState();
  LoadConfig();
  EXPECT_EQ(Settings.PortSettings, (PortSettingsRecord{5, 0x2F0, 9, 2400, 3, 7, 1, 1, 1}));
  EXPECT_EQ(Settings.OutputString, saved_output);
}

TEST_F(ConfigFileTest, DamagedFilesGiveWhatTheReadingRulesMakeOfThem) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string config;
    std::string output;
  };
  const std::string long_line(520, 'C');
  const Case cases[] = {
      {"count beyond the bytes", "COM2:\r\n 5\r\nabc", "COM2:", "abc  "},
      {"count not a number", "COM2:\r\nxyz\r\nabc", "COM2:", ""},
      {"no second line", "COM2:", "COM2:", ""},
      {"first line over 512 bytes", long_line + "\r\n 3\r\nabc", long_line.substr(0, 512), ""},
      {"negative count", "COM2:\r\n -4\r\nabc", "COM2:", ""},
      {"count above 78", "COM2:\r\n 100000\r\n" + std::string(100, 'z'),
       "COM2:", std::string(78, 'z')},
      {"lower-case first line", "com2: 2400,e,7,1\r\n 0\r\n", "com2: 2400,e,7,1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile("porteye.ini", c.bytes);
    Settings.OutputString = "previous";
    EXPECT_EQ(ReadConfigFile(), -1);
    EXPECT_EQ(Config.ConfigString, c.config);
    EXPECT_EQ(Settings.OutputString, c.output);
  }
  std::filesystem::remove(Path("porteye.ini"));
  Settings.OutputString = "kept";
  Config.ConfigString = "kept";
  EXPECT_EQ(ReadConfigFile(), 0);
  EXPECT_EQ(Settings.OutputString, "kept");
  EXPECT_EQ(Config.ConfigString, "kept");
}

TEST_F(ConfigFileTest, UnreadableFileGivesTheDefaults) {
  WriteHostFile("porteye.ini", "COM2: 2400,E,7,1 \r\n 3\r\nATZ");
  MakeReadOnly("porteye.ini");
  EXPECT_EQ(ReadConfigFile(), -1);
  EXPECT_EQ(Config.ConfigString, "");
  EXPECT_EQ(Settings.OutputString, "");
}

TEST_F(ConfigFileTest, RepeatedSavesLeaveOneFileUnderItsExistingName) {
  WriteHostFile("porteye.ini", "old");
  UseSettings(PortSettingsRecord{});
  for (int i = 0; i < 3; ++i) {
    Settings.OutputString = std::string(static_cast<size_t>(i), 'x');
    SaveConfig();
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"porteye.ini"});
  EXPECT_EQ(ReadHostFile("porteye.ini"), "COM1: 9600,N,8,1 \r\n 2\r\nxx");
}

TEST_F(ConfigFileTest, ReadOnlyConfigurationFileStaysAsItWas) {
  WriteHostFile("PORTEYE.INI", "mine");
  MakeReadOnly("PORTEYE.INI");
  UseSettings(PortSettingsRecord{});
  SaveConfig();
  EXPECT_EQ(Listing(), std::vector<std::string>{"PORTEYE.INI"});
  EXPECT_EQ(ReadHostFile("PORTEYE.INI"), "mine");
}

TEST_F(ConfigFileTest, DriveTestLeavesAnExistingScratchFileAlone) {
  WriteHostFile("like-wow.man", "user data");
  WriteHostFile("LIKE-WOW.M01", "more user data");
  EXPECT_EQ(DriveWritable(""), -1);
  EXPECT_EQ(ReadHostFile("like-wow.man"), "user data");
  EXPECT_EQ(ReadHostFile("LIKE-WOW.M01"), "more user data");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"LIKE-WOW.M01", "like-wow.man"}));
  EXPECT_EQ(DriveWritable("C"), -1);
  EXPECT_EQ(DriveWritable("Q"), 0);
  EXPECT_EQ(DosErrorCode(), 77);  // invalid drive
}

// A configuration file name that a FIFO or a link has reads as a file that
// cannot be read (the defaults, at once) and is not replaced by the save:
// the entry stays as it was and what a link points at is not touched.
TEST_F(ConfigFileTest, ConfigurationFileThatIsNotARegularFileGivesTheDefaultsAndStays) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    std::filesystem::file_type type;
  };
  const std::string elsewhere = dir_ + ".elsewhere";
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
       std::filesystem::file_type::fifo},
      {"link to a file elsewhere",
       [&](const std::string& p) { std::filesystem::create_symlink(elsewhere, p); },
       std::filesystem::file_type::symlink},
  };
  UseSettings(PortSettingsRecord{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(Path("porteye.ini"));
    std::ofstream(elsewhere, std::ios::binary | std::ios::trunc)
        << "COM2: 2400,E,7,1 \r\n 3\r\nATZ";
    c.make(Path("porteye.ini"));
    Config.ConfigString = "previous";
    alarm(10);  // a read that waits on the FIFO ends the test here
    EXPECT_EQ(ReadConfigFile(), -1);
    alarm(0);
    EXPECT_EQ(Config.ConfigString, "");
    EXPECT_EQ(Settings.OutputString, "");
    SaveConfig();
    EXPECT_EQ(std::filesystem::symlink_status(Path("porteye.ini")).type(), c.type);
    EXPECT_EQ(Listing(), std::vector<std::string>{"porteye.ini"}) << "the scratch file is gone";
    std::ifstream outside(elsewhere, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}),
              "COM2: 2400,E,7,1 \r\n 3\r\nATZ");
  }
  std::filesystem::remove(elsewhere);
}

// The save writes a new scratch file: whatever already has a scratch name
// (a file, a link to a file elsewhere, a dangling link) stays as it was, and
// the file put in place is a regular file.
TEST_F(ConfigFileTest, SaveLeavesWhatHasAScratchNameAlone) {
  struct Entry {
    std::string name;
    std::string link;  // the link's target, or empty for a file
  };
  struct Case {
    const char* what;
    std::vector<Entry> taken;
  };
  const std::string elsewhere = dir_ + ".elsewhere";
  const std::string missing = dir_ + ".missing";
  const Case cases[] = {
      {"a file", {{"PORTEYE.$$$", ""}}},
      {"a link to a file elsewhere", {{"PORTEYE.$$$", elsewhere}}},
      {"a dangling link, the next name a file", {{"PORTEYE.$$$", missing}, {"porteye.$01", ""}}},
  };
  UseSettings(PortSettingsRecord{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : Listing()) std::filesystem::remove(Path(name));
    WriteHostFile("porteye.ini", "old");
    std::vector<std::string> names = {"porteye.ini"};
    for (const Entry& entry : c.taken) {
      if (entry.link.empty()) {
        WriteHostFile(entry.name, "user data");
      } else {
        std::filesystem::create_symlink(entry.link, Path(entry.name));
      }
      names.push_back(entry.name);
    }
    std::ofstream(elsewhere, std::ios::binary | std::ios::trunc) << "outside";
    SaveConfig();
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("porteye.ini"))));
    EXPECT_EQ(ReadHostFile("porteye.ini"), kDefaultFile);
    for (const Entry& entry : c.taken) {
      if (entry.link.empty()) {
        EXPECT_EQ(ReadHostFile(entry.name), "user data") << entry.name;
      } else {
        std::error_code not_a_link;
        EXPECT_EQ(std::filesystem::read_symlink(Path(entry.name), not_a_link), entry.link)
            << entry.name;
      }
    }
    std::ifstream outside(elsewhere, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(), names) << "the scratch file is gone";
  }
  std::filesystem::remove(elsewhere);
  std::filesystem::remove(missing);
}

// A full disk in the middle of a save must not cost the settings that were
// there: the new file is written aside and only a complete one replaces it.
TEST_F(ConfigFileTest, FullDiskDuringSaveKeepsTheOldFile) {
  if (!MountScratch("size=8k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteHostFile("porteye.ini", kDefaultFile);
  FillScratch("FILLER");
  ASSERT_EQ(DriveWritable(""), -1) << "an empty file still fits";
  UseSettings(PortSettingsRecord{2, 0x2F8, 3, 2400, 2, 7, 1, 1, 1});
  Settings.OutputString = std::string(78, 'o');
  SaveConfig();
  EXPECT_EQ(ReadHostFile("porteye.ini"), kDefaultFile);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"FILLER", "porteye.ini"}));
}

TEST_F(ConfigFileTest, WriteProtectedDriveIsNotWrittenAndShowsNothing) {
  if (!MountScratch()) GTEST_SKIP() << "cannot mount a tmpfs here";
  WriteHostFile("porteye.ini", "COM2:\r\n 0\r\n");
  ASSERT_TRUE(RemountReadOnly());
  EXPECT_EQ(DriveWritable(""), 0);
  EXPECT_EQ(DosErrorCode(), 70);
  UseSettings(PortSettingsRecord{});
  SaveConfig();
  EXPECT_EQ(ReadHostFile("porteye.ini"), "COM2:\r\n 0\r\n");
  EXPECT_EQ(machine_.BeepCount(), 0);
  EXPECT_EQ(ReadConfigFile(), -1) << "a write-protected file still reads";
  EXPECT_EQ(Config.ConfigString, "COM2:");
}

}  // namespace
}  // namespace porteye::testing
