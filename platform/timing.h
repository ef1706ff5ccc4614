// How time flows: every constant that decides when the machine wakes,
// sleeps, draws or looks at a line, the PC model's and the host bridges',
// in one place. docs/timing.md says how they work together.
#pragma once

#include <cstddef>
#include <cstdint>

namespace porteye::platform {

// ---- The timer tick ----
// BIOS timer: 1193182 Hz input divided by 65536 (about 18.2 ticks a second).
inline constexpr uint64_t kPitHz = 1193182;
inline constexpr uint64_t kTickDivisor = 65536;

// ---- The frame ----
// The terminal is drawn at most once a frame (60 Hz) while the screen keeps
// changing; what a key changed is drawn at once.
inline constexpr uint64_t kFrameNs = 16'666'667;

// A burst still coming in (batches the line holds, interrupts the program
// has not yet taken in) holds a frame's draw back at most this long, so
// that it is drawn whole rather than its first batch a frame early.
inline constexpr uint64_t kBurstDrawDelayNs = kFrameNs;

// ---- Sleeping ----
// A key wait (INT 28h) sleeps at most this long when nothing is due.
inline constexpr uint64_t kIdleWaitMaxNs = 100'000'000;
// A busy wait (INT 2Fh AX=1680h) sleeps at most this long.
inline constexpr uint64_t kBusyWaitMaxNs = 1'000'000;
// A host's sleep may end this much late: a busy wait's sleep ends this
// long before a transmitter runs out of queued bytes (a FIFO at 3,000,000
// baud sends its last byte 3.3 us after THRE), so the program can refill
// it in time.
inline constexpr uint64_t kLateWakeNs = 60'000;

// ---- Catching the devices up ----
// A catch-up takes the devices through this many events at most; the rest
// waits for the next platform call.
inline constexpr uint32_t kMaxCatchUpSteps = 4096;
// Device time never lags the clock by more than this when a catch-up
// starts: a program that made no platform call for longer lets the time
// in between pass as one step.
inline constexpr uint64_t kMaxCatchUpSpanNs = 2 * kFrameNs;
// Port accesses (and enablings of interrupts) between two catch-ups that
// the program's own calls make; key reads, tick reads and the idle calls
// always catch up.
inline constexpr uint32_t kCatchUpEveryCalls = 64;

// ---- The UART and its line ----
// The modem inputs are read from the line this often, and at the first
// look after the UART changed DTR or RTS. The line's own housekeeping (a
// device's reopening, a network line's retry) runs then too, or earlier
// when the line asks for it.
inline constexpr uint64_t kLinesPollNs = 100'000'000;
// Received bytes are read from the line in batches of at most this many:
// a receiver takes its next batch only after the program's turn (a key
// read or a key wait, where it takes in its ring), so the program takes
// each batch into its ring before the next one comes, and a program busy
// elsewhere (a send) leaves the bytes waiting host-side. A batch is an
// eighth of the 1,024-byte ring, with room beside it for a receive FIFO: a
// peer held off at the ring's stop threshold (768) never overflows it.
inline constexpr size_t kReceiveBatchBytes = 128;
// A line without a descriptor to wake on is asked for bytes this often.
inline constexpr uint64_t kQuietLinePollNs = 10'000'000;
// An idle line with a descriptor is asked again no sooner than this unless
// a wait saw its descriptor readable.
inline constexpr uint64_t kIdleLookNs = 10'000'000;
// A line that gave bytes this recently streams: a look that finds it empty
// is a pause in the stream. The line is then not woken on but looked at
// again kStreamLookNs later, which for a machine that sleeps from frame to
// frame is at the next frame.
inline constexpr uint64_t kStreamNs = 20'000'000;
inline constexpr uint64_t kStreamLookNs = 1'000'000;
// A byte the line did not take is offered again after a character time,
// but no sooner than this.
inline constexpr uint64_t kHeldByteRetryNs = 1'000'000;
// The receive FIFO's character time-out, in character times.
inline constexpr uint64_t kTimeoutCharacters = 4;

// ---- Files ----
// A file's buffered bytes are written behind when the first of them is
// this old.
inline constexpr uint64_t kWriteBehindAgeNs = 100'000'000;

// ---- The host's bridges ----
// The host's timer slack: a sleep ends at most this late by the kernel's
// choice (a busy wait at 3,000,000 baud sleeps a few microseconds).
inline constexpr unsigned long kTimerSlackNs = 1'000;
// A lone ESC waits this long for the rest of a terminal's key sequence.
inline constexpr uint64_t kEscapeTimeoutNs = 40'000'000;
// The terminal's input is read at least this often by a program that reads
// keys in a loop without waiting.
inline constexpr uint64_t kInputLookNs = 10'000'000;
// A serial device that went away (or is not there yet) is looked for
// this often.
inline constexpr uint64_t kDeviceReopenNs = 500'000'000;
// A device whose descriptor a wait watched this recently needs no hang-up
// check of its own.
inline constexpr uint64_t kDeviceWatchedLatelyNs = 200'000'000;
// A network port that is down is tried again after half a second, twice
// as long after each failure, at most every three seconds; an attempt that
// has not connected in five seconds is given up.
inline constexpr uint64_t kNetworkFirstRetryNs = 500'000'000;
inline constexpr uint64_t kNetworkLongestRetryNs = 3'000'000'000;
inline constexpr uint64_t kNetworkConnectTimeoutNs = 5'000'000'000;
// A server that has not agreed to Com Port Control by then is taken for a
// plain telnet line.
inline constexpr uint64_t kNetworkAgreementWaitNs = 1'000'000'000;
// A server that reads none of porteye's answers for this long is
// connected again.
inline constexpr uint64_t kNetworkHeldLimitNs = 5'000'000'000;

// A file transfer's link looks at the program and the line this often
// while bytes wait for room on either side, or the line has no descriptor
// to wake on. ESC's cancel gives the program this long to end by itself
// before SIGTERM, and SIGTERM this long before SIGKILL. An XMODEM or
// YMODEM send's cancel waits this long at most for the receiver's answer
// to the block in progress; a cancel that waits for the line holds the
// line's return to the UART this long at most.
inline constexpr uint64_t kTransferLookNs = 1'000'000;
inline constexpr uint64_t kTransferCancelGraceNs = 250'000'000;
inline constexpr uint64_t kTransferTermGraceNs = 400'000'000;
inline constexpr uint64_t kTransferCancelAnswerNs = 1'000'000'000;
inline constexpr uint64_t kTransferCancelDrainNs = 2'000'000'000;

}  // namespace porteye::platform
