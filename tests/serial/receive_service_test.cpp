// The receive service: what goes into the ring, the peer's XON/XOFF, the
// hold-off and release at the thresholds, and the end of interrupt.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kUartIir;
using platform::kUartMcr;

class ReceiveServiceTest : public SerialTest {
 protected:
  // COM1 with the application's ring (1024, release at 256, hold at 768).
  AttachedUart OpenWithHandshake(const std::string& handshake) {
    AttachedUart com1 = OpenCom1();
    ComSetBuffer(1024, 256, 768);
    ComSetHandshake(handshake);
    EXPECT_EQ(SerialDriver.ComError, 0);
    com1.probe->writes.clear();
    return com1;
  }
};

TEST_F(ReceiveServiceTest, PeerXonXoff) {
  struct Case {
    std::string handshake;
    std::string received;
    std::string stored;
    int16_t peer_xoff;
  };
  const Case cases[] = {
      {"X", "\x13", "", -1},
      {"X",
       "\x13"
       "A",
       "A", 0},
      {"X",
       "\x13"
       "A\x11",
       "A\x11", 0},
      {"X", "\x13\x11", "", 0},
      {"X",
       "\x11"
       "B",
       "\x11"
       "B",
       0},
      {"X", "\x13\x13\x11\x11", "\x11", 0},
      {"R", "\x13\x11", "\x13\x11", 0},
      {"N", "\x13\x11", "\x13\x11", 0},
  };
  AttachedUart com1 = OpenWithHandshake("N");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.handshake << " " << ::testing::PrintToString(c.received));
    Record().peer_xoff_flag = 0;
    ComSetHandshake(c.handshake);
    ComFlush();
    Receive(com1, c.received);
    EXPECT_EQ(ComRead(100), c.stored);
    EXPECT_EQ(Record().peer_xoff_flag, c.peer_xoff);
  }
}

TEST_F(ReceiveServiceTest, XonXoffHoldsOffAboveTheStopThresholdAndReleasesAtTheResumeThreshold) {
  AttachedUart com1 = OpenWithHandshake("X");
  Receive(com1, std::string(768, 'a'));
  EXPECT_EQ(Record().held_off_flag, 0);
  EXPECT_EQ(com1.probe->Transmitted(), "");

  Receive(com1, "b");
  EXPECT_EQ(Record().held_off_flag, -1);
  EXPECT_EQ(com1.probe->Transmitted(), "\x13");
  Receive(com1, "cd");
  EXPECT_EQ(com1.probe->Transmitted(), "\x13\x13\x13");

  com1.probe->writes.clear();
  ASSERT_EQ(ComRead(514).size(), 514u);  // 257 left
  EXPECT_EQ(Record().held_off_flag, -1);
  EXPECT_EQ(com1.probe->Transmitted(), "");
  ASSERT_EQ(ComRead(1).size(), 1u);  // 256 left
  EXPECT_EQ(Record().held_off_flag, 0);
  EXPECT_EQ(com1.probe->Transmitted(), "\x11");
  ASSERT_EQ(ComRead(10).size(), 10u);
  EXPECT_EQ(com1.probe->Transmitted(), "\x11");
}

TEST_F(ReceiveServiceTest, RtsCtsDropsRtsAboveTheStopThresholdAndRaisesItAtTheResumeThreshold) {
  AttachedUart com1 = OpenWithHandshake("C");
  ComSetDTR(0);
  ASSERT_EQ(com1.uart->mcr(), 0x0A);
  Receive(com1, std::string(768, 'a'));
  EXPECT_EQ(com1.uart->mcr(), 0x0A);

  Receive(com1, "b");
  EXPECT_EQ(Record().held_off_flag, -1);
  EXPECT_EQ(com1.uart->mcr(), 0x08);
  EXPECT_FALSE(com1.line->Rts());
  EXPECT_EQ(com1.probe->Transmitted(), "");

  ASSERT_EQ(ComRead(513).size(), 513u);  // 256 left
  EXPECT_EQ(Record().held_off_flag, 0);
  EXPECT_EQ(com1.uart->mcr(), 0x0A);
  EXPECT_TRUE(com1.line->Rts());
}

TEST_F(ReceiveServiceTest, FlushReleasesAHeldOffPeerInTheHandshakesOwnWay) {
  for (const std::string handshake : {"X", "R"}) {
    SCOPED_TRACE(handshake);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    AttachedUart com1 = OpenWithHandshake(handshake);
    Receive(com1, std::string(800, 'a'));
    ASSERT_EQ(Record().held_off_flag, -1);
    com1.probe->writes.clear();

    ComFlush();
    EXPECT_EQ(Record().held_off_flag, 0);
    EXPECT_EQ(com1.probe->Transmitted(), handshake == "X" ? "\x11" : "");
    EXPECT_EQ(com1.uart->mcr(), 0x0B);
  }
}

TEST_F(ReceiveServiceTest, WithoutHandshakeAFullRingNeverHoldsThePeerOff) {
  AttachedUart com1 = OpenWithHandshake("N");
  Receive(com1, std::string(1100, '\x13'));
  EXPECT_EQ(ComWaiting(), 1024);
  EXPECT_EQ(ComOverflow(), -1);
  EXPECT_EQ(Record().held_off_flag, 0);
  EXPECT_TRUE(com1.probe->writes.empty());
  ComFlush();
  EXPECT_TRUE(com1.probe->writes.empty());
}

