#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/loopback.h"
#include "platform/pc/uart.h"
#include "tests/support/scripted_line.h"
#include "tests/support/test_clock.h"

namespace porteye::platform::pc {
namespace {

using testing::ScriptedLine;

using testing::TestClock;

constexpr uint64_t kMs = 1'000'000;

class UartTest : public ::testing::Test {
 protected:
  UartTest() {
    auto line = std::make_unique<ScriptedLine>();
    line_ = line.get();
    uart_ = std::make_unique<Uart>(clock_, std::move(line));
    TakeIntoUse();
  }

  // What the driver's open and set-up write: OUT2 with DTR and RTS, then the
  // format. The line opens at the format write.
  void TakeIntoUse() {
    uart_->Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    Program(12, 0x03);
  }

  // A fresh UART taken into use; the helpers below then act on it.
  void Renew() {
    auto line = std::make_unique<ScriptedLine>();
    line_ = line.get();
    uart_ = std::make_unique<Uart>(clock_, std::move(line));
    TakeIntoUse();
  }

  // Time passes, and the program has its turn (it takes the batch in).
  void AdvanceTo(uint64_t t) {
    clock_.now_ns = t;
    uart_->ProgramTurn();
    uart_->Advance(t);
  }
  void AdvanceBy(uint64_t d) { AdvanceTo(clock_.now_ns + d); }
  bool DataReady() { return (uart_->Read(kUartLsr) & kLsrDataReady) != 0; }
  // What the driver's parameter set-up writes: LCR with DLAB, divisor, LCR.
  void Program(uint16_t divisor, uint8_t lcr) {
    uart_->Write(kUartLcr, lcr | kLcrDlab);
    uart_->Write(kUartRbr, static_cast<uint8_t>(divisor & 0xFF));
    uart_->Write(kUartIer, static_cast<uint8_t>(divisor >> 8));
    uart_->Write(kUartLcr, lcr);
  }
  // What the driver writes for a rate above 115200: enhanced mode on, then
  // divisor, prescaler and samples per bit with the latch open.
  void ProgramFast(uint16_t divisor, uint8_t lcr, UartClock clock) {
    uart_->Write(kUartLcr, kLcrEnhancedAccess);
    uart_->Write(kUartEfr, kEfrEnhancedMode);
    uart_->Write(kUartLcr, lcr | kLcrDlab);
    uart_->Write(kUartRbr, static_cast<uint8_t>(divisor & 0xFF));
    uart_->Write(kUartIer, static_cast<uint8_t>(divisor >> 8));
    WriteIndexed(kIcrCpr, clock.cpr);
    WriteIndexed(kIcrTcr, clock.tcr);
    uart_->Write(kUartLcr, lcr);
  }
  void WriteIndexed(uint8_t index, uint8_t value) {
    uart_->Write(kUartSpr, index);
    uart_->Write(kUartIcr, value);
  }
  uint8_t ReadIndexed(uint8_t index) {
    uart_->Write(kUartSpr, index);
    return uart_->Read(kUartIcr);
  }

  TestClock clock_;
  ScriptedLine* line_ = nullptr;
  std::unique_ptr<Uart> uart_;
};

// n letters, A to Z over and over.
std::string Letters(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>('A' + i % 26));
  return bytes;
}

TEST(UartInUse, RestStateAnswersLikeAnIdleChipAndLeavesTheLineAlone) {
  TestClock clock;
  auto owned = std::make_unique<ScriptedLine>();
  ScriptedLine& line = *owned;
  line.SetPollFd(7);
  line.Feed("held by the device");
  Uart uart(clock, std::move(owned));
  EXPECT_EQ(uart.Read(kUartIer), 0x00);
  EXPECT_EQ(uart.Read(kUartIir), kIirNoInterrupt);
  EXPECT_EQ(uart.Read(kUartLcr), 0x03);
  EXPECT_EQ(uart.Read(kUartMcr), 0x00);
  EXPECT_EQ(uart.Read(kUartLsr), 0x60);
  EXPECT_EQ(uart.Read(kUartMsr), 0x00);  // the line's inputs read low
  EXPECT_FALSE(uart.IrqLine());
  // The loopback probe, with its IER and MCR save and restore, and time
  // passing: the device is neither opened, programmed nor read.
  uart.Write(kUartIer, 0);
  uart.Write(kUartMcr, 0x1D);
  EXPECT_EQ(uart.Read(kUartMsr) & 0xF0, 0xE0);
  uart.Write(kUartMcr, 0x00);
  uart.Write(kUartIer, 0);
  uart.Read(kUartRbr);
  clock.now_ns += 500 * kMs;
  uart.Advance(clock.now_ns);
  EXPECT_EQ(uart.PollFd(), -1);
  EXPECT_FALSE(uart.LineOpen());
  EXPECT_EQ(line.OpenCalls(), 0);
  EXPECT_EQ(line.ParamsCalls(), 0);
  EXPECT_EQ(line.LinesCalls(), 0);
  EXPECT_EQ(line.LinesReads(), 0);
  EXPECT_EQ(line.ReadCalls(), 0);
  EXPECT_EQ(line.Pending(), 18u);
}

TEST(UartInUse, LineOpensAtTheEnableAndTheFormatWhicheverComesSecond) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint16_t, uint8_t>> writes;  // register, value
    bool open;
  };
  const Case cases[] = {
      {"OUT2 then the format (the driver's open and set-up)",
       {{kUartMcr, 0x0B}, {kUartLcr, 0x83}, {kUartRbr, 3}, {kUartLcr, 0x03}},
       true},
      {"the format then OUT2", {{kUartLcr, 0x1A}, {kUartMcr, 0x0B}}, true},
      {"OUT2 alone", {{kUartMcr, 0x0B}, {kUartIer, 0x01}}, false},
      {"the divisor latch open", {{kUartMcr, 0x0B}, {kUartLcr, 0x83}}, false},
      {"the format in loopback", {{kUartMcr, 0x1B}, {kUartLcr, 0x03}}, false},
      {"loopback left", {{kUartMcr, 0x1B}, {kUartLcr, 0x03}, {kUartMcr, 0x0B}}, true},
      {"DTR and RTS without OUT2", {{kUartLcr, 0x03}, {kUartMcr, 0x03}}, false},
      {"closed by OUT2 off",
       {{kUartMcr, 0x0B}, {kUartLcr, 0x03}, {kUartMcr, 0x00}, {kUartMcr, 0x0B}},
       false},
      {"reopened by the next format",
       {{kUartMcr, 0x0B}, {kUartLcr, 0x03}, {kUartMcr, 0x00}, {kUartMcr, 0x0B}, {kUartLcr, 0x03}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestClock clock;
    auto owned = std::make_unique<ScriptedLine>();
    ScriptedLine& line = *owned;
    Uart uart(clock, std::move(owned));
    for (const auto& [reg, value] : c.writes) uart.Write(reg, value);
    EXPECT_EQ(uart.LineOpen(), c.open);
    EXPECT_EQ(line.IsOpen(), c.open);
    if (!c.open) continue;
    // The device starts with the format and the lines the registers hold.
    EXPECT_EQ(line.LastParams(), uart.Parameters());
    EXPECT_TRUE(line.Dtr());
    EXPECT_TRUE(line.Rts());
  }
}

TEST(UartInUse, BytesTheDeviceHeldBeforeItOpenedAreAllReceived) {
  TestClock clock;
  auto owned = std::make_unique<ScriptedLine>();
  ScriptedLine& line = *owned;
  line.SetPollFd(7);
  std::string held;
  for (int i = 0; i < 3500; ++i) held.push_back(static_cast<char>(i * 13));
  line.Feed(held);
  Uart uart(clock, std::move(owned));
  uart.Write(kUartMcr, 0x0B);
  uart.Read(kUartLsr);
  uart.Read(kUartRbr);
  uart.Write(kUartIer, kIerReceivedData);
  uart.Write(kUartLcr, 0x83);
  uart.Write(kUartRbr, 1);
  uart.Write(kUartIer, 0);
  uart.Write(kUartLcr, 0x03);
  std::string got;
  for (int step = 0; step < 2000 && got.size() < held.size(); ++step) {
    clock.now_ns += kMs;
    uart.ProgramTurn();
    uart.Advance(clock.now_ns);
    while (uart.Read(kUartLsr) & kLsrDataReady)
      got.push_back(static_cast<char>(uart.Read(kUartRbr)));
  }
  EXPECT_EQ(got, held);
}

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOne) {
  uart_->Write(kUartIer, 0x05);
  uart_->Write(kUartScr, 0x5A);
  Program(1047, 0x03);
  uart_->Write(kUartLcr, 0x83);
  EXPECT_EQ(uart_->Read(kUartRbr), 0x17);
  EXPECT_EQ(uart_->Read(kUartIer), 0x04);
  uart_->Write(kUartLcr, 0x03);
  EXPECT_EQ(uart_->Read(kUartIer), 0x05);  // IER was not touched by the latch writes
  EXPECT_EQ(uart_->divisor(), 1047);
  EXPECT_EQ(uart_->Read(kUartScr), 0x5A);
  uart_->Write(kUartIer, 0xFF);
  EXPECT_EQ(uart_->Read(kUartIer), 0x0F);  // a 16450 has four enable bits
}

