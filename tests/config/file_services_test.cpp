#include "config/file_services.h"

#include <string>
#include <vector>

#include "config/dos_errors.h"
#include "platform/machine.h"
#include "tests/config/config_fixture.h"

namespace porteye::testing {
namespace {

using FileServicesTest = ConfigTest;

int16_t OpenOrFail(const std::string& name) {
  int16_t handle = -1;
  FileOpen(name, handle);
  EXPECT_FALSE(DosError()) << name;
  return handle;
}

TEST_F(FileServicesTest, ReadLineWalksLinesEndOfFileMarkAndLongLines) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t buffer;
    std::vector<std::pair<std::string, int16_t>> lines;  // line, FileError after it
  };
  const std::string long_line(600, 'x');
  const std::vector<Case> cases = {
      {"CR LF lines, last without CR", "AB\r\nCD", 512, {{"AB", 0}, {"CD", 0}, {"", 62}}},
      {"end-of-file mark dropped", "AB\x1a", 512, {{"AB", 0}}},
      {"line longer than the buffer",
       long_line,
       512,
       {{long_line.substr(0, 512), 83}, {long_line.substr(512), 0}}},
      {"CR as the last byte read", "ABC\rZ", 4, {{"ABC", 0}, {"Z", 0}, {"", 62}}},
      {"CR LF split by the buffer's end", "ABC\r\nZ", 4, {{"ABC", 0}, {"Z", 0}, {"", 62}}},
      {"CR as the last byte of the file", "ABC\r", 512, {{"ABC", 0}, {"", 62}}},
      {"LF lines", "AB\nCD\n\nEF", 512, {{"AB", 0}, {"CD", 0}, {"", 0}, {"EF", 0}}},
      {"CR lines", "AB\rCD\r\rEF", 512, {{"AB", 0}, {"CD", 0}, {"", 0}, {"EF", 0}}},
      {"LF CR is two line ends", "AB\n\rCD", 512, {{"AB", 0}, {"", 0}, {"CD", 0}}},
      {"empty file", "", 512, {{"", 62}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile("LINES.TXT", c.bytes);
    const int16_t handle = OpenOrFail("LINES.TXT");
    for (const auto& [line, error] : c.lines) {
      std::string buffer(c.buffer, ' ');
      EXPECT_EQ(FileReadLine(handle, buffer), line);
      EXPECT_EQ(DosErrorCode(), error);
    }
    FileClose(handle);
  }
  std::string empty;
  EXPECT_EQ(FileReadLine(7, empty), "");
  EXPECT_EQ(DosErrorCode(), 83);
}

TEST_F(FileServicesTest, RefusedArgumentsRecordTheirConditionWithoutTouchingFiles) {
  const std::string long_name(kMaxFileName + 1, 'A');
  EXPECT_EQ(FileExists(long_name), 0);
  EXPECT_EQ(DosErrorCode(), 64);
  int16_t handle = 9;
  FileOpen(long_name, handle);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(DosErrorCode(), 64);
  FileCreate("");
  EXPECT_EQ(DosErrorCode(), 64);
  for (int16_t standard = 0; standard <= 4; ++standard) {
    FileClose(standard);
    EXPECT_EQ(DosErrorCode(), 52) << standard;
  }
  FileSeek(0, 10);
  EXPECT_EQ(DosErrorCode(), 52);

  FileCreate("DATA.BIN");
  handle = OpenOrFail("DATA.BIN");
  FilePut(handle, "");
  EXPECT_EQ(DosErrorCode(), 83);
  EXPECT_EQ(FileSize(handle), 0u);
  FileClose(handle);
  EXPECT_FALSE(DosError());
  FileClose(handle);  // closed already
  EXPECT_EQ(DosErrorCode(), 52);
}

TEST_F(FileServicesTest, ExistsMatchesFilesInAnyCaseButNotDirectories) {
  WriteHostFile("PortEye.Ini", "x");
  std::filesystem::create_directory(Path("SUBDIR"));
  EXPECT_EQ(FileExists("porteye.ini"), -1);
  EXPECT_EQ(FileExists("PORTEYE.INI"), -1);
  EXPECT_EQ(FileExists("MISSING.TXT"), 0);
  EXPECT_FALSE(DosError());
  EXPECT_EQ(FileExists("SUBDIR"), 0);
  EXPECT_EQ(FileExists("NOWHERE\\FILE.TXT"), 0);
  EXPECT_EQ(DosErrorCode(), 76);  // path not found
}

TEST_F(FileServicesTest, CreateEmptiesGetReadsShortAndSizeKeepsThePosition) {
  WriteHostFile("data.bin", "old contents");
  FileCreate("DATA.BIN");  // the existing file, in another case
  EXPECT_FALSE(DosError());
  EXPECT_EQ(Listing(), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(ReadHostFile("data.bin"), "");

  const int16_t handle = OpenOrFail("Data.Bin");
  EXPECT_GE(handle, 5);
  FilePut(handle, "0123456789");
  FileSeek(handle, 6);
  EXPECT_EQ(FileSize(handle), 10u);
  std::string buffer(10, '.');
  FileGet(handle, buffer);
  EXPECT_EQ(buffer, "6789......");
  EXPECT_EQ(DosErrorCode(), 62);
  FileSeek(handle, 2);
  std::string two(2, '.');
  FileGet(handle, two);
  EXPECT_EQ(two, "23");
  EXPECT_FALSE(DosError());
  FileClose(handle);
}

// A text longer than one DOS write goes in pieces, each from where the one
// before ended; the count is what the file took.
TEST_F(FileServicesTest, PutWritesATextOfAnyLengthWhole) {
  for (const size_t length : {size_t{1}, size_t{32767}, size_t{32768}, size_t{98750}}) {
    SCOPED_TRACE(length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>(i * 7 + i / 253));
    FileCreate("LONG.BIN");
    const int16_t handle = OpenOrFail("LONG.BIN");
    FilePut(handle, "<");
    EXPECT_EQ(FilePut(handle, text), length);
    EXPECT_FALSE(DosError());
    FileClose(handle);
    EXPECT_EQ(ReadHostFile("LONG.BIN"), "<" + text);
  }
}

// The disk fills part of the way through: a full disk is reported and the
// count is what reached the file, the rest not tried.
TEST_F(FileServicesTest, AShortWriteIsReportedWithTheCountTheFileTook) {
  if (!scratch_.Mount(dir_, "size=64k")) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string text(100'000, 'w');
  FileCreate("FULL.BIN");
  const int16_t handle = OpenOrFail("FULL.BIN");
  const size_t written = FilePut(handle, text);
  EXPECT_EQ(FileErrorText(DosErrorCode()), "the disk is full");
  FileClose(handle);
  EXPECT_GT(written, 32767u);
  EXPECT_LT(written, text.size());
  EXPECT_EQ(ReadHostFile("FULL.BIN"), text.substr(0, written));
}

TEST_F(FileServicesTest, ReadOnlyFileRefusesWritingAlsoForRoot) {
  WriteHostFile("LOCKED.TXT", "keep");
  MakeReadOnly("LOCKED.TXT");
  int16_t handle = 0;
  FileOpen("locked.txt", handle);
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(DosErrorCode(), 75);  // access denied
  FileCreate("LOCKED.TXT");
  EXPECT_EQ(DosErrorCode(), 87);  // read-only file
  FileDelete("LOCKED.TXT");
  EXPECT_EQ(DosErrorCode(), 75);
  EXPECT_EQ(ReadHostFile("LOCKED.TXT"), "keep");

  // Opened for reading only, it reads and still refuses writing.
  FileOpenForReading("locked.txt", handle);
  ASSERT_FALSE(DosError());
  std::string buffer(4, '.');
  FileGet(handle, buffer);
  EXPECT_EQ(buffer, "keep");
  FileSeek(handle, 0);
  FilePut(handle, "over");
  EXPECT_TRUE(DosError());
  FileClose(handle);
  EXPECT_EQ(ReadHostFile("LOCKED.TXT"), "keep");
}

TEST_F(FileServicesTest, TooManyOpenFilesAndMissingFiles) {
  FileCreate("A.TXT");
  std::vector<int16_t> handles;
  for (int i = 0; i < platform::pc::DosFiles::kMaxHandles; ++i)
    handles.push_back(OpenOrFail("A.TXT"));
  int16_t extra = 0;
  FileOpen("A.TXT", extra);
  EXPECT_EQ(extra, -1);
  EXPECT_EQ(DosErrorCode(), 78);
  for (const int16_t handle : handles) FileClose(handle);
  FileOpen("B.TXT", extra);
  EXPECT_EQ(DosErrorCode(), 53);
  FileOpenForReading("B.TXT", extra);
  EXPECT_EQ(extra, -1);
  EXPECT_EQ(DosErrorCode(), 53);
  EXPECT_EQ(FileErrorText(DosErrorCode()), "the file was not found");
  FileDelete("B.TXT");
  EXPECT_EQ(DosErrorCode(), 53);
}

TEST_F(FileServicesTest, SuccessClearsWhatThePreviousServiceLeft) {
  FileExists(std::string(kMaxFileName + 1, 'A'));
  ASSERT_TRUE(DosError());
  FileCreate("OK.TXT");
  EXPECT_EQ(DosErrorCode(), 0);
}

}  // namespace
}  // namespace porteye::testing
