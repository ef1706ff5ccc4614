#include "config/config_string.h"

#include <cstdio>

#include "config/config_file.h"
#include "config/config_state.h"
#include "config/dos_errors.h"
#include "platform/hex_digits.h"
#include "platform/machine.h"
#include "serial/port_setup.h"
#include "shared/tables.h"

namespace porteye {

namespace {

bool Has(const std::string& text, const char* keyword) {
  return text.find(keyword) != std::string::npos;
}

// The characters from zero-based index start on, at most count of them.
std::string Slice(const std::string& text, size_t start, size_t count) {
  return start < text.size() ? text.substr(start, count) : std::string();
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string UpperHex(int16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<uint16_t>(value)));
  return text;
}

struct Keyword {
  const char* text;
  int16_t value;
};

// Tested in this order; a later match overrides an earlier one.
constexpr Keyword kPortKeywords[] = {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}};
// The rates, each by its number and the fast ones also by their short form.
// A keyword comes after every keyword it contains ("3000000" after "300",
// "1500000" after "150", "921600" after "600"), so the longer one wins; of
// the rates named, the fastest wins.
constexpr Keyword kBaudKeywords[] = {
    {"110", 1},      {"150", 2},      {"300", 3},      {"600", 4},     {"1200", 5},
    {"2400", 6},     {"4800", 7},     {"9600", 8},     {"19200", 9},   {"38400", 10},
    {"57600", 11},   {"115200", 12},  {"230400", 13},  {"460800", 14}, {"921600", 15},
    {"1000000", 16}, {"1M", 16},      {"1500000", 17}, {"1.5M", 17},   {"2000000", 18},
    {"2M", 18},      {"3000000", 19}, {"3M", 19}};
constexpr Keyword kParityKeywords[] = {{",O", 3}, {",M", 4}, {",S", 5}};
constexpr Keyword kDataBitsKeywords[] = {{",5", 5}, {",6", 6}};

void Search(const std::string& config, const Keyword* keywords, size_t count, int16_t& field) {
  for (size_t i = 0; i < count; ++i) {
    if (Has(config, keywords[i].text)) field = keywords[i].value;
  }
}

template <size_t N>
void Search(const std::string& config, const Keyword (&keywords)[N], int16_t& field) {
  Search(config, keywords, N, field);
}

}  // namespace

int32_t ReadNumber(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
    if (value > 4e9) break;  // far past any use; the clamp below holds it
  }
  if (negative) value = -value;
  // Rounded to the nearest whole number, a half to the even neighbour.
  int64_t whole = static_cast<int64_t>(value);  // |value| < 5e10 here
  const double fraction = value - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) ++whole;
  if (fraction < -0.5 || (fraction == -0.5 && (whole & 1) != 0)) --whole;
  if (whole > INT32_MAX) return INT32_MAX;
  if (whole < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(whole);
}

int16_t ParseHex(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  uint32_t value = 0;
  platform::ReadHexDigits(std::string_view(text).substr(first, 3), platform::HexRule::kLenient,
                          0xFFF, value);
  return static_cast<int16_t>(value);
}

void ApplyConfigString(const std::string& config) {
  PortSettingsRecord& s = Settings.PortSettings;

  s.port = 1;
  Search(config, kPortKeywords, s.port);
  s.base_address = ParseHex(Tables.PortAddresses[static_cast<size_t>(s.port)]);
  s.irq = static_cast<int16_t>(ReadNumber(Tables.PortIrqs[static_cast<size_t>(s.port)]));

  const size_t irq_at = config.find("IRQ");
  if (irq_at != std::string::npos) {
    const int32_t irq = ReadNumber(Slice(config, irq_at + 3, 2));
    s.irq = static_cast<int16_t>(irq);  // two characters: -9 to 99
  }

  const size_t hex_at = config.find("&H");
  if (hex_at != std::string::npos) {
    s.base_address = ParseHex(Slice(config, hex_at + 2, 3));
    s.port = 5;
    Tables.PortAddresses[5] = UpperHex(s.base_address);
  }

  s.baud_index = 8;
  Search(config, kBaudKeywords, s.baud_index);
  s.parity_index = Has(config, ",E") ? 2 : 1;
  Search(config, kParityKeywords, s.parity_index);
  s.data_bits = Has(config, ",7") ? 7 : 8;
  Search(config, kDataBitsKeywords, s.data_bits);
  s.stop_bits = Has(config, ",2") ? 2 : 1;
  s.flow_index = 0;
  if (Has(config, "XON")) s.flow_index = 1;
  if (Has(config, "RTS")) s.flow_index = 2;
  s.logging = Has(config, "=ON") ? 1 : 0;
}

int32_t BaudRateOf(int16_t baud_index) {
  if (baud_index < 1 || baud_index > kBaudCount) return 9600;
  return kBaudRates[static_cast<size_t>(baud_index)];
}

LineParams LineParamsFrom(const PortSettingsRecord& settings) {
  LineParams params;
  params.baud_rate = BaudRateOf(settings.baud_index);
  const int16_t parity = settings.parity_index;
  params.parity =
      (parity >= 1 && parity <= 5) ? Tables.ParityNames[static_cast<size_t>(parity)][0] : 'N';
  params.data_bits = settings.data_bits;
  params.stop_bits = settings.stop_bits;
  return params;
}

std::string MakeCommandTail(const std::string& command_line) {
  std::string tail;
  const size_t first = command_line.find_first_not_of(' ');
  if (first == std::string::npos) return tail;
  for (size_t i = first; i < command_line.size(); ++i) {
    const char c = command_line[i];
    if (c == '\r') break;
    tail += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return tail;
}

void ReadCommandTail() {
  Config.CommandTail = MakeCommandTail(platform::Pc().console->CommandLine());
}

std::optional<ModemOutputs> LoadConfig() {
  ReadCommandTail();
  if (Has(Config.CommandTail, "~")) Config.ViewOnly = -1;
  Config.ConfigString = TrimBlanks(Config.CommandTail);
  if (Config.ConfigString.empty()) ReadConfigFile();
  platform::Pc().console->ClearScreen();
  ApplyConfigString(Config.ConfigString);
  Settings.CurrentLineParams = LineParamsFrom(Settings.PortSettings);
  return SetupPort(Settings.PortSettings.base_address, Settings.PortSettings.irq,
                   Settings.CurrentLineParams);
}

void ResetConfigState() {
  Config = ConfigRecord{};
  ResetDosErrorState();
}

}  // namespace porteye
