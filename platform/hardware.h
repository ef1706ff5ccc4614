// Serial hardware: the I/O ports (UARTs, the two 8259s, CRT status ports),
// the interrupt flag and the interrupt vector table.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace porteye::platform {

// The two 8259 interrupt controllers' ports, and the non-specific end of
// interrupt written to a command port.
inline constexpr uint16_t kMasterCommandPort = 0x20;
inline constexpr uint16_t kMasterMaskPort = 0x21;
inline constexpr uint16_t kSlaveCommandPort = 0xA0;
inline constexpr uint16_t kSlaveMaskPort = 0xA1;
inline constexpr uint8_t kNonSpecificEoi = 0x20;

class Hardware {
 public:
  virtual ~Hardware() = default;
  // An address with nothing behind it reads FFh and ignores writes.
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;

  // CLI / STI. While interrupts are disabled no interrupt routine runs.
  // Pending interrupts are delivered at the program's own platform calls
  // (port reads and writes, key reads, tick reads, enabling interrupts,
  // the idle calls).
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
  virtual bool InterruptsEnabled() = 0;

  // The interrupt vector table (DOS get/set vector).
  virtual FarPointer GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, FarPointer address) = 0;
  // The far address under which a routine of the program can be put into a
  // vector. The same routine always gets the same address.
  virtual FarPointer AddressOf(InterruptRoutine routine) = 0;
  // INT number from the program, with its registers: the PC's own services
  // answer the idle calls (see platform/idle.h); any other number runs the
  // program's routine in the vector, if there is one, with interrupts off.
  virtual void SoftwareInterrupt(uint8_t number, InterruptFrame& registers) = 0;
};

}  // namespace porteye::platform
