#include "config/config_file.h"

#include <algorithm>
#include <string>

#include "config/config_state.h"
#include "config/config_string.h"
#include "config/dos_errors.h"
#include "config/file_services.h"
#include "platform/machine.h"
#include "shared/settings.h"

namespace porteye {

namespace {

inline constexpr size_t kLineBufferLength = 512;
inline constexpr uint16_t kArchive = 0x20;
// The new configuration file is written under this name and then renamed.
inline constexpr char kSaveScratchName[] = "PORTEYE.$$$";
// How many names a scratch file tries when one is taken: the first name,
// then the name with its last two characters replaced by 01, 02 ... 15.
inline constexpr int kScratchNames = 16;

std::string ScratchName(const std::string& first, int attempt) {
  if (attempt == 0) return first;
  const std::string number = std::to_string(attempt);
  return first.substr(0, first.size() - 2) + (number.size() < 2 ? "0" + number : number);
}

std::string DriveTestName(const std::string& drive, int attempt) {
  const std::string name = drive.empty() ? std::string() : std::string(1, drive[0]) + ":";
  return name + ScratchName(kDriveTestName, attempt);
}

// 1: a file was created and removed; 0: refused (condition recorded);
// -1: the name is taken, try another.
int TryDriveTest() {
  auto& dos = *platform::Pc().files;
  const GuardedOutcome created =
      GuardedDosCall([&dos] { return dos.CreateNew(DosErrors.NameBuffer, kArchive); });
  if (created.critical) return 0;
  if (created.result.carry) {
    uint16_t code = created.result.ax;
    if (code == kDosFileExists) return -1;
    if (code == kDosAccessDenied) {
      const Refinement refined = RefineCreateDenied(code);
      if (refined.critical) return 0;
      code = refined.code;
    } else if (code == kDosPathNotFound) {
      code = kConditionInvalidDrive;
    }
    RecordCondition(code);
    return 0;
  }
  const uint16_t handle = created.result.ax;
  if (GuardedDosCall([&dos, handle] { return dos.Close(handle); }).critical) return 0;
  if (GuardedDosCall([&dos] { return dos.Delete(DosErrors.NameBuffer); }).critical) return 0;
  return 1;
}

int16_t DriveWritableBody(const std::string& drive) {
  for (int attempt = 0; attempt < kScratchNames; ++attempt) {
    DosErrors.NameBuffer = DriveTestName(drive, attempt);
    const int outcome = TryDriveTest();
    if (outcome >= 0) return outcome == 1 ? -1 : 0;
  }
  RecordCondition(kDosFileExists);
  return 0;
}

// Creates the scratch file of a save as a new file under the first of the
// scratch names that is free, so nothing that has one of those names (a
// file, a link) is emptied or written through. name := the name used. The
// handle, or -1 with FileError set.
int16_t CreateSaveScratchBody(std::string& name) {
  auto& dos = *platform::Pc().files;
  for (int attempt = 0; attempt < kScratchNames; ++attempt) {
    name = ScratchName(kSaveScratchName, attempt);
    DosErrors.NameBuffer = name;
    const GuardedOutcome created =
        GuardedDosCall([&dos] { return dos.CreateNew(DosErrors.NameBuffer, kArchive); });
    if (created.critical) return -1;
    if (!created.result.carry) return static_cast<int16_t>(created.result.ax);
    if (created.result.ax != kDosFileExists) {
      const Refinement refined = RefineCreateDenied(created.result.ax);
      if (!refined.critical) RecordCondition(refined.code);
      return -1;
    }
  }
  RecordCondition(kDosFileExists);
  return -1;
}

int16_t CreateSaveScratch(std::string& name) {
  EnterFileService();
  const int16_t handle = CreateSaveScratchBody(name);
  LeaveFileService();
  return handle;
}

}  // namespace

int16_t ReadConfigFile() {
  if (FileExists(kConfigFileName) == 0) return 0;
  int16_t handle = -1;
  FileOpen(kConfigFileName, handle);
  std::string line_buffer(kLineBufferLength, ' ');
  Config.ConfigString = FileReadLine(handle, line_buffer);
  std::string count_buffer(kLineBufferLength, ' ');
  const std::string count_line = FileReadLine(handle, count_buffer);
  // Only a hand-edited file holds a count outside 0 to 78; taking the
  // nearest keeps the output string within what the output box shows.
  const int32_t count = std::clamp<int32_t>(ReadNumber(count_line), 0, kMaxOutputLength);
  Settings.OutputString.assign(static_cast<size_t>(count), ' ');
  if (count != 0) FileGet(handle, Settings.OutputString);
  FileClose(handle);
  return -1;
}

std::string BuildConfigString() {
  const PortSettingsRecord& s = Settings.PortSettings;
  std::string line;
  if (s.port >= 1 && s.port <= 4) {
    line = "COM" + std::to_string(s.port) + ":";
  } else {
    // The address in effect, in all three digits: a shorter one ("&H3:")
    // would take the colon as its next digit when read back.
    line = "&H" + AddressText(s.base_address) + ":IRQ" + std::to_string(s.irq) + " ";
  }
  line += " " + std::to_string(Settings.CurrentLineParams.baud_rate);
  line += std::string(",") + Settings.CurrentLineParams.parity + "," +
          std::to_string(Settings.CurrentLineParams.data_bits) + "," +
          std::to_string(Settings.CurrentLineParams.stop_bits) + " ";
  if (s.flow_index == 1) line += "XON ";
  if (s.flow_index == 2) line += "RTS ";
  if (s.logging != 0) line += "LOG=ON ";
  return line;
}

std::string ConfigFileBytes() {
  return BuildConfigString() + "\r\n" + " " + std::to_string(Settings.OutputString.size()) +
         "\r\n" + Settings.OutputString;
}

void SaveConfig() {
  if (DriveWritable("") == 0) return;
  const std::string bytes = ConfigFileBytes();

  std::string scratch;
  const int16_t handle = CreateSaveScratch(scratch);
  if (handle < 0) return;
  FilePut(handle, bytes);
  bool written = DosError() == 0;
  FileClose(handle);
  written = written && DosError() == 0;
  // Only a complete file takes the place of the old one; a read-only
  // configuration file refuses the rename and stays as it was.
  if (written) {
    FileRename(scratch, kConfigCreateName);
    if (DosError() == 0) return;
  }
  FileDelete(scratch);
}

int16_t DriveWritable(const std::string& drive) {
  EnterFileService();
  const int16_t writable = DriveWritableBody(drive);
  LeaveFileService();
  return writable;
}

}  // namespace porteye
