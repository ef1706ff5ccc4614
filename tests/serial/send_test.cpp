// Sending with the time-out and the resume position, the peer's hold, and
// the modem lines.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kUartMsr;

class SendTest : public SerialTest {
 protected:
  SendTest() { machine_.SetAutoAdvanceNs(200'000); }  // keeps 90-tick waits short

  // MSR reads show CTS only while fewer than n bytes have been transmitted.
  static void CtsUntilTransmitted(AttachedUart& port, size_t n) {
    RegisterProbe* probe = port.probe;
    probe->read_filter = [probe, n](uint16_t offset, uint8_t value) {
      if (offset != kUartMsr) return value;
      return probe->Transmitted().size() < n ? uint8_t{0x30} : uint8_t{0x20};
    };
  }
};

TEST_F(SendTest, WithoutHandshakeEveryCharacterGoesOut) {
  AttachedUart com1 = OpenCom1();
  const std::string text = Counting(256);
  ComSend(text);
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(com1.probe->Transmitted(), text);
  EXPECT_EQ(SerialDriver.send_position, 1);
}

TEST_F(SendTest, PacedTransmitterIsWaitedFor) {
  AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
  ComOpen(0x3F8, 4);
  ComSetParams(LineParams{1200, 'N', 8, 1});
  ASSERT_EQ(SerialDriver.ComError, 0);
  const uint64_t start = machine_.NowNs();
  ComSend("HELLO");
  EXPECT_EQ(SerialDriver.ComError, 0);
  machine_.AdvanceNs(20'000'000);
  machine_.Machine().Service();
  EXPECT_EQ(com1.line->Sent(), "HELLO");
  EXPECT_GE(machine_.NowNs() - start, 4u * 8'000'000u);  // four full characters at 1200 baud
}

TEST_F(SendTest, CtsOffThroughoutTimesOutAfterTheSendTimeout) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("RTS");  // the scripted line keeps CTS off
  const uint32_t start = platform::Pc().clock->Ticks();
  ComSend("AB");
  EXPECT_EQ(SerialDriver.ComError, kComSendTimeout);
  EXPECT_GE(platform::Pc().clock->Ticks() - start, 90u);
  EXPECT_LT(platform::Pc().clock->Ticks() - start, 95u);
  EXPECT_EQ(com1.probe->Transmitted(), "");
  EXPECT_EQ(SerialDriver.send_position, 1);
}

TEST_F(SendTest, TimedOutSendResumesAtTheCharacterNotSent) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("R");
  CtsUntilTransmitted(com1, 2);
  ComSend("ABCDEFGHIJ");
  EXPECT_EQ(SerialDriver.ComError, kComSendTimeout);
  EXPECT_EQ(com1.probe->Transmitted(), "AB");
  EXPECT_EQ(SerialDriver.send_position, 3);

  ComSend("");
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(SerialDriver.send_position, 3);

  com1.probe->read_filter = nullptr;
  com1.line->SetInputs({.cts = true, .dsr = true, .ri = false, .dcd = true});
  machine_.AdvanceNs(50'000'000);
  com1.probe->writes.clear();
  ComSend("ABCDEFGHIJ");
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(com1.probe->Transmitted(), "CDEFGHIJ");
  EXPECT_EQ(SerialDriver.send_position, 1);
}

TEST_F(SendTest, ShorterStringAfterATimeOutIsSentWhole) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("R");
  CtsUntilTransmitted(com1, 2);
  ComSend("ABCDEFGHIJ");
  ASSERT_EQ(SerialDriver.send_position, 3);

  CtsUntilTransmitted(com1, 100);
  com1.probe->writes.clear();
  ComSend("xy");
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(com1.probe->Transmitted(), "xy");
  EXPECT_EQ(SerialDriver.send_position, 1);
  ComSend("0123456789");
  EXPECT_EQ(com1.probe->Transmitted(), "xy0123456789");
}

