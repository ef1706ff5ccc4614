#include "config/config_string.h"

#include <algorithm>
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

struct Keyword {
  const char* text;
  int16_t value;
};

// Tested in this order; a later match overrides an earlier one.
constexpr Keyword kPortKeywords[] = {{"COM1", 1}, {"COM2", 2}, {"COM3", 3}, {"COM4", 4}};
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

constexpr int32_t kDefaultRate = PortSettingsRecord{}.baud_rate;

// A stretch of the string, [begin, end), that belongs to another keyword.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  bool Overlaps(size_t at, size_t length) const { return at < end && at + length > begin; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The word that follows the port in the string (blanks skipped) when it
// begins with a digit: up to the next blank or comma. Only printable
// characters belong to it, as it may be told on the terminal.
Span RateWordAt(const std::string& config, size_t at) {
  while (at < config.size() && config[at] == ' ') ++at;
  if (at >= config.size() || !IsDigit(config[at])) return {at, at};
  size_t end = at;
  while (end < config.size() && config[end] > ' ' && config[end] <= '~' && config[end] != ',')
    ++end;
  return {at, end};
}

// Where the port's rate word may begin: behind "COMn" and its colon, or
// behind the "&H" address, its colon or blanks and an "IRQ" with its two
// characters (the configuration file's "&H3E0:IRQ5  9600").
size_t RateWordStart(const std::string& config, const PortSettingsRecord& s, size_t hex_at) {
  size_t at = std::string::npos;
  if (hex_at != std::string::npos) {
    at = std::min(hex_at + 5, config.size());
    while (at < config.size() && (config[at] == ':' || config[at] == ' ')) ++at;
    if (config.compare(at, 3, "IRQ") == 0) at = std::min(at + 5, config.size());
  } else if (s.port >= 1 && s.port <= 4) {
    at = config.find(kPortKeywords[s.port - 1].text);
    if (at == std::string::npos) return at;
    at += 4;
    if (at < config.size() && config[at] == ':') ++at;
  }
  return at;
}

// The rate a word names: a whole number of kSlowestRate to kFastestRate, or
// a listed rate's short form; 0 when it names none.
int32_t RateOfWord(const std::string& word) {
  for (int16_t i = 1; i <= kBaudCount; ++i) {
    const size_t index = static_cast<size_t>(i);
    if (TrimBlanks(Tables.BaudNames[index]) == word) return kBaudRates[index];
  }
  if (word.find_first_not_of("0123456789") != std::string::npos) return 0;
  const size_t first = word.find_first_not_of('0');
  if (first == std::string::npos || word.size() - first > 7) return 0;
  int32_t rate = 0;
  for (size_t i = first; i < word.size(); ++i) rate = rate * 10 + (word[i] - '0');
  return rate >= kSlowestRate && rate <= kFastestRate ? rate : 0;
}

// The fastest listed rate named outside the spans: by its number or by its
// short form on the settings screen ("1.5M"). A rate found inside a longer
// one ("300" in "3000000") is slower than it, so the longer one wins.
int32_t FastestListedRate(const std::string& config, const Span (&outside)[2]) {
  int32_t fastest = 0;
  for (int16_t i = 1; i <= kBaudCount; ++i) {
    const int32_t rate = kBaudRates[static_cast<size_t>(i)];
    for (const std::string& text :
         {std::to_string(rate), TrimBlanks(Tables.BaudNames[static_cast<size_t>(i)])}) {
      for (size_t at = config.find(text); at != std::string::npos; at = config.find(text, at + 1)) {
        if (outside[0].Overlaps(at, text.size()) || outside[1].Overlaps(at, text.size())) continue;
        fastest = std::max(fastest, rate);
        break;
      }
    }
  }
  return fastest;
}

std::string PortNameOf(const PortSettingsRecord& s) {
  if (s.port >= 1 && s.port <= 4) return "COM" + std::to_string(s.port);
  return "port " + AddressText(s.base_address) + "h";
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
  bool after_point = false;
  double scale = 0.1;  // the worth of the next digit after the point: 0.1, 0.01, ...
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      // Far behind the point a digit's worth comes to nothing (scale ends
      // at 0), but it stays a digit behind the point.
      if (!after_point) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && !after_point) {
      after_point = true;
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

std::string AddressText(int16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "%03X",
                static_cast<unsigned>(static_cast<uint16_t>(address) & 0xFFF));
  return text;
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
  Span address;  // the address's three characters name no rate
  if (hex_at != std::string::npos) {
    address = {hex_at + 2, std::min(hex_at + 5, config.size())};
    s.base_address = ParseHex(Slice(config, hex_at + 2, 3));
    s.port = 5;
    Tables.PortAddresses[5] = AddressText(s.base_address);
  }

  // The word behind the port is its rate, any whole number of the range;
  // the listed rates count anywhere else, and the fastest rate named wins.
  const size_t word_at = RateWordStart(config, s, hex_at);
  const Span word = word_at == std::string::npos ? Span{} : RateWordAt(config, word_at);
  const std::string word_text = config.substr(word.begin, word.end - word.begin);
  const int32_t word_rate = word_text.empty() ? 0 : RateOfWord(word_text);
  const int32_t rate = std::max(word_rate, FastestListedRate(config, {address, word}));
  s.baud_rate = rate != 0 ? rate : kDefaultRate;
  Config.RefusedRate.clear();
  if (!word_text.empty() && word_rate == 0) {
    Config.RefusedRate = PortNameOf(s) + ": " + word_text +
                         " in the configuration string is not a rate (a whole number from " +
                         std::to_string(kSlowestRate) + " to " + std::to_string(kFastestRate) +
                         "); the port ran at " + std::to_string(s.baud_rate);
  }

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

LineParams LineParamsFrom(const PortSettingsRecord& settings) {
  LineParams params;
  const bool in_range = settings.baud_rate >= kSlowestRate && settings.baud_rate <= kFastestRate;
  params.baud_rate = in_range ? settings.baud_rate : kDefaultRate;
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
