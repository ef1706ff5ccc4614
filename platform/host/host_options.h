// The host program's options: one table gives each its name, how it takes
// its value and the line --help shows for it, and the command line is read
// with getopt_long from that table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace porteye::platform::host {

enum class OptionId : uint8_t {
  kHelp,
  kVersion,
  kHistory,
  kNoZmodemAuto,
  kCom1,
  kCom2,
  kCom3,
  kCom4,
  kPort,
  kListPorts,
};

// How an option takes its value: after "=" in the same word, or as the
// next word.
enum class OptionValue : uint8_t {
  kNone,            // a flag
  kNextWord,        // the next word, whatever it begins with
  kUnlessAnOption,  // the next word unless it begins with "--"
};

struct HostOption {
  OptionId id;
  const char* name;  // without the leading "--"
  OptionValue value;
  const char* metavar;  // what --help shows for the value; nullptr for a flag
  const char* help;     // what --help says of it (wrapped to 80 columns there)
};

// Every host option, in the order --help lists them.
std::span<const HostOption> HostOptions();

// The --help lines of the options named by ids: "--name VALUE" and the
// text beside it, wrapped to 80 columns; in the table's order.
std::string OptionsHelp(std::span<const OptionId> ids);

// Called for each option taken, with its value (nullopt when a flag has
// none, or the value an option needs is missing); answers whether the
// option is taken. One that is not (a flag given "=VALUE" that the caller
// leaves for the unknown options) stays in the words.
using TakeOption =
    std::function<bool(const HostOption& option, const std::optional<std::string>& value)>;

// Takes the options named by ids out of args with getopt_long, in the order
// they stand. Everything else stays in args in its order: the
// configuration string's words (a word with a single "-" included), the
// other options and a word that only begins like one of these (no option
// is taken by an abbreviation of its name). With stop_at_end_mark, "--" and
// every word after it stay; otherwise "--" is a word like the others.
void TakeOptions(std::vector<std::string>& args, std::span<const OptionId> ids,
                 bool stop_at_end_mark, const TakeOption& take);

}  // namespace porteye::platform::host