TEST_F(UartTest, EachFormatReachesTheLine) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    LineParams expected;
  };
  const Case cases[] = {
      {12, 0x03, {9600, 'N', 8, 1}},  {6, 0x1E, {19200, 'E', 7, 2}}, {1047, 0x03, {110, 'N', 8, 1}},
      {1, 0x03, {115200, 'N', 8, 1}}, {3, 0x0A, {38400, 'O', 7, 1}}, {48, 0x2A, {2400, 'M', 7, 1}},
      {96, 0x3F, {1200, 'S', 8, 2}},  {384, 0x00, {300, 'N', 5, 1}}, {2, 0x0D, {57600, 'O', 6, 2}},
      {0, 0x03, {2, 'N', 8, 1}},  // 1.76 baud, no listed rate: rounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(int{c.lcr}) + " / " + std::to_string(c.divisor));
    Program(c.divisor, c.lcr);
    EXPECT_EQ(line_->LastParams(), c.expected);
    EXPECT_EQ(uart_->Parameters(), c.expected);
  }
}

TEST_F(UartTest, FormatIsHandedOverOnlyOnceTheLatchIsClosed) {
  const int calls = line_->ParamsCalls();
  uart_->Write(kUartLcr, 0x83);
  uart_->Write(kUartRbr, 0x06);
  uart_->Write(kUartIer, 0x00);
  EXPECT_EQ(line_->ParamsCalls(), calls);
  uart_->Write(kUartLcr, 0x03);
  EXPECT_EQ(line_->ParamsCalls(), calls + 1);
  EXPECT_EQ(line_->LastParams().baud_rate, 19200u);
  uart_->Write(kUartLcr, 0x03);  // unchanged: nothing new for the line
  EXPECT_EQ(line_->ParamsCalls(), calls + 1);
  uart_->Write(kUartLcr, 0x2B);  // parity bits written directly, as for mark parity
  EXPECT_EQ(line_->LastParams(), (LineParams{19200, 'M', 8, 1}));
}

TEST(UartCharacterTime, CountsStartDataParityAndStopBits) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    uint64_t ns;
  };
  const Case cases[] = {
      {12, 0x03, 1'041'666},     // 10 bits at 9600
      {1, 0x03, 86'805},         // 10 bits at 115200
      {12, 0x1F, 1'250'000},     // 1 + 8 + 1 + 2 bits
      {12, 0x04, 781'250},       // 1 + 5 + 1.5 bits
      {1047, 0x03, 90'885'416},  // 10 bits at 110
      {0, 0x03, 5'688'888'888},  // divisor 0 counts as 65536
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharacterTimeNs(c.divisor, c.lcr), c.ns) << c.divisor << " " << int{c.lcr};
  }
}

TEST_F(UartTest, IsA16450UntilEnhancedModeOpensTheIndexedRegisters) {
  // Offset 5 is LSR alone: a write there changes nothing.
  WriteIndexed(kIcrCpr, 0x0E);
  WriteIndexed(kIcrTcr, 0x07);
  EXPECT_EQ(uart_->clock().cpr, kCompatibleCpr);
  EXPECT_EQ(uart_->clock().tcr, 0x00);
  EXPECT_EQ(ReadIndexed(kIcrId1), kLsrThre | kLsrTemt);
  EXPECT_EQ(line_->LastParams().baud_rate, 9600u);

  // LCR = BFh maps EFR at offset 2, the latch at 0 and 1, and the XON/XOFF
  // registers at 4 to 7 (MCR is not written).
  uart_->Write(kUartLcr, kLcrEnhancedAccess);
  EXPECT_EQ(uart_->Read(kUartEfr), 0x00);
  uart_->Write(kUartEfr, 0xD0);  // automatic flow control is not modelled
  EXPECT_EQ(uart_->Read(kUartEfr), kEfrEnhancedMode);
  EXPECT_EQ(uart_->Read(kUartRbr), 12);
  uart_->Write(kUartMcr, 0x11);
  EXPECT_EQ(uart_->Read(kUartMcr), 0x11);
  uart_->Write(kUartLcr, 0x03);
  EXPECT_EQ(uart_->Read(kUartMcr), kMcrDtr | kMcrRts | kMcrOut2);
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);

  // In enhanced mode SPR and ICR reach CPR and TCR, and the new rate is the
  // line's at once; ACR's read enable makes offset 5 read them back.
  WriteIndexed(kIcrCpr, 0x0E);
  WriteIndexed(kIcrTcr, 0xF7);
  EXPECT_EQ(uart_->clock().cpr, 0x0E);
  EXPECT_EQ(uart_->clock().tcr, 0x07);
  EXPECT_EQ(line_->LastParams().baud_rate, 250000u);  // 36.864 MHz / (7 x 1.75 x 12) = 250775
  EXPECT_EQ(uart_->Read(kUartIcr), kLsrThre | kLsrTemt) << "LSR until ACR bit 6 is set";
  WriteIndexed(kIcrAcr, kAcrIcrRead);
  EXPECT_EQ(ReadIndexed(kIcrCpr), 0x0E);
  EXPECT_EQ(ReadIndexed(kIcrTcr), 0x07);
  EXPECT_EQ(ReadIndexed(kIcrId1), 0x16);
  EXPECT_EQ(ReadIndexed(kIcrId2), 0xC9);
  EXPECT_EQ(ReadIndexed(kIcrId3), 0x50);
  WriteIndexed(kIcrId1, 0x00);
  EXPECT_EQ(ReadIndexed(kIcrId1), 0x16) << "the identification is read-only";
  WriteIndexed(kIcrAcr, 0x00);
  EXPECT_EQ(uart_->Read(kUartLsr), kLsrThre | kLsrTemt);
}

