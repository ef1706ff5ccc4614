// Baud rate, character format and handshake of the current port.
#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

namespace {

constexpr int32_t kDivisorClock = 115200;

}  // namespace

void ComSetParams(const LineParams& params) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  // A rate whose divisor would be 0 or not fit the 16-bit latch (0, negative,
  // 1, above 115200) is refused before the UART is touched.
  if (params.baud_rate < 2 || params.baud_rate > kDivisorClock) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  const uint16_t divisor = static_cast<uint16_t>(kDivisorClock / params.baud_rate);
  const uint8_t data_bits = static_cast<uint8_t>(params.data_bits & 0xFF);
  const uint8_t stop_bits = static_cast<uint8_t>(params.stop_bits & 0xFF);
  if (data_bits < 5 || data_bits > 8) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  uint8_t lcr = static_cast<uint8_t>(data_bits - 5);
  switch (params.parity) {
    case 'E':
      lcr |= 0x18;
      break;
    case 'O':
      lcr |= 0x08;
      break;
    case 'N':
      break;
    default:
      SerialDriver.ComError = kComBadArgument;
      return;
  }
  if (stop_bits != 1 && stop_bits != 2) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  if (stop_bits == 2) lcr |= 0x04;
  Hw().DisableInterrupts();
  Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
  Hw().Out(port.receive_port, static_cast<uint8_t>(divisor & 0xFF));
  Hw().Out(port.ier_port, static_cast<uint8_t>(divisor >> 8));
  Hw().Out(port.lcr_port, lcr);
  Hw().EnableInterrupts();
}

void ComSetHandshake(const std::string& mode) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open || mode.empty()) return;
  int8_t letter = static_cast<int8_t>(mode[0]);
  if (letter > 0x5A) letter = static_cast<int8_t>(letter - 0x20);
  switch (letter) {
    case 'N':
      port.handshake_mode = kHandshakeNone;
      break;
    case 'C':
    case 'R':
      port.handshake_mode = kHandshakeRtsCts;
      break;
    case 'X':
      port.handshake_mode = kHandshakeXonXoff;
      break;
    default:
      SerialDriver.ComError = kComBadArgument;
      break;
  }
}

}  // namespace porteye
