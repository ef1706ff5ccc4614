// porteye.ini as any editor, disk or hand may leave it, read through the
// modelled DOS files over a scratch directory, as the unit tests read it.
//
// Input: the bytes of porteye.ini.
//
// Checked:
// - line 1 becomes the configuration string: what the file begins with,
//   without its line end (and a Ctrl+Z before it), never longer than the
//   line buffer;
// - the output string is never longer than the output box;
// - a file of two CR LF lines and the output bytes gives line 1 and the
//   first <count> bytes after line 2 (blanks where the file ends first),
//   and so does the same file with LF or CR line ends;
// - the file saved for the settings the string gives holds the bytes the
//   configuration module says it does, and reads back as the same line and
//   the same output string, byte for byte.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "config/config_file.h"
#include "config/config_state.h"
#include "config/config_string.h"
#include "fuzz/fuzz_check.h"
#include "platform/pc/dos_files.h"
#include "shared/settings.h"
#include "tests/support/host_disk.h"
#include "tests/support/program_state.h"
#include "tests/support/scripted_machine.h"

namespace porteye::fuzz {
namespace {

constexpr size_t kLineBuffer = 512;

// The scripted PC with its DOS files over a directory of its own, made once
// and removed when the run ends. In memory where the machine has /dev/shm:
// every save waits for its file to reach the disk.
class Disk {
 public:
  Disk() {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/porteye-fuzz-ini-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    files_ = std::make_unique<platform::pc::DosFiles>(
        testing::HostDisk(), dir_, [this](uint8_t vector, platform::InterruptFrame& frame) {
          machine_.Machine().CallInterrupt(vector, frame);
        });
    machine_.SetFiles(files_.get());
  }
  ~Disk() {
    machine_.SetFiles(nullptr);
    files_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  void Clear() {
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove(entry.path());
    }
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  testing::ScriptedMachine machine_;
  std::unique_ptr<platform::pc::DosFiles> files_;
  std::string dir_;
};

Disk& TheDisk() {
  static Disk disk;
  return disk;
}

// Line 1, line 2 and the bytes after them when the file is two short lines
// ended by CR LF (and no other CR or LF in them) and then any bytes.
struct Layout {
  std::string line1, line2, rest;
};
bool TwoCrLfLines(const std::string& file, Layout& layout) {
  const size_t end1 = file.find_first_of("\r\n");
  if (end1 == std::string::npos || file.compare(end1, 2, "\r\n") != 0) return false;
  const size_t end2 = file.find_first_of("\r\n", end1 + 2);
  if (end2 == std::string::npos || file.compare(end2, 2, "\r\n") != 0) return false;
  layout.line1 = file.substr(0, end1);
  layout.line2 = file.substr(end1 + 2, end2 - end1 - 2);
  layout.rest = file.substr(end2 + 2);
  return layout.line1.size() < kLineBuffer - 2 && layout.line2.size() < kLineBuffer - 2;
}

// The same two lines ended by LF (a Linux editor's) or CR alone read as
// with CR LF. (A CR before output bytes that begin with LF would be a
// CR LF: such a file is not tried with CR ends.)
void CheckOtherLineEnds(const Layout& layout) {
  const std::string config = Config.ConfigString;
  const std::string output = Settings.OutputString;
  for (const char* end : {"\n", "\r"}) {
    if (end[0] == '\r' && !layout.rest.empty() && layout.rest[0] == '\n') continue;
    TheDisk().Clear();
    TheDisk().Write(kConfigFileName, layout.line1 + end + layout.line2 + end + layout.rest);
    FUZZ_CHECK(ReadConfigFile() == -1);
    FUZZ_CHECK(Config.ConfigString == config);
    FUZZ_CHECK(Settings.OutputString == output);
  }
}

void CheckRead(const std::string& file) {
  FUZZ_CHECK(ReadConfigFile() == -1);
  const std::string& config = Config.ConfigString;
  FUZZ_CHECK(config.size() <= kLineBuffer);
  FUZZ_CHECK(file.compare(0, config.size(), config) == 0);
  FUZZ_CHECK(config.find('\r') == std::string::npos);
  FUZZ_CHECK(Settings.OutputString.size() <= static_cast<size_t>(kMaxOutputLength));

  Layout layout;
  if (TwoCrLfLines(file, layout)) {
    // A DOS end-of-file mark (Ctrl+Z) that ends the line is no part of it.
    std::string line1 = layout.line1;
    if (!line1.empty() && line1.back() == '\x1a') line1.pop_back();
    FUZZ_CHECK(config == line1);
    const int32_t count = std::clamp<int32_t>(ReadNumber(layout.line2), 0, kMaxOutputLength);
    std::string output = layout.rest.substr(0, static_cast<size_t>(count));
    output.resize(static_cast<size_t>(count), ' ');
    FUZZ_CHECK(Settings.OutputString == output);
    CheckOtherLineEnds(layout);
  }
}

void CheckSaveReadsBack(Disk& disk) {
  ApplyConfigString(Config.ConfigString);
  Settings.CurrentLineParams = LineParamsFrom(Settings.PortSettings);
  const std::string line = BuildConfigString();
  const std::string output = Settings.OutputString;
  const std::string bytes = ConfigFileBytes();
  disk.Clear();
  SaveConfig();
  FUZZ_CHECK(disk.Read(kConfigCreateName) == bytes);

  Config.ConfigString = "not read";
  Settings.OutputString = "not read";
  FUZZ_CHECK(ReadConfigFile() == -1);
  FUZZ_CHECK(Config.ConfigString == line);
  FUZZ_CHECK(Settings.OutputString == output);
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  Disk& disk = TheDisk();
  porteye::testing::ResetProgramState();
  disk.Clear();
  const std::string file = Bytes(data, size);
  disk.Write(porteye::kConfigFileName, file);
  CheckRead(file);
  CheckSaveReadsBack(disk);
  return 0;
}