TEST(UartClockArithmetic, RateAndCharacterTimeFollowTheRegisters) {
  struct Case {
    uint16_t divisor;
    UartClock clock;
    uint32_t line_rate;  // what the line is asked for
    uint64_t ns;         // ten bits at the rate the registers make
  };
  const Case cases[] = {
      {12, {}, 9600, 1'041'666},  // the 16450 at rest
      {1, {}, 115200, 86'805},
      {1047, {}, 110, 90'885'416},
      {10, {0x08, 0x00}, 230400, 43'402},
      {2, {0x0A, 0x00}, 921600, 10'850},
      {1, {0x3B, 0x05}, 1000000, 10'002},  // 999,701.7 baud
      {1, {0x0E, 0x0E}, 1500000, 6'646},   // 1,504,653 baud
      {1, {0x15, 0x07}, 2000000, 4'984},   // 2,006,204 baud
      {1, {0x0E, 0x07}, 3000000, 3'323},   // 3,009,306 baud
      {1, {0x08, 0x04}, 9216000, 1'085},   // the fastest: four samples, no prescaling
      {1, {0x08, 0x00}, 2304000, 4'340},   // near no standard rate: its own
      {1, {0x00, 0x02}, 2304000, 4'340},   // CPR below 08h counts as 1, TCR 2 as 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.divisor << " CPR " << int{c.clock.cpr} << " TCR " << int{c.clock.tcr});
    EXPECT_EQ(ParametersFrom(c.divisor, 0x03, c.clock).baud_rate, c.line_rate);
    EXPECT_EQ(CharacterTimeNs(c.divisor, 0x03, c.clock), c.ns);
  }
}

// The card's line rate register names the rate the line runs at, as long
// as the clock registers make it within 2 %; 0 leaves the registers' rate.
TEST(UartClockArithmetic, TheCardsLineRateRegisterNamesTheLinesRateWithinTwoPercent) {
  struct Case {
    uint16_t divisor;
    UartClock clock;
    uint32_t line_rate;
  };
  const Case cases[] = {
      {2, {0xB3, 0x0B, 74880}, 74880},   // made 74888.8
      {37, {0x17, 0x09, 38500}, 38500},  // made 38505.3
      {37, {0x17, 0x09, 39200}, 39200},  // 1.8 % off
      {37, {0x17, 0x09, 39400}, 38400},  // 2.3 % off: the listed rate nearest the registers'
      {2, {0xB3, 0x0B, 80000}, 74880},  {12, {kCompatibleCpr, 0, 0}, 9600},  // no rate named
      {2, {0xB3, 0x0B, 0}, 74880},  // no rate named: the listed one nearest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock.line_rate);
    EXPECT_EQ(ParametersFrom(c.divisor, 0x03, c.clock).baud_rate, c.line_rate);
  }
}

TEST_F(UartTest, At3000000TheStreamArrivesAtTheHostsPaceAndLeavesAtTheRateTheRegistersMake) {
  ProgramFast(1, 0x03, {0x0E, 0x07});
  EXPECT_EQ(line_->LastParams().baud_rate, 3'000'000u);
  // 40,000 bytes the host holds take 13 ms on a 3,009,306 baud line; read
  // as fast as the program takes them, they are all in within 2 ms.
  const std::string stream = Letters(40000);
  line_->Feed(stream);
  const uint64_t start = clock_.now_ns;
  std::string got;
  while (got.size() < stream.size() && clock_.now_ns - start < 100 * kMs) {
    AdvanceBy(1'000);
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  }
  EXPECT_EQ(got, stream);
  EXPECT_LE(clock_.now_ns - start, 2 * kMs);

  const size_t before = line_->Sent().size();
  const uint64_t send_end = clock_.now_ns + 10 * kMs;
  while (clock_.now_ns < send_end) {
    if (uart_->Read(kUartLsr) & kLsrThre) uart_->Write(kUartRbr, 'y');
    AdvanceBy(500);
  }
  EXPECT_NEAR(static_cast<double>(line_->Sent().size() - before), 3009, 2);
}

TEST_F(UartTest, InterruptCausesComeByPriorityAndOut2GatesTheLine) {
  // In loopback a byte sent twice without reading overruns, which gives a
  // line status cause and a received data cause at once.
  uart_->Write(kUartMcr, kMcrLoopback);
  uart_->Write(kUartRbr, 'a');
  AdvanceBy(2 * kMs);
  uart_->Write(kUartRbr, 'b');
  AdvanceBy(2 * kMs);
  uart_->Write(kUartMcr, kMcrOut2);
  uart_->Write(kUartLcr, 0x03);  // OUT2 went off in loopback: the format opens the line again
  uart_->Write(kUartIer, 0x0F);
  line_->SetInputs({.cts = true, .dsr = false, .ri = false, .dcd = false});
  AdvanceBy(kLinesPollNs);

  EXPECT_TRUE(uart_->IrqLine());
  EXPECT_EQ(uart_->Read(kUartIir), kIirLineStatus);
  EXPECT_EQ(uart_->Read(kUartLsr) & kLsrOverrun, kLsrOverrun);
  EXPECT_EQ(uart_->Read(kUartIir), kIirReceivedData);
  EXPECT_EQ(uart_->Read(kUartRbr), 'b');  // the later byte overwrote the unread one
  EXPECT_EQ(uart_->Read(kUartIir), kIirTransmitterEmpty);
  EXPECT_EQ(uart_->Read(kUartIir), kIirModemStatus);  // reading IIR acknowledged THRE
  EXPECT_TRUE(uart_->IrqLine());
  EXPECT_EQ(uart_->Read(kUartMsr), kMsrCts | kMsrDeltaCts);
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);
  EXPECT_FALSE(uart_->IrqLine());

  // A pending cause reaches the interrupt controller only through OUT2
  // (turning it off also closes the line; the byte in RBR stays).
  line_->Feed("x");
  AdvanceBy(2 * kMs);
  EXPECT_EQ(uart_->Read(kUartIir), kIirReceivedData);
  EXPECT_TRUE(uart_->IrqLine());
  uart_->Write(kUartMcr, 0x03);
  EXPECT_FALSE(uart_->IrqLine());
  EXPECT_EQ(uart_->Read(kUartIir), kIirReceivedData);
  uart_->Write(kUartMcr, 0x0B);
  EXPECT_TRUE(uart_->IrqLine());
  uart_->Write(kUartIer, 0x00);
  EXPECT_FALSE(uart_->IrqLine());
}

TEST_F(UartTest, LineErrorsTheFarEndReportsComeWithTheNextByte) {
  constexpr uint8_t kLsrErrors = kLsrOverrun | kLsrParityError | kLsrFramingError | kLsrBreak;
  uart_->Write(kUartIer, kIerLineStatus | kIerReceivedData);
  // Reported with no byte yet: held until one comes.
  line_->ReportLineErrors(kLsrFramingError | kLsrBreak | kLsrThre);
  AdvanceBy(20 * kMs);
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrErrors | kLsrDataReady), 0);
  line_->Feed("ab");
  AdvanceBy(20 * kMs);
  EXPECT_EQ(uart_->Read(kUartIir), kIirLineStatus);
  // Only the error bits are taken from the line; reading LSR clears them.
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrErrors | kLsrDataReady),
            kLsrDataReady | kLsrFramingError | kLsrBreak);
  EXPECT_EQ(uart_->Read(kUartIir), kIirReceivedData);
  EXPECT_EQ(uart_->Read(kUartRbr), 'a');
  AdvanceBy(20 * kMs);
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrErrors | kLsrDataReady), kLsrDataReady);
  EXPECT_EQ(uart_->Read(kUartRbr), 'b');
}

TEST_F(UartTest, TheBreakBitHoldsTheLineInBreakUntilClearedOrClosed) {
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);  // no change: nothing more for the line
  uart_->Write(kUartLcr, 0x03);
  EXPECT_EQ(line_->Breaks(), (std::vector<bool>{true, false}));
  // A break still on when the port closes ends before the line closes.
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);
  uart_->Write(kUartMcr, 0);
  EXPECT_FALSE(line_->IsOpen());
  EXPECT_EQ(line_->Breaks(), (std::vector<bool>{true, false, true, false}));
  // The bit written while the line was closed reaches it when it opens.
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);
  EXPECT_EQ(line_->Breaks().size(), 4u);
  uart_->Write(kUartMcr, kMcrOut2);
  EXPECT_TRUE(line_->IsOpen());
  EXPECT_EQ(line_->Breaks(), (std::vector<bool>{true, false, true, false, true}));
}

TEST_F(UartTest, NothingReachesTheLineWhileTheBreakHoldsIt) {
  const uint64_t c = CharacterTimeNs(12, 0x03);
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);
  uart_->Write(kUartRbr, 'A');
  AdvanceBy(c);
  uart_->Write(kUartRbr, 'B');
  AdvanceBy(2 * c);
  // Shifted out at the line rate into the spacing line: lost.
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  EXPECT_EQ(line_->Sent(), "");
  uart_->Write(kUartLcr, 0x03);
  uart_->Write(kUartRbr, 'C');
  EXPECT_EQ(line_->Sent(), "C");

  // The same for the bytes of the FIFO.
  AdvanceBy(c);
  uart_->Write(kUartFcr, kFcrEnable);
  uart_->Write(kUartLcr, 0x03 | kLcrBreak);
  for (const char byte : std::string("fifo")) uart_->Write(kUartRbr, static_cast<uint8_t>(byte));
  AdvanceBy(5 * c);
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  uart_->Write(kUartLcr, 0x03);
  uart_->Write(kUartRbr, 'D');
  EXPECT_EQ(line_->Sent(), "CD");
}

