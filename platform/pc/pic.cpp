/*
 * Keeps the register state of two cascaded interrupt controllers and routes port accesses to them.
 * A command byte with bit 4 set opens an initialisation sequence, and icw_step then decides what
 * each data byte means until it is back at 0, where data bytes set the mask. Acknowledging a slave
 * request marks it in service at both controllers, so each needs its own end of interrupt.
 */
#include "platform/pc/pic.h"

namespace porteye::platform::pc {

void Pic8259::WriteCommand(uint8_t value) {
  if (value & 0x10) {
    // ICW1 starts initialisation: the mask and the in-service state clear.
    icw_step = 1;
    // Kept for the ICW3 step, which ends the sequence or waits for one more byte: 11h takes three
    // data bytes, 10h two.
    icw4_needed = (value & 0x01) != 0;
    imr = 0;
    isr = 0;
    read_isr = false;
    return;
  }
  // 0Bh sets read_isr and 0Ah clears it; with bit 1 clear, as in 08h, the earlier choice stands.
  if ((value & 0x18) == 0x08) {
    // OCW3: choose what a command-port read gives.
    if (value & 0x02) read_isr = (value & 0x01) != 0;
    return;
  }
  // OCW2: end of interrupt, non-specific or specific; rotations ignored.
  const uint8_t command = value & 0xE0;
  if (command == 0x20) {
    EndOfInterrupt();
  } else if (command == 0x60) {
    // The low three bits name the level: 63h clears bit 3 and leaves the others in service.
    isr = static_cast<uint8_t>(isr & ~(1u << (value & 0x07)));
  }
}

void Pic8259::WriteData(uint8_t value) {
  switch (icw_step) {
    case 1:  // ICW2: the vector base
      vector_base = static_cast<uint8_t>(value & 0xF8);
      icw_step = 2;
      return;
    case 2:  // ICW3: cascade wiring, fixed here
      icw_step = icw4_needed ? 3 : 0;
      return;
    case 3:  // ICW4: mode bits, 8086 mode assumed
      icw_step = 0;
      return;
    default:
      imr = value;
  }
}

InterruptControllers::InterruptControllers() {
  master_.vector_base = 0x08;
  master_.imr = kMasterMaskAtRest;
  slave_.vector_base = 0x70;
  slave_.imr = kSlaveMaskAtRest;
}

uint8_t InterruptControllers::In(uint16_t port) const {
  switch (port) {
    case kMasterCommandPort:
      return master_.ReadCommand();
    case kMasterMaskPort:
      return master_.ReadData();
    case kSlaveCommandPort:
      return slave_.ReadCommand();
    case kSlaveMaskPort:
      return slave_.ReadData();
    default:
      return 0xFF;
  }
}

void InterruptControllers::OutOther(uint16_t port, uint8_t value) {
  switch (port) {
    case kMasterCommandPort:
      master_.WriteCommand(value);
      break;
    case kMasterMaskPort:
      master_.WriteData(value);
      break;
    case kSlaveCommandPort:
      slave_.WriteCommand(value);
      break;
    case kSlaveMaskPort:
      slave_.WriteData(value);
      break;
    default:
      break;
  }
}

// Takes irq 8 to 15 only, as the shift counts from 8: irq 10 gives bit 04h.
uint8_t InterruptControllers::AcknowledgeSlave(int irq) {
  const uint8_t bit = static_cast<uint8_t>(1u << (irq - 8));
  slave_.irr = static_cast<uint8_t>(slave_.irr & ~bit);
  slave_.isr = static_cast<uint8_t>(slave_.isr | bit);
  master_.irr = static_cast<uint8_t>(master_.irr & ~(1u << kCascadeIrq));
  master_.isr = static_cast<uint8_t>(master_.isr | (1u << kCascadeIrq));
  return VectorOf(irq);
}

}  // namespace porteye::platform::pc