TEST_F(SendTest, PeerXoffHoldsTheSendUntilTheNextByteArrives) {
  for (const std::string release : {"\x11", "B"}) {
    SCOPED_TRACE(::testing::PrintToString(release));
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
    ComOpen(0x3F8, 4);
    ComSetParams(LineParams{300, 'N', 8, 1});
    ComSetHandshake("X");
    // The release comes one character time (33 ms) after the XOFF.
    Receive(com1, "\x13");
    com1.line->FeedAt(machine_.DeviceClock(), machine_.NowNs() + 33'333'333, release);
    ASSERT_EQ(Record().peer_xoff_flag, -1);

    const uint64_t start = machine_.NowNs();
    ComSend("go");
    EXPECT_EQ(SerialDriver.ComError, 0);
    EXPECT_GE(machine_.NowNs() - start, 30'000'000u);
    EXPECT_EQ(com1.probe->Transmitted(), "go");
    EXPECT_EQ(ComRead(5), release == "B" ? "B" : "");
  }
}

TEST_F(SendTest, PeerXoffWithoutReleaseTimesOut) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("X");
  Receive(com1, "\x13");
  ComSend("go");
  EXPECT_EQ(SerialDriver.ComError, kComSendTimeout);
  EXPECT_EQ(com1.probe->Transmitted(), "");
}

// The paced send gives control back while the peer holds the line off, and
// times out only once a byte has waited the send time-out in all.
TEST_F(SendTest, PacedSendReturnsWhileHeldOffAndTimesOutAcrossCalls) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("R");
  CtsUntilTransmitted(com1, 3);
  const std::string text = Counting(10);
  size_t position = 0;
  bool waiting = false;
  const uint32_t start = platform::Pc().clock->Ticks();
  EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kHeldOff);
  EXPECT_EQ(position, 3u);
  EXPECT_TRUE(waiting);
  EXPECT_LT(platform::Pc().clock->Ticks() - start, 2u);
  PacedSend result = PacedSend::kHeldOff;
  while (result == PacedSend::kHeldOff) result = ComSendPaced(text, position, waiting);
  EXPECT_EQ(result, PacedSend::kFailed);
  EXPECT_EQ(SerialDriver.ComError, kComSendTimeout);
  EXPECT_GE(platform::Pc().clock->Ticks() - start, 90u);
  EXPECT_EQ(com1.probe->Transmitted(), text.substr(0, 3));

  // Released, the rest goes and a new wait starts its own time-out.
  CtsUntilTransmitted(com1, 100);
  EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kSent);
  EXPECT_EQ(SerialDriver.ComError, 0);
  EXPECT_EQ(position, text.size());
  EXPECT_FALSE(waiting);
  EXPECT_EQ(com1.probe->Transmitted(), text);
}

TEST_F(SendTest, PacedSendHonoursThePeersXoffAndAClosedPort) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("X");
  Receive(com1, "\x13");
  size_t position = 0;
  bool waiting = false;
  EXPECT_EQ(ComSendPaced("go", position, waiting), PacedSend::kHeldOff);
  Receive(com1, "\x11");
  EXPECT_EQ(ComSendPaced("go", position, waiting), PacedSend::kSent);
  EXPECT_EQ(com1.probe->Transmitted(), "go");
  ComClose();
  position = 0;
  EXPECT_EQ(ComSendPaced("go", position, waiting), PacedSend::kFailed);
  EXPECT_EQ(SerialDriver.ComError, kComNotOpen);
}

// Each look that finds THRE lets a burst follow: one byte as on a 16450 up
// to 115200, 127 (one less than the FIFO's 128) above it, where the driver
// has turned the FIFOs on.
TEST_F(SendTest, SendsFillTheFifoOnceThreIsSeen) {
  struct Case {
    int32_t rate;
    size_t burst;
  };
  for (const Case& c : {Case{115200, 1}, Case{921600, 127}}) {
    SCOPED_TRACE(c.rate);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
    ComOpen(0x3F8, 4);
    ComSetParams(LineParams{c.rate, 'N', 8, 1});
    // The THR writes that follow each read of LSR that showed THRE.
    std::vector<size_t> bursts;
    com1.probe->read_filter = [&bursts](uint16_t offset, uint8_t value) {
      if (offset == platform::kUartLsr && (value & platform::kLsrThre) != 0) bursts.push_back(0);
      return value;
    };
    com1.probe->write_watch = [&bursts](uint16_t offset, uint8_t, bool dlab) {
      if (offset == platform::kUartRbr && !dlab && !bursts.empty()) ++bursts.back();
    };
    const std::string text = Counting(300);
    size_t position = 0;
    bool waiting = false;
    EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kSent);
    std::erase(bursts, size_t{0});
    ASSERT_FALSE(bursts.empty());
    EXPECT_EQ(bursts.back(), 300 % c.burst == 0 ? c.burst : 300 % c.burst);
    bursts.pop_back();
    EXPECT_EQ(bursts, std::vector<size_t>(bursts.size(), c.burst));

    // The output string the same way.
    machine_.AdvanceNs(50'000'000);
    bursts.clear();
    ComSend(Counting(77));
    EXPECT_EQ(SerialDriver.ComError, 0);
    std::erase(bursts, size_t{0});
    EXPECT_EQ(bursts, std::vector<size_t>(c.burst == 1 ? 77 : 1, c.burst == 1 ? 1 : 77));
    machine_.AdvanceNs(50'000'000);
    machine_.Machine().Service();
    EXPECT_EQ(com1.line->Sent(), text + Counting(77));
  }
}

