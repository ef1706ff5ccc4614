#include "platform/pc/vector_table.h"

#include <algorithm>

namespace porteye::platform::pc {

VectorTable::VectorTable() {
  for (int number = 0; number < 256; ++number)
    vectors_[number] = DefaultHandler(static_cast<uint8_t>(number));
  vectors_[kMouseVector] = FarPointer{};  // no mouse driver loaded
}

FarPointer VectorTable::DefaultHandler(uint8_t number) {
  return FarPointer{static_cast<uint16_t>(0x1000 + number * 16), kBiosSegment};
}

FarPointer VectorTable::AddressOf(InterruptRoutine routine) {
  auto it = std::find(routines_.begin(), routines_.end(), routine);
  size_t index = static_cast<size_t>(it - routines_.begin());
  if (it == routines_.end()) routines_.push_back(routine);
  return FarPointer{static_cast<uint16_t>(index * 16), kProgramSegment};
}

InterruptRoutine VectorTable::RoutineAt(FarPointer address) const {
  if (address.segment != kProgramSegment || address.offset % 16 != 0) return nullptr;
  const size_t index = address.offset / 16u;
  return index < routines_.size() ? routines_[index] : nullptr;
}

}  // namespace porteye::platform::pc
