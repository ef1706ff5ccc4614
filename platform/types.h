// Small shared value types of the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace porteye::platform {

// A real-mode far address, as an interrupt vector holds it.
struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

// The registers an interrupt routine is entered with and may change
// (the critical-error handler reads DI and answers in AL).
struct InterruptFrame {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t di = 0;
};

// A routine of the program that an interrupt vector can point at.
using InterruptRoutine = void (*)(InterruptFrame&);

// A key as the keyboard read gives it: empty for no key, one character for
// an ordinary key, NUL and the scan code for an extended key.
using KeyString = std::string;

}  // namespace porteye::platform
