// The 8259 pair and interrupt delivery: masks, priority, in-service
// blocking, EOI, the cascade and the interrupt flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine_model.h"
#include "tests/platform/pc_fake_device.h"
#include "tests/support/scripted_machine.h"

namespace porteye::testing {
namespace {

using platform::InterruptFrame;
using platform::pc::PcMachine;

// What the routines saw; routines are plain functions, so this is global.
struct Trace {
  PcMachine* machine = nullptr;
  std::vector<std::string> events;
  bool if_inside = true;
  uint8_t master_isr_inside = 0;
  bool eoi = true;         // routines send their EOI
  bool lower_line = true;  // routines quiet their device
  bool enable_inside = false;
  FakeDevice* dev3 = nullptr;
  FakeDevice* dev4 = nullptr;
  FakeDevice* dev11 = nullptr;
  bool raise3_inside4 = false;
};
// The fixture resets this before and after each test, so no flag, event or device pointer carries
// over from one test to the next.
Trace trace;

// The read selection stays in the controller after the read, so this puts it back to IRR;
// otherwise later reads of port 0x20 would still return ISR.
uint8_t ReadMasterIsr() {
  trace.machine->Out(0x20, 0x0B);  // OCW3: read ISR
  const uint8_t isr = trace.machine->In(0x20);
  trace.machine->Out(0x20, 0x0A);  // back to IRR
  return isr;
}

// Interrupts go off before the EOI, so a waiting IRQ is delivered only after this routine returns
// and the caller's flag is restored, not on top of it.
void Routine3(InterruptFrame&) {
  trace.events.push_back("3>");
  if (trace.enable_inside) trace.machine->EnableInterrupts();
  if (trace.lower_line) trace.dev3->SetLine(false);
  trace.events.push_back("3<");
  trace.machine->DisableInterrupts();
  if (trace.eoi) trace.machine->Out(0x20, 0x20);
}

void Routine4(InterruptFrame&) {
  trace.events.push_back("4>");
  trace.if_inside = trace.machine->InterruptsEnabled();
  trace.master_isr_inside = ReadMasterIsr();
  if (trace.enable_inside) trace.machine->EnableInterrupts();
  // Nesting needs enable_inside as well, because the routine is entered with the flag off. The
  // request is cleared before use, so a later run of this routine does not raise IRQ 3 again.
  if (trace.raise3_inside4) {
    trace.raise3_inside4 = false;
    trace.dev3->SetLine(true);
    trace.machine->In(0x80);  // any platform call lets it in
  }
  if (trace.lower_line) trace.dev4->SetLine(false);
  trace.events.push_back("4<");
  trace.machine->DisableInterrupts();
  if (trace.eoi) trace.machine->Out(0x20, 0x20);
}

void Routine11(InterruptFrame&) {
  trace.events.push_back("11>");
  trace.master_isr_inside = ReadMasterIsr();
  trace.dev11->SetLine(false);
  // A slave IRQ is in service on both controllers, its own bit on the slave and bit 2 on the
  // master, so each needs an EOI. This routine ignores the eoi and lower_line switches.
  trace.machine->Out(0xA0, 0x20);
  trace.machine->Out(0x20, 0x20);
}

class PicTest : public ::testing::Test {
 protected:
  PicTest() {
    // The routines reach the machine and devices only through trace, so it is filled before any
    // vector points at them.
    trace = Trace{};
    trace.machine = &pc().Machine();
    trace.dev3 = Attach(0x2F8, 3);
    trace.dev4 = Attach(0x3F8, 4);
    trace.dev11 = Attach(0x300, 11);
    PcMachine& m = pc().Machine();
    // IRQs 0-7 start at vector 0x08 and IRQs 8-15 at 0x70, so IRQ 3 is 0x0B and IRQ 11 is 0x70 + 3
    // = 0x73.
    m.SetVector(0x0B, m.AddressOf(Routine3));
    m.SetVector(0x0C, m.AddressOf(Routine4));
    m.SetVector(0x73, m.AddressOf(Routine11));
  }
  // Runs before machine_ is destroyed, so the global never holds pointers into a dead machine.
  ~PicTest() override { trace = Trace{}; }

  ScriptedMachine& pc() { return machine_; }
  FakeDevice* Attach(uint16_t base, uint8_t irq) {
    return AttachFakeDevice(machine_.Machine(), base, irq);
  }
  // The bit counts within one controller: IRQ 11 is bit 3 of port 0xA1. The other bits are kept,
  // so opening bit 4 turns 0xB8 into 0xA8. The write itself can run a routine if a request is
  // already waiting.
  void Unmask(uint16_t mask_port, int bit) {
    PcMachine& m = pc().Machine();
    m.Out(mask_port, static_cast<uint8_t>(m.In(mask_port) & ~(1u << bit)));
  }

