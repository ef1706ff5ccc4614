// The application's port set-up, the presence test and mark and space
// parity.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/machine.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kUartLcr;

using PortSetupTest = SerialTest;

TEST_F(PortSetupTest, FirstCallOpensAndProgramsThePort) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  LineParams params{9600, 'N', 8, 1};
  const uint32_t start = platform::Pc().clock->Ticks();

  const std::optional<ModemOutputs> outputs = SetupPort(0x3F8, 4, params);
  EXPECT_EQ(machine_.BeepCount(), 0);
  EXPECT_EQ(Record().open_flag, -1);
  EXPECT_EQ(Record().size, 1024);
  EXPECT_EQ(Record().resume_threshold, 256);
  EXPECT_EQ(Record().stop_threshold, 768);
  EXPECT_EQ(Record().handshake_mode, kHandshakeNone);
  EXPECT_EQ(com1.uart->lcr(), 0x03);
  EXPECT_EQ(com1.uart->divisor(), 12);
  ASSERT_TRUE(outputs.has_value());
  EXPECT_EQ(outputs->dtr, -1);
  EXPECT_EQ(outputs->rts, -1);
  EXPECT_EQ(PortSetupState.reopen_flag, 0);
  // The probe waits for one tick, the pause after the open for three.
  EXPECT_GE(platform::Pc().clock->Ticks() - start, 4u);
  EXPECT_EQ(params.parity, 'N');
}

TEST_F(PortSetupTest, SameAddressAndIrqKeepsThePortAndItsRing) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  LineParams params{9600, 'N', 8, 1};
  SetupPort(0x3F8, 4, params);
  Receive(com1, "kept");
  const uint16_t buffer = Record().buffer;

  params.baud_rate = 2400;
  const std::optional<ModemOutputs> outputs = SetupPort(0x3F8, 4, params);
  EXPECT_EQ(machine_.BeepCount(), 0);
  EXPECT_EQ(com1.uart->divisor(), 48);
  EXPECT_EQ(Record().buffer, buffer);
  EXPECT_FALSE(outputs.has_value());
  EXPECT_EQ(ComRead(10), "kept");
}

TEST_F(PortSetupTest, TheRingHoldsWhatAFastLineBringsInThreeFrames) {
  // 1024 bytes up to 115200 baud; above, doubled until 50 ms of bytes fit,
  // at the open and at a change of rate; thresholds at a quarter and three.
  struct Case {
    int32_t baud_rate;
    int16_t size;
  };
  const Case cases[] = {{3000000, 16384}, {115200, 1024}, {921600, 8192},
                        {230400, 2048},   {460800, 4096}, {9600, 1024}};
  AttachUart(0x3F8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud_rate);
    LineParams params{c.baud_rate, 'N', 8, 1};
    SetupPort(0x3F8, 4, params);
    EXPECT_EQ(machine_.BeepCount(), 0);
    EXPECT_EQ(Record().size, c.size);
    EXPECT_EQ(Record().resume_threshold, c.size / 4);
    EXPECT_EQ(Record().stop_threshold, c.size / 4 * 3);
  }
}

TEST_F(PortSetupTest, NewAddressReopensThePortThere) {
  AttachedUart com1 = AttachUart(0x3F8, 4);
  AttachedUart com2 = AttachUart(0x2F8, 3);
  LineParams params{9600, 'N', 8, 1};
  SetupPort(0x3F8, 4, params);
  SetupPort(0x2F8, 3, params);
  EXPECT_EQ(machine_.BeepCount(), 0);
  EXPECT_EQ(com1.uart->ier(), 0x00);
  EXPECT_EQ(Record().vector, 0x0B);
  Receive(com2, "two");
  EXPECT_EQ(ComRead(5), "two");
}

TEST_F(PortSetupTest, ParityLettersReachTheLcr) {
  struct Case {
    LineParams params;
    uint8_t from_params;  // what ComSetParams programs
    uint8_t final_lcr;
  };
  const Case cases[] = {
      {{9600, 'M', 7, 1}, 0x02, 0x2A}, {{9600, 'S', 8, 2}, 0x07, 0x3F},
      {{9600, 'E', 8, 1}, 0x03, 0x1B}, {{9600, 'O', 7, 2}, 0x06, 0x0E},
      {{9600, 'N', 5, 1}, 0x00, 0x00},
  };
  AttachedUart com1 = AttachUart(0x3F8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.parity);
    LineParams params = c.params;
    com1.probe->writes.clear();
    SetupPort(0x3F8, 4, params);
    const std::vector<uint8_t> lcr = com1.probe->WritesTo(kUartLcr);
    ASSERT_GE(lcr.size(), 2u);
    EXPECT_EQ(lcr[lcr.size() - 2], c.from_params);
    EXPECT_EQ(lcr.back(), c.final_lcr);
    EXPECT_EQ(params.parity, c.params.parity);
  }
  EXPECT_EQ(machine_.BeepCount(), 0);
}

