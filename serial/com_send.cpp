// Sending by polling, the modem control outputs and the modem status inputs.
#include <algorithm>

#include "platform/idle.h"
#include "platform/machine.h"
#include "serial/com_driver.h"
#include "serial/uart_bits.h"

namespace porteye {

using namespace uart_bits;

namespace {

// The time-out is compared unsigned: the elapsed time is an absolute
// difference, and a wait that starts just before the tick counter's low word
// wraps would otherwise read as negative and wait for half an hour.
bool TimedOut() { return TimerElapsed() >= static_cast<uint16_t>(SerialDriver.send_timeout); }

void SetMcrBit(uint8_t bit, int16_t on) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  const uint8_t mcr = Hw().In(port.mcr_port);
  Hw().Out(port.mcr_port,
           on != 0 ? static_cast<uint8_t>(mcr | bit) : static_cast<uint8_t>(mcr & ~bit));
}

// The CTS bit a send waits for: CTS under RTS/CTS, else none (the peer's
// XOFF holds the send instead).
uint8_t CtsMask(const ComPort& port) {
  return port.handshake_mode == kHandshakeRtsCts ? kMsrCts : uint8_t{0};
}

// Whether the peer holds the send off: CTS low under RTS/CTS, else its XOFF.
bool PeerHolds(ComPort& port, uint8_t cts_mask) {
  if (cts_mask != 0) return (Hw().In(port.msr_port) & cts_mask) != cts_mask;
  return port.peer_xoff_flag != 0;
}

// Waits, within the time-out begun by TimerStart, until the peer lets the
// send go on; false on the time-out.
bool WaitForPeer(ComPort& port, uint8_t cts_mask) {
  while (true) {
    if (TimedOut()) return false;
    if (!PeerHolds(port, cts_mask)) return true;
    platform::ReleaseTimeSlice();
  }
}

// Bytes that may follow one another into THR once THRE is seen: one
// without FIFOs; with them one less than the FIFO holds, so that an XOFF or
// XON that the receive service or ComResume writes at once always finds
// room and never takes the place of a byte of the send.
size_t BurstBytes(const ComPort& port) {
  return port.fifo_depth > 1 ? static_cast<size_t>(port.fifo_depth - 1) : size_t{1};
}

}  // namespace

bool ComWaitSend(uint8_t cts_mask) {
  ComPort& port = ComCurrentRecord();
  TimerStart();
  while ((Hw().In(port.lsr_port) & kLsrThre) == 0) {
    if (TimedOut()) return false;
    platform::ReleaseTimeSlice();
  }
  return WaitForPeer(port, cts_mask);
}

void ComSend(const std::string& text) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  const uint8_t cts_mask = CtsMask(port);
  const size_t length = text.size();
  if (length == 0) return;
  int16_t& position = SerialDriver.send_position;
  if (length < static_cast<size_t>(position)) position = 1;
  // Once THRE is seen, the FIFO takes a burst without another look at it;
  // the peer is asked before every character.
  size_t room = 0;
  for (; static_cast<size_t>(position) <= length; ++position) {
    bool ready = false;
    if (room == 0) {
      ready = ComWaitSend(cts_mask);
      room = BurstBytes(port);
    } else {
      TimerStart();
      ready = WaitForPeer(port, cts_mask);
    }
    if (!ready) {
      SerialDriver.ComError = kComSendTimeout;
      return;
    }
    Hw().Out(port.transmit_port, static_cast<uint8_t>(text[static_cast<size_t>(position - 1)]));
    --room;
  }
  position = 1;
}

PacedSend ComSendPaced(std::string_view bytes, size_t& position, bool& waiting) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return PacedSend::kFailed;
  const uint8_t cts_mask = CtsMask(port);
  const size_t burst = BurstBytes(port);
  while (position < bytes.size()) {
    const bool held = PeerHolds(port, cts_mask);
    if (!held && (Hw().In(port.lsr_port) & kLsrThre) != 0) {
      // THRE: the FIFO is empty and takes a burst. The receive service
      // waits until it is written (its XOFF would otherwise land among the
      // burst's bytes), so the peer's XOFF stops the send at the next
      // burst, within one FIFO's worth as on a 16550; CTS is looked at
      // before every byte.
      const size_t end = std::min(bytes.size(), position + burst);
      Hw().DisableInterrupts();
      do {
        Hw().Out(port.transmit_port, static_cast<uint8_t>(bytes[position]));
        ++position;
      } while (position < end && (cts_mask == 0 || !PeerHolds(port, cts_mask)));
      Hw().EnableInterrupts();
      waiting = false;
      continue;
    }
    // The time-out runs from the moment the byte began to wait, across calls.
    if (!waiting) {
      TimerStart();
      waiting = true;
    } else if (TimedOut()) {
      SerialDriver.ComError = kComSendTimeout;
      return PacedSend::kFailed;
    }
    if (held) return PacedSend::kHeldOff;
    platform::ReleaseTimeSlice();
  }
  return PacedSend::kSent;
}

uint16_t BreakTicks(int16_t milliseconds) {
  // The tick counter rises 1193182 / 65536 times a second; rounded up.
  constexpr int64_t kTickRate = 1193182;
  constexpr int64_t kPerTick = 65536 * int64_t{1000};
  const int64_t ticks = (int64_t{milliseconds} * kTickRate + kPerTick - 1) / kPerTick;
  return ticks < 1 ? uint16_t{1} : static_cast<uint16_t>(ticks);
}

void ComSendBreak(int16_t milliseconds) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  // The character being shifted out goes out whole; a transmitter that does
  // not empty within the send time-out is broken off.
  TimerStart();
  while ((Hw().In(port.lsr_port) & kLsrTemt) == 0 && !TimedOut()) platform::ReleaseTimeSlice();
  const uint16_t ticks = BreakTicks(milliseconds);
  // Begun at a tick's edge, the break lasts the whole ticks it counts.
  TimerStart();
  while (TimerElapsed() == 0) platform::ReleaseTimeSlice();
  Hw().Out(port.lcr_port, static_cast<uint8_t>(Hw().In(port.lcr_port) | kLcrBreak));
  TimerStart();
  while (TimerElapsed() < ticks) platform::ReleaseTimeSlice();
  Hw().Out(port.lcr_port, static_cast<uint8_t>(Hw().In(port.lcr_port) & ~kLcrBreak));
}

void ComSetDTR(int16_t on) { SetMcrBit(kMcrDtr, on); }

void ComSetRTS(int16_t on) { SetMcrBit(kMcrRts, on); }

void ComModemStatus(int16_t& cts, int16_t& dsr, int16_t& ri, int16_t& dcd) {
  bool is_open = false;
  ComPort& port = ComCurrent(is_open);
  if (!is_open) return;
  const uint8_t msr = Hw().In(port.msr_port);
  auto flag = [msr](uint8_t bit) { return (msr & bit) != 0 ? int16_t{-1} : int16_t{0}; };
  cts = flag(kMsrCts);
  dsr = flag(kMsrDsr);
  ri = flag(kMsrRi);
  dcd = flag(kMsrDcd);
}

}  // namespace porteye
