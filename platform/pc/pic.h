// The two 8259 interrupt controllers of the PC/AT: the master answers at
// 20h/21h and takes IRQ 0-7, the slave at A0h/A1h takes IRQ 8-15 and is
// cascaded on the master's IRQ 2. Fixed priority: IRQ 0, 1, then 8-15 (in
// place of 2), then 3-7.
#pragma once

#include <bit>
#include <cstdint>

#include "platform/hardware.h"

namespace porteye::platform::pc {

// The ports and the end of interrupt: platform/hardware.h.
inline constexpr uint8_t kCascadeIrq = 2;

// Masks as on a DOS PC at rest: timer, keyboard, cascade and floppy open;
// both serial IRQs, the second parallel port and the printer masked; every
// line of the slave masked until a driver opens one.
inline constexpr uint8_t kMasterMaskAtRest = 0xB8;
inline constexpr uint8_t kSlaveMaskAtRest = 0xFF;

// One controller: interrupt request, in-service and mask registers.
struct Pic8259 {
  uint8_t irr = 0;
  uint8_t isr = 0;
  uint8_t imr = 0xFF;
  uint8_t icw_step = 0;  // ICW2..ICW4 still expected after an ICW1
  bool icw4_needed = false;
  bool read_isr = false;  // OCW3: a command-port read gives ISR, else IRR
  uint8_t vector_base = 0;

  uint8_t ReadCommand() const { return read_isr ? isr : irr; }
  void WriteCommand(uint8_t value);
  void WriteData(uint8_t value);
  uint8_t ReadData() const { return imr; }
  // Non-specific EOI: the highest-priority in-service bit (the lowest set
  // one) is cleared.
  void EndOfInterrupt() { isr = static_cast<uint8_t>(isr & (isr - 1u)); }
};

class InterruptControllers {
 public:
  // The bits below the lowest set one (all eight when none is set).
  static uint8_t BitsBeforeLowest(uint8_t bits) {
    return static_cast<uint8_t>((bits & (0u - bits)) - 1u);
  }

  InterruptControllers();

  // True for 20h, 21h, A0h, A1h.
  static bool Handles(uint16_t port) {
    return port == kMasterCommandPort || port == kMasterMaskPort || port == kSlaveCommandPort ||
           port == kSlaveMaskPort;
  }
  uint8_t In(uint16_t port) const;
  void Out(uint16_t port, uint8_t value) {
    // The master's non-specific EOI ends every interrupt: inline.
    if (port == kMasterCommandPort && value == kNonSpecificEoi) {
      master_.EndOfInterrupt();
      return;
    }
    OutOther(port, value);
  }

  // The request lines 0-15 as the devices drive them now (bit n = IRQ n).
  // A line that is high requests; a line that stays high after its EOI
  // requests again; a line that fell before it was served withdraws.
  void SetLines(uint16_t lines) {
    slave_.irr = static_cast<uint8_t>(lines >> 8);
    auto master_lines = static_cast<uint8_t>(lines & ~(1u << kCascadeIrq));
    if (slave_.irr & ~slave_.imr)
      master_lines = static_cast<uint8_t>(master_lines | (1u << kCascadeIrq));
    master_.irr = master_lines;
  }

  // The IRQ the controllers would hand the CPU now, or -1: unmasked,
  // requested, and no interrupt of equal or higher priority in service.
  int PendingIrq() const {
    // In priority order 0, 1, the slave's 8-15 in place of 2, then 3-7, the
    // first in-service IRQ holds back itself and everything after it.
    const uint8_t master_ahead = BitsBeforeLowest(master_.isr);
    const auto master_requests =
        static_cast<uint8_t>(master_.irr & ~master_.imr & master_ahead & ~(1u << kCascadeIrq));
    if (master_requests & 0x03) return std::countr_zero(master_requests);
    if (!(master_ahead & (1u << kCascadeIrq))) return -1;
    if (!(master_.imr & (1u << kCascadeIrq))) {
      const auto slave_requests =
          static_cast<uint8_t>(slave_.irr & ~slave_.imr & BitsBeforeLowest(slave_.isr));
      if (slave_requests) return 8 + std::countr_zero(slave_requests);
      if (slave_.isr) return -1;
    }
    return master_requests ? std::countr_zero(master_requests) : -1;
  }
  // The CPU takes that IRQ: request cleared, in-service bit set (on the
  // master's cascade bit too for a slave IRQ). Returns its vector.
  uint8_t Acknowledge(int irq) {
    if (irq < 8) {
      const uint8_t bit = static_cast<uint8_t>(1u << irq);
      master_.irr = static_cast<uint8_t>(master_.irr & ~bit);
      master_.isr = static_cast<uint8_t>(master_.isr | bit);
      return VectorOf(irq);
    }
    return AcknowledgeSlave(irq);
  }

  // IRQ n's vector as the controllers were programmed (08h-0Fh, 70h-77h).
  uint8_t VectorOf(int irq) const {
    if (irq < 8) return static_cast<uint8_t>(master_.vector_base + irq);
    return static_cast<uint8_t>(slave_.vector_base + (irq - 8));
  }

  const Pic8259& Master() const { return master_; }
  const Pic8259& Slave() const { return slave_; }
  // 16-bit views, bit n = IRQ n.
  uint16_t InService() const { return static_cast<uint16_t>(master_.isr | (slave_.isr << 8)); }
  uint16_t Masks() const { return static_cast<uint16_t>(master_.imr | (slave_.imr << 8)); }

 private:
  void OutOther(uint16_t port, uint8_t value);
  uint8_t AcknowledgeSlave(int irq);
  Pic8259 master_;
  Pic8259 slave_;
};

}  // namespace porteye::platform::pc
