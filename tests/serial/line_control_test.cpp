// Line parameters and handshake: the LCR and divisor written for each
// format and rate, the refusals, and the handshake letters.
#include <gtest/gtest.h>

#include "serial/port_setup.h"
#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kCompatibleCpr;
using platform::kUartEfr;
using platform::kUartFcr;
using platform::kUartIcr;
using platform::kUartIer;
using platform::kUartLcr;
using platform::kUartRbr;
using platform::kUartSpr;

using LineControlTest = SerialTest;

TEST_F(LineControlTest, LcrAndDivisorForEachFormat) {
  struct Case {
    LineParams params;
    uint8_t lcr;
    uint16_t divisor;
  };
  const Case cases[] = {
      {{9600, 'N', 8, 1}, 0x03, 12},
      {{19200, 'E', 7, 2}, 0x1E, 6},
      {{2400, 'O', 8, 1}, 0x0B, 48},
      {{300, 'N', 5, 1}, 0x00, 384},
      {{1200, 'N', 6, 2}, 0x05, 96},
      {{110, 'E', 8, 2}, 0x1F, 1047},
      {{150, 'O', 7, 1}, 0x0A, 768},
      {{600, 'N', 8, 1}, 0x03, 192},
      {{4800, 'N', 8, 1}, 0x03, 24},
      {{38400, 'N', 8, 1}, 0x03, 3},
      {{57600, 'N', 8, 1}, 0x03, 2},
      {{115200, 'N', 8, 1}, 0x03, 1},
      {{14400, 'N', 8, 1}, 0x03, 8},
      {{9600, 'N', 0x108, 0x201}, 0x03, 12},
      // Other rates the divisor latch alone makes within 0.5 %: the nearest.
      {{50, 'N', 8, 1}, 0x03, 2304},
      {{75, 'N', 8, 1}, 0x03, 1536},
      {{134, 'N', 8, 1}, 0x03, 860},
      {{1800, 'N', 8, 1}, 0x03, 64},
      {{7200, 'N', 8, 1}, 0x03, 16},
      {{28800, 'N', 8, 1}, 0x03, 4},
  };
  AttachedUart com1 = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.params.baud_rate << " " << c.params.parity << " "
                                      << c.params.data_bits << " " << c.params.stop_bits);
    com1.probe->writes.clear();
    ComSetParams(c.params);
    EXPECT_EQ(SerialDriver.ComError, 0);
    const std::vector<RegisterWrite> expected = {
        {kUartLcr, static_cast<uint8_t>(c.lcr | 0x80), false},
        {kUartRbr, static_cast<uint8_t>(c.divisor & 0xFF), true},
        {kUartIer, static_cast<uint8_t>(c.divisor >> 8), true},
        {kUartLcr, c.lcr, true},
    };
    EXPECT_EQ(com1.probe->writes, expected);
    EXPECT_EQ(com1.uart->divisor(), c.divisor);
    EXPECT_EQ(com1.uart->lcr(), c.lcr);
  }
}

