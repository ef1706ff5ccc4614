// The receive history: the ring of bytes (wrap, the oldest dropped, numbers
// past 4 GiB), the time index, find and the size option.
#include "serial/receive_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace porteye {
namespace {

uint8_t ByteOf(uint64_t number) { return static_cast<uint8_t>(number * 7 + number / 251); }

void AppendNumbered(ReceiveHistory& history, uint64_t count, uint32_t ms = 0) {
  for (uint64_t i = 0; i < count; ++i) history.Append(ByteOf(history.End()), ms);
}

TEST(ReceiveHistoryTest, KeepsTheNewestBytesWhenFullAndNumbersThemFromTheStartOfTheRun) {
  ReceiveHistory history(4096);
  ASSERT_EQ(history.Capacity(), 4096u);
  AppendNumbered(history, 3000);
  EXPECT_EQ(history.Begin(), 0u);
  EXPECT_EQ(history.End(), 3000u);
  AppendNumbered(history, 7000);  // wraps twice
  EXPECT_EQ(history.Begin(), 10000u - 4096u);
  EXPECT_EQ(history.End(), 10000u);
  for (uint64_t n = history.Begin(); n < history.End(); ++n) {
    ASSERT_EQ(history.At(n), ByteOf(n)) << n;
  }
}

TEST(ReceiveHistoryTest, MemoryGrowsWithWhatIsHeld) {
  ReceiveHistory history(64u << 20);
  EXPECT_LT(history.MemoryUsed(), 64u * 1024);
  AppendNumbered(history, 100);
  EXPECT_LT(history.MemoryUsed(), 200u * 1024);
  AppendNumbered(history, 1u << 20);
  // The bytes and an eighth of them for the times, in whole chunks.
  EXPECT_LE(history.MemoryUsed(), (1u << 20) + (1u << 17) + 256u * 1024);
}

// Full and wrapped over, a history takes what MemoryWhenFull says, which
// is the bytes and an eighth of them, and no more.
TEST(ReceiveHistoryTest, AFullHistoryTakesWhatMemoryWhenFullSays) {
  for (const uint64_t capacity : {uint64_t{4096}, uint64_t{3} << 20, (uint64_t{5} << 20) + 1}) {
    SCOPED_TRACE(capacity);
    ReceiveHistory history(capacity);
    const uint64_t full = ReceiveHistory::MemoryWhenFull(capacity);
    AppendNumbered(history, history.Capacity() * 5 / 2);
    EXPECT_LE(history.MemoryUsed(), full);
    EXPECT_GE(history.MemoryUsed(), history.Capacity() * 9 / 8);
    EXPECT_LE(full, history.Capacity() * 9 / 8 + 128u * 1024);
  }
  EXPECT_EQ(ReceiveHistory::MemoryWhenFull(0), 0u);
  EXPECT_GT(ReceiveHistory::MemoryWhenFull(uint64_t{1} << 40), (uint64_t{9} << 40) / 8);
}

// A history far larger than what arrives takes no more than what it holds:
// nothing sized by the capacity at the start or at the first byte.
TEST(ReceiveHistoryTest, AHugeHistoryTakesOnlyWhatItHolds) {
  ReceiveHistory history(uint64_t{1} << 40);
  EXPECT_LT(history.MemoryUsed(), 64u * 1024);
  history.Append('a', 0);
  EXPECT_LT(history.MemoryUsed(), 256u * 1024);
  AppendNumbered(history, 3u << 20, 5);
  EXPECT_LE(history.MemoryUsed(), (3u << 20) + (3u << 17) + 256u * 1024);
  for (uint64_t n = 1; n < history.End(); n += 4099) ASSERT_EQ(history.At(n), ByteOf(n)) << n;
}

TEST(ReceiveHistoryTest, ZeroKeepsNothing) {
  ReceiveHistory history(0);
  EXPECT_FALSE(history.Enabled());
  AppendNumbered(history, 10);
  EXPECT_EQ(history.End(), 0u);
  EXPECT_FALSE(history.Find("a", 0, true).has_value());
}

TEST(ReceiveHistoryTest, NumbersPassFourGiB) {
  ReceiveHistory history(4096);
  const uint64_t start = (uint64_t{1} << 32) - 100;
  history.StartNumberingAt(start);
  AppendNumbered(history, 5000);
  EXPECT_EQ(history.End(), start + 5000);
  EXPECT_EQ(history.Begin(), start + 5000 - 4096);
  for (uint64_t n = history.Begin(); n < history.End(); ++n) ASSERT_EQ(history.At(n), ByteOf(n));
  EXPECT_EQ(
      history.Find(std::string(1, static_cast<char>(ByteOf(start + 4000))), start + 3990, true),
      start + 4000);
}

TEST(ReceiveHistoryTest, RowTimesAreTheFirstBytesTimes) {
  ReceiveHistory history(1u << 20);
  // Row r's 16 bytes come at 1000 + 3r ms, the first of them at 1000 + 3r;
  // row 300 waits 40 s (too long for a delta), row 600 runs past midnight.
  uint32_t ms = 1000;
  for (uint64_t row = 0; row < 700; ++row) {
    if (row == 300) ms += 40'000;
    if (row == 600) ms = 86'399'990;
    for (int i = 0; i < 16; ++i) history.Append('x', ms + (i == 15 ? 2 : 0));
    ms = (ms + 3) % 86'400'000;
  }
  uint32_t expected = 1000;
  for (uint64_t row = 0; row < 700; ++row) {
    if (row == 300) expected += 40'000;
    if (row == 600) expected = 86'399'990;
    ASSERT_EQ(history.RowTime(row), expected) << row;
    expected = (expected + 3) % 86'400'000;
  }
  // Asked out of order, the same.
  EXPECT_EQ(history.RowTime(299), 1000u + 3 * 299);
  EXPECT_EQ(history.RowTime(5), 1015u);
  EXPECT_EQ(history.RowTime(604), 2u);  // past midnight
}

TEST(ReceiveHistoryTest, TheOldestRowKeepsItsTimeAfterItsFirstByteWent) {
  ReceiveHistory history(4096);
  for (uint64_t n = 0; n < 4096 + 5; ++n) history.Append('y', static_cast<uint32_t>(n * 10));
  EXPECT_EQ(history.Begin(), 5u);
  EXPECT_EQ(history.RowTime(0), 0u);
  EXPECT_EQ(history.RowTime(1), 160u);
  EXPECT_EQ(history.RowTime(256), 256u * 160);
}

// Bytes that come in bursts until the history has wrapped: every row held
// shows the time its first byte came, the rows of the oldest group whose
// first rows went included. Each case: the history's size, then bursts of
// (bytes, the wait before them in ms), the first number and whether the
// bursts come as runs.
TEST(ReceiveHistoryTest, RowTimesStayRightAfterTheWrap) {
  struct Burst {
    uint64_t bytes;
    uint32_t wait;
  };
  struct Case {
    const char* what;
    uint64_t capacity;
    std::vector<Burst> bursts;
    uint64_t first_number;
    bool runs;
  };
  const Case cases[] = {
      {"4K, 3000 bytes, 5 s, 5000 bytes", 4096, {{3000, 0}, {5000, 5000}}, 0, false},
      {"the same as runs", 4096, {{3000, 0}, {5000, 5000}}, 0, true},
      {"a wait too long for a delta", 4096, {{3000, 0}, {5000, 40'000}}, 0, false},
      {"numbered from an odd byte", 4096, {{3001, 0}, {1200, 7000}, {4000, 9}}, 1'000'003, false},
      {"16M plus 2000 bytes", 16u << 20, {{1000, 0}, {16u << 20, 10'000}, {1000, 10'000}}, 0, true},
      {"many waits over many wraps",
       8192,
       {{700, 3}, {1100, 2500}, {333, 41'000}, {2900, 120}, {5000, 17}, {4096, 33'000}, {9000, 1}},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceiveHistory history(c.capacity);
    history.StartNumberingAt(c.first_number);
    std::vector<uint32_t> row_ms;  // from the first number's row on
    uint32_t ms = 86'000'000;
    std::vector<uint8_t> run;
    for (size_t round = 0; history.End() - c.first_number < 3 * c.capacity / 2; ++round) {
      for (const Burst& burst : c.bursts) {
        ms = (ms + burst.wait) % 86'400'000;
        // A burst's bytes come a millisecond apart in runs of 16.
        for (uint64_t done = 0; done < burst.bytes;) {
          const uint64_t count = std::min<uint64_t>(16, burst.bytes - done);
          run.assign(count, static_cast<uint8_t>(done));
          const uint64_t number = history.End();
          for (uint64_t i = 0; i < count; ++i) {
            if ((number + i) % 16 == 0 || number + i == c.first_number) row_ms.push_back(ms);
            if (!c.runs) history.Append(run[i], ms);
          }
          if (c.runs) history.Append(run.data(), run.size(), ms);
          done += count;
          ms = (ms + 1) % 86'400'000;
        }
      }
    }
    ASSERT_GT(history.Begin(), c.first_number);
    const uint64_t first_row = c.first_number / 16;
    for (uint64_t row = history.Begin() / 16; row * 16 < history.End(); ++row) {
      ASSERT_EQ(history.RowTime(row), row_ms[row - first_row]) << row;
    }
    // Asked out of order, newest first, the same.
    for (uint64_t row = (history.End() - 1) / 16 + 1; row-- > history.Begin() / 16;) {
      ASSERT_EQ(history.RowTime(row), row_ms[row - first_row]) << row;
    }
  }
}

TEST(ReceiveHistoryTest, AGapOfMoreThan100MsMarksTheRow) {
  ReceiveHistory history(4096);
  const uint32_t times[] = {0, 10, 110, 211, 215};  // gaps of 100 and 101 ms
  for (uint32_t t : times) history.Append('z', t);
  for (int i = 0; i < 11; ++i) history.Append('z', 215);
  history.Append('z', 400);  // row 1 starts after a gap
  history.Append('z', 400);
  EXPECT_TRUE(history.RowHasGap(0));
  EXPECT_TRUE(history.RowHasGap(1));
  ReceiveHistory quiet(4096);
  for (uint32_t t = 0; t < 32; ++t) quiet.Append('z', t * 100);
  EXPECT_FALSE(quiet.RowHasGap(0));
  EXPECT_FALSE(quiet.RowHasGap(1));
}

// Runs of bytes of one time, of every length against the rows, across a
// chunk's end and the wrap, after short waits, gaps and a wait too long for
// a delta: the same bytes, row times and gap marks as one Append a byte.
TEST(ReceiveHistoryTest, ARunKeepsWhatItsBytesOneByOneKeep) {
  ReceiveHistory runs(65536 + 4096);
  ReceiveHistory bytes(65536 + 4096);
  const size_t lengths[] = {1, 15, 16, 17, 80, 33, 2, 64};
  const uint32_t waits[] = {0, 5, 150, 1, 40'000, 0, 101, 3};
  uint32_t ms = 86'399'000;  // past midnight on the way
  std::string run;
  for (size_t k = 0; runs.End() < 3 * runs.Capacity(); ++k) {
    ms = (ms + waits[k % 8]) % 86'400'000;
    run.clear();
    for (size_t i = 0; i < lengths[k * 5 / 8 % 8]; ++i)
      run.push_back(static_cast<char>(ByteOf(runs.End() + i)));
    runs.Append(reinterpret_cast<const uint8_t*>(run.data()), run.size(), ms);
    for (const char byte : run) bytes.Append(static_cast<uint8_t>(byte), ms);
  }
  ASSERT_EQ(runs.Begin(), bytes.Begin());
  ASSERT_EQ(runs.End(), bytes.End());
  for (uint64_t n = runs.Begin(); n < runs.End(); ++n) ASSERT_EQ(runs.At(n), bytes.At(n)) << n;
  for (uint64_t row = runs.Begin() / 16; row * 16 < runs.End(); ++row) {
    ASSERT_EQ(runs.RowTime(row), bytes.RowTime(row)) << row;
    ASSERT_EQ(runs.RowHasGap(row), bytes.RowHasGap(row)) << row;
  }
}

TEST(ReceiveHistoryTest, FindsAcrossTheWrapAndRowsInBothDirections) {
  ReceiveHistory history(4096);
  const std::string filler(4090, '.');
  for (char c : filler) history.Append(static_cast<uint8_t>(c), 0);
  // "MARK" at 4094..4097: across the wrap of the store and rows 255/256.
  for (char c : std::string("xxxxMARK...MARK..")) history.Append(static_cast<uint8_t>(c), 0);
  ASSERT_EQ(history.At(4094), 'M');
  EXPECT_EQ(history.Find("MARK", 0, true), 4094u);
  EXPECT_EQ(history.Find("MARK", 4095, true), 4101u);
  EXPECT_EQ(history.Find("MARK", history.End(), false), 4101u);
  EXPECT_EQ(history.Find("MARK", 4101, false), 4094u);
  EXPECT_FALSE(history.Find("MARK", 4094, false).has_value());
  EXPECT_FALSE(history.Find("MARKS", 0, true).has_value());
  EXPECT_FALSE(history.Find("..", history.End() - 1, true).has_value());
  EXPECT_EQ(history.Find("..", history.End(), false), history.End() - 2);
  // Bytes that went are not found.
  EXPECT_FALSE(history.Find(std::string(4091, '.'), 0, true).has_value());
}

TEST(ReceiveHistoryTest, ParsesSizes) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"512K", 512u << 10},
      {"16M", 16u << 20},
      {"2g", 2ull << 30},
      {"", std::nullopt},
      {"M", std::nullopt},
      {"12Q", std::nullopt},
      {"1KB", std::nullopt},
      {"-1", std::nullopt},
      {"99999999999999G", std::nullopt},
  };
  for (const auto& [text, size] : cases) EXPECT_EQ(ParseHistorySize(text), size) << text;
}

}  // namespace
}  // namespace porteye
