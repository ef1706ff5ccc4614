// The receive history: every byte received in this run with its arrival
// time, up to a set number of bytes, the oldest going when it is full. The
// memory grows with what is held. Bytes are numbered from 0 for the first
// byte of the run (64-bit, past 4 GiB); the times are kept per row of 16
// bytes, two bytes per row (an eighth of the bytes held).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace porteye {

inline constexpr uint64_t kHistoryRowBytes = 16;
inline constexpr uint64_t kDefaultHistoryBytes = uint64_t{16} << 20;
// A byte that came more than this after the byte before marks a gap.
inline constexpr uint32_t kHistoryGapMs = 100;

class ReceiveHistory {
 public:
  explicit ReceiveHistory(uint64_t capacity = kDefaultHistoryBytes) { SetCapacity(capacity); }

  // Drops everything; holds at least bytes from now on (rounded up to a
  // whole number of time groups), none at 0.
  void SetCapacity(uint64_t bytes);
  uint64_t Capacity() const { return capacity_; }
  bool Enabled() const { return capacity_ != 0; }

  // Adds the next byte, arrived at ms (time of day).
  void Append(uint8_t byte, uint32_t ms) {
    if (capacity_ == 0) return;
    if ((total_ & (kHistoryRowBytes - 1)) == 0 || total_ == first_ ||
        (ms != last_ms_ && gap_pending(ms))) {
      NoteTime(ms);
    }
    last_ms_ = ms;
    if (write_left_ == 0) NextWriteChunk();
    *write_at_++ = byte;
    --write_left_;
    ++total_;
  }

  // Adds the next count bytes, all arrived at ms: as Append of each.
  void Append(const uint8_t* bytes, size_t count, uint32_t ms);

  // The next byte gets this number (the history must be empty; for tests
  // and benchmarks that look past 4 GiB).
  void StartNumberingAt(uint64_t number) {
    total_ = number;
    first_ = number;
    write_left_ = 0;
  }

  // The numbers held: from Begin() up to, not including, End().
  uint64_t Begin() const { return total_ - first_ > capacity_ ? total_ - capacity_ : first_; }
  uint64_t End() const { return total_; }
  uint8_t At(uint64_t number) const;
  // The time of day the row's first byte arrived (row = number / 16), and
  // whether a byte of the row came after a gap. For rows held.
  uint32_t RowTime(uint64_t row) const;
  bool RowHasGap(uint64_t row) const;

  // The first number (forward: from `from` on; backward: before `from`)
  // at which pattern starts, all of it held.
  std::optional<uint64_t> Find(const std::string& pattern, uint64_t from, bool forward) const;

  // The bytes of memory the history has taken (bytes and times).
  uint64_t MemoryUsed() const;

 private:
  static constexpr uint64_t kChunkBytes = 65536;
  static constexpr uint64_t kGroupRows = 256;  // rows per absolute time
  static constexpr uint16_t kGapBit = 0x8000;
  static constexpr uint16_t kEscape = 0x7FFF;  // the row's time is in escapes_

  bool gap_pending(uint32_t ms) const {
    return total_ != first_ && ((ms + 86'400'000u - last_ms_) % 86'400'000u) > kHistoryGapMs;
  }
  void NoteTime(uint32_t ms);
  // Points write_at_ at the slot of byte total_ and write_left_ at what its
  // chunk holds from there on.
  void NextWriteChunk();
  uint16_t& DeltaOf(uint64_t row) const;
  uint32_t TimeFromBase(uint64_t row) const;

  uint64_t capacity_ = 0;
  uint64_t rows_ = 0;  // capacity_ / 16
  uint64_t total_ = 0;
  uint64_t first_ = 0;  // the first number of the run
  uint8_t* write_at_ = nullptr;
  uint64_t write_left_ = 0;
  uint32_t last_ms_ = 0;
  uint32_t row_ms_ = 0;  // the newest row's time
  std::vector<std::unique_ptr<uint8_t[]>> byte_chunks_;
  // Per row: the time since the row before (ms), or kEscape; kGapBit. One
  // more slot than rows, so a row's time outlives its first byte.
  std::vector<std::unique_ptr<uint16_t[]>> delta_chunks_;
  std::vector<uint32_t> group_ms_;  // per group of 256 rows, the first row's time
  // Rows whose time is too far from the row before for a delta, oldest first.
  std::vector<std::pair<uint64_t, uint32_t>> escapes_;
  size_t escapes_first_ = 0;
  // The last row RowTime answered, for rows asked in order.
  mutable uint64_t cached_row_ = ~uint64_t{0};
  mutable uint32_t cached_ms_ = 0;
};

// The history of the run, empty at start, 16 MiB unless told otherwise.
extern ReceiveHistory History;

// "16M", "512K", "1G", "4096" or "0": the number of bytes; nothing when the
// text is not such a size.
std::optional<uint64_t> ParseHistorySize(const std::string& text);

// hh:mm:ss.mmm
std::string FormatTimeOfDay(uint32_t ms);
// The row of the hex layout: byte number, 16 bytes in hex in two groups,
// the same as glyphs (printable_only: '.' for bytes that are not printable
// ASCII), a gap mark and the first byte's time. Bytes not held are blank.
std::string HexRow(const ReceiveHistory& history, uint64_t row, bool printable_only);

void ResetReceiveHistoryState();

}  // namespace porteye
