// Opening and closing ports: the IRQ claims, the vector, the 8259 mask, the
// UART registers handed back, the probe and the ring's buffer.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pc/vector_table.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::FarPointer;
using platform::Pc;

class OpenCloseTest : public SerialTest {
 protected:
  uint8_t In(uint16_t port) { return Pc().hardware->In(port); }
  void Out(uint16_t port, uint8_t value) { Pc().hardware->Out(port, value); }
};

TEST_F(OpenCloseTest, OpenTakesThePortAndCloseHandsEverythingBack) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  Out(0x3F8 + 3, 0x1B);
  Out(0x3F8 + 4, 0x01);
  Out(0x3F8 + 1, 0x00);
  const uint8_t mask_before = In(0x21);
  ASSERT_NE(mask_before & 0x10, 0);
  const FarPointer vector_before = Pc().hardware->GetVector(0x0C);

  ComOpen(0x3F8, 4);
  ASSERT_EQ(SerialDriver.ComError, 0);
  const ComPort& port = Record();
  EXPECT_EQ(port.open_flag, -1);
  EXPECT_EQ(port.vector, 0x0C);
  EXPECT_EQ(port.port_number, 1);
  EXPECT_EQ(port.size, 512);
  EXPECT_EQ(port.stop_threshold, 448);
  EXPECT_EQ(port.resume_threshold, 32);
  EXPECT_EQ(port.handshake_mode, kHandshakeNone);
  EXPECT_EQ(port.msr_port, 0x3FE);
  EXPECT_EQ(com1.uart->mcr(), 0x0B);
  EXPECT_EQ(com1.uart->ier(), 0x01);
  EXPECT_EQ(In(0x21), mask_before & ~0x10);
  EXPECT_EQ(Pc().hardware->GetVector(0x0C), Pc().hardware->AddressOf(SerialDriver.entries[0]));
  EXPECT_EQ(SerialDriver.irq_table[0], 4);

  Receive(com1, "hi");
  EXPECT_EQ(ComRead(2), "hi");

  ComClose();
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(port.open_flag, 0);
  EXPECT_EQ(port.buffer, 0);
  EXPECT_EQ(SerialDriver.irq_table[0], 0);
  EXPECT_EQ(In(0x21), mask_before);
  EXPECT_EQ(com1.uart->ier(), 0x00);
  EXPECT_EQ(com1.uart->lcr(), 0x1B);
  EXPECT_EQ(com1.uart->mcr(), 0x01);
  EXPECT_EQ(Pc().hardware->GetVector(0x0C), vector_before);
  EXPECT_EQ(machine_.Machine().Blocks().BlockCount(), 0u);
  EXPECT_EQ(machine_.Machine().HeapReturnedBytes(), 0);

  ComClose();
  EXPECT_EQ(SerialDriver.ComError, 0);
}

TEST_F(OpenCloseTest, VectorAndMaskBitForEachIrq) {
  struct Case {
    int16_t irq;
    uint8_t vector;
    uint16_t mask_port;
    uint8_t bit;
  };
  const Case cases[] = {
      {2, 0x0A, 0x21, 0x04},  {3, 0x0B, 0x21, 0x08},  {4, 0x0C, 0x21, 0x10},  {7, 0x0F, 0x21, 0x80},
      {10, 0x72, 0xA1, 0x04}, {11, 0x73, 0xA1, 0x08}, {15, 0x77, 0xA1, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "IRQ " << c.irq);
    AttachedUart uart = AttachUart(0x3F8, static_cast<uint8_t>(c.irq));
    Out(0x21, 0xB8);  // at rest: the cascade open
    Out(0xA1, 0xFF);
    Out(c.mask_port, static_cast<uint8_t>(In(c.mask_port) | c.bit));
    const uint8_t before = In(c.mask_port);
    const uint16_t other_mask_port = c.mask_port == 0x21 ? 0xA1 : 0x21;
    const uint8_t other_mask = In(other_mask_port);

    ComOpen(0x3F8, c.irq);
    ASSERT_EQ(SerialDriver.ComError, 0);
    EXPECT_EQ(Record().vector, c.vector);
    EXPECT_EQ(In(c.mask_port), before & ~c.bit);
    EXPECT_EQ(In(other_mask_port), other_mask);
    EXPECT_EQ(Pc().hardware->GetVector(c.vector),
              Pc().hardware->AddressOf(SerialDriver.entries[0]));
    if (c.irq != 2) {
      // Two interrupts in turn: the second comes only if the first got its
      // end of interrupt at the right controllers.
      ComSetParams(LineParams{});  // opens the line
      Receive(uart, "a");
      Receive(uart, "b");
      EXPECT_EQ(ComRead(5), "ab");
      EXPECT_EQ(machine_.Machine().Pics().InService(), 0);
    }
    ComClose();
    EXPECT_EQ(In(c.mask_port), before);
    machine_.Machine().DetachDevice(0x3F8);
  }
}

