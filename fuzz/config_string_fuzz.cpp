// The configuration string against any command line or first line of
// porteye.ini.
//
// Input: the text, taken both as a command tail (from the host's command
// line) and as it stands (as the configuration file gives it).
//
// Checked:
// - the command tail is the text from its first non-blank up to a CR, with
//   only a-z raised;
// - every setting the keyword search gives is one the settings screen and
//   the port set-up take;
// - the line porteye.ini is saved with reads back as the same settings
//   (a COM port's line holds no IRQ: that comes back as the port's own),
//   for the settings the string gives and for any the settings screen
//   makes (from the text's first ten bytes).
#include <cstdint>
#include <string>

#include "config/config_file.h"
#include "config/config_string.h"
#include "fuzz/fuzz_check.h"
#include "shared/settings.h"
#include "shared/tables.h"

namespace porteye::fuzz {
namespace {

void CheckCommandTail(const std::string& line, const std::string& tail) {
  const size_t first = line.find_first_not_of(' ');
  const std::string text = first == std::string::npos ? "" : line.substr(first);
  FUZZ_CHECK(tail.size() <= text.size());
  FUZZ_CHECK(tail.find('\r') == std::string::npos);
  FUZZ_CHECK(tail.size() == text.size() || text[tail.size()] == '\r');
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(tail[i] == (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
  }
}

void CheckInRange(const PortSettingsRecord& s) {
  FUZZ_CHECK(s.port >= 1 && s.port <= 5);
  FUZZ_CHECK(s.base_address >= 0 && s.base_address <= 0xFFF);
  FUZZ_CHECK(s.irq >= -9 && s.irq <= 99);
  FUZZ_CHECK(s.parity_index >= 1 && s.parity_index <= 5);
  FUZZ_CHECK(s.data_bits >= 5 && s.data_bits <= 8);
  FUZZ_CHECK(s.stop_bits == 1 || s.stop_bits == 2);
  FUZZ_CHECK(s.flow_index >= 0 && s.flow_index <= 2);
  FUZZ_CHECK(s.logging == 0 || s.logging == 1);
  const LineParams params = LineParamsFrom(s);
  FUZZ_CHECK(params.baud_rate >= 50 && params.baud_rate <= 3'000'000);
}

void CheckSavedLineReadsBack() {
  const PortSettingsRecord applied = Settings.PortSettings;
  Settings.CurrentLineParams = LineParamsFrom(applied);
  const std::string line = BuildConfigString();
  ApplyConfigString(line);
  PortSettingsRecord expected = applied;
  if (applied.port <= 4) expected.irq = Settings.PortSettings.irq;
  FUZZ_CHECK(Settings.PortSettings == expected);
  Settings.CurrentLineParams = LineParamsFrom(Settings.PortSettings);
  FUZZ_CHECK(BuildConfigString() == line);
}

// Settings as the settings screen makes them, from the input's first bytes:
// the line they are saved with reads back as them.
void CheckSettingsReadBack(const std::string& bytes) {
  if (bytes.size() < 10) return;
  auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  ResetTablesState();
  ResetSettingsState();
  PortSettingsRecord s;
  s.port = static_cast<int16_t>(1 + at(0) % 5);
  s.baud_rate = static_cast<int32_t>(50 + (at(1) << 16 | at(2) << 8 | at(3)) % (3'000'000 - 49));
  s.parity_index = static_cast<int16_t>(1 + at(4) % 5);
  s.data_bits = static_cast<int16_t>(5 + at(5) % 4);
  s.stop_bits = static_cast<int16_t>(1 + at(6) % 2);
  s.flow_index = static_cast<int16_t>(at(7) % 3);
  s.logging = static_cast<int16_t>(at(7) / 3 % 2);
  if (s.port == 5) {
    s.base_address = static_cast<int16_t>((at(8) << 8 | at(9)) & 0xFFF);
    s.irq = static_cast<int16_t>(at(0) / 5 % 16);
    Tables.PortAddresses[5] = AddressText(s.base_address);
  } else {
    s.base_address = ParseHex(Tables.PortAddresses[static_cast<size_t>(s.port)]);
    s.irq = static_cast<int16_t>(ReadNumber(Tables.PortIrqs[static_cast<size_t>(s.port)]));
  }
  Settings.PortSettings = s;
  Settings.CurrentLineParams = LineParamsFrom(s);
  ApplyConfigString(BuildConfigString());
  FUZZ_CHECK(Settings.PortSettings == s);
}

void Apply(const std::string& config) {
  ResetTablesState();
  ResetSettingsState();
  ApplyConfigString(config);
  CheckInRange(Settings.PortSettings);
  CheckSavedLineReadsBack();
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  const std::string line = Bytes(data, size);
  const std::string tail = porteye::MakeCommandTail(line);
  CheckCommandTail(line, tail);
  Apply(tail);
  Apply(line);
  CheckSettingsReadBack(line);
  return 0;
}
