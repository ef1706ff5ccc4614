#include "serial/receive_history.h"

#include <algorithm>
#include <cstring>

#include "platform/time_of_day.h"

namespace porteye {

ReceiveHistory History;

namespace {

constexpr uint64_t kDeltaChunk = 32768;  // deltas per chunk
constexpr uint64_t kGroupBytes = 256 * kHistoryRowBytes;

uint32_t DayDifference(uint32_t later, uint32_t earlier) {
  return (later + platform::kMsPerDay - earlier) % platform::kMsPerDay;
}

uint64_t CeilDiv(uint64_t value, uint64_t by) { return (value + by - 1) / by; }

// The entry at index, the table grown to reach it: by doubling, never past
// limit entries, so a table grows with what is held.
template <typename T>
T& GrowTo(std::vector<T>& table, uint64_t index, uint64_t limit) {
  if (index >= table.size()) {
    if (index >= table.capacity()) {
      table.reserve(
          static_cast<size_t>(std::min(limit, std::max(index + 1, 2 * table.capacity()))));
    }
    table.resize(static_cast<size_t>(index + 1));
  }
  return table[static_cast<size_t>(index)];
}

}  // namespace

void ReceiveHistory::SetCapacity(uint64_t bytes) {
  capacity_ = (bytes + kGroupBytes - 1) / kGroupBytes * kGroupBytes;
  rows_ = capacity_ / kHistoryRowBytes;
  total_ = 0;
  first_ = 0;
  write_at_ = nullptr;
  write_left_ = 0;
  last_ms_ = 0;
  row_ms_ = 0;
  // The tables let go of their memory too: they grow again from nothing.
  byte_chunks_ = decltype(byte_chunks_)();
  delta_chunks_ = decltype(delta_chunks_)();
  group_ms_ = decltype(group_ms_)();
  tail_row_ = 0;
  tail_ms_ = 0;
  escapes_ = decltype(escapes_)();
  escapes_first_ = 0;
  cached_row_ = ~uint64_t{0};
}

uint64_t ReceiveHistory::MemoryWhenFull(uint64_t capacity) {
  const uint64_t bytes = CeilDiv(capacity, kGroupBytes) * kGroupBytes;
  if (bytes == 0) return 0;
  const uint64_t rows = bytes / kHistoryRowBytes;
  const uint64_t delta_chunks = CeilDiv(rows + 1, kDeltaChunk);
  return bytes + CeilDiv(bytes, kChunkBytes) * sizeof(byte_chunks_[0]) +
         delta_chunks * (kDeltaChunk * sizeof(uint16_t) + sizeof(delta_chunks_[0])) +
         (rows / kGroupRows + 1) * sizeof(uint32_t);
}

void ReceiveHistory::NextWriteChunk() {
  const uint64_t slot = ByteSlot(total_);
  const uint64_t index = slot / kChunkBytes;
  const uint64_t size = std::min(kChunkBytes, capacity_ - index * kChunkBytes);
  std::unique_ptr<uint8_t[]>& chunk = GrowTo(byte_chunks_, index, CeilDiv(capacity_, kChunkBytes));
  if (chunk == nullptr) chunk = std::make_unique<uint8_t[]>(size);
  write_at_ = chunk.get() + slot % kChunkBytes;
  write_left_ = size - slot % kChunkBytes;
}

void ReceiveHistory::Append(const uint8_t* bytes, size_t count, uint32_t ms) {
  if (capacity_ == 0 || count == 0) return;
  // The first byte notes whatever time the new ms needs; after it only a
  // new row does, and the bytes up to the row's end go in one copy.
  Append(bytes[0], ms);
  for (size_t done = 1; done < count;) {
    if ((total_ & (kHistoryRowBytes - 1)) == 0) NoteTime(ms);
    if (write_left_ == 0) NextWriteChunk();
    const uint64_t row_left = kHistoryRowBytes - (total_ & (kHistoryRowBytes - 1));
    const size_t span =
        static_cast<size_t>(std::min({row_left, write_left_, uint64_t{count - done}}));
    std::memcpy(write_at_, bytes + done, span);
    write_at_ += span;
    write_left_ -= span;
    total_ += span;
    done += span;
  }
}

uint16_t ReceiveHistory::DeltaAt(uint64_t row) const {
  const uint64_t slot = RowSlot(row);
  const uint64_t index = slot / kDeltaChunk;
  if (index >= delta_chunks_.size() || delta_chunks_[index] == nullptr) return 0;
  return delta_chunks_[index][slot % kDeltaChunk];
}

uint16_t& ReceiveHistory::DeltaSlot(uint64_t row) {
  const uint64_t slot = RowSlot(row);
  std::unique_ptr<uint16_t[]>& chunk =
      GrowTo(delta_chunks_, slot / kDeltaChunk, CeilDiv(rows_ + 1, kDeltaChunk));
  if (chunk == nullptr) chunk = std::make_unique<uint16_t[]>(kDeltaChunk);
  return chunk[slot % kDeltaChunk];
}

uint32_t ReceiveHistory::NextRowTime(uint64_t row, uint32_t ms) const {
  if (row % kGroupRows == 0) {
    const uint64_t slot = GroupSlot(row);
    return slot < group_ms_.size() ? group_ms_[slot] : ms;
  }
  const uint16_t delta = static_cast<uint16_t>(DeltaAt(row) & ~kGapBit);
  if (delta != kEscape) return (ms + delta) % platform::kMsPerDay;
  const auto it = std::lower_bound(escapes_.begin() + static_cast<ptrdiff_t>(escapes_first_),
                                   escapes_.end(), std::make_pair(row, uint32_t{0}));
  return it != escapes_.end() && it->first == row ? it->second : ms;
}

void ReceiveHistory::NoteTime(uint32_t ms) {
  const uint64_t row = total_ / kHistoryRowBytes;
  const bool gap = gap_pending(ms);
  if (total_ % kHistoryRowBytes != 0 && total_ != first_) {
    // A gap inside the row: only the mark.
    DeltaSlot(row) |= kGapBit;
    return;
  }
  if (total_ == first_) {
    tail_row_ = row;
    tail_ms_ = ms;
  }
  // The row that goes with this one's first byte: the tail moves on to the
  // oldest row left while that row's delta is still there to read.
  while (tail_row_ + rows_ < row) {
    ++tail_row_;
    tail_ms_ = NextRowTime(tail_row_, tail_ms_);
  }
  uint16_t delta = 0;
  if (row % kGroupRows == 0 || total_ == first_) {
    // The run's first row starts its group's time too.
    GrowTo(group_ms_, GroupSlot(row), rows_ / kGroupRows + 1) = ms;
  } else {
    const uint32_t since = DayDifference(ms, row_ms_);
    if (since < kEscape) {
      delta = static_cast<uint16_t>(since);
    } else {
      delta = kEscape;
      // Escapes of rows no longer held go first.
      const uint64_t oldest_row = Begin() / kHistoryRowBytes;
      while (escapes_first_ < escapes_.size() && escapes_[escapes_first_].first < oldest_row) {
        ++escapes_first_;
      }
      if (escapes_first_ > 64 && escapes_first_ * 2 > escapes_.size()) {
        escapes_.erase(escapes_.begin(), escapes_.begin() + static_cast<ptrdiff_t>(escapes_first_));
        escapes_first_ = 0;
      }
      escapes_.emplace_back(row, ms);
    }
  }
  DeltaSlot(row) = static_cast<uint16_t>(delta | (gap ? kGapBit : 0));
  row_ms_ = ms;
  if (row == cached_row_) cached_row_ = ~uint64_t{0};
}

uint8_t ReceiveHistory::At(uint64_t number) const {
  const uint64_t slot = ByteSlot(number);
  const uint8_t* chunk = ByteChunk(slot);
  return chunk == nullptr ? 0 : chunk[slot % kChunkBytes];
}

uint32_t ReceiveHistory::TimeFromBase(uint64_t row) const {
  // From the row's group time, or from the tail in the oldest group once
  // the rows before the tail lost their deltas; from the row asked last
  // when that is nearer.
  uint64_t from = row / kGroupRows * kGroupRows;
  uint32_t ms = 0;
  if (tail_row_ >= from) {
    from = tail_row_;
    ms = tail_ms_;
  } else {
    ms = NextRowTime(from, 0);
  }
  if (cached_row_ != ~uint64_t{0} && cached_row_ >= from && cached_row_ < row) {
    ms = cached_ms_;
    from = cached_row_;
  }
  for (uint64_t r = from + 1; r <= row; ++r) ms = NextRowTime(r, ms);
  return ms;
}

uint32_t ReceiveHistory::RowTime(uint64_t row) const {
  if (row == cached_row_) return cached_ms_;
  const uint32_t ms = TimeFromBase(row);
  cached_row_ = row;
  cached_ms_ = ms;
  return ms;
}

bool ReceiveHistory::RowHasGap(uint64_t row) const { return (DeltaAt(row) & kGapBit) != 0; }

std::optional<uint64_t> ReceiveHistory::Find(const std::string& pattern, uint64_t from,
                                             bool forward) const {
  if (pattern.empty() || End() - Begin() < pattern.size()) return std::nullopt;
  return forward ? FindForward(pattern, from) : FindBackward(pattern, from);
}

bool ReceiveHistory::MatchesAfterFirst(const std::string& pattern, uint64_t start) const {
  for (uint64_t i = 1; i < pattern.size(); ++i) {
    if (At(start + i) != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

std::optional<uint64_t> ReceiveHistory::FindForward(const std::string& pattern,
                                                    uint64_t from) const {
  const uint64_t last_start = End() - pattern.size();  // the latest start that fits
  const uint8_t first = static_cast<uint8_t>(pattern[0]);
  uint64_t start = std::max(from, Begin());
  while (start <= last_start) {
    // The run of bytes from start that lies in one piece of memory.
    const uint64_t slot = ByteSlot(start);
    const uint64_t in_chunk = kChunkBytes - slot % kChunkBytes;
    const uint64_t span = std::min({in_chunk, capacity_ - slot, last_start - start + 1});
    const uint8_t* chunk = ByteChunk(slot);
    if (chunk == nullptr) return std::nullopt;
    const uint8_t* base = chunk + slot % kChunkBytes;
    const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(base, first, span));
    while (hit != nullptr) {
      const uint64_t at = start + static_cast<uint64_t>(hit - base);
      if (MatchesAfterFirst(pattern, at)) return at;
      const uint64_t rest = span - static_cast<uint64_t>(hit - base) - 1;
      hit = static_cast<const uint8_t*>(std::memchr(hit + 1, first, rest));
    }
    start += span;
  }
  return std::nullopt;
}

std::optional<uint64_t> ReceiveHistory::FindBackward(const std::string& pattern,
                                                     uint64_t from) const {
  const uint64_t begin = Begin();
  const uint8_t first = static_cast<uint8_t>(pattern[0]);
  // One past the latest start to try.
  uint64_t end = std::min(from, End() - pattern.size() + 1);
  while (end > begin) {
    // The run of bytes before end that lies in one piece of memory.
    const uint64_t slot = ByteSlot(end - 1);
    const uint64_t in_chunk = slot % kChunkBytes + 1;
    const uint64_t span = std::min(in_chunk, end - begin);
    const uint8_t* chunk = ByteChunk(slot);
    if (chunk == nullptr) return std::nullopt;
    const uint8_t* base = chunk + slot % kChunkBytes + 1 - span;  // the span's first byte
    const uint64_t span_start = end - span;
    const uint8_t* hit = static_cast<const uint8_t*>(memrchr(base, first, span));
    while (hit != nullptr) {
      const uint64_t at = span_start + static_cast<uint64_t>(hit - base);
      if (MatchesAfterFirst(pattern, at)) return at;
      hit = static_cast<const uint8_t*>(memrchr(base, first, static_cast<size_t>(hit - base)));
    }
    end = span_start;
  }
  return std::nullopt;
}

uint64_t ReceiveHistory::MemoryUsed() const {
  uint64_t used = 0;
  for (size_t i = 0; i < byte_chunks_.size(); ++i) {
    if (byte_chunks_[i] != nullptr) used += std::min(kChunkBytes, capacity_ - i * kChunkBytes);
  }
  for (const auto& chunk : delta_chunks_) {
    if (chunk != nullptr) used += kDeltaChunk * sizeof(uint16_t);
  }
  return used + byte_chunks_.capacity() * sizeof(byte_chunks_[0]) +
         delta_chunks_.capacity() * sizeof(delta_chunks_[0]) +
         group_ms_.capacity() * sizeof(uint32_t) + escapes_.capacity() * sizeof(escapes_[0]);
}

std::optional<uint64_t> ParseHistorySize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (uint64_t{1} << 40)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  int shift = 0;
  if (i + 1 == text.size()) {
    switch (text[i]) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
  } else if (i != text.size()) {
    return std::nullopt;
  }
  if (value > (uint64_t{1} << 40) >> shift) return std::nullopt;
  return value << shift;
}

void ResetReceiveHistoryState() { History = ReceiveHistory{}; }

}  // namespace porteye