// A rate the divisor latch does not make within 0.5 % gets the clock
// extension's setting whose rate comes nearest it, of every samples-per-bit,
// prescaler and divisor. The line is asked for every rate exactly: the
// listed ones as they are, the others through the card's line rate
// register.
TEST_F(LineControlTest, OtherRatesGetTheClockExtensionsNearestSetting) {
  struct Case {
    int32_t rate;
    uint8_t tcr;
    uint8_t cpr;
    uint16_t divisor;
    double made;
    bool listed;
  };
  const Case cases[] = {
      {230400, 0x00, 0x08, 10, 230400.0, true},
      {460800, 0x00, 0x08, 5, 460800.0, true},
      {921600, 0x00, 0x0A, 2, 921600.0, true},
      {1000000, 0x05, 0x3B, 1, 999701.69, true},
      {1500000, 0x0E, 0x0E, 1, 1504653.06, true},
      {2000000, 0x07, 0x15, 1, 2006204.08, true},
      {3000000, 0x07, 0x0E, 1, 3009306.12, true},
      {74880, 0x0B, 0xB3, 2, 74888.78, false},
      {250000, 0x0A, 0x3B, 2, 249925.42, false},
      {500000, 0x0A, 0x3B, 1, 499850.85, false},
      {100000, 0x0A, 0x3B, 5, 99970.17, false},
      {2000, 0x00, 0x08, 1152, 2000.0, false},
      {1234567, 0x0E, 0x11, 1, 1239126.05, false},
      {2769692, 0x07, 0x0F, 1, 2808685.71, false},
      {2500000, 0x0D, 0x09, 1, 2520615.38, false},
      {9'216'000, 0x04, 0x08, 1, 9'216'000.0, false},
      // Near a divisor's rate (38400 within 0.3 %), but not within 0.1 %.
      {38500, 0x09, 0x17, 37, 38505.29, false},
  };
  AttachedUart com1 = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    ComSetParams(LineParams{c.rate, 'E', 7, 1});
    EXPECT_EQ(SerialDriver.ComError, 0);
    EXPECT_EQ(com1.uart->clock().tcr, c.tcr);
    EXPECT_EQ(com1.uart->clock().cpr, c.cpr);
    EXPECT_EQ(com1.uart->divisor(), c.divisor);
    EXPECT_EQ(com1.uart->lcr(), 0x1A);
    EXPECT_EQ(com1.uart->fcr(), 0x41);
    const double made =
        8.0 * platform::kUartCrystalHz /
        static_cast<double>(platform::pc::BitEighths(c.divisor, com1.uart->clock()));
    EXPECT_NEAR(made, c.made, 0.01);
    EXPECT_EQ(com1.line->LastParams().baud_rate, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(com1.uart->clock().line_rate,
              c.listed ? com1.uart->clock().line_rate : uint32_t(c.rate));
    EXPECT_EQ(UartPresent(0x3F8), -1) << "the presence check still sees the UART";
  }
}

TEST_F(LineControlTest, ClockExtensionIsReachedThroughEnhancedModeAndPutBackAtOrBelow115200) {
  AttachedUart com1 = OpenCom1();
  ComSetParams(LineParams{3000000, 'N', 8, 1});
  // The extension, then the FIFOs on with the receive trigger at 32 bytes
  // (FCR at offset 2 once LCR is the format).
  const std::vector<RegisterWrite> fast = {
      {kUartLcr, 0xBF, false},
      {kUartEfr, 0x10, true},
      {kUartLcr, 0x83, true},
      {kUartRbr, 0x01, true},
      {kUartIer, 0x00, true},
      {kUartSpr, 0x01, true},
      {kUartIcr, 0x0E, true},
      {kUartSpr, 0x02, true},
      {kUartIcr, 0x07, true},
      // The card's line rate register: 3,000,000 = 2DC6C0h.
      {kUartSpr, 0x14, true},
      {kUartIcr, 0xC0, true},
      {kUartSpr, 0x15, true},
      {kUartIcr, 0xC6, true},
      {kUartSpr, 0x16, true},
      {kUartIcr, 0x2D, true},
      {kUartLcr, 0x03, true},
      {kUartFcr, 0x41, false},
  };
  EXPECT_EQ(com1.probe->writes, fast);
  EXPECT_EQ(com1.uart->efr(), 0x10);
  EXPECT_EQ(com1.uart->fcr(), 0x41);
  EXPECT_EQ(Record().fifo_depth, 128);

  // Back to 9600: the FIFOs off and the 16450's clock first, then the
  // divisor latch as ever.
  com1.probe->writes.clear();
  ComSetParams(LineParams{9600, 'N', 8, 1});
  const std::vector<RegisterWrite> back = {
      {kUartFcr, 0x00, false},          {kUartLcr, 0x83, false}, {kUartSpr, 0x01, true},
      {kUartIcr, kCompatibleCpr, true}, {kUartSpr, 0x02, true},  {kUartIcr, 0x00, true},
      {kUartSpr, 0x14, true},           {kUartIcr, 0x00, true},  {kUartSpr, 0x15, true},
      {kUartIcr, 0x00, true},           {kUartSpr, 0x16, true},  {kUartIcr, 0x00, true},
      {kUartLcr, 0xBF, true},           {kUartEfr, 0x00, true},  {kUartLcr, 0x83, true},
      {kUartLcr, 0x83, true},           {kUartRbr, 0x0C, true},  {kUartIer, 0x00, true},
      {kUartLcr, 0x03, true},
  };
  EXPECT_EQ(com1.probe->writes, back);
  EXPECT_EQ(com1.uart->clock().cpr, kCompatibleCpr);
  EXPECT_EQ(com1.uart->clock().tcr, 0x00);
  EXPECT_EQ(com1.uart->clock().line_rate, 0u);
  EXPECT_EQ(com1.uart->efr(), 0x00);
  EXPECT_EQ(com1.uart->fcr(), 0x00);
  EXPECT_EQ(Record().fifo_depth, 0);
  EXPECT_EQ(com1.uart->Read(platform::kUartIir) & platform::kIirFifosEnabled, 0);
  EXPECT_EQ(com1.line->LastParams().baud_rate, 9600u);

  // From then on the latch alone, as on a 16450.
  com1.probe->writes.clear();
  ComSetParams(LineParams{2400, 'N', 8, 1});
  EXPECT_EQ(com1.probe->writes.size(), 4u);

  // Closing a port left fast puts the 16450's clock back too, FIFOs off.
  ComSetParams(LineParams{921600, 'N', 8, 1});
  EXPECT_EQ(com1.uart->fcr(), 0x41);
  ComClose();
  EXPECT_EQ(com1.uart->clock().cpr, kCompatibleCpr);
  EXPECT_EQ(com1.uart->clock().tcr, 0x00);
  EXPECT_EQ(com1.uart->efr(), 0x00);
  EXPECT_EQ(com1.uart->fcr(), 0x00);
  EXPECT_NE(com1.uart->lcr(), 0xBF);
}

