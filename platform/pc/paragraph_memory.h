// DOS memory blocks: paragraph-sized blocks at unique, stable, non-zero
// segments within the conventional arena, with failure injection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace porteye::platform::pc {

class ParagraphMemory {
 public:
  // The arena the blocks are placed in (paragraphs 2000h..9FFFh).
  static constexpr uint16_t kFirstSegment = 0x2000;
  static constexpr uint16_t kEndSegment = 0xA000;

  // Segment of a new zero-filled block, 0 when it cannot be had.
  uint16_t Allocate(uint16_t paragraphs);
  // Frees a block; an unknown segment is ignored.
  void Free(uint16_t segment);
  // The block's bytes (paragraphs * 16 of them), nullptr for an unknown
  // segment.
  uint8_t* Bytes(uint16_t segment) {
    if (segment == last_segment_ && last_bytes_ != nullptr) return last_bytes_;
    return LookUp(segment);
  }
  uint16_t SizeOf(uint16_t segment) const;  // paragraphs, 0 when unknown

  // The next n allocations fail.
  void FailNextAllocations(int n) { fail_next_ = n; }
  // Allocations that would take more than limit paragraphs in all fail.
  void SetAllocationLimit(uint32_t paragraphs) { limit_ = paragraphs; }
  uint32_t ParagraphsInUse() const { return in_use_; }
  size_t BlockCount() const { return blocks_.size(); }

 private:
  struct Block {
    uint16_t paragraphs = 0;
    std::vector<uint8_t> bytes;
  };
  uint8_t* LookUp(uint16_t segment);

  std::map<uint16_t, Block> blocks_;
  // The block Bytes found last (a block's bytes stay where they are until
  // it is freed).
  uint16_t last_segment_ = 0;
  uint8_t* last_bytes_ = nullptr;
  int fail_next_ = 0;
  uint32_t limit_ = std::numeric_limits<uint32_t>::max();
  uint32_t in_use_ = 0;
};

}  // namespace porteye::platform::pc