// A break through the loopback plug comes back as a UART receives one: a
// 00h with BI, between the bytes sent before and after it, which carry none.
TEST(UartOnLoopbackPlug, ABreakComesBackAsOneNulWithTheBreakBit) {
  TestClock clock;
  Uart uart(clock, std::make_unique<host::LoopbackPlug>());
  uart.SetPacing(false);
  uart.Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  uart.Write(kUartLcr, 0x03);
  uart.Write(kUartRbr, 'a');
  uart.Write(kUartLcr, 0x03 | kLcrBreak);
  uart.Write(kUartRbr, 'x');  // lost in the break
  uart.Write(kUartLcr, 0x03 | kLcrBreak);
  uart.Write(kUartLcr, 0x03);
  uart.Write(kUartRbr, 'b');
  uart.Write(kUartLcr, 0x03 | kLcrBreak);
  uart.Write(kUartLcr, 0x03);
  std::vector<std::pair<int, int>> got;  // byte, LSR error bits
  for (int step = 0; step < 50 && got.size() < 4; ++step) {
    clock.now_ns += 20 * kMs;
    uart.ProgramTurn();
    uart.Advance(clock.now_ns);
    uint8_t lsr = uart.Read(kUartLsr);
    while (lsr & kLsrDataReady) {
      const uint8_t byte = uart.Read(kUartRbr);
      got.push_back({byte, lsr & (kLsrBreak | kLsrFramingError | kLsrParityError | kLsrOverrun)});
      lsr = uart.Read(kUartLsr);
    }
  }
  EXPECT_EQ(got,
            (std::vector<std::pair<int, int>>{{'a', 0}, {0, kLsrBreak}, {'b', 0}, {0, kLsrBreak}}));
}

TEST_F(UartTest, WritingThrClearsTheTransmitterCause) {
  uart_->Write(kUartMcr, kMcrOut2);
  uart_->Write(kUartIer, kIerTransmitterEmpty);  // enabling it with THR empty raises it
  EXPECT_EQ(uart_->Read(kUartIir), kIirTransmitterEmpty);
  uart_->Write(kUartIer, 0);
  uart_->Write(kUartIer, kIerTransmitterEmpty);
  uart_->Write(kUartRbr, 'A');  // goes straight into the shift register
  uart_->Write(kUartRbr, 'B');  // waits in THR
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);
  AdvanceBy(CharacterTimeNs(12, 0x03));
  EXPECT_TRUE(uart_->IrqLine());
  EXPECT_EQ(uart_->Read(kUartIir), kIirTransmitterEmpty);
  EXPECT_FALSE(uart_->IrqLine());
}

