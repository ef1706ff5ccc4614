// Bytes that waited host-side while the program slept in its key wait: the
// catch-up after the wait takes them into the ring one character time apart
// in device time, one receive interrupt each, and the ring's hold-off
// works as at line rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/pc/machine_model.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kLsrOverrun;
using platform::kUartIir;
using platform::kUartLsr;
using platform::kUartMcr;
using platform::kUartRbr;
using platform::pc::CharacterTimeNs;

constexpr uint64_t kCharNs = 86'805;  // 10 bits at 115200 baud

class CatchUpTest : public SerialTest {
 protected:
  // COM1 at 115200 8N1 with the receiver paced, on a line with a
  // descriptor as a host device has; every RBR read is timed in device
  // time, every overrun and every IIR read is counted.
  AttachedUart OpenPaced() {
    AttachedUart com1 = AttachUart(0x3F8, 4, /*pacing=*/true);
    com1.line->SetPollFd(99);
    ComOpen(0x3F8, 4);
    ComSetParams(LineParams{115200, 'N', 8, 1});
    EXPECT_EQ(SerialDriver.ComError, 0);
    EXPECT_EQ(CharacterTimeNs(com1.uart->divisor, com1.uart->lcr), kCharNs);
    platform::pc::Uart* uart = com1.uart;
    com1.probe->read_filter = [this, uart](uint16_t offset, uint8_t value) {
      if (offset == kUartRbr && !(uart->lcr & platform::kLcrDlab)) {
        rbr_read_ns_.push_back(uart->NowNs());
      }
      if (offset == kUartLsr && (value & kLsrOverrun)) ++overruns_;
      if (offset == kUartIir) ++iir_reads_;
      return value;
    };
    com1.probe->writes.clear();
    return com1;
  }

  // The key waits of a program that reads no key and never drains the ring.
  void WaitForKeys(int reads) {
    for (int i = 0; i < reads; ++i) ASSERT_EQ(platform::Pc().keyboard->ReadKey(), "");
  }

  std::vector<uint64_t> rbr_read_ns_;
  int overruns_ = 0;
  int iir_reads_ = 0;
};

TEST_F(CatchUpTest, BytesWaitingHostSideEnterOneCharacterTimeApartInOneWait) {
  AttachedUart com1 = OpenPaced();
  // Fewer than one window holds.
  constexpr int kCount = static_cast<int>(platform::pc::kCoalesceNs / kCharNs) - 20;
  const std::string bytes = Counting(kCount);
  com1.line->Feed(bytes);
  const uint64_t waits = machine_.Waits();
  const uint64_t delivered = machine_.Machine().InterruptsDelivered();
  WaitForKeys(2);  // an empty read, then the wait

  EXPECT_EQ(machine_.Waits(), waits + 1) << "one sleep for the whole stream";
  EXPECT_EQ(com1.line->Pending(), 0u);
  ASSERT_EQ(ComWaiting(), kCount);
  EXPECT_EQ(ComRead(kCount), bytes);
  EXPECT_EQ(ComOverflow(), 0);
  EXPECT_EQ(overruns_, 0);
  EXPECT_EQ(machine_.Machine().InterruptsDelivered() - delivered, static_cast<uint64_t>(kCount))
      << "one receive interrupt per byte";
  EXPECT_EQ(iir_reads_, kCount);
  ASSERT_EQ(rbr_read_ns_.size(), static_cast<size_t>(kCount));
  for (size_t i = 1; i < rbr_read_ns_.size(); ++i) {
    ASSERT_EQ(rbr_read_ns_[i] - rbr_read_ns_[i - 1], kCharNs) << "byte " << i;
  }
}

TEST_F(CatchUpTest, HoldOffStartsAtTheStopThresholdAcrossCatchUps) {
  struct Case {
    std::string handshake;
    bool xoff;  // held off by sending XOFF, else by dropping RTS
  };
  const Case cases[] = {{"X", true}, {"C", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handshake);
    ResetSerialState();
    machine_.Machine().DetachDevice(0x3F8);
    rbr_read_ns_.clear();
    overruns_ = 0;
    AttachedUart com1 = OpenPaced();
    ComSetBuffer(1024, 256, 768);
    ComSetHandshake(c.handshake);
    ComSetRTS(-1);
    ASSERT_EQ(SerialDriver.ComError, 0);
    int16_t count_at_hold = -1;
    uint64_t hold_ns = 0;
    platform::pc::Uart* uart = com1.uart;
    com1.probe->write_watch = [&](uint16_t offset, uint8_t value, bool dlab) {
      const bool holds = c.xoff ? offset == kUartRbr && !dlab && value == 0x13
                                : offset == kUartMcr && (value & 0x02) == 0;
      if (holds && count_at_hold < 0) {
        count_at_hold = Record().count;
        hold_ns = uart->NowNs();
      }
    };

    std::string bytes;  // no XON or XOFF among them
    for (int i = 0; i < 900; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    com1.line->Feed(bytes);
    for (int i = 0; i < 100 && ComWaiting() < 900; ++i) WaitForKeys(1);

    ASSERT_EQ(ComWaiting(), 900);
    EXPECT_GE(machine_.Waits(), 4u) << "more than a window's worth needs several waits";
    EXPECT_EQ(ComOverflow(), 0);
    EXPECT_EQ(overruns_, 0);
    EXPECT_EQ(Record().held_off_flag, -1);
    EXPECT_EQ(count_at_hold, 769) << "held off with the first byte above the threshold";
    ASSERT_EQ(rbr_read_ns_.size(), 900u);
    EXPECT_EQ(hold_ns, rbr_read_ns_[768]) << "held off in the byte's own device time";
    EXPECT_EQ(com1.line->Rts(), c.xoff) << "RTS stays up under XON/XOFF";
    EXPECT_EQ(ComRead(900), bytes);
  }
}

}  // namespace
}  // namespace porteye::testing
