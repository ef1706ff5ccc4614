// Memory: blocks of 16-byte paragraphs from the operating system.
#pragma once

#include <cstdint>

namespace porteye::platform {

class Memory {
 public:
  virtual ~Memory() = default;
  // A block of the asked number of paragraphs; its segment, 0 when none.
  virtual uint16_t AllocateParagraphs(uint16_t paragraphs) = 0;
  virtual void FreeParagraphs(uint16_t segment) = 0;
  // The bytes of an allocated block (paragraphs * 16 of them).
  virtual uint8_t* BlockBytes(uint16_t segment) = 0;
  // The program's own heap hands bytes back to the operating system, or
  // takes them back (a no-op where the heap is not shared).
  virtual void ShrinkHeap(uint32_t bytes) = 0;
  virtual void GrowHeap(uint32_t bytes) = 0;
};

}  // namespace porteye::platform