TEST_F(UartTest, LoopbackProbeSeesOutputsOnInputsAndNothingReachesTheLine) {
  line_->SetInputs({.cts = true, .dsr = true, .ri = true, .dcd = true});
  uart_->Write(kUartMcr, 0x09);
  AdvanceBy(20 * kMs);
  const int lines_calls = line_->LinesCalls();

  uart_->Write(kUartMcr, 0x1D);  // loopback, OUT2, OUT1, DTR; RTS off
  EXPECT_EQ(uart_->Read(kUartMsr) & 0xF0, 0xE0);
  uart_->Write(kUartMcr, 0x1A);  // loopback, OUT2, RTS
  EXPECT_EQ(uart_->Read(kUartMsr) & 0xF0, kMsrCts | kMsrDcd);
  uart_->Write(kUartRbr, 0x41);
  AdvanceBy(20 * kMs);
  EXPECT_EQ(line_->Sent(), "");
  EXPECT_EQ(line_->LinesCalls(), lines_calls);  // DTR and RTS of the line left alone
  EXPECT_TRUE(DataReady());
  EXPECT_EQ(uart_->Read(kUartRbr), 0x41);
  EXPECT_FALSE(uart_->IrqLine());  // OUT2's pin is inactive in loopback

  uart_->Write(kUartMcr, 0x09);
  EXPECT_EQ(uart_->Read(kUartMsr) & 0xF0, 0xF0);  // the line's own inputs again
  EXPECT_TRUE(line_->Dtr());
  EXPECT_FALSE(line_->Rts());
}

TEST_F(UartTest, ModemStatusDeltasLatchUntilMsrIsRead) {
  AdvanceBy(kLinesPollNs);
  uart_->Read(kUartMsr);
  line_->SetInputs({.cts = true, .dsr = true, .ri = true, .dcd = false});
  AdvanceBy(kLinesPollNs);
  line_->SetInputs({.cts = true, .dsr = false, .ri = false, .dcd = false});
  AdvanceBy(kLinesPollNs);
  // CTS and DSR changed, RI fell: every delta is kept since the last read.
  EXPECT_EQ(uart_->Read(kUartMsr), kMsrCts | kMsrDeltaCts | kMsrDeltaDsr | kMsrTrailingRi);
  EXPECT_EQ(uart_->Read(kUartMsr), kMsrCts);
  line_->SetInputs({.cts = true, .dsr = false, .ri = true, .dcd = true});
  AdvanceBy(kLinesPollNs);
  EXPECT_EQ(uart_->Read(kUartMsr),
            kMsrCts | kMsrRi | kMsrDcd | kMsrDeltaDcd);  // RI rising: no delta
}

TEST_F(UartTest, ModemInputsArePolledEveryTenthOfASecond) {
  const int before = line_->LinesReads();
  for (int i = 0; i < 1000; ++i) AdvanceBy(kMs);  // 1 s in 1 ms steps
  const int reads = line_->LinesReads() - before;
  EXPECT_GE(reads, 9);
  EXPECT_LE(reads, 11);
}

// A line's own housekeeping (a network line's next attempt) runs at the
// time the line asks for, not only at the next look at the modem lines.
TEST_F(UartTest, TheLinesHousekeepingRunsAtTheTimeItAsksFor) {
  line_->SetPollFd(7);
  AdvanceBy(kMs);  // the line asked once and found empty: waited on
  const uint64_t polls = line_->ServiceCalls();
  const uint64_t due = clock_.now_ns + 30 * kMs;
  line_->SetNextServiceNs(due);
  EXPECT_EQ(uart_->NextEventNs(), due);
  AdvanceTo(due - 1);
  EXPECT_EQ(line_->ServiceCalls(), polls);
  AdvanceTo(due);
  EXPECT_EQ(line_->ServiceCalls(), polls + 1);
  EXPECT_EQ(line_->LastServiceNs(), due);
}

TEST_F(UartTest, ChangingDtrOrRtsReadsTheInputsAtTheNextStep) {
  AdvanceBy(kLinesPollNs);
  const int before = line_->LinesReads();
  uart_->Write(kUartMcr, kMcrDtr | kMcrOut2);
  AdvanceBy(kMs);
  EXPECT_EQ(line_->LinesReads(), before + 1);
  uart_->Write(kUartMcr, kMcrDtr | kMcrOut2 | kMcrOut1);  // DTR and RTS as they were: no new look
  AdvanceBy(kMs);
  EXPECT_EQ(line_->LinesReads(), before + 1);
  line_->SetInputs({.cts = false, .dsr = true, .ri = false, .dcd = true});
  uart_->Write(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  AdvanceBy(kMs);
  EXPECT_EQ(uart_->Read(kUartMsr) & 0xF0, kMsrDsr | kMsrDcd);
}

TEST_F(UartTest, ReceivesAtTheHostsPaceABatchAtATime) {
  // What one look at the line gave follows byte after byte as RBR is read,
  // whatever the line rate (the receive service's loop meets each at once).
  line_->Feed("ABC");
  AdvanceBy(0);
  ASSERT_TRUE(DataReady());
  EXPECT_EQ(uart_->Read(kUartRbr), 'A');
  ASSERT_TRUE(DataReady());
  EXPECT_EQ(uart_->Read(kUartRbr), 'B');
  EXPECT_EQ(uart_->Read(kUartRbr), 'C');
  EXPECT_FALSE(DataReady());

  // More than a batch: the rest waits on the host side for a later look,
  // which comes at the next step of the machine's time.
  const std::string bytes = Letters(300);
  line_->Feed(bytes);
  AdvanceBy(1);
  std::string got;
  while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  EXPECT_EQ(got, bytes.substr(0, platform::kReceiveBatchBytes));
  EXPECT_EQ(uart_->PromptEventNs(), clock_.now_ns)
      << "a key wait, which is the program's turn, does not sleep past the next batch";

  // The program does not read for a long time: the next byte waits on the
  // host side, no overrun is made up, and nothing is lost.
  AdvanceBy(1);
  AdvanceBy(500 * kMs);
  EXPECT_EQ(uart_->Read(kUartLsr), kLsrDataReady | 0x60);
  for (int step = 0; step < 10 && got.size() < bytes.size(); ++step) {
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
    AdvanceBy(1);
  }
  EXPECT_EQ(got, bytes);
}

TEST_F(UartTest, WaitsOnTheLineOnlyWhileTheReceiverWantsAByte) {
  line_->SetPollFd(7);
  EXPECT_EQ(uart_->PollFd(), 7);
  line_->Feed("ab");
  AdvanceBy(kMs);
  ASSERT_TRUE(DataReady());
  EXPECT_EQ(uart_->PollFd(), -1);  // an unread byte: traffic must not wake the machine
  uart_->Read(kUartRbr);
  EXPECT_EQ(uart_->Read(kUartRbr), 'b');
  // The line gave bytes at its last look: it is asked again at the
  // program's next turn, not waited on.
  EXPECT_EQ(uart_->PollFd(), -1);
  uart_->ProgramTurn();
  EXPECT_LE(uart_->NextEventNs(), clock_.now_ns);
  // Found empty so soon after it gave bytes, the line is in a pause of a
  // stream: it is asked again within a millisecond of the program's next
  // turn, not waited on.
  AdvanceBy(2 * kMs);
  EXPECT_EQ(uart_->PollFd(), -1);
  EXPECT_GT(uart_->NextEventNs(), clock_.now_ns + kMs) << "asked again before the turn";
  uart_->ProgramTurn();
  EXPECT_LE(uart_->NextEventNs(), clock_.now_ns + kMs);
  line_->Feed("c");
  AdvanceBy(kMs);
  EXPECT_EQ(uart_->Read(kUartRbr), 'c');
  // Quiet for a while, it is waited on and no longer asked.
  AdvanceBy(30 * kMs);
  EXPECT_EQ(uart_->PollFd(), 7);
  EXPECT_GE(uart_->NextEventNs(), clock_.now_ns + kMs);
}

TEST_F(UartTest, AStreamFasterThanTheLineIsTakenWholeAtEveryFormat) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
  };
  const Case cases[] = {{12, 0x03}, {96, 0x1F}, {1, 0x03}, {1047, 0x00}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.divisor);
    Program(c.divisor, c.lcr);
    const std::string stream = Letters(20000);
    line_->Feed(stream);
    const uint64_t start = clock_.now_ns;
    std::string got;
    while (got.size() < stream.size() && clock_.now_ns - start < 1'000'000'000) {
      AdvanceBy(10'000);
      while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
    }
    EXPECT_EQ(got, stream);
    EXPECT_LE(clock_.now_ns - start, 2 * kMs) << "held to the line rate";
    EXPECT_EQ(uart_->Read(kUartLsr) & kLsrOverrun, 0);
  }
}

