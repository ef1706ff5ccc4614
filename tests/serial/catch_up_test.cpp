// Bytes the host delivers faster than the programmed rate (a USB CDC board,
// a pty, a socket): they enter the receiver at the host's pace, a batch at
// a time, so that a program that drains its ring at its key waits has them
// all within a frame; and a peer that honours the hold-off is held off at
// the ring's stop threshold whatever the host's pace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/idle.h"
#include "platform/machine.h"
#include "platform/pc/machine_model.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kFrameNs;
using platform::kLsrOverrun;
using platform::kUartLsr;
using platform::kUartMcr;
using platform::kUartRbr;

class CatchUpTest : public SerialTest {
 protected:
  // COM1 at the rate with the receiver paced, on a line with a descriptor
  // as a host device has; every overrun is counted.
  AttachedUart OpenPaced(int32_t rate) {
    AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
    com1.line->SetPollFd(99);
    ComOpen(0x3F8, 4);
    ComSetParams(LineParams{rate, 'N', 8, 1});
    EXPECT_EQ(SerialDriver.ComError, 0);
    com1.probe->read_filter = [this](uint16_t offset, uint8_t value) {
      if (offset == kUartLsr && (value & kLsrOverrun)) ++overruns_;
      return value;
    };
    com1.probe->writes.clear();
    return com1;
  }

  // The main loop's shape: no key, the ring drained, then the key wait.
  void DrainingPass(std::string& received) {
    ASSERT_EQ(platform::Pc().keyboard->ReadKey(), "");
    const size_t before = received.size();
    while (ComWaiting() != 0) received += ComRead(ComWaiting());
    if (received.size() != before) drained_at_ns_ = machine_.NowNs();
    EXPECT_EQ(ComOverflow(), 0);
    platform::WaitIdle();
  }

  // A pop-up's key loop that never drains the ring.
  void CoveredPass() {
    ASSERT_EQ(platform::Pc().keyboard->ReadKey(), "");
    platform::WaitIdle();
  }

  int overruns_ = 0;
  uint64_t drained_at_ns_ = 0;  // when a draining pass last took bytes
};

TEST_F(CatchUpTest, ABurstTheLineRateCouldNotCarryIsReceivedWithinAFrame) {
  const int32_t rates[] = {110, 9600, 115200};
  for (const int32_t rate : rates) {
    SCOPED_TRACE(rate);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    overruns_ = 0;
    AttachedUart com1 = OpenPaced(rate);
    std::string received;
    DrainingPass(received);  // a quiet line: the program sleeps
    // 20,000 bytes at once, 125 frames of them at 115200 and four hours
    // at 110 baud.
    const std::string bytes = Counting(20'000);
    com1.line->Feed(bytes);
    machine_.SetDescriptorsReady([&] { return com1.line->Pending() > 0; });
    const uint64_t fed_ns = machine_.NowNs();
    for (int pass = 0; pass < 100'000 && received.size() < bytes.size(); ++pass) {
      DrainingPass(received);
    }
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(com1.line->Pending(), 0u);
    EXPECT_EQ(overruns_, 0);
    EXPECT_LE(drained_at_ns_ - fed_ns, kFrameNs) << "the burst was held to the line rate";
  }
}

TEST_F(CatchUpTest, AStreamAtTheLineRateIsTakenAsItComesAndDrawnOnceAFrame) {
  AttachedUart com1 = OpenPaced(115200);
  std::string received;
  std::string sent;
  // 11,520 bytes a second: twelve every 1,041,667 ns, for a tenth of a
  // second; each piece is in the ring by the next frame.
  const uint64_t start = machine_.NowNs();
  uint64_t next_piece = start;
  const uint64_t waits = machine_.Waits();
  while (machine_.NowNs() - start < 100'000'000) {
    while (next_piece <= machine_.NowNs()) {
      const std::string piece = Counting(12, static_cast<uint8_t>(sent.size()));
      com1.line->Feed(piece);
      sent += piece;
      next_piece += 1'041'667;
    }
    DrainingPass(received);
    ASSERT_GE(received.size() + 12 * (kFrameNs / 1'041'667 + 2), sent.size())
        << "a piece waited more than a frame";
  }
  for (int pass = 0; pass < 10 && received.size() < sent.size(); ++pass) DrainingPass(received);
  EXPECT_EQ(received, sent);
  EXPECT_EQ(overruns_, 0);
  EXPECT_LE(machine_.Waits() - waits, 100'000'000 / kFrameNs + 2)
      << "the stream woke the machine more than once a frame";
}

TEST_F(CatchUpTest, APeerIsHeldOffAtTheStopThresholdWhateverTheHostsPace) {
  struct Case {
    std::string handshake;
    ScriptedLine::FarEndFlow flow;
    bool xoff;  // held off by sending XOFF, else by dropping RTS
  };
  const Case cases[] = {{"X", ScriptedLine::FarEndFlow::kXonXoff, true},
                        {"C", ScriptedLine::FarEndFlow::kRtsCts, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handshake);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    overruns_ = 0;
    AttachedUart com1 = OpenPaced(9600);
    ComSetBuffer(1024, 256, 768);
    ComSetHandshake(c.handshake);
    ComSetRTS(-1);
    ASSERT_EQ(SerialDriver.ComError, 0);
    com1.line->SetFarEndFlow(c.flow);
    int16_t count_at_hold = -1;
    com1.probe->write_watch = [&](uint16_t offset, uint8_t value, bool dlab) {
      const bool holds = c.xoff ? offset == kUartRbr && !dlab && value == 0x13
                                : offset == kUartMcr && (value & 0x02) == 0;
      if (holds && count_at_hold < 0) count_at_hold = Record().count;
    };

    std::string bytes;  // no XON or XOFF among them
    for (int i = 0; i < 5'000; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    com1.line->Feed(bytes);
    // A pop-up is open: nothing drains the ring for a tenth of a second.
    const uint64_t start = machine_.NowNs();
    while (machine_.NowNs() - start < 100'000'000) CoveredPass();

    EXPECT_EQ(count_at_hold, 769) << "held off with the first byte above the threshold";
    EXPECT_EQ(Record().held_off_flag, -1);
    EXPECT_TRUE(com1.line->HeldOff());
    EXPECT_EQ(ComOverflow(), 0) << "the bytes after the hold-off overflowed the ring";
    EXPECT_EQ(overruns_, 0);
    EXPECT_GT(com1.line->Pending(), 0u) << "the far end was not held off";
    EXPECT_EQ(com1.line->Rts(), c.xoff) << "RTS stays up under XON/XOFF";
    // The pop-up closes: the ring drains, the peer is let go, and every
    // byte arrives in order.
    std::string received;
    for (int pass = 0; pass < 100'000 && received.size() < bytes.size(); ++pass) {
      DrainingPass(received);
    }
    EXPECT_EQ(received, bytes);
    EXPECT_FALSE(com1.line->HeldOff());
  }
}

}  // namespace
}  // namespace porteye::testing