// Within a burst CTS is looked at before every byte; the peer's XOFF,
// which the receive service notes, stops the send at the burst's end.
TEST_F(SendTest, ABurstStopsAtCtsAtOnceAndAtThePeersXoffAtItsEnd) {
  AttachedUart com1 = OpenCom1();
  ComSetParams(LineParams{921600, 'N', 8, 1});
  ComSetHandshake("R");
  CtsUntilTransmitted(com1, 50);
  const std::string text = Counting(300);
  size_t position = 0;
  bool waiting = false;
  EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kHeldOff);
  EXPECT_EQ(position, 50u);
  EXPECT_EQ(com1.probe->Transmitted(), text.substr(0, 50));

  com1.probe->read_filter = nullptr;
  com1.probe->writes.clear();
  ComSetHandshake("X");
  // The XOFF arrives while the tenth byte of the first burst goes out.
  com1.probe->write_watch = [&com1](uint16_t offset, uint8_t, bool dlab) {
    if (offset == platform::kUartRbr && !dlab && com1.probe->Transmitted().size() == 9) {
      com1.line->Feed("\x13");
    }
  };
  position = 0;
  waiting = false;
  EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kHeldOff);
  EXPECT_EQ(position, 127u);
  com1.probe->write_watch = nullptr;
  Receive(com1, "\x11");
  EXPECT_EQ(ComSendPaced(text, position, waiting), PacedSend::kSent);
  EXPECT_EQ(com1.probe->Transmitted(), text);
}

TEST_F(SendTest, WaitThatCrossesTheTickCountersWrapEnds) {
  AttachedUart com1 = OpenCom1();
  ComSetHandshake("R");
  CtsUntilTransmitted(com1, 0);
  machine_.AdvanceTicks(0xFFF0u - (platform::Pc().clock->Ticks() & 0xFFFFu));
  const uint32_t start = platform::Pc().clock->Ticks();
  ComSend("A");
  EXPECT_EQ(SerialDriver.ComError, kComSendTimeout);
  EXPECT_LE(platform::Pc().clock->Ticks() - start, 95u);
}

// The break: LCR bit 6 from a tick's edge for the whole ticks of 250 ms
// (five, 275 ms), then cleared with the rest of LCR as it was; the line is
// held in break meanwhile and what was being sent went out first.
TEST_F(SendTest, BreakSetsLcrBitSixForItsTicksAndClearsIt) {
  AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
  ComOpen(0x3F8, 4);
  ComSetParams(LineParams{110, 'E', 7, 1});  // LCR 1Ah; 91 ms a character
  ASSERT_EQ(SerialDriver.ComError, 0);
  ComSend("AB");
  struct LcrWrite {
    uint8_t value;
    uint64_t at_ns;
    bool transmitter_empty;  // by then
  };
  std::vector<LcrWrite> lcr_writes;
  com1.probe->write_watch = [&](uint16_t offset, uint8_t value, bool) {
    if (offset == platform::kUartLcr) {
      lcr_writes.push_back({value, machine_.NowNs(), (com1.uart->lsr() & platform::kLsrTemt) != 0});
    }
  };
  ComSendBreak(kBreakMilliseconds);
  EXPECT_EQ(SerialDriver.ComError, 0);
  ASSERT_EQ(lcr_writes.size(), 2u);
  EXPECT_EQ(lcr_writes[0].value, 0x1A | platform::kLcrBreak);
  EXPECT_EQ(lcr_writes[1].value, 0x1A);
  EXPECT_TRUE(lcr_writes[0].transmitter_empty);
  EXPECT_EQ(com1.line->Sent(), "AB");
  const uint64_t held_ns = lcr_writes[1].at_ns - lcr_writes[0].at_ns;
  EXPECT_GE(held_ns, 250'000'000u);
  EXPECT_LE(held_ns, 280'000'000u);
  EXPECT_EQ(com1.line->Breaks(), (std::vector<bool>{true, false}));

  // On a closed port nothing is written.
  ComClose();
  lcr_writes.clear();
  ComSendBreak(kBreakMilliseconds);
  EXPECT_EQ(SerialDriver.ComError, kComNotOpen);
  EXPECT_TRUE(lcr_writes.empty());
}