TEST_F(UartTest, CoarseStepsLoseNothingAndKeepTheOrder) {
  // The machine may let time pass in big steps; the bytes the host holds
  // then follow each other as soon as RBR is read, a batch a step.
  Program(1, 0x03);
  std::string stream;
  for (int i = 0; i < 5000; ++i) stream.push_back(static_cast<char>(i & 0xFF));
  line_->Feed(stream);
  std::string got;
  for (int step = 0; step < 300; ++step) {
    AdvanceBy(kMs);
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  }
  EXPECT_EQ(got, stream);
}

TEST_F(UartTest, StreamReadFromTheLineInPiecesKeepsItsOrder) {
  // A host device hands over what it holds; the rest of a stream comes in
  // later reads, taken from event to event as the machine's catch-up does.
  Program(1, 0x03);
  line_->SetPollFd(7);
  line_->Feed("abc");
  AdvanceBy(0);
  std::string got;
  for (int step = 0; step < 20 && got.size() < 6; ++step) {
    while (DataReady()) {
      got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
      if (got == "a") line_->Feed("def");  // reaches the host after the first read
    }
    EXPECT_EQ(uart_->PollFd(), -1) << "bytes still to come: the descriptor is not waited on";
    uart_->ProgramTurn();
    AdvanceTo(std::max(uart_->NextEventNs(), clock_.now_ns + 1));
  }
  EXPECT_EQ(got, "abcdef");
  // The line is asked once more and found empty: a pause, asked again
  // shortly; only a line quiet for a while is waited on.
  uart_->ProgramTurn();
  AdvanceTo(uart_->NextEventNs());
  EXPECT_EQ(uart_->PollFd(), -1);
  AdvanceBy(30 * kMs);
  EXPECT_EQ(uart_->PollFd(), 7);
  EXPECT_GE(uart_->NextEventNs(), clock_.now_ns + kMs) << "an empty line is waited on, not asked";
}

TEST_F(UartTest, ABatchIsTakenPerTurnOfTheProgram) {
  // However often the machine takes the UART on (a catch-up, a busy wait
  // of a send), the next batch waits for the program's turn, where it
  // takes the one before into its ring; meanwhile the bytes wait host-side.
  Program(1, 0x03);
  line_->SetPollFd(7);
  const std::string bytes = Letters(3 * platform::kReceiveBatchBytes);
  line_->Feed(bytes);
  AdvanceBy(kMs);
  std::string got;
  for (int step = 0; step < 100; ++step) {
    clock_.now_ns += 10'000;
    uart_->Advance(clock_.now_ns);
    EXPECT_GT(uart_->NextEventNs(), clock_.now_ns) << "an event that needs the turn";
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  }
  EXPECT_EQ(got, bytes.substr(0, platform::kReceiveBatchBytes));
  EXPECT_EQ(line_->Pending(), bytes.size() - got.size());
  AdvanceBy(1);  // the program's turn
  while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  EXPECT_EQ(got, bytes.substr(0, 2 * platform::kReceiveBatchBytes));
}

TEST_F(UartTest, AWaitThatSawTheIdleLineQuietSparesTheLooksForAWhile) {
  Program(1, 0x03);
  line_->SetPollFd(7);
  AdvanceBy(kMs);  // the line asked once and found empty
  ASSERT_EQ(uart_->PollFd(), 7);
  enum class Watch { kNone, kQuiet, kReadable };
  struct Step {
    const char* what;
    Watch watch;  // what a wait that ended now saw before the step
    uint64_t advance_ns;
    bool asked;  // the line was asked for bytes in the step
  };
  const Step steps[] = {
      {"soon after the empty look", Watch::kNone, 9 * kMs, false},
      {"a wait saw it quiet: no look before its time is up", Watch::kQuiet, 5 * kMs, false},
      {"no wait for a while: looked at again", Watch::kNone, 10 * kMs, true},
      {"a wait saw it readable: looked at at once", Watch::kReadable, kMs, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.watch != Watch::kNone)
      uart_->PollFdWatched(step.watch == Watch::kReadable, clock_.now_ns);
    const int reads = line_->ReadCalls();
    AdvanceBy(step.advance_ns);
    EXPECT_EQ(line_->ReadCalls() - reads, step.asked ? 1 : 0);
  }
  // Bytes that came just after a wait saw the line quiet are taken at a
  // later look.
  line_->Feed("q");
  uart_->PollFdWatched(false, clock_.now_ns);
  AdvanceBy(kMs);
  EXPECT_FALSE(DataReady());
  AdvanceBy(20 * kMs);
  ASSERT_TRUE(DataReady());
  EXPECT_EQ(uart_->Read(kUartRbr), 'q');
}

