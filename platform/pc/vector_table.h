// The interrupt vector table, and the far addresses under which routines
// of the program sit. Every vector starts at a BIOS default handler in the
// F000h segment (a hardware IRQ landing there is just acknowledged with an
// EOI); routines of the program live at 1000h:index*16.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace porteye::platform::pc {

inline constexpr uint16_t kBiosSegment = 0xF000;
inline constexpr uint16_t kProgramSegment = 0x1000;
inline constexpr uint8_t kMouseVector = 0x33;

class VectorTable {
 public:
  VectorTable();

  FarPointer Get(uint8_t number) const { return vectors_[number]; }
  void Set(uint8_t number, FarPointer address) { vectors_[number] = address; }

  // The stable address of a program routine (registered on first use).
  FarPointer AddressOf(InterruptRoutine routine);
  // The program routine at a far address, nullptr when none sits there.
  InterruptRoutine RoutineAt(FarPointer address) const;

  // The address the vector held at start (the BIOS default handler).
  static FarPointer DefaultHandler(uint8_t number);

 private:
  std::array<FarPointer, 256> vectors_{};
  std::vector<InterruptRoutine> routines_;
};

}  // namespace porteye::platform::pc