TEST_F(PortSetupTest, FlowIndexChoosesTheHandshake) {
  AttachUart(0x3F8, 4);
  const std::pair<int16_t, int16_t> cases[] = {
      {0, kHandshakeNone}, {1, kHandshakeXonXoff}, {2, kHandshakeRtsCts}};
  for (const auto& [flow, mode] : cases) {
    Settings.PortSettings.flow_index = flow;
    LineParams params{9600, 'N', 8, 1};
    SetupPort(0x3F8, 4, params);
    EXPECT_EQ(Record().handshake_mode, mode) << flow;
  }
}

TEST_F(PortSetupTest, FailedOpenBeepsThreeTimesAndIsRetried) {
  LineParams params{9600, 'N', 8, 1};
  EXPECT_FALSE(SetupPort(0x3F8, 4, params).has_value());
  EXPECT_EQ(machine_.BeepCount(), 3);
  EXPECT_EQ(PortSetupState.reopen_flag, kComNoUart);
  EXPECT_EQ(Record().open_flag, 0);

  AttachedUart com1 = AttachUart(0x3F8, 4);
  EXPECT_TRUE(SetupPort(0x3F8, 4, params).has_value());
  EXPECT_EQ(machine_.BeepCount(), 3);
  EXPECT_EQ(Record().open_flag, -1);
  EXPECT_EQ(com1.uart->divisor(), 12);
}

TEST_F(PortSetupTest, UartPresentReadsTheRegistersOnly) {
  struct Case {
    const char* what;
    std::map<uint16_t, uint8_t> registers;  // offset -> value read
    int16_t expected;
  };
  const std::map<uint16_t, uint8_t> at_rest = {
      {1, 0x00}, {2, 0x01}, {3, 0x03}, {4, 0x0B}, {5, 0x60}};
  auto with = [&at_rest](uint16_t offset, uint8_t value) {
    std::map<uint16_t, uint8_t> registers = at_rest;
    registers[offset] = value;
    return registers;
  };
  const Case cases[] = {
      {"at rest", at_rest, -1},
      {"still shifting out", with(5, 0x20), 0},
      {"holding register full", with(5, 0x40), 0},
      {"data waiting", with(5, 0x61), -1},
      {"IER upper bits", with(1, 0x10), 0},
      {"IIR with the FIFOs on", with(2, 0xC1), -1},
      {"IIR with one FIFO bit", with(2, 0x81), 0},
      {"IIR with the other FIFO bit", with(2, 0x41), 0},
      {"IIR with bit 3", with(2, 0xC9), 0},
      {"IIR with bit 5", with(2, 0x21), 0},
      {"divisor latch selected", with(3, 0x83), 0},
      {"MCR upper bits", with(4, 0x2B), 0},
      {"LSR error bit 7", with(5, 0xE0), 0},
  };
  AttachedUart com1 = AttachUart(0x3F8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com1.probe->read_filter = [registers = c.registers](uint16_t offset, uint8_t value) {
      const auto found = registers.find(offset);
      return found == registers.end() ? value : found->second;
    };
    EXPECT_EQ(UartPresent(0x3F8), c.expected);
  }
  com1.probe->read_filter = nullptr;
  EXPECT_EQ(UartPresent(0x3F8), -1);  // the model at rest
  EXPECT_EQ(UartPresent(0x2F8), 0);   // nothing there
  EXPECT_TRUE(com1.probe->writes.empty());
}

TEST_F(PortSetupTest, SetLineFormatKeepsWordLengthAndStopBits) {
  struct Case {
    uint8_t lcr_before;
    std::string parity;
    uint8_t lcr_after;
  };
  const Case cases[] = {
      {0x03, "M", 0x2B}, {0x07, "S", 0x3F},  {0x1F, "N", 0x07}, {0xC2, "E", 0x1A},
      {0x3B, "O", 0x0B}, {0x03, "MS", 0x03}, {0x03, "", 0x03},  {0x03, "m", 0x03},
  };
  AttachedUart com1 = AttachUart(0x3F8, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.lcr_before} << " " << c.parity);
    platform::Pc().hardware->Out(0x3FB, c.lcr_before);
    com1.probe->writes.clear();
    SetLineFormat(0x3F8, c.parity);
    EXPECT_EQ(com1.probe->WritesTo(kUartLcr), std::vector<uint8_t>{c.lcr_after});
  }
}

}  // namespace
}  // namespace porteye::testing