TEST(BreakTicks, WholeTicksRoundedUpAndNeverNone) {
  const std::pair<int16_t, uint16_t> cases[] = {{250, 5},   {54, 1}, {55, 2},
                                                {1000, 19}, {0, 1},  {-5, 1}};
  for (const auto& [ms, ticks] : cases) EXPECT_EQ(BreakTicks(ms), ticks) << ms << " ms";
}

TEST_F(SendTest, DtrAndRtsChangeOnlyTheirOwnBit) {
  AttachedUart com1 = OpenCom1();
  struct Case {
    uint8_t mcr_before;
    bool dtr;  // else RTS
    int16_t flag;
    uint8_t mcr_after;
  };
  const Case cases[] = {
      {0x0B, true, 0, 0x0A},  {0x0A, true, -1, 0x0B},  {0x0A, true, 5, 0x0B},
      {0x0B, false, 0, 0x09}, {0x09, false, -1, 0x0B}, {0x0B, false, -1, 0x0B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << int{c.mcr_before} << (c.dtr ? " DTR " : " RTS ") << c.flag);
    platform::Pc().hardware->Out(0x3FC, c.mcr_before);
    com1.probe->writes.clear();
    if (c.dtr) {
      ComSetDTR(c.flag);
    } else {
      ComSetRTS(c.flag);
    }
    EXPECT_EQ(SerialDriver.ComError, 0);
    EXPECT_EQ(com1.probe->WritesTo(platform::kUartMcr), std::vector<uint8_t>{c.mcr_after});
  }
  ComSetDTR(0);
  ComSetRTS(-1);
  machine_.Machine().Service();
  EXPECT_FALSE(com1.line->Dtr());
  EXPECT_TRUE(com1.line->Rts());
}

TEST_F(SendTest, ModemStatusReadsTheFourInputs) {
  AttachedUart com1 = OpenCom1();
  struct Case {
    uint8_t msr;
    int16_t cts, dsr, ri, dcd;
  };
  const Case cases[] = {
      {0xB0, -1, -1, 0, -1},
      {0x40, 0, 0, -1, 0},
      {0x0F, 0, 0, 0, 0},
      {0xFF, -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.msr});
    com1.probe->read_filter = [msr = c.msr](uint16_t offset, uint8_t value) {
      return offset == kUartMsr ? msr : value;
    };
    int16_t cts = 7, dsr = 7, ri = 7, dcd = 7;
    ComModemStatus(cts, dsr, ri, dcd);
    EXPECT_EQ(SerialDriver.ComError, 0);
    EXPECT_EQ(cts, c.cts);
    EXPECT_EQ(dsr, c.dsr);
    EXPECT_EQ(ri, c.ri);
    EXPECT_EQ(dcd, c.dcd);
  }
}

TEST_F(SendTest, ModemStatusFollowsTheLine) {
  AttachedUart com1 = OpenCom1();
  com1.line->SetInputs({.cts = true, .dsr = false, .ri = false, .dcd = true});
  machine_.AdvanceNs(platform::kLinesPollNs);
  machine_.Machine().Service();
  int16_t cts = 0, dsr = 0, ri = 0, dcd = 0;
  ComModemStatus(cts, dsr, ri, dcd);
  EXPECT_EQ(cts, -1);
  EXPECT_EQ(dsr, 0);
  EXPECT_EQ(ri, 0);
  EXPECT_EQ(dcd, -1);
}

}  // namespace
}  // namespace porteye::testing