TEST_F(OpenCloseTest, CloseSetsTheMaskBitOnlyIfItWasSetBeforeTheOpen) {
  AttachUart(0x3F8, 4);
  for (uint8_t before : {uint8_t{0xB8}, uint8_t{0xA8}}) {
    SCOPED_TRACE(::testing::Message() << "mask before " << int{before});
    Out(0x21, before);
    ComOpen(0x3F8, 4);
    ASSERT_EQ(SerialDriver.ComError, 0);
    Out(0x21, static_cast<uint8_t>(In(0x21) | 0x02));  // someone masks IRQ 1 meanwhile
    ComClose();
    EXPECT_EQ(In(0x21), before | 0x02);
  }
}

TEST_F(OpenCloseTest, RefusedOpensLeaveNothingChanged) {
  AttachUart(0x3F8, 4);
  struct Case {
    int16_t base;
    int16_t irq;
    int fail_allocations;
    int16_t error;
  };
  const Case cases[] = {
      {0x3F8, 0, 0, kComBadArgument},  {0x3F8, -1, 0, kComBadArgument},
      {0x3F8, 8, 0, kComBadArgument},  {0x3F8, 9, 0, kComBadArgument},
      {0x3F8, 16, 0, kComBadArgument}, {0, 4, 0, kComBadArgument},
      {0x2F8, 4, 0, kComNoUart},       {0x3F8, 4, 1, kComNoMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "base " << c.base << ", IRQ " << c.irq);
    const uint8_t mask = In(0x21);
    const FarPointer vector = Pc().hardware->GetVector(0x0C);
    machine_.Machine().FailNextAllocations(c.fail_allocations);

    ComOpen(c.base, c.irq);
    EXPECT_EQ(SerialDriver.ComError, c.error);
    EXPECT_EQ(Record().open_flag, 0);
    EXPECT_EQ(SerialDriver.irq_table[0], 0);
    EXPECT_EQ(In(0x21), mask);
    EXPECT_EQ(Pc().hardware->GetVector(0x0C), vector);
    EXPECT_EQ(machine_.Machine().HeapReturnedBytes(), 0);
  }
  machine_.Machine().FailNextAllocations(0);
  ComOpen(0x3F8, 4);
  EXPECT_EQ(SerialDriver.ComError, 0);
}

TEST_F(OpenCloseTest, IrqClaims) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  AttachUart(0x3E8, 4);
  ComOpen(0x3F8, 4);
  ASSERT_EQ(SerialDriver.ComError, 0);
  ComSetParams(LineParams{});

  ComOpen(0x3F8, 4);
  EXPECT_EQ(SerialDriver.ComError, kComNotOpen);
  Receive(com1, "still");
  EXPECT_EQ(ComRead(10), "still");

  ComSelect(3);
  ComOpen(0x3E8, 4);
  EXPECT_EQ(SerialDriver.ComError, kComNotOpen);
  EXPECT_EQ(Record(3).open_flag, 0);

  ComSelect(1);
  ComClose();
  ComSelect(3);
  ComOpen(0x3E8, 4);
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(Record(3).port_number, 3);
  EXPECT_EQ(Pc().hardware->GetVector(0x0C), Pc().hardware->AddressOf(SerialDriver.entries[2]));
}

TEST_F(OpenCloseTest, EachPortIsServedByItsOwnEntry) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  AttachedUart com2 = AttachUart(0x2F8, 3);
  ComOpen(0x3F8, 4);
  ComSetParams(LineParams{});
  ComSelect(2);
  ComOpen(0x2F8, 3);
  ComSetParams(LineParams{});
  ASSERT_EQ(SerialDriver.ComError, 0);

  Receive(com1, "one");
  Receive(com2, "two!");
  EXPECT_EQ(ComWaiting(), 4);
  EXPECT_EQ(ComRead(10), "two!");
  ComSelect(1);
  EXPECT_EQ(ComRead(10), "one");
}

