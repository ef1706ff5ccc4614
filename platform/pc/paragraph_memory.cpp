/*
 * Places zero-filled blocks in a segment arena by walking a map ordered by segment, so the gaps
 * need no list of their own.
 */
#include "platform/pc/paragraph_memory.h"

#include <algorithm>

namespace porteye::platform::pc {

uint16_t ParagraphMemory::Allocate(uint16_t paragraphs) {
  if (fail_next_ > 0) {
    --fail_next_;
    return 0;
  }
  // The sum is made in 64 bits, so it cannot wrap when the limit is the largest 32-bit value.
  if (static_cast<uint64_t>(in_use_) + paragraphs > limit_) return 0;
  // First fit in the arena; an empty block still takes one paragraph of
  // address space so that its segment stays its own.
  const uint32_t span = std::max<uint32_t>(paragraphs, 1);
  uint32_t candidate = kFirstSegment;
  for (const auto& [segment, block] : blocks_) {
    // With blocks of 10h paragraphs at 2000h and 2020h, a request for 10h moves on to 2010h and
    // stops there, as 2020h >= 2010h + 10h.
    if (segment >= candidate + span) break;
    candidate = std::max<uint32_t>(candidate, segment + std::max<uint32_t>(block.paragraphs, 1));
  }
  if (candidate + span > kEndSegment) return 0;
  const uint16_t segment = static_cast<uint16_t>(candidate);
  blocks_[segment] =
      Block{paragraphs, std::vector<uint8_t>(static_cast<size_t>(paragraphs) * 16, 0)};
  in_use_ += paragraphs;
  return segment;
}

void ParagraphMemory::Free(uint16_t segment) {
  auto it = blocks_.find(segment);
  if (it == blocks_.end()) return;
  in_use_ -= it->second.paragraphs;
  blocks_.erase(it);
  // Without this, Bytes would go on handing out the freed storage for this segment.
  if (segment == last_segment_) last_bytes_ = nullptr;
}

uint8_t* ParagraphMemory::LookUp(uint16_t segment) {
  auto it = blocks_.find(segment);
  if (it == blocks_.end()) return nullptr;
  last_segment_ = segment;
  last_bytes_ = it->second.bytes.data();
  return last_bytes_;
}

uint16_t ParagraphMemory::SizeOf(uint16_t segment) const {
  auto it = blocks_.find(segment);
  return it == blocks_.end() ? 0 : it->second.paragraphs;
}

}  // namespace porteye::platform::pc
