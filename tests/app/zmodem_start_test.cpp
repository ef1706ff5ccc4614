// The start of a ZMODEM send found in the received bytes, however they
// are split into pieces.
#include "app/zmodem_start.h"

#include <gtest/gtest.h>

#include <string>

namespace porteye::testing {
namespace {

// Feeds text in two pieces split at split; returns the offset into text
// just past the header's end, or npos.
size_t FoundAt(const std::string& text, size_t split) {
  ZmodemStartDetector detector;
  const size_t first = detector.Feed(std::string_view(text).substr(0, split));
  if (first != std::string_view::npos) return first;
  const size_t second = detector.Feed(std::string_view(text).substr(split));
  return second == std::string_view::npos ? second : split + second;
}

TEST(ZmodemStartTest, TheHeaderIsFoundWhereverTheBytesAreSplit) {
  // What sz sends first: "rz\r", then ZRQINIT in hex form.
  const std::string header =
      "**\x18"
      "B00";
  const std::string text = "login: rz\r" + header + "000000000000\r\x8a\x11";
  const size_t end = text.find(header) + header.size();
  for (size_t split = 0; split <= text.size(); ++split) {
    EXPECT_EQ(FoundAt(text, split), end) << "split at " << split;
  }
}

TEST(ZmodemStartTest, ExtraStarsAndNearMissesAreNoHeader) {
  const std::string header =
      "**\x18"
      "B00";
  struct Case {
    std::string text;
    size_t end;  // npos: none
  };
  const Case cases[] = {
      {"*" + header, 7},  // a star more before it
      {"***" + header, 9},
      {"**\x18"
       "B01",
       std::string::npos},  // ZRINIT's type, not ZRQINIT
      {"**\x18"
       "A00",
       std::string::npos},  // a binary header
      {"*\x18"
       "B00",
       std::string::npos},  // one star
      {"**\x18*"
       "*\x18"
       "B00",
       9},  // a broken one, then a whole one
      {"**\x18"
       "B0**\x18"
       "B00",
       11},
      {"", std::string::npos},
  };
  for (const Case& c : cases) {
    for (size_t split = 0; split <= c.text.size(); ++split) {
      EXPECT_EQ(FoundAt(c.text, split), c.end) << "case " << c.text << " split at " << split;
    }
  }
}

TEST(ZmodemStartTest, AHeaderCutOffByResetIsNotFound) {
  ZmodemStartDetector detector;
  EXPECT_EQ(detector.Feed("**\x18"), std::string_view::npos);
  detector.Reset();
  EXPECT_EQ(detector.Feed("B00"), std::string_view::npos);
  EXPECT_EQ(detector.Feed("**\x18"
                          "B00"),
            6u);
}

}  // namespace
}  // namespace porteye::testing