TEST_F(UartTest, TransmitsAtTheLineRate) {
  const uint64_t c = CharacterTimeNs(12, 0x03);
  uart_->Write(kUartRbr, 'A');
  // THR handed its byte to the idle shift register at once.
  EXPECT_EQ(uart_->Read(kUartLsr), kLsrThre);
  EXPECT_EQ(line_->Sent(), "A");
  uart_->Write(kUartRbr, 'B');
  EXPECT_EQ(uart_->Read(kUartLsr), 0x00);
  AdvanceBy(c - 1);
  EXPECT_EQ(uart_->Read(kUartLsr), 0x00);
  EXPECT_EQ(line_->Sent(), "A");
  AdvanceBy(1);
  EXPECT_EQ(uart_->Read(kUartLsr), kLsrThre);
  EXPECT_EQ(line_->Sent(), "AB");
  EXPECT_EQ(uart_->NextEventNs(), clock_.now_ns + c);
  AdvanceBy(c);
  EXPECT_EQ(uart_->Read(kUartLsr), kLsrThre | kLsrTemt);

  // A write while THR is still full replaces the byte waiting there.
  uart_->Write(kUartRbr, 'C');
  uart_->Write(kUartRbr, 'D');
  uart_->Write(kUartRbr, 'E');
  AdvanceBy(3 * c);
  EXPECT_EQ(line_->Sent(), "ABCE");
}

TEST_F(UartTest, AByteTheLineDoesNotTakeStaysInThrUntilItDoes) {
  for (const bool pacing : {true, false}) {
    SCOPED_TRACE(pacing ? "paced" : "without pacing");
    uart_->SetPacing(pacing);
    line_->ClearSent();
    const uint64_t c = CharacterTimeNs(12, 0x03);
    line_->SetFull(true);
    const int writes = line_->WriteCalls();
    uart_->Write(kUartRbr, 'A');
    for (int i = 0; i < 20; ++i) {
      AdvanceBy(c);
      EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt), 0) << "THRE stays clear";
    }
    EXPECT_EQ(line_->Sent(), "");
    EXPECT_LE(line_->WriteCalls() - writes, 22)
        << "offered about once a character, not at every look";
    EXPECT_LE(uart_->NextEventNs(), clock_.now_ns + c + kMs);
    line_->SetFull(false);
    AdvanceTo(uart_->NextEventNs());
    EXPECT_EQ(line_->Sent(), "A");
    EXPECT_EQ(uart_->Read(kUartLsr) & kLsrThre, kLsrThre);
    AdvanceBy(c);
    EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
  }
}

TEST_F(UartTest, WithoutPacingTheTransmitterIsAlwaysReady) {
  uart_->SetPacing(false);
  std::string stream;
  for (int i = 0; i < 10000; ++i) stream.push_back(static_cast<char>(i * 7));
  line_->Feed(stream);
  std::string got;
  for (int step = 0; step < 200 && got.size() < stream.size(); ++step) {
    AdvanceBy(1);
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
  }
  EXPECT_EQ(got, stream);
  EXPECT_EQ(uart_->Read(kUartLsr) & kLsrOverrun, 0);

  uart_->Write(kUartRbr, '1');
  uart_->Write(kUartRbr, '2');
  EXPECT_EQ(line_->Sent(), "12");
  EXPECT_EQ(uart_->Read(kUartLsr), 0x60);
}

// Writes the bytes into THR one after another.
void WriteBytes(Uart& uart, const std::string& bytes) {
  for (const char byte : bytes) uart.Write(kUartRbr, static_cast<uint8_t>(byte));
}

TEST_F(UartTest, FcrSwitchesOnFifosOf16Bytes128InEnhancedMode) {
  const uint64_t c = CharacterTimeNs(12, 0x03);
  auto transmitter = [this] { return uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt); };
  // A 16450 until FCR bit 0 is written; without it the other bits do nothing.
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);
  uart_->Write(kUartFcr, 0xC6);
  EXPECT_EQ(uart_->fcr(), 0x00);
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);

  uart_->Write(kUartFcr, 0xC1);
  EXPECT_EQ(uart_->fcr(), 0xC1);
  EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
  // One byte into the shift register, 16 into the FIFO; the rest take the
  // newest one's place.
  const std::string bytes = Letters(20);
  WriteBytes(*uart_, bytes);
  EXPECT_EQ(transmitter(), 0);
  AdvanceBy(16 * c - 1);
  EXPECT_EQ(transmitter(), 0) << "a byte still waits in the FIFO";
  AdvanceBy(1);
  EXPECT_EQ(transmitter(), kLsrThre) << "the FIFO is empty, its last byte being sent";
  AdvanceBy(c);
  EXPECT_EQ(transmitter(), kLsrThre | kLsrTemt);
  EXPECT_EQ(line_->Sent(), bytes.substr(0, 16) + bytes.back());

  // Enhanced mode: 128 bytes.
  uart_->Write(kUartLcr, kLcrEnhancedAccess);
  uart_->Write(kUartEfr, kEfrEnhancedMode);
  uart_->Write(kUartLcr, 0x03);
  line_->ClearSent();
  const std::string many = Letters(140);
  WriteBytes(*uart_, many);
  AdvanceBy(128 * c);
  EXPECT_EQ(transmitter(), kLsrThre);
  AdvanceBy(c);
  EXPECT_EQ(line_->Sent(), many.substr(0, 128) + many.back());
}

TEST_F(UartTest, FcrEmptiesTheFifosAndSwitchingThemOffGivesBackA16450) {
  const uint64_t c = CharacterTimeNs(12, 0x03);
  auto transmitter = [this] { return uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt); };
  uart_->Write(kUartFcr, kFcrEnable);
  WriteBytes(*uart_, "xyz");
  uart_->Write(kUartFcr, kFcrEnable | kFcrClearTransmit);
  EXPECT_EQ(uart_->fcr(), kFcrEnable) << "the clearing bits clear themselves";
  EXPECT_EQ(transmitter(), kLsrThre) << "emptied; x is still being sent";
  AdvanceBy(3 * c);
  EXPECT_EQ(line_->Sent(), "x");

  line_->Feed("r");
  AdvanceBy(20 * kMs);
  ASSERT_TRUE(DataReady());
  uart_->Write(kUartFcr, kFcrEnable | kFcrClearReceive);
  EXPECT_FALSE(DataReady());

  // Switched off with bytes queued: they go; a byte in RBR stays.
  line_->Feed("s");
  AdvanceBy(20 * kMs);
  ASSERT_TRUE(DataReady());
  WriteBytes(*uart_, "123");
  uart_->Write(kUartFcr, 0);
  EXPECT_EQ(uart_->Read(kUartIir), kIirNoInterrupt);
  EXPECT_EQ(transmitter(), kLsrThre);
  EXPECT_EQ(uart_->Read(kUartRbr), 's');
  AdvanceBy(3 * c);
  EXPECT_EQ(line_->Sent(), "x1");
  // THR holds one byte again: a third one takes the second's place.
  WriteBytes(*uart_, "ABC");
  EXPECT_EQ(transmitter(), 0);
  AdvanceBy(3 * c);
  EXPECT_EQ(line_->Sent(), "x1AC");
}

