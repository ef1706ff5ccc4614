// Baud rate, character format and handshake of the current port.
#include <algorithm>

#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"
#include "shared/tables.h"

namespace porteye {

using namespace uart_bits;

namespace {

// The rate of divisor 1 while the UART is a 16450.
constexpr int32_t kDivisorClock = 115200;
// Up to kDivisorClock a rate that the divisor latch alone makes within
// 0.5 % (the PC's rates, 14400, 50) keeps the UART a 16450; another rate
// takes the clock extension.
constexpr uint64_t kCompatibleMissPer1000 = 5;
// An odd rate that the divisor latch alone makes within 0.1 % (134 as
// 133.95) is asked of the line as it makes it, or as the listed rate
// nearest that; a farther one is named to the line through the clock
// extension.
constexpr uint64_t kExactMissPer1000 = 1;
// A rate that no setting makes within 2 % (a receiver's margin for the
// two ends together) is refused.
constexpr uint64_t kMissLimitPer1000 = 20;

// The registers written at the read-only registers' addresses: FCR (and EFR
// while LCR is BFh) at IIR's, ICR at LSR's.
uint16_t FcrPort(const ComPort& port) { return port.iir_port; }
uint16_t EfrPort(const ComPort& port) { return port.iir_port; }
uint16_t IcrPort(const ComPort& port) { return port.lsr_port; }

// The clock extension's settings: samples per bit (TCR), prescaler (CPR, in
// eighths) and divisor.
struct FastClock {
  uint8_t tcr = 0;
  uint8_t cpr = 0;
  uint16_t divisor = 0;
};

// Whether the divisor latch alone makes the rate within per_1000 thousandths.
bool WithinPer1000(int32_t rate, uint64_t divisor, uint64_t per_1000) {
  const uint64_t made = static_cast<uint64_t>(rate) * divisor;  // measured against kDivisorClock
  const uint64_t miss = made > kDivisorClock ? made - kDivisorClock : kDivisorClock - made;
  return 1000 * miss <= per_1000 * made;
}

// The divisor latch alone: the divisor whose rate comes nearest, 0 when
// even that one misses by more than kCompatibleMissPer1000.
uint16_t CompatibleDivisorFor(int32_t rate) {
  if (rate > kDivisorClock) return 0;
  const uint64_t asked = static_cast<uint64_t>(rate);
  const uint64_t divisor = std::min<uint64_t>((kDivisorClock + asked / 2) / asked, 0xFFFF);
  return WithinPer1000(rate, divisor, kCompatibleMissPer1000) ? static_cast<uint16_t>(divisor) : 0;
}

// The settings whose rate comes nearest the asked one: most samples per bit
// first, then the smallest prescaler. False when even that one misses by
// more than kMissLimitPer1000.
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
  return best_eighths != 0 && 1000 * best_miss <= kMissLimitPer1000 * asked * best_eighths;
}

void WriteIndexed(const ComPort& port, uint8_t index, uint8_t value) {
  Hw().Out(static_cast<uint16_t>(port.transmit_port + platform::kUartSpr), index);
  Hw().Out(IcrPort(port), value);
}

// The card's line rate register: the rate the line behind it runs exactly
// (0: the rate the clock registers make).
void WriteLineRate(const ComPort& port, uint32_t rate) {
  WriteIndexed(port, platform::kIcrLineRate0, static_cast<uint8_t>(rate & 0xFF));
  WriteIndexed(port, platform::kIcrLineRate1, static_cast<uint8_t>((rate >> 8) & 0xFF));
  WriteIndexed(port, platform::kIcrLineRate2, static_cast<uint8_t>((rate >> 16) & 0xFF));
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
void ProgramFastClock(ComPort& port, uint8_t lcr, const FastClock& fast, int32_t rate) {
  Hw().Out(port.lcr_port, platform::kLcrEnhancedAccess);
  Hw().Out(EfrPort(port), platform::kEfrEnhancedMode);
  Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
  WriteDivisor(port, fast.divisor);
  WriteIndexed(port, platform::kIcrCpr, fast.cpr);
  WriteIndexed(port, platform::kIcrTcr, fast.tcr);
  WriteLineRate(port, static_cast<uint32_t>(rate));
  Hw().Out(port.lcr_port, lcr);
  Hw().Out(FcrPort(port), platform::kFcrEnable | platform::kFcrTrigger32);
  port.fast_clock_flag = -1;
  port.fifo_depth = platform::kEnhancedFifoDepth;
}

}  // namespace

void ComPutBackCompatibleClock(ComPort& port, uint8_t lcr) {
  if (port.fast_clock_flag == 0) return;
  Hw().Out(FcrPort(port), 0);  // FIFOs off
  port.fifo_depth = 0;
  Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
  WriteIndexed(port, platform::kIcrCpr, platform::kCompatibleCpr);
  WriteIndexed(port, platform::kIcrTcr, 0);
  WriteLineRate(port, 0);
  Hw().Out(port.lcr_port, platform::kLcrEnhancedAccess);
  Hw().Out(EfrPort(port), 0);
  Hw().Out(port.lcr_port, lcr);
  port.fast_clock_flag = 0;
}

namespace {

// How the UART makes a rate: the divisor latch alone (divisor non-zero), or
// the clock extension's setting. False when it cannot make it within
// kMissLimitPer1000 (0, negative, 1, far above 3000000).
bool RateSetting(int32_t rate, uint16_t& divisor, FastClock& fast) {
  if (rate < 1) return false;
  divisor = CompatibleDivisorFor(rate);
  // An odd rate that the divisor latch alone makes only within 0.5 % but
  // not within 0.1 % (38500 as 38400) takes the clock extension, which names
  // it to the line exactly; the listed rates stay a 16450's.
  if (divisor != 0 && BaudIndexOf(rate) == 0 && !WithinPer1000(rate, divisor, kExactMissPer1000)) {
    divisor = 0;
  }
  return divisor != 0 || FastClockFor(rate, fast);
}

// The LCR of the format; false for one the driver does not know (mark and
// space parity are written into the LCR by the port set-up afterwards).
bool FormatLcr(const LineParams& params, uint8_t& lcr) {
  const uint8_t data_bits = static_cast<uint8_t>(params.data_bits & 0xFF);
  const uint8_t stop_bits = static_cast<uint8_t>(params.stop_bits & 0xFF);
  if (data_bits < 5 || data_bits > 8 || (stop_bits != 1 && stop_bits != 2)) return false;
  lcr = static_cast<uint8_t>(data_bits - 5);
  switch (params.parity) {
    case 'E':
      lcr |= platform::kLcrParityEnable | platform::kLcrEvenParity;
      break;
    case 'O':
      lcr |= platform::kLcrParityEnable;
      break;
    case 'N':
      break;
    default:
      return false;
  }
  if (stop_bits == 2) lcr |= platform::kLcrStopBits;
  return true;
}

}  // namespace

void ComSetParams(const LineParams& params) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  // A rate or format the UART cannot take is refused before it is touched.
  uint16_t divisor = 0;
  FastClock fast;
  uint8_t lcr = 0;
  if (!RateSetting(params.baud_rate, divisor, fast) || !FormatLcr(params, lcr)) {
    SerialDriver.ComError = kComBadArgument;
    return;
  }
  Hw().DisableInterrupts();
  if (divisor == 0) {
    ProgramFastClock(port, lcr, fast, params.baud_rate);
  } else {
    // The UART as a 16450: the divisor latch alone.
    ComPutBackCompatibleClock(port, static_cast<uint8_t>(lcr | kLcrDlab));
    Hw().Out(port.lcr_port, static_cast<uint8_t>(lcr | kLcrDlab));
    WriteDivisor(port, divisor);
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
