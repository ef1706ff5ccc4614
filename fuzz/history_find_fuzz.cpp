// The receive history and its find, against any stream of received bytes
// and any pattern the viewer's find may ask for.
//
// Input: one byte of set-up (bits 0-1: the size held, 4 KiB, 8 KiB, 12 KiB
// or 68 KiB; bit 2: the numbers start 40 bytes before 4 GiB, inside a row
// and a group of rows, and at 68 KiB 40 bytes before a 64 KiB chunk of
// memory ends; bits 3-4: the time
// between bursts, 0, 50 ms, 101 ms (a gap) or 40 s; bits 5-6: the bytes of
// a burst, 1, 7, 16 or 300; bit 7: bursts come in one piece, as a read
// does), a byte of the pattern's length (bits 0-3: one to 16; bit 4: the
// run starts a second before midnight), the pattern, then the bytes
// received.
//
// Checked against the bytes as they were appended:
// - the history holds the newest bytes, as many as its size, each as it
//   came;
// - find, forward and backward from every match and from either end, gives
//   each start of the pattern held, in order, and nothing else;
// - a row is marked for a gap exactly when one of its bytes came more than
//   100 ms after the byte before it (the oldest row, part gone, aside);
// - every row's time is the arrival time of its first byte (the run's
//   first where the run begins inside the row), also when that byte has
//   gone;
// - the hex layout shows each byte held as its two hex digits.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/hex_rows.h"
#include "fuzz/fuzz_check.h"
#include "platform/time_of_day.h"
#include "serial/receive_history.h"

namespace porteye::fuzz {
namespace {

constexpr uint64_t kSizes[] = {4096, 8192, 12288, 69632};
constexpr uint32_t kPauses[] = {0, 50, 101, 40'000};
constexpr size_t kBursts[] = {1, 7, 16, 300};
constexpr uint64_t kLateStart = (uint64_t{1} << 32) - 40;

struct Received {
  std::string bytes;
  std::vector<uint32_t> ms;  // per byte
};

// Every start at which pattern lies whole among the bytes held.
std::vector<uint64_t> Matches(const ReceiveHistory& history, const std::string& pattern) {
  std::vector<uint64_t> starts;
  for (uint64_t start = history.Begin(); start + pattern.size() <= history.End(); ++start) {
    bool match = true;
    for (size_t i = 0; i < pattern.size() && match; ++i) {
      match = history.At(start + i) == static_cast<uint8_t>(pattern[i]);
    }
    if (match) starts.push_back(start);
  }
  return starts;
}

void CheckFind(const ReceiveHistory& history, const std::string& pattern) {
  const std::vector<uint64_t> starts = Matches(history, pattern);
  // Forward from the oldest byte (and from before it), then from each match.
  for (const uint64_t from : {uint64_t{0}, history.Begin()}) {
    std::optional<uint64_t> found = history.Find(pattern, from, true);
    for (const uint64_t start : starts) {
      FUZZ_CHECK(found == start);
      found = history.Find(pattern, start + 1, true);
    }
    FUZZ_CHECK(!found);
  }
  // Backward from past the newest byte, then from each match.
  std::optional<uint64_t> found = history.Find(pattern, history.End() + 5, false);
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    FUZZ_CHECK(found == *it);
    found = history.Find(pattern, *it, false);
  }
  FUZZ_CHECK(!found);
}

void CheckRows(const ReceiveHistory& history, const Received& received, uint64_t first_number) {
  if (history.End() == history.Begin()) return;  // no row holds a byte
  const bool dropped = history.Begin() != first_number;
  const uint64_t first_row = history.Begin() / kHistoryRowBytes;
  const uint64_t end_row = (history.End() + kHistoryRowBytes - 1) / kHistoryRowBytes;
  for (uint64_t row = first_row; row < end_row; ++row) {
    const uint64_t row_start = row * kHistoryRowBytes;
    const uint64_t from = std::max(row_start, first_number);
    const uint64_t to = std::min(row_start + kHistoryRowBytes, history.End());
    bool gap = false;
    for (uint64_t n = std::max(from, first_number + 1); n < to; ++n) {
      const size_t i = static_cast<size_t>(n - first_number);
      const uint32_t since =
          (received.ms[i] + platform::kMsPerDay - received.ms[i - 1]) % platform::kMsPerDay;
      gap = gap || since > kHistoryGapMs;
    }
    if (!(dropped && row == first_row)) FUZZ_CHECK(history.RowHasGap(row) == gap);
    FUZZ_CHECK(history.RowTime(row) == received.ms[static_cast<size_t>(from - first_number)]);
    const std::string hex = HexRow(history, row, false);
    for (uint64_t n = std::max(from, history.Begin()); n < to; ++n) {
      const size_t column = HexRowHexColumn(n - row_start);
      const uint8_t byte = history.At(n);
      const char digits[] = "0123456789ABCDEF";
      FUZZ_CHECK(hex.size() > column + 1);
      FUZZ_CHECK(hex[column] == digits[byte >> 4] && hex[column + 1] == digits[byte & 15]);
    }
  }
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  using porteye::ReceiveHistory;
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t pattern_size = (data[1] & 15) + 1;
  const bool near_midnight = (data[1] & 16) != 0;
  if (size < 2 + pattern_size) return 0;
  const std::string pattern = Bytes(data + 2, pattern_size);
  const std::string stream = Bytes(data + 2 + pattern_size, size - 2 - pattern_size);

  ReceiveHistory history(kSizes[flags & 3]);
  const uint64_t first_number = (flags & 4) ? kLateStart : 0;
  history.StartNumberingAt(first_number);
  const uint32_t pause = kPauses[(flags >> 3) & 3];
  const size_t burst = kBursts[(flags >> 5) & 3];
  const bool in_one_piece = (flags & 128) != 0;

  Received received;
  uint32_t ms = near_midnight ? porteye::platform::kMsPerDay - 1000 : 12 * 3'600'000;
  for (size_t at = 0; at < stream.size(); at += burst) {
    const size_t count = std::min(burst, stream.size() - at);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data() + at);
    if (in_one_piece) {
      history.Append(bytes, count, ms);
    } else {
      for (size_t i = 0; i < count; ++i) history.Append(bytes[i], ms);
    }
    received.bytes.append(stream, at, count);
    received.ms.insert(received.ms.end(), count, ms);
    ms = (ms + pause) % porteye::platform::kMsPerDay;
  }

  const uint64_t held = std::min<uint64_t>(stream.size(), history.Capacity());
  FUZZ_CHECK(history.End() == first_number + stream.size());
  FUZZ_CHECK(history.End() - history.Begin() == held);
  for (uint64_t n = history.Begin(); n < history.End(); ++n) {
    FUZZ_CHECK(history.At(n) == static_cast<uint8_t>(received.bytes[n - first_number]));
  }
  CheckFind(history, pattern);
  CheckRows(history, received, first_number);
  return 0;
}
