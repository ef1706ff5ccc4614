// The idle calls: how a program that waits tells the machine so, as DOS
// programs told a multitasker. The machine never guesses a wait from what
// the program reads; a wait loop that does not make one of these calls
// runs flat out.
//   INT 28h, the call DOS makes while it waits for a key: the program waits
//   for a key (or for bytes to show). The screen is drawn, and the machine
//   sleeps until a key, traffic or the next frame.
//   INT 2Fh AX=1680h, release the time slice: the program polls a device
//   or the tick (THRE, CTS, the next tick). The machine sleeps until the
//   next device event or tick. AL comes back 00h: the call is supported.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace porteye::platform {

inline constexpr uint8_t kDosIdleVector = 0x28;
inline constexpr uint8_t kMultiplexVector = 0x2F;
inline constexpr uint16_t kReleaseTimeSlice = 0x1680;

// INT 28h: the program waits for a key.
inline void WaitIdle() {
  InterruptFrame registers;
  Pc().hardware->SoftwareInterrupt(kDosIdleVector, registers);
}

// INT 2Fh AX=1680h: the program polls and gives up the rest of its slice.
inline void ReleaseTimeSlice() {
  InterruptFrame registers;
  registers.ax = kReleaseTimeSlice;
  Pc().hardware->SoftwareInterrupt(kMultiplexVector, registers);
}

}  // namespace porteye::platform
