// The IRQ the 8259 pair hands the CPU, over the states the controllers can
// reach: fixed priority 0, 1, 8-15 (through the cascade on 2), 3-7, each
// in-service IRQ holding back itself and everything after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/pc/pic.h"

namespace porteye::platform::pc {
namespace {

// The priority rule spelled out IRQ by IRQ in priority order.
int ReferencePending(const Pic8259& master, const Pic8259& slave) {
  for (int irq = 0; irq < 8; ++irq) {
    const auto bit = static_cast<uint8_t>(1u << irq);
    if (master.isr & bit) return -1;
    if (master.imr & bit) continue;
    if (irq == kCascadeIrq) {
      for (int slave_irq = 0; slave_irq < 8; ++slave_irq) {
        const auto slave_bit = static_cast<uint8_t>(1u << slave_irq);
        if (slave.isr & slave_bit) return -1;
        if ((slave.irr & slave_bit) && !(slave.imr & slave_bit)) return 8 + slave_irq;
      }
      continue;
    }
    if (master.irr & bit) return irq;
  }
  return -1;
}

std::string Registers(const InterruptControllers& pics) {
  const auto hex = [](uint8_t v) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[v >> 4], digits[v & 15]};
  };
  return "master irr " + hex(pics.Master().irr) + " isr " + hex(pics.Master().isr) + " imr " +
         hex(pics.Master().imr) + ", slave irr " + hex(pics.Slave().irr) + " isr " +
         hex(pics.Slave().isr) + " imr " + hex(pics.Slave().imr);
}

TEST(PicPriorityTest, PendingIrqFollowsThePriorityRuleInEveryReachableState) {
  std::mt19937 random(20240501);
  int delivered = 0;
  for (int run = 0; run < 200; ++run) {
    InterruptControllers pics;
    for (int step = 0; step < 500; ++step) {
      const auto choice = static_cast<uint32_t>(random() % 6);
      const auto value = static_cast<uint8_t>(random());
      switch (choice) {
        case 0:
          pics.Out(kMasterMaskPort, value);
          break;
        case 1:
          pics.Out(kSlaveMaskPort, value);
          break;
        case 2:
          pics.Out(kMasterCommandPort, kNonSpecificEoi);
          break;
        case 3:
          pics.Out(kSlaveCommandPort, kNonSpecificEoi);
          break;
        case 4:
          // A specific EOI for one IRQ of either controller.
          pics.Out(value & 0x80 ? kSlaveCommandPort : kMasterCommandPort,
                   static_cast<uint8_t>(0x60 | (value & 7)));
          break;
        default: {
          const int irq = pics.PendingIrq();
          if (irq >= 0) {
            pics.Acknowledge(irq);
            ++delivered;
          }
          break;
        }
      }
      pics.SetLines(static_cast<uint16_t>(random()));
      ASSERT_EQ(pics.PendingIrq(), ReferencePending(pics.Master(), pics.Slave()))
          << Registers(pics);
    }
  }
  EXPECT_GT(delivered, 1000) << "the runs hardly reached any in-service state";
}

struct PriorityCase {
  const char* name;
  uint8_t master_mask, slave_mask;
  uint16_t lines;
  int first_served;  // acknowledged before the look, -1 for none
  int expected;
};

const PriorityCase kPriorityCases[] = {
    {"timer before everything", 0x00, 0x00, 0xFFFF, -1, 0},
    {"slave IRQs between 1 and 3", 0x03, 0x00, 0x0908, -1, 8},
    {"the slave's lowest open line", 0x00, 0x01, 0x0300, -1, 9},
    {"closed cascade skips the slave", 0x04, 0x00, 0x0F10, -1, 4},
    {"IRQ 3 in service holds back 4", 0x00, 0x00, 0x0018, 3, -1},
    {"IRQ 3 in service lets 1 through", 0x00, 0x00, 0x001A, 3, 1},
    {"slave IRQ in service holds back 3 to 7", 0x00, 0x00, 0x08F8, 11, -1},
    {"nothing requested", 0x00, 0x00, 0x0000, -1, -1},
};

TEST(PicPriorityTest, TypicalStates) {
  for (const PriorityCase& c : kPriorityCases) {
    SCOPED_TRACE(c.name);
    InterruptControllers pics;
    pics.Out(kMasterMaskPort, c.master_mask);
    pics.Out(kSlaveMaskPort, c.slave_mask);
    if (c.first_served >= 0) pics.Acknowledge(c.first_served);
    pics.SetLines(c.lines);
    EXPECT_EQ(pics.PendingIrq(), c.expected) << Registers(pics);
  }
}

}  // namespace
}  // namespace porteye::platform::pc
