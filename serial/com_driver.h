// The serial driver: up to four 8250/16450-compatible UARTs, each received
// through an interrupt service into a ring held in a paragraph block.
// Every operation except ComSelect and ComCloseAll acts on the current port
// and reports failure only through ComError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line_params.h"
#include "platform/types.h"

namespace porteye {

using platform::LineParams;

inline constexpr int16_t kComPortCount = 4;
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

// ComError values.
inline constexpr int16_t kComBadArgument = 5;
inline constexpr int16_t kComNoMemory = 7;
inline constexpr int16_t kComSendTimeout = 24;
inline constexpr int16_t kComNotOpen = 52;
// 52 also says "busy": the port is open already, or its IRQ is another's.
inline constexpr int16_t kComBusy = kComNotOpen;
inline constexpr int16_t kComNoUart = 54;
inline constexpr int16_t kComRingEmpty = 62;

// Handshake modes.
inline constexpr int16_t kHandshakeNone = 0;
inline constexpr int16_t kHandshakeRtsCts = 1;
inline constexpr int16_t kHandshakeXonXoff = 2;

// The receive service's note of when bytes arrived: the byte numbered
// first_byte (counted in ComPort::stored) and those after it up to the next
// stamp arrived at ms (time of day).
struct ArrivalStamp {
  uint64_t first_byte = 0;
  uint32_t ms = 0;
};
inline constexpr size_t kArrivalStamps = 64;

// One port record. Flags are 0 or -1.
struct ComPort {
  int16_t open_flag = 0;
  int16_t overflow_flag = 0;
  uint16_t buffer = 0;  // segment of the ring's paragraph block, 0 = none
  int16_t port_number = 0;
  uint16_t vector = 0;
  int16_t head = 0;
  int16_t tail = 0;
  int16_t count = 0;
  int16_t size = 0;
  int16_t handshake_mode = 0;
  int16_t held_off_flag = 0;
  int16_t peer_xoff_flag = 0;
  uint16_t transmit_port = 0;
  uint16_t receive_port = 0;
  uint16_t ier_port = 0;
  uint16_t lcr_port = 0;
  uint16_t mcr_port = 0;
  uint16_t lsr_port = 0;
  uint16_t msr_port = 0;
  uint16_t iir_port = 0;
  int16_t stop_threshold = 0;
  int16_t resume_threshold = 0;
  platform::FarPointer saved_vector;
  uint8_t saved_pic_mask = 0;
  uint8_t saved_ier = 0;
  uint8_t saved_lcr = 0;
  uint8_t saved_mcr = 0;
  int16_t fast_clock_flag = 0;  // -1 while the UART's clock extension is programmed
  int16_t fifo_depth = 0;       // bytes the transmit FIFO holds; 0 while the FIFOs are off
  // Bytes stored into the ring and taken from it in this run, and the
  // stamps of the bytes in the ring (oldest first, a ring of its own).
  uint64_t stored = 0;
  uint64_t taken = 0;
  std::array<ArrivalStamp, kArrivalStamps> stamps = {};
  uint8_t stamp_first = 0;
  uint8_t stamp_count = 0;
  uint32_t last_read_ms = 0;  // the arrival time of the byte ComRead gave last
};

// What the receive service does for an interrupt cause (IIR bits 2-1).
enum class InterruptCause : uint8_t { kFinish, kReceiveLoop };

// The driver-wide state.
struct ComDriver {
  int16_t ComError = 0;  // 0, or the error of the last operation
  std::string read_result;
  std::string read_scratch;   // first piece of a read that wraps
  int16_t send_timeout = 90;  // ticks per character
  int16_t send_position = 1;  // 1-based, next character ComSend sends
  std::array<InterruptCause, 4> cause_table = {InterruptCause::kFinish, InterruptCause::kFinish,
                                               InterruptCause::kReceiveLoop,
                                               InterruptCause::kFinish};
  int16_t port_count = kComPortCount;
  int16_t current_port = 1;                           // 1-4
  std::array<uint8_t, kComPortCount> irq_table = {};  // IRQ claimed per port, 0 = none
  std::array<ComPort, kComPortCount> ports = {};
  std::array<platform::InterruptRoutine, kComPortCount> entries = {};  // entry k serves record k
  std::array<ComPort*, kComPortCount> records = {};
  uint16_t tick_start = 0;
};

extern ComDriver SerialDriver;

// The ring and the current port.
void ComSelect(int16_t port_number);
int16_t ComWaiting();
// Up to count raw bytes, oldest first; the string stays as it is until the
// next ComRead.
const std::string& ComRead(int16_t count);
// How many of the waiting bytes, oldest first, arrived together with the
// oldest of them (share its arrival stamp): a ComRead of up to that many
// gives bytes of one arrival time. 0 when none wait.
int16_t ComWaitingSameArrival();
int16_t ComOverflow();
// The time of day at which the last byte ComRead gave reached the UART.
uint32_t ComArrivalMs();
void ComFlush();

// Opening and closing.
void ComOpen(int16_t base_address, int16_t irq);
void ComClose();
void ComCloseAll();
void ComSetBuffer(int16_t size, int16_t resume_threshold, int16_t stop_threshold);

// Sending and the modem lines.
void ComSend(const std::string& text);
// A send the caller paces, for sends too long to wait for whole: sends
// bytes from position on as the UART takes them, waiting for the transmitter
// and honouring the peer's XOFF or CTS as ComSend does, with the same
// time-out for each byte, counted from when it began to wait (waiting
// carries that across calls; false for a new send). Returns kSent once all
// went, kHeldOff at once while the peer holds the line off, kFailed on a
// time-out (ComError 24) or a closed port (52).
enum class PacedSend : uint8_t { kSent, kHeldOff, kFailed };
PacedSend ComSendPaced(std::string_view bytes, size_t& position, bool& waiting);
void ComSetDTR(int16_t on);
void ComSetRTS(int16_t on);
void ComModemStatus(int16_t& cts, int16_t& dsr, int16_t& ri, int16_t& dcd);
// Holds the line in the break state for at least this long (in whole clock
// ticks, from a tick's edge), once what is being sent has gone out.
// ComError 0 or 52.
void ComSendBreak(int16_t milliseconds);
inline constexpr int16_t kBreakMilliseconds = 250;
// The clock ticks a break of this length takes: at least one.
uint16_t BreakTicks(int16_t milliseconds);

// Line parameters and handshake.
void ComSetParams(const LineParams& params);
void ComSetHandshake(const std::string& mode);

// Internal steps, shared by the driver's files and exposed for tests.
// The current port's record, as it is: ComError untouched, open or not.
inline ComPort& ComCurrentRecord() {
  return *SerialDriver.records[static_cast<size_t>(SerialDriver.current_port - 1)];
}
// The current port's record; sets ComError to 0, or 52 when it is not open.
ComPort& ComCurrent(bool& is_open);
void ComResume(ComPort& port);
// Drops what the ring holds, with the arrival times of those bytes; with
// interrupts off.
void ComEmptyRing(ComPort& port);
void TimerStart();
// Absolute difference of the tick counter's low word and the tick start.
uint16_t TimerElapsed();
int16_t ComProbe(uint16_t base_address);  // -1 when a UART answers
void ComHookVector(ComPort& port, uint8_t vector, platform::InterruptRoutine entry);
// Puts a UART whose clock extension the driver programmed back to a
// 16450's clock with its FIFOs off, leaving lcr in LCR; nothing for any
// other UART.
void ComPutBackCompatibleClock(ComPort& port, uint8_t lcr);
void ComReceiveService(ComPort& port);
bool ComWaitSend(uint8_t cts_mask);  // true when ready, false on time-out

// Puts the driver back to its program-start state (for tests). Releases
// nothing: the machine the old state referred to may be gone.
void ResetComDriverState();

}  // namespace porteye
