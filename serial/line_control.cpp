// Baud rate, character format and handshake of the current port.
#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

namespace {

// The rate of divisor 1 while the UART is a 16450; rates up to it take the
// divisor latch alone.
constexpr int32_t kDivisorClock = 115200;

// Above it the UART's clock extension: samples per bit (TCR), prescaler
// (CPR, in eighths) and divisor.
struct FastClock {
  uint8_t tcr = 0;
  uint8_t cpr = 0;
  uint16_t divisor = 0;
};

// The settings whose rate comes nearest the asked one: most samples per bit
// first, then the smallest prescaler. False when none is within 0.5 %.
bool FastClockFor(int32_t rate, FastClock& best) {
  const uint64_t clock = platform::kUartEighthsPerSecond;
  const uint64_t asked = static_cast<uint64_t>(rate);
  uint64_t best_miss = 0;
  uint64_t best_eighths = 0;  // the best's miss is best_miss / (asked x best_eighths)
  for (uint64_t samples = 16; samples >= 4; --samples) {
    for (uint64_t cpr = 8; cpr <= 255; ++cpr) {
      const uint64_t nearest = clock / (asked * samples * cpr);
      for (uint64_t divisor = nearest; divisor <= nearest + 1; ++divisor) {
        if (divisor < 1 || divisor > 0xFFFF) continue;
        const uint64_t eighths = samples * cpr * divisor;
        const uint64_t made = asked * eighths;
        const uint64_t miss = made > clock ? made - clock : clock - made;
        if (best_eighths != 0 && miss * best_eighths >= best_miss * eighths) continue;
        best_miss = miss;
        best_eighths = eighths;
        best = {static_cast<uint8_t>(samples == 16 ? 0 : samples), static_cast<uint8_t>(cpr),
                static_cast<uint16_t>(divisor)};
      }
    }
  }
  return best_eighths != 0 && 200 * best_miss <= asked * best_eighths;
}

void WriteIndexed(const ComPort& port, uint8_t index, uint8_t value) {
  Hw().Out(static_cast<uint16_t>(port.transmit_port + platform::kUartSpr), index);
  Hw().Out(port.lsr_port, value);
}

void WriteDivisor(const ComPort& port, uint16_t divisor) {
  Hw().Out(port.receive_port, static_cast<uint8_t>(divisor & 0xFF));
  Hw().Out(port.ier_port, static_cast<uint8_t>(divisor >> 8));
}

// Enhanced mode on, then divisor, prescaler and samples per bit while the
// latch is open, then the format, and the FIFOs on (128 bytes each in
// enhanced mode), so that a send at these rates keeps the line busy and
// one receive interrupt takes 32 bytes (the trigger level) or whatever
// waits at the character time-out.
void ProgramFastClock(ComPort& port, uint8_t lcr, const FastClock& fast) {
  Hw().Out(port.lcr_port, platform::kLcrEnhancedAccess);
  Hw().Out(port.iir_port, platform::kEfrEnhancedMode);
  Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
  WriteDivisor(port, fast.divisor);
  WriteIndexed(port, platform::kIcrCpr, fast.cpr);
  WriteIndexed(port, platform::kIcrTcr, fast.tcr);
  Hw().Out(port.lcr_port, lcr);
  Hw().Out(port.iir_port, platform::kFcrEnable | platform::kFcrTrigger32);
  port.fast_clock_flag = -1;
  port.fifo_depth = platform::kEnhancedFifoDepth;
}

}  // namespace

void ComPutBackCompatibleClock(ComPort& port, uint8_t lcr) {
  if (port.fast_clock_flag == 0) return;
  Hw().Out(port.iir_port, 0);  // FIFOs off
  port.fifo_depth = 0;
  Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
  WriteIndexed(port, platform::kIcrCpr, platform::kCompatibleCpr);
  WriteIndexed(port, platform::kIcrTcr, 0);
  Hw().Out(port.lcr_port, platform::kLcrEnhancedAccess);
  Hw().Out(port.iir_port, 0);
  Hw().Out(port.lcr_port, lcr);
  port.fast_clock_flag = 0;
}

void ComSetParams(const LineParams& params) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  // A rate whose divisor would be 0 or not fit the 16-bit latch (0, negative,
  // 1), or one above 115200 that the clock extension cannot make within
  // 0.5 %, is refused before the UART is touched.
  FastClock fast;
  const bool is_fast = params.baud_rate > kDivisorClock;
  if (params.baud_rate < 2 || (is_fast && !FastClockFor(params.baud_rate, fast))) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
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
  if (is_fast) {
    ProgramFastClock(port, lcr, fast);
  } else {
    // Up to 115200 the UART is a 16450: the divisor latch alone.
    ComPutBackCompatibleClock(port, static_cast<uint8_t>(lcr | kLcrDlab));
    Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
    WriteDivisor(port, static_cast<uint16_t>(kDivisorClock / params.baud_rate));
    Hw().Out(port.lcr_port, lcr);
  }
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