// 129 bytes at 3,009,306 baud: each reaches the line when its character
// starts, in one write for those a coarse step met at once; THRE comes with
// the last byte's start, TEMT a character later, and the machine is woken
// for those two only.
TEST_F(UartTest, AFullFifoGoesOutAtTheLineRate) {
  const UartClock fast{0x0E, 0x07};
  ProgramFast(1, 0x03, fast);
  uart_->Write(kUartFcr, kFcrEnable);
  const uint64_t c = CharacterTimeNs(1, 0x03, fast);
  line_->SetPollFd(7);  // a device, looked at again only when its descriptor says so
  AdvanceBy(kMs);       // the receiver has looked at the empty line
  const uint64_t start = clock_.now_ns;
  std::string bytes;
  for (int i = 0; i < 129; ++i) bytes.push_back(static_cast<char>(i * 7));
  WriteBytes(*uart_, bytes);
  EXPECT_EQ(uart_->NextEventNs(), start + 128 * c);
  EXPECT_EQ(uart_->DrainedNs(), start + 129 * c);
  const int writes = line_->WriteCalls();
  AdvanceTo(start + 100 * c + c / 2);
  EXPECT_EQ(line_->Sent(), bytes.substr(0, 101));
  EXPECT_LE(line_->WriteCalls() - writes, 2);
  for (uint64_t k = 101; k < 129; ++k) {
    AdvanceTo(start + k * c + c / 2);
    ASSERT_EQ(line_->Sent().size(), k + 1) << "at character " << k;
    ASSERT_EQ(uart_->Read(kUartLsr) & kLsrThre, k == 128 ? kLsrThre : 0) << "at character " << k;
  }
  EXPECT_EQ(uart_->Read(kUartLsr) & kLsrTemt, 0);
  AdvanceTo(start + 129 * c);
  EXPECT_EQ(uart_->Read(kUartLsr) & kLsrTemt, kLsrTemt);
  EXPECT_EQ(line_->Sent(), bytes);
}

TEST_F(UartTest, BytesTheLineDoesNotTakeStayInTheFifoInOrder) {
  const uint64_t c = CharacterTimeNs(12, 0x03);
  uart_->Write(kUartFcr, kFcrEnable);
  line_->SetRoom(3);
  const std::string bytes = Letters(10);
  WriteBytes(*uart_, bytes);
  AdvanceBy(20 * c);
  EXPECT_EQ(line_->Sent(), bytes.substr(0, 3));
  EXPECT_EQ(uart_->Read(kUartLsr) & kLsrThre, 0);
  line_->SetFull(false);
  AdvanceBy(2 * kMs);
  AdvanceBy(10 * c);
  EXPECT_EQ(line_->Sent(), bytes);
  EXPECT_EQ(uart_->Read(kUartLsr) & (kLsrThre | kLsrTemt), kLsrThre | kLsrTemt);
}

// With the FIFOs on, received bytes raise the cause once the trigger level
// of FCR bits 7-6 has entered (the machine is woken then, not for every
// byte), and bytes below it at the character time-out, four character
// times after the last one entered or was read.
TEST_F(UartTest, TheReceiveFifoInterruptsAtItsTriggerLevelAndAtTheTimeOut) {
  struct Case {
    bool enhanced;
    uint8_t fcr;
    size_t level;
  };
  const Case cases[] = {{false, 0x01, 1}, {false, 0x41, 4}, {false, 0x81, 8},  {false, 0xC1, 14},
                        {true, 0x01, 16}, {true, 0x41, 32}, {true, 0x81, 112}, {true, 0xC1, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "FCR " << int{c.fcr} << (c.enhanced ? " enhanced" : ""));
    Renew();
    const UartClock fast{0x0A, 0x00};  // 921,600 baud
    if (c.enhanced) {
      ProgramFast(2, 0x03, fast);
    } else {
      Program(1, 0x03);
    }
    const uint64_t ch = c.enhanced ? CharacterTimeNs(2, 0x03, fast) : CharacterTimeNs(1, 0x03);
    uart_->Write(kUartIer, kIerReceivedData);
    uart_->Write(kUartFcr, c.fcr);
    // The first bytes after a quiet line, below the level, end a key wait's
    // sleep at their time-out.
    constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    if (c.level >= 4) {
      line_->Feed("ab");
      AdvanceBy(0);
      EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
      EXPECT_EQ(uart_->PromptEventNs(), clock_.now_ns + 4 * ch);
      AdvanceBy(4 * ch);
      EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirReceiveTimeout);
      uart_->Read(kUartRbr);
      uart_->Read(kUartRbr);
      AdvanceBy(30 * kMs);  // the line quiet again
    }
    // The host's bytes enter together: the cause is raised at once.
    const std::string bytes = Letters(c.level + 3);
    line_->Feed(bytes);
    AdvanceBy(0);
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirReceivedData);
    EXPECT_EQ(uart_->PromptEventNs(), kNone);
    std::string got;
    for (size_t i = 0; i < c.level; ++i) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
    if (c.level == 1) continue;  // every byte is a level of its own
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
    // Three are left below the level: four character times after the last
    // read the time-out.
    AdvanceBy(0);
    AdvanceBy(4 * ch - 1);
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
    EXPECT_EQ(uart_->NextEventNs(), clock_.now_ns + 1);
    AdvanceBy(1);
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirReceiveTimeout);
    // A read ends it and starts the four character times again.
    got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
    AdvanceBy(4 * ch);
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirReceiveTimeout);
    while (DataReady()) got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(uart_->Read(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
  }
}

// In loopback the receiver hears the transmitter: with the FIFOs on up to
// 16 bytes wait for the program, without them RBR is overwritten.
TEST_F(UartTest, LoopbackBytesQueueInTheReceiveFifo) {
  struct Case {
    bool fifos;
    std::string sent;
    std::string received;
    bool overrun;
  };
  const Case cases[] = {
      {false, "ab", "b", true},
      {true, Letters(16), Letters(16), false},
      {true, Letters(17), Letters(16), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    uart_->Write(kUartFcr, c.fifos ? kFcrEnable : 0);
    uart_->Write(kUartMcr, kMcrLoopback | kMcrOut2);
    WriteBytes(*uart_, c.sent);
    AdvanceBy(20 * CharacterTimeNs(12, 0x03));
    uint8_t lsr = uart_->Read(kUartLsr);
    EXPECT_EQ((lsr & kLsrOverrun) != 0, c.overrun);
    std::string got;
    while (lsr & kLsrDataReady) {
      got.push_back(static_cast<char>(uart_->Read(kUartRbr)));
      lsr = uart_->Read(kUartLsr);
    }
    EXPECT_EQ(got, c.received);
    EXPECT_EQ(line_->Sent(), "");
  }
}

}  // namespace
}  // namespace porteye::platform::pc
