// The receive history: every byte received in this run with its arrival
// time, up to a set number of bytes, the oldest going when it is full. The
// memory grows with what is held, in chunks taken as bytes arrive; nothing
// is sized by the capacity before then. Bytes are numbered from 0 for the
// first byte of the run (64-bit, past 4 GiB); the times are kept per row
// of 16 bytes, two bytes per row (an eighth of the bytes held).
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

  // The bytes of memory the history has taken (bytes, times and the tables
  // of chunks).
  uint64_t MemoryUsed() const;
  // What a history of this capacity takes when full: the bytes, an eighth
  // for the times and the tables (times too far apart for a delta, a row
  // in 33 s or slower, take more).
  static uint64_t MemoryWhenFull(uint64_t capacity);

 private:
  static constexpr uint64_t kChunkBytes = 65536;
  static constexpr uint64_t kGroupRows = 256;  // rows per absolute time
  static constexpr uint16_t kGapBit = 0x8000;
  static constexpr uint16_t kEscape = 0x7FFF;  // the row's time is in escapes_

  bool gap_pending(uint32_t ms) const {
    return total_ != first_ && ((ms + 86'400'000u - last_ms_) % 86'400'000u) > kHistoryGapMs;
  }
  void NoteTime(uint32_t ms);
  // Find's two directions, for a pattern that fits in what is held: from
  // `from` on, oldest first; before `from`, newest first.
  std::optional<uint64_t> FindForward(const std::string& pattern, uint64_t from) const;
  std::optional<uint64_t> FindBackward(const std::string& pattern, uint64_t from) const;
  // Whether the bytes from start on are the pattern's after its first byte
  // (the one the search found there).
  bool MatchesAfterFirst(const std::string& pattern, uint64_t start) const;
  // Points write_at_ at the slot of byte total_ and write_left_ at what its
  // chunk holds from there on.
  void NextWriteChunk();
  // The slots count from the run's first byte, row and group, so that the
  // tables fill from their start and grow only as far as bytes came.
  uint64_t ByteSlot(uint64_t number) const { return (number - first_) % capacity_; }
  uint64_t RowSlot(uint64_t row) const { return (row - first_ / kHistoryRowBytes) % (rows_ + 1); }
  uint64_t GroupSlot(uint64_t row) const {
    return (row / kGroupRows - first_ / kHistoryRowBytes / kGroupRows) % (rows_ / kGroupRows + 1);
  }
  const uint8_t* ByteChunk(uint64_t slot) const {
    const uint64_t index = slot / kChunkBytes;
    return index < byte_chunks_.size() ? byte_chunks_[index].get() : nullptr;
  }
  // The row's delta and gap bit, 0 for a row never noted.
  uint16_t DeltaAt(uint64_t row) const;
  // The row's delta and gap bit to write, its chunk taken when new.
  uint16_t& DeltaSlot(uint64_t row);
  // The time of the row that follows a row of time ms.
  uint32_t NextRowTime(uint64_t row, uint32_t ms) const;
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
  // The oldest row held and its time. The newest rows take the delta slots
  // of the rows that went, so the oldest group's rows count on from here
  // once its first rows went, not from the group's time.
  uint64_t tail_row_ = 0;
  uint32_t tail_ms_ = 0;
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

void ResetReceiveHistoryState();

}  // namespace porteye