TEST_F(LineControlTest, RefusedParametersWriteNothing) {
  const LineParams cases[] = {
      {9600, 'N', 4, 1},      {9600, 'N', 9, 1},  {9600, 'N', 8, 0}, {9600, 'N', 8, 3},
      {9600, 'e', 8, 1},      {9600, 'M', 8, 1},  {9600, 'S', 8, 1}, {9600, 'X', 8, 1},
      {0, 'N', 8, 1},         {-9600, 'N', 8, 1}, {1, 'N', 8, 1},    {9'500'000, 'N', 8, 1},
      {INT32_MAX, 'N', 8, 1},
  };
  AttachedUart com1 = OpenCom1();
  ComSetParams(LineParams{2400, 'E', 7, 1});
  com1.probe->writes.clear();
  for (const LineParams& p : cases) {
    SCOPED_TRACE(::testing::Message()
                 << p.baud_rate << " " << p.parity << " " << p.data_bits << " " << p.stop_bits);
    ComSetParams(p);
    EXPECT_EQ(SerialDriver.ComError, kComBadArgument);
  }
  EXPECT_TRUE(com1.probe->writes.empty());
  EXPECT_EQ(com1.uart->divisor(), 48);
  EXPECT_EQ(com1.uart->lcr(), 0x1A);
}

TEST_F(LineControlTest, HandshakeLetters) {
  struct Case {
    std::string text;
    int16_t error;
    int16_t mode;  // mode afterwards, starting from RTS/CTS
  };
  const Case cases[] = {
      {"NON", 0, kHandshakeNone},    {"n", 0, kHandshakeNone},
      {"XON", 0, kHandshakeXonXoff}, {"x", 0, kHandshakeXonXoff},
      {"RTS", 0, kHandshakeRtsCts},  {"C", 0, kHandshakeRtsCts},
      {"cts", 0, kHandshakeRtsCts},  {"Q", kComBadArgument, kHandshakeRtsCts},
      {"", 0, kHandshakeRtsCts},     {"\xD8", kComBadArgument, kHandshakeRtsCts},
  };
  AttachedUart com1 = OpenCom1();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    Record().handshake_mode = kHandshakeRtsCts;
    ComSetHandshake(c.text);
    EXPECT_EQ(SerialDriver.ComError, c.error);
    EXPECT_EQ(Record().handshake_mode, c.mode);
  }
  EXPECT_TRUE(com1.probe->writes.empty());
}

}  // namespace
}  // namespace porteye::testing