TEST_F(OpenCloseTest, CloseAllClosesTheOpenPortsAndLeavesPortFourCurrent) {
  AttachUart(0x3F8, 4);
  AttachUart(0x3E8, 3);
  ComOpen(0x3F8, 4);
  ComSelect(3);
  ComOpen(0x3E8, 3);
  ASSERT_EQ(SerialDriver.ComError, 0);

  ComCloseAll();
  EXPECT_EQ(Record(1).open_flag, 0);
  EXPECT_EQ(Record(3).open_flag, 0);
  EXPECT_EQ(SerialDriver.current_port, 4);
  EXPECT_EQ(Pc().hardware->GetVector(0x0C), platform::pc::VectorTable::DefaultHandler(0x0C));
  EXPECT_EQ(Pc().hardware->GetVector(0x0B), platform::pc::VectorTable::DefaultHandler(0x0B));
}

TEST_F(OpenCloseTest, ProgramEndClosesAnOpenPort) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  ComOpen(0x3F8, 4);
  ASSERT_EQ(SerialDriver.ComError, 0);
  Pc().program_end->End(0);
  EXPECT_EQ(Record().open_flag, 0);
  EXPECT_EQ(com1.uart->ier(), 0x00);
  EXPECT_EQ(Pc().hardware->GetVector(0x0C), platform::pc::VectorTable::DefaultHandler(0x0C));
}

TEST_F(OpenCloseTest, ProbeFindsOnlyAUartThatLoopsBackAndRestoresIt) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  Out(0x3F9, 0x05);
  Out(0x3FC, 0x03);
  EXPECT_EQ(ComProbe(0x3F8), -1);
  EXPECT_EQ(com1.uart->ier(), 0x05);
  EXPECT_EQ(com1.uart->mcr(), 0x03);

  EXPECT_EQ(ComProbe(0x2F8), 0);  // nothing there: every register reads FFh

  com1.probe->read_filter = [](uint16_t offset, uint8_t value) {
    return offset == platform::kUartMsr ? uint8_t{0xF0} : value;  // CTS follows too
  };
  EXPECT_EQ(ComProbe(0x3F8), 0);
}

TEST_F(OpenCloseTest, SetBufferSizesAndThresholds) {
  AttachedUart com1 = OpenCom1();
  struct Case {
    int16_t size;
    int16_t resume;
    int16_t stop;
    int16_t error;
    int16_t expected_size;
  };
  const Case cases[] = {
      {1024, 256, 768, 0, 1024},
      {100, 10, 100, 0, 128},
      {-5, 10, 100, 0, 128},
      {0, 20, 110, 0, 1024},
      {1024, 1023, 1023, 0, 1024},
      {1024, 1024, 768, kComBadArgument, 1024},
      {1024, 0, 768, kComBadArgument, 1024},
      {1024, 256, 1024, kComBadArgument, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.resume << " " << c.stop);
    ComSetBuffer(1024, 1, 1);
    Receive(com1, "abc");
    ComSetBuffer(c.size, c.resume, c.stop);
    EXPECT_EQ(SerialDriver.ComError, c.error);
    EXPECT_EQ(Record().size, c.expected_size);
    EXPECT_EQ(machine_.Machine().Blocks().SizeOf(Record().buffer), c.expected_size / 16 + 1);
    if (c.error == 0) {
      EXPECT_EQ(Record().resume_threshold, c.resume);
      EXPECT_EQ(Record().stop_threshold, c.stop);
      EXPECT_EQ(ComWaiting(), 0);
    }
    // A byte after the change keeps its own arrival time, even where the
    // thresholds were refused after the ring was emptied.
    machine_.AdvanceNs(3'000'000);
    const uint32_t arrived = platform::Pc().time_of_day->MsOfDay();
    Receive(com1, "z");
    EXPECT_EQ(ComRead(10).back(), 'z');
    EXPECT_EQ(ComArrivalMs(), arrived);
  }
  EXPECT_EQ(machine_.Machine().Blocks().BlockCount(), 1u);
  EXPECT_EQ(machine_.Machine().HeapReturnedBytes(), 1024 + 32);
}

TEST_F(OpenCloseTest, SetBufferWithoutMemoryKeepsTheOldRingWorking) {
  AttachedUart com1 = OpenCom1();
  Receive(com1, "abc");
  const uint16_t old_buffer = Record().buffer;
  machine_.Machine().FailNextAllocations(1);

  ComSetBuffer(1024, 256, 768);
  EXPECT_EQ(SerialDriver.ComError, kComNoMemory);
  EXPECT_EQ(Record().buffer, old_buffer);
  EXPECT_EQ(Record().size, 512);
  EXPECT_EQ(Record().resume_threshold, 32);
  EXPECT_EQ(Record().stop_threshold, 448);
  EXPECT_EQ(machine_.Machine().HeapReturnedBytes(), 512 + 32);

  Receive(com1, "de");
  EXPECT_EQ(ComRead(10), "abcde");
}

}  // namespace
}  // namespace porteye::testing