  ScriptedMachine machine_;
};

TEST_F(PicTest, StartsAsADosPcAtRest) {
  PcMachine& m = pc().Machine();
  EXPECT_EQ(m.In(0x21), 0xB8);  // IRQ 3, 4, 5, 7 masked; 0, 1, 2, 6 open
  EXPECT_EQ(m.In(0xA1), 0xFF);
  const int irqs[] = {0, 1, 2, 3, 4, 7, 8, 10, 11, 15};
  const uint8_t vectors[] = {0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0F, 0x70, 0x72, 0x73, 0x77};
  for (size_t i = 0; i < std::size(irqs); ++i)
    EXPECT_EQ(m.Pics().VectorOf(irqs[i]), vectors[i]) << irqs[i];
}

TEST_F(PicTest, DeliversOnlyUnmaskedWithInterruptsEnabled) {
  PcMachine& m = pc().Machine();
  trace.dev4->SetLine(true);
  m.In(0x80);
  EXPECT_TRUE(trace.events.empty()) << "masked IRQ 4 was delivered";

  Unmask(0x21, 4);  // delivered as soon as the mask opens
  EXPECT_EQ(trace.events, (std::vector<std::string>{"4>", "4<"}));
  EXPECT_FALSE(trace.if_inside) << "the routine must be entered with interrupts off";
  EXPECT_EQ(trace.master_isr_inside, 0x10);
  EXPECT_TRUE(m.InterruptsEnabled()) << "IRET restores the flag";
  EXPECT_EQ(m.Pics().InService(), 0);

  trace.events.clear();
  m.DisableInterrupts();
  // IRQ 4 is still unmasked and the routine lowered its line, so this is a new request that only
  // the interrupt flag holds back. Both a read and a write are tried.
  trace.dev4->SetLine(true);
  m.In(0x80);
  m.Out(0x80, 0);
  EXPECT_TRUE(trace.events.empty()) << "delivered while interrupts were disabled";
  m.EnableInterrupts();
  EXPECT_EQ(trace.events, (std::vector<std::string>{"4>", "4<"}));
}

TEST_F(PicTest, InServiceBlocksTheSameIrqUntilEoiAndAHighLineRequestsAgain) {
  PcMachine& m = pc().Machine();
  trace.eoi = false;
  trace.lower_line = false;
  trace.dev4->SetLine(true);
  Unmask(0x21, 4);
  // The flag is on again after the return and the line is still high, so only the in-service bit
  // prevents another entry.
  for (int i = 0; i < 5; ++i) m.In(0x80);
  EXPECT_EQ(trace.events.size(), 2u) << "re-entered before its EOI";
  EXPECT_EQ(m.Pics().InService(), 0x10);

  // The second run sends no EOI either, which leaves IRQ 4 in service for the next step.
  m.Out(0x20, 0x20);  // the line is still high: it requests again
  EXPECT_EQ(trace.events.size(), 4u);

  trace.dev4->SetLine(false);  // a request withdrawn before EOI is not served
  m.Out(0x20, 0x20);
  m.In(0x80);
  EXPECT_EQ(trace.events.size(), 4u);
  EXPECT_EQ(m.Pics().InService(), 0);
}

TEST_F(PicTest, PriorityOrderAndNesting) {
  PcMachine& m = pc().Machine();
  // With the flag off, both requests are waiting before either is served, so the order shows
  // priority and not which line rose first.
  m.DisableInterrupts();
  Unmask(0x21, 3);
  Unmask(0x21, 4);
  trace.dev3->SetLine(true);
  trace.dev4->SetLine(true);
  trace.enable_inside = true;  // a lower IRQ must still wait for IRQ 3's EOI
  m.EnableInterrupts();
  EXPECT_EQ(trace.events, (std::vector<std::string>{"3>", "3<", "4>", "4<"}));

  trace.events.clear();
  trace.raise3_inside4 = true;  // IRQ 3 outranks IRQ 4 and nests inside it
  trace.dev4->SetLine(true);
  // The nested routine's EOI names no IRQ and clears the highest in service, IRQ 3; IRQ 4 stays in
  // service until its own EOI.
  m.In(0x80);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"4>", "3>", "3<", "4<"}));
  EXPECT_EQ(m.Pics().InService(), 0);
}

TEST_F(PicTest, SlaveIrqGoesThroughTheCascade) {
  PcMachine& m = pc().Machine();
  trace.dev11->SetLine(true);
  // 0xBC is the starting mask 0xB8 with bit 2 set, so opening the slave's bit 3 alone must deliver
  // nothing.
  m.Out(0x21, 0xBC);  // cascade closed on the master
  Unmask(0xA1, 3);
  EXPECT_TRUE(trace.events.empty()) << "slave IRQ passed a masked cascade";

  Unmask(0x21, 2);
  EXPECT_EQ(trace.events, (std::vector<std::string>{"11>"}));
  EXPECT_EQ(trace.master_isr_inside, 0x04) << "the master shows the cascade in service";
  EXPECT_EQ(m.Pics().InService(), 0);
}

// The default handler never lowers the line, so IRQ 11 requests again after every EOI. The test
// passes only if a port access still returns, with nothing left in service.
TEST_F(PicTest, BiosDefaultHandlerAcknowledgesAndAStuckLineCannotHang) {
  PcMachine& m = pc().Machine();
  m.SetVector(0x73, platform::pc::VectorTable::DefaultHandler(0x73));
  trace.dev11->SetLine(true);  // never quieted
  Unmask(0xA1, 3);
  // Counted after the unmask, which may already have delivered some. The exact number is left
  // open; the read must only add to it.
  const uint64_t before = m.InterruptsDelivered();
  m.In(0x80);
  EXPECT_GT(m.InterruptsDelivered(), before);
  EXPECT_EQ(m.Pics().InService(), 0) << "the default handler must send EOI to both controllers";
  EXPECT_TRUE(trace.events.empty());
}

// ICW1 on the command port makes the next three data writes count as ICW2 to ICW4. With base 0x50,
// IRQ 4 moves to 0x50 + 4 = 0x54.
TEST_F(PicTest, InitialisationWordsReprogramTheVectorBase) {
  PcMachine& m = pc().Machine();
  m.Out(0x20, 0x11);  // ICW1, ICW4 follows
  m.Out(0x21, 0x50);  // ICW2
  m.Out(0x21, 0x04);  // ICW3
  m.Out(0x21, 0x01);  // ICW4
  EXPECT_EQ(m.Pics().VectorOf(4), 0x54);
  m.Out(0x21, 0xEF);  // after initialisation a data write is the mask again
  EXPECT_EQ(m.In(0x21), 0xEF);
}

}  // namespace
}  // namespace porteye::testing
