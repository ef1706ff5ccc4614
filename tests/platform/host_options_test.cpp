#include "platform/host/host_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace porteye::platform::host {
namespace {

using Words = std::vector<std::string>;

constexpr OptionId kSome[] = {OptionId::kHistory, OptionId::kNoZmodemAuto, OptionId::kCom1};

// The options taken, as "name=value" or "name", and the words left; a flag
// given a value is refused, as the program refuses --no-zmodem-auto=1.
struct Taken {
  Words taken;
  Words rest;
};

Taken Take(Words args, bool stop_at_end_mark) {
  Taken t;
  TakeOptions(args, kSome, stop_at_end_mark,
              [&t](const HostOption& option, const std::optional<std::string>& value) {
                if (option.value == OptionValue::kNone && value) return false;
                t.taken.push_back(std::string(option.name) + (value ? "=" + *value : ""));
                return true;
              });
  t.rest = args;
  return t;
}

TEST(TakeOptionsTest, TakesTheNamedOptionsInOrderAndLeavesEveryOtherWordInPlace) {
  struct Case {
    Words args;
    bool stop;
    Words taken;
    Words rest;
  };
  const Case cases[] = {
      {{"/B", "--history", "1M", "COM2", "--no-zmodem-auto", "~"},
       false,
       {"history=1M", "no-zmodem-auto"},
       {"/B", "COM2", "~"}},
      // --history takes the next word whatever it is; --com1 no option.
      {{"--history", "--com1", "x"}, false, {"history=--com1"}, {"x"}},
      {{"--com1", "--history", "0"}, false, {"com1", "history=0"}, {}},
      {{"--com1", "-x", "--com1=a=b"}, false, {"com1=-x", "com1=a=b"}, {}},
      {{"--history"}, false, {"history"}, {}},
      {{"--history=", "--com1="}, false, {"history=", "com1="}, {}},
      // A word with one "-" is the configuration string's, no short option.
      {{"-x", "-", "-h", "--history", "-3"}, false, {"history=-3"}, {"-x", "-", "-h"}},
      // No abbreviation is taken, nor the value it would have had.
      {{"--hist", "5M", "--no", "--com", "--histories=1"},
       false,
       {},
       {"--hist", "5M", "--no", "--com", "--histories=1"}},
      {{"--no-zmodem-auto=1", "--port", "3A8=x"},
       false,
       {},
       {"--no-zmodem-auto=1", "--port", "3A8=x"}},
      {{"--", "--history", "0", "--"}, false, {"history=0"}, {"--", "--"}},
      {{"a", "--", "--history", "0"}, true, {}, {"a", "--", "--history", "0"}},
      {{"--com1", "--", "--com1", "y"}, true, {"com1"}, {"--", "--com1", "y"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const Taken t = Take(c.args, c.stop);
    EXPECT_EQ(t.taken, c.taken);
    EXPECT_EQ(t.rest, c.rest);
  }
}

// The text each option's lines in --help give, read back: the label
// starts a line, its text after it and on the lines below it.
TEST(OptionsHelpTest, EveryOptionHasItsLabelAndItsWholeTextWithin80Columns) {
  std::vector<OptionId> all;
  for (const HostOption& option : HostOptions()) all.push_back(option.id);
  std::istringstream help(OptionsHelp(all));
  std::vector<std::pair<std::string, std::string>> read;  // label, text
  for (std::string line; std::getline(help, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    size_t text_start = 0;
    if (line.rfind("  --", 0) == 0) {
      const size_t label_end = std::min(line.find("  ", 2), line.size());
      read.push_back({line.substr(2, label_end - 2), ""});
      text_start = label_end;
    }
    ASSERT_FALSE(read.empty()) << line;
    text_start = line.find_first_not_of(' ', text_start);
    if (text_start == std::string::npos) continue;  // the text starts below the label
    std::string& text = read.back().second;
    text += (text.empty() ? "" : " ") + line.substr(text_start);
  }
  ASSERT_EQ(read.size(), HostOptions().size());
  for (size_t i = 0; i < read.size(); ++i) {
    const HostOption& option = HostOptions()[i];
    EXPECT_EQ(read[i].first, std::string("--") + option.name +
                                 (option.metavar ? std::string(" ") + option.metavar : ""));
    EXPECT_EQ(read[i].second, option.help);
  }
}

std::string FileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const HostOption& option : HostOptions()) names.insert(option.name);
  return names;
}

// The manual page's OPTIONS section names every option of the table and
// no other; an option it describes under a tag of its own shows the
// table's value there.
TEST(HostOptionsTest, TheManualPageNamesTheTablesOptions) {
  const std::string page = FileText(PORTEYE_DIST_DIR "/porteye.1");
  const size_t start = page.find("\n.SH OPTIONS\n");
  ASSERT_NE(start, std::string::npos);
  std::string section = page.substr(start, page.find("\n.SH ", start + 1) - start);
  section = std::regex_replace(section, std::regex(R"(\\-)"), "-");
  std::set<std::string> named;
  const std::regex option("--([a-z0-9][a-z0-9-]*)");
  for (std::sregex_iterator it(section.begin(), section.end(), option), end; it != end; ++it) {
    named.insert((*it)[1]);
  }
  EXPECT_EQ(named, TableNames());

  const std::regex tag(R"(\n\.TP\n\.(B|BI) --([a-z0-9-]+)(.*)\n)");
  size_t tagged = 0;
  for (std::sregex_iterator it(section.begin(), section.end(), tag), end; it != end; ++it) {
    ++tagged;
    const std::string name = (*it)[2];
    const std::string value =
        std::regex_replace((*it)[3].str(), std::regex(R"(\\f[BIR]|[" ])"), "");
    for (const HostOption& row : HostOptions()) {
      if (name != row.name) continue;
      EXPECT_EQ(value, row.metavar ? row.metavar : "") << name;
      EXPECT_EQ((*it)[1] == "BI", row.metavar != nullptr) << name;
    }
  }
  EXPECT_GE(tagged, HostOptions().size() - 3) << "--com2 ... --com4 share --com1's tag";
}

TEST(HostOptionsTest, TheCompletionOffersTheTablesOptions) {
  const std::string script = FileText(PORTEYE_DIST_DIR "/porteye.bash-completion");
  std::smatch list;
  ASSERT_TRUE(std::regex_search(script, list, std::regex("candidates='([^']*)'")));
  std::set<std::string> offered;
  std::istringstream words(list[1].str());
  for (std::string word; words >> word;)
    offered.insert(word.substr(word.rfind("--", 0) == 0 ? 2 : 0));
  EXPECT_EQ(offered, TableNames());
}

}  // namespace
}  // namespace porteye::platform::host
