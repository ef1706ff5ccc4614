// The receive ring's reading side: ComRead, ComWaiting, ComOverflow,
// ComFlush, the current port and the driver's tick clock.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using RingTest = SerialTest;

TEST_F(RingTest, ReadThatWrapsReturnsBytesOldestFirst) {
  AttachedUart com1 = OpenCom1();
  Receive(com1, std::string(510, 'x'));
  ASSERT_EQ(ComRead(510).size(), 510u);
  Receive(com1, "ABCDE");
  ASSERT_EQ(Record().tail, 510);
  ASSERT_EQ(ComWaiting(), 5);

  EXPECT_EQ(ComRead(5), "ABCDE");
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(Record().tail, 3);
  EXPECT_EQ(Record().head, 3);
  EXPECT_EQ(ComWaiting(), 0);
}

TEST_F(RingTest, ReadEndingAtTheRingsEndLeavesTailAtZero) {
  AttachedUart com1 = OpenCom1();
  Receive(com1, std::string(500, 'x'));
  ASSERT_EQ(ComRead(500).size(), 500u);
  Receive(com1, Counting(12, 1));

  EXPECT_EQ(ComRead(12), Counting(12, 1));
  EXPECT_EQ(Record().tail, 0);
  EXPECT_EQ(ComWaiting(), 0);
}

TEST_F(RingTest, ReadCounts) {
  struct Case {
    int16_t waiting;
    int16_t asked;
    std::string expected;
    int16_t error;
  };
  const Case cases[] = {
      {3, 10, "abc", 0}, {3, 2, "ab", 0}, {3, 0, "", 0}, {3, -1, "", 0}, {0, 1, "", kComRingEmpty},
  };
  AttachedUart com1 = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "waiting " << c.waiting << ", asked " << c.asked);
    ComFlush();
    Receive(com1, std::string("abc").substr(0, static_cast<size_t>(c.waiting)));
    EXPECT_EQ(ComRead(c.asked), c.expected);
    EXPECT_EQ(SerialDriver.ComError, c.error);
    EXPECT_EQ(ComWaiting(), c.waiting - static_cast<int16_t>(c.expected.size()));
  }
}

TEST_F(RingTest, OverflowDropsTheByteAndHoldsUntilFlush) {
  AttachedUart com1 = OpenCom1();
  Receive(com1, Counting(511));
  EXPECT_EQ(ComOverflow(), 0);
  Receive(com1, "L");
  EXPECT_EQ(ComWaiting(), 512);
  EXPECT_EQ(ComOverflow(), 0);
  Receive(com1, "!");

  EXPECT_EQ(ComWaiting(), 512);
  EXPECT_EQ(ComOverflow(), -1);
  EXPECT_EQ(ComOverflow(), -1);
  EXPECT_EQ(Record().head, Record().tail);
  EXPECT_EQ(ComRead(512), Counting(511) + "L");
  EXPECT_EQ(ComOverflow(), -1);

  ComFlush();
  EXPECT_EQ(ComOverflow(), 0);
  EXPECT_EQ(ComWaiting(), 0);
  Receive(com1, "n");
  EXPECT_EQ(ComRead(1), "n");
}

TEST_F(RingTest, FlushEmptiesTheRing) {
  AttachedUart com1 = OpenCom1();
  Receive(com1, "abc");
  ASSERT_EQ(ComRead(1), "a");
  ComFlush();
  EXPECT_EQ(ComWaiting(), 0);
  EXPECT_EQ(Record().head, 0);
  EXPECT_EQ(Record().tail, 0);
  Receive(com1, "z");
  EXPECT_EQ(ComRead(5), "z");
}

TEST_F(RingTest, ClosedPortRefusesEveryOperationWithoutTouchingTheUart) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  int16_t flag = 7;
  const std::function<void()> operations[] = {
      [] { EXPECT_EQ(ComWaiting(), 0); },
      [] { EXPECT_EQ(ComOverflow(), 0); },
      [] { EXPECT_EQ(ComRead(1), ""); },
      [] { ComFlush(); },
      [] { ComSend("abc"); },
      [] { ComSetDTR(0); },
      [] { ComSetRTS(-1); },
      [&flag] {
        ComModemStatus(flag, flag, flag, flag);
        EXPECT_EQ(flag, 7);
      },
      [] { ComSetParams(LineParams{}); },
      [] { ComSetHandshake("X"); },
      [] { ComSetBuffer(1024, 256, 768); },
  };
  for (size_t i = 0; i < std::size(operations); ++i) {
    SCOPED_TRACE(::testing::Message() << "operation " << i);
    SerialDriver.ComError = 0;
    operations[i]();
    EXPECT_EQ(SerialDriver.ComError, kComNotOpen);
  }
  EXPECT_TRUE(com1.probe->writes.empty());
}

TEST_F(RingTest, ComSelectAcceptsOnlyPortsOneToFour) {
  SerialDriver.ComError = 0;
  ComSelect(3);
  EXPECT_EQ(SerialDriver.current_port, 3);
  EXPECT_EQ(SerialDriver.ComError, 0);
  for (const int16_t bad : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    SerialDriver.ComError = 0;
    ComSelect(bad);
    EXPECT_EQ(SerialDriver.ComError, kComBadArgument) << bad;
    EXPECT_EQ(SerialDriver.current_port, 3) << bad;
  }
}

TEST_F(RingTest, TimerElapsedIsTheAbsoluteDifference) {
  machine_.SetAutoAdvanceNs(0);
  machine_.AdvanceTicks(0x20);
  const uint16_t now = static_cast<uint16_t>(platform::Pc().clock->Ticks());
  struct Case {
    uint16_t start;
    uint16_t expected;
  };
  const Case cases[] = {
      {static_cast<uint16_t>(now + 11), 11},
      {static_cast<uint16_t>(now - 2), 2},
      {now, 0},
  };
  for (const Case& c : cases) {
    SerialDriver.tick_start = c.start;
    EXPECT_EQ(TimerElapsed(), c.expected) << c.start;
  }
}

}  // namespace
}  // namespace porteye::testing
