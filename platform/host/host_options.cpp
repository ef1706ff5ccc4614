#include "platform/host/host_options.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>

namespace porteye::platform::host {

namespace {

constexpr HostOption kHostOptions[] = {
    {OptionId::kHelp, "help", OptionValue::kNone, nullptr, "show this text and exit"},
    {OptionId::kVersion, "version", OptionValue::kNone, nullptr, "show the version and exit"},
    {OptionId::kHistory, "history", OptionValue::kNextWord, "SIZE",
     "keep up to SIZE bytes received, with their times, for the history viewer (PgUp); K, M or "
     "G after the number; default 16M; 0 keeps none; more than the machine's memory is refused"},
    {OptionId::kNoZmodemAuto, "no-zmodem-auto", OptionValue::kNone, nullptr,
     "a ZMODEM send from the far end does not start a receive by itself (Ctrl+F5 still "
     "receives)"},
    {OptionId::kCom1, "com1", OptionValue::kUnlessAnOption, "DEV",
     "put DEV behind COM1 (3F8h, IRQ 4)"},
    {OptionId::kCom2, "com2", OptionValue::kUnlessAnOption, "DEV",
     "put DEV behind COM2 (2F8h, IRQ 3)"},
    {OptionId::kCom3, "com3", OptionValue::kUnlessAnOption, "DEV",
     "put DEV behind COM3 (3E8h, IRQ 4)"},
    {OptionId::kCom4, "com4", OptionValue::kUnlessAnOption, "DEV",
     "put DEV behind COM4 (2E8h, IRQ 3)"},
    {OptionId::kPort, "port", OptionValue::kUnlessAnOption, "ADDR[:IRQ]=DEV",
     "put DEV at another base address (hexadecimal) and IRQ (3 unless given), for the OTHER "
     "port"},
    {OptionId::kListPorts, "list-ports", OptionValue::kNone, nullptr,
     "list the host's serial ports and exit"},
};

constexpr size_t kHelpColumn = 25;  // where the text beside "--name VALUE" starts
constexpr size_t kHelpWidth = 79;

bool Wanted(std::span<const OptionId> ids, const HostOption& option) {
  return std::find(ids.begin(), ids.end(), option.id) != ids.end();
}

// The option a word names exactly ("--name" or "--name=VALUE") among those
// wanted; nullptr for any other word.
const HostOption* Named(std::span<const OptionId> ids, const std::string& word) {
  if (word.rfind("--", 0) != 0) return nullptr;
  const size_t eq = word.find('=');
  const std::string name = word.substr(2, eq == std::string::npos ? eq : eq - 2);
  for (const HostOption& option : kHostOptions) {
    if (Wanted(ids, option) && name == option.name) return &option;
  }
  return nullptr;
}

// getopt_long's description of the options wanted, ended by a zero entry.
std::vector<struct option> LongOptions(std::span<const OptionId> ids) {
  std::vector<struct option> options;
  for (const HostOption& option : kHostOptions) {
    if (!Wanted(ids, option)) continue;
    // A value that may stand in the next word unless it is an option is
    // taken from there here, not by getopt_long.
    const int has_arg = option.value == OptionValue::kNone       ? no_argument
                        : option.value == OptionValue::kNextWord ? required_argument
                                                                 : optional_argument;
    options.push_back({option.name, has_arg, nullptr, 0});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// What getopt_long is shown of args, after the program's name: the words
// that begin with "--" and a blank in place of every other, since a word
// with a single "-" is the configuration string's, not a cluster of short
// options, and "--" is dealt with by the caller.
std::vector<char*> GetoptWords(std::vector<std::string>& args) {
  static char blank[] = "";
  static char program[] = "porteye";
  std::vector<char*> argv = {program};
  for (std::string& arg : args)
    argv.push_back(arg.size() > 2 && arg.rfind("--", 0) == 0 ? arg.data() : blank);
  argv.push_back(nullptr);
  return argv;
}

// The value of the option in args[at]: after "=" in the word, or the next
// word where the option takes it (took_next: getopt_long took it); next is
// set to the index of the word after the option's.
std::optional<std::string> ValueOf(const HostOption& option, const std::vector<std::string>& args,
                                   size_t at, bool took_next, size_t& next) {
  const std::string& word = args[at];
  next = at + 1;
  if (const size_t eq = word.find('='); eq != std::string::npos) return word.substr(eq + 1);
  const bool next_is_value = option.value == OptionValue::kNextWord
                                 ? took_next
                                 : option.value == OptionValue::kUnlessAnOption &&
                                       at + 1 < args.size() && args[at + 1].rfind("--", 0) != 0;
  if (!next_is_value) return std::nullopt;
  next = at + 2;
  return args[at + 1];
}

}  // namespace

std::span<const HostOption> HostOptions() { return kHostOptions; }

std::string OptionsHelp(std::span<const OptionId> ids) {
  std::string help;
  for (const HostOption& option : kHostOptions) {
    if (!Wanted(ids, option)) continue;
    std::string line = std::string("  --") + option.name;
    if (option.metavar != nullptr) line += std::string(" ") + option.metavar;
    // A long name stands on a line of its own, its text below it.
    if (line.size() + 2 > kHelpColumn) {
      help += line + "\n";
      line.clear();
    }
    line.resize(kHelpColumn, ' ');
    const std::string text = option.help;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find(' ', at), text.size());
      if (line.size() > kHelpColumn && line.size() + 1 + (end - at) > kHelpWidth) {
        help += line + "\n";
        line.assign(kHelpColumn, ' ');
      }
      if (line.size() > kHelpColumn) line += ' ';
      line.append(text, at, end - at);
      at = end + 1;
    }
    help += line + "\n";
  }
  return help;
}

void TakeOptions(std::vector<std::string>& args, std::span<const OptionId> ids,
                 bool stop_at_end_mark, const TakeOption& take) {
  const std::vector<struct option> long_options = LongOptions(ids);
  std::vector<char*> argv = GetoptWords(args);
  const int argc = static_cast<int>(argv.size() - 1);
  std::vector<std::string> rest;
  opterr = 0;
  optind = 0;  // glibc starts afresh
  for (;;) {
    // getopt_long counts the program's name as word 0; at is args' index.
    const size_t at = optind == 0 ? 0 : static_cast<size_t>(optind - 1);
    const int got = getopt_long(argc, argv.data(), "-:", long_options.data(), nullptr);
    if (got == -1) break;
    const std::string& word = args[at];
    if (got == 1 && stop_at_end_mark && word == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
      break;
    }
    // A word that is no option of these stays, and so does an option the
    // caller does not take. For an unknown word, or one getopt_long took for
    // an abbreviation, a value it took with it is read again as a word.
    const HostOption* option = got == 1 ? nullptr : Named(ids, word);
    size_t next = at + 1;
    bool taken = false;
    if (option != nullptr) {
      const bool took_next = static_cast<size_t>(optind) > at + 2;
      taken = take(*option, ValueOf(*option, args, at, took_next, next));
    }
    if (!taken) {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at),
                  args.begin() + static_cast<std::ptrdiff_t>(next));
    }
    optind = static_cast<int>(next + 1);
  }
  args = std::move(rest);
}

}  // namespace porteye::platform::host
