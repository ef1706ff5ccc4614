#include "platform/host/marked_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uart_registers.h"

namespace porteye::platform::host {
namespace {

struct Piece {
  std::string bytes;
  int errors = 0;
  friend bool operator==(const Piece&, const Piece&) = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
  *os << ::testing::PrintToString(p.bytes) << "/" << p.errors;
}

// The pieces a tty's reads (the chunks) decode into, each read taken until
// it is used up, with reads of at most `capacity` bytes.
std::vector<Piece> DecodeReads(const std::vector<std::string>& chunks, size_t capacity) {
  MarkedInput input;
  std::vector<Piece> pieces;
  for (const std::string& chunk : chunks) {
    const auto* raw = reinterpret_cast<const uint8_t*>(chunk.data());
    size_t pos = 0;
    while (pos < chunk.size()) {
      std::vector<uint8_t> out(capacity);
      const MarkedInput::Piece piece =
          input.Decode(raw + pos, chunk.size() - pos, out.data(), capacity);
      EXPECT_GT(piece.consumed, 0u);
      if (piece.consumed == 0) break;
      pos += piece.consumed;
      if (piece.produced > 0) {
        pieces.push_back(
            {std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(piece.produced)),
             piece.errors});
      } else {
        EXPECT_EQ(piece.errors, 0);
      }
    }
  }
  return pieces;
}

std::string S(const char* text, size_t size) { return std::string(text, size); }

struct Case {
  const char* name;
  std::vector<std::string> reads;
  std::vector<Piece> expected;
  size_t capacity = 4096;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MarkedInputTable : public ::testing::TestWithParam<Case> {};

TEST_P(MarkedInputTable, DecodesTheMarks) {
  const Case& c = GetParam();
  EXPECT_EQ(DecodeReads(c.reads, c.capacity), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Marks, MarkedInputTable,
    ::testing::Values(Case{"plain bytes", {S("ab\0c", 4)}, {{S("ab\0c", 4), 0}}},
                      Case{"doubled FFh is one",
                           {"a\xff\xff"
                            "b"},
                           {{"a\xff"
                             "b",
                             0}}},
                      Case{"a break begins a piece of its own",
                           {S("a\xff\0\0"
                              "b",
                              5)},
                           {{"a", 0}, {S("\0b", 2), kLsrBreak}}},
                      Case{"an error mark gives the byte with the parity bit",
                           {S("\xff\0A\xff\0\xff", 6)},
                           {{"A", kLsrParityError}, {"\xff", kLsrParityError}}},
                      Case{"breaks back to back",
                           {S("\xff\0\0\xff\0\0", 6)},
                           {{S("\0", 1), kLsrBreak}, {S("\0", 1), kLsrBreak}}},
                      Case{"doubled FFh cut between reads",
                           {"a\xff",
                            "\xff"
                            "b"},
                           {{"a", 0},
                            {"\xff"
                             "b",
                             0}}},
                      Case{"break cut after each byte",
                           {"x\xff", S("\0", 1), S("\0y", 2)},
                           {{"x", 0}, {S("\0y", 2), kLsrBreak}}},
                      Case{"a read as small as one byte",
                           {S("ab\xff\xff\xff\0\0", 7)},
                           {{"a", 0}, {"b", 0}, {"\xff", 0}, {S("\0", 1), kLsrBreak}},
                           1},
                      Case{"a lone FFh before other data stands as it is",
                           {"\xff"
                            "c"},
                           {{"\xff"
                             "c",
                             0}}}));

TEST(MarkedInput, EveryByteValueArrivesAsSent) {
  std::string sent;
  std::string raw;
  for (int round = 0; round < 3; ++round) {
    for (int v = 0; v < 256; ++v) {
      sent.push_back(static_cast<char>(v));
      raw.push_back(static_cast<char>(v));
      if (v == 0xFF) raw.push_back('\xff');
    }
  }
  // Cut at every few bytes so that marks fall across reads.
  std::vector<std::string> reads;
  for (size_t pos = 0; pos < raw.size(); pos += 7) reads.push_back(raw.substr(pos, 7));
  std::string got;
  for (const Piece& piece : DecodeReads(reads, 5)) {
    EXPECT_EQ(piece.errors, 0);
    got += piece.bytes;
  }
  EXPECT_EQ(got, sent);
}

}  // namespace
}  // namespace porteye::platform::host