TEST_F(ReceiveServiceTest, ResumeIsOnlyAtOrBelowTheResumeThreshold) {
  AttachedUart com1 = OpenWithHandshake("X");
  Receive(com1, std::string(257, 'a'));
  ComPort& port = Record();
  port.held_off_flag = -1;
  ComResume(port);
  EXPECT_EQ(port.held_off_flag, -1);
  EXPECT_EQ(com1.probe->Transmitted(), "");
  ASSERT_EQ(ComRead(1).size(), 1u);
  EXPECT_EQ(port.held_off_flag, 0);
  EXPECT_EQ(com1.probe->Transmitted(), "\x11");
}

TEST_F(ReceiveServiceTest, ChangingTheHandshakeLeavesAHeldOffPeerHeld) {
  AttachedUart com1 = OpenWithHandshake("R");
  Receive(com1, std::string(800, 'a'));
  ASSERT_EQ(com1.uart->mcr(), 0x09);
  ComSetHandshake("N");
  ComFlush();
  EXPECT_EQ(com1.uart->mcr(), 0x09);
  EXPECT_EQ(Record().held_off_flag, -1);
  ComSetHandshake("R");
  ComFlush();
  EXPECT_EQ(com1.uart->mcr(), 0x0B);
}

TEST_F(ReceiveServiceTest, AllBytesTheUartHoldsAreTakenInOneInterrupt) {
  AttachedUart com1 = OpenCom1();
  const uint64_t before = machine_.Machine().InterruptsDelivered();
  Receive(com1, "xyz");
  EXPECT_EQ(machine_.Machine().InterruptsDelivered() - before, 1u);
  EXPECT_EQ(ComRead(3), "xyz");
}

// A break reaches the ring as the 00h the UART holds with BI; the service's
// read of LSR takes the bit away with the byte.
TEST_F(ReceiveServiceTest, ABreaksNulIsStoredLikeAnyByte) {
  AttachedUart com1 = OpenWithHandshake("X");
  com1.line->ReportLineErrors(platform::kLsrBreak);
  Receive(com1, std::string("\0A", 2));
  EXPECT_EQ(ComRead(5), std::string("\0A", 2));
  EXPECT_EQ(com1.uart->lsr() & platform::kLsrBreak, 0);
  EXPECT_EQ(Record().overflow_flag, 0);
}

TEST_F(ReceiveServiceTest, AnInterruptItMustIgnoreStillGetsItsEndOfInterrupt) {
  struct Case {
    const char* what;
    uint8_t irq;
    bool closed;  // else the UART says no interrupt is pending
  };
  const Case cases[] = {
      {"closed record, IRQ 4", 4, true},
      {"closed record, IRQ 11", 11, true},
      {"no interrupt pending, IRQ 4", 4, false},
      {"no interrupt pending, IRQ 11", 11, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    AttachedUart com1 = AttachUart(0x3F8, c.irq);
    ComOpen(0x3F8, c.irq);
    ASSERT_EQ(SerialDriver.ComError, 0);
    ComSetParams(LineParams{});  // opens the line
    if (c.closed) {
      Record().open_flag = 0;
    } else {
      com1.probe->read_filter = [](uint16_t offset, uint8_t value) {
        return offset == kUartIir ? uint8_t{0x01} : value;
      };
    }
    const uint64_t before = machine_.Machine().InterruptsDelivered();
    Receive(com1, "q");
    EXPECT_GT(machine_.Machine().InterruptsDelivered(), before);
    EXPECT_EQ(machine_.Machine().Pics().InService(), 0);
    EXPECT_EQ(Record().count, 0);

    // Served normally again, the byte is still there.
    Record().open_flag = -1;
    com1.probe->read_filter = nullptr;
    machine_.Machine().Service();
    EXPECT_EQ(ComRead(5), "q");
    ComClose();
  }
}

}  // namespace
}  // namespace porteye::testing

namespace porteye::testing {
namespace {

// Each byte keeps the time it reached the UART, however long it then waits
// in the ring; a flush forgets the times of the bytes it drops.
TEST_F(ReceiveServiceTest, BytesReadCarryTheTimeTheyArrived) {
  AttachedUart com1 = OpenWithHandshake("N");
  const uint32_t start = platform::Pc().time_of_day->MsOfDay();
  Receive(com1, "ab");
  machine_.AdvanceNs(5'000'000);
  Receive(com1, "c");
  machine_.AdvanceNs(250'000'000);
  Receive(com1, "de");
  machine_.AdvanceNs(40'000'000);  // the reading side comes late
  machine_.Machine().Service();
  std::string read;
  std::vector<uint32_t> times;
  while (ComWaiting() != 0) {
    read += ComRead(1);
    times.push_back(ComArrivalMs() - start);
  }
  EXPECT_EQ(read, "abcde");
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 0, 5, 255, 255}));

  Receive(com1, "fgh");
  ComFlush();
  machine_.AdvanceNs(7'000'000);
  Receive(com1, "i");
  EXPECT_EQ(ComRead(1), "i");
  EXPECT_EQ(ComArrivalMs() - start, 302u);
}

}  // namespace
}  // namespace porteye::testing
