// Line parameters and handshake: the LCR and divisor written for each
// format and rate, the refusals, and the handshake letters.
#include <gtest/gtest.h>

#include "tests/serial/serial_fixture.h"

namespace porteye::testing {
namespace {

using platform::kUartIer;
using platform::kUartLcr;
using platform::kUartRbr;

using LineControlTest = SerialTest;

TEST_F(LineControlTest, LcrAndDivisorForEachFormat) {
  struct Case {
    LineParams params;
    uint8_t lcr;
    uint16_t divisor;
  };
  const Case cases[] = {
      {{9600, 'N', 8, 1}, 0x03, 12}, {{19200, 'E', 7, 2}, 0x1E, 6},
      {{2400, 'O', 8, 1}, 0x0B, 48}, {{300, 'N', 5, 1}, 0x00, 384},
      {{1200, 'N', 6, 2}, 0x05, 96}, {{110, 'E', 8, 2}, 0x1F, 1047},
      {{150, 'O', 7, 1}, 0x0A, 768}, {{600, 'N', 8, 1}, 0x03, 192},
      {{4800, 'N', 8, 1}, 0x03, 24}, {{38400, 'N', 8, 1}, 0x03, 3},
      {{57600, 'N', 8, 1}, 0x03, 2}, {{115200, 'N', 8, 1}, 0x03, 1},
      {{14400, 'N', 8, 1}, 0x03, 8}, {{9600, 'N', 0x108, 0x201}, 0x03, 12},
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
    EXPECT_EQ(com1.uart->divisor, c.divisor);
    EXPECT_EQ(com1.uart->lcr, c.lcr);
  }
}

TEST_F(LineControlTest, RefusedParametersWriteNothing) {
  const LineParams cases[] = {
      {9600, 'N', 4, 1},      {9600, 'N', 9, 1},  {9600, 'N', 8, 0}, {9600, 'N', 8, 3},
      {9600, 'e', 8, 1},      {9600, 'M', 8, 1},  {9600, 'S', 8, 1}, {9600, 'X', 8, 1},
      {0, 'N', 8, 1},         {-9600, 'N', 8, 1}, {1, 'N', 8, 1},    {9'300'000, 'N', 8, 1},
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
  EXPECT_EQ(com1.uart->divisor, 48);
  EXPECT_EQ(com1.uart->lcr, 0x1A);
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
