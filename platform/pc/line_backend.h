// What a UART is connected to: a host serial device, a loopback plug, or a
// scripted line in tests. The UART model talks only to this interface and
// never sees the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/line_params.h"

namespace porteye::platform::pc {

// The modem status inputs as the far end drives them.
struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  friend bool operator==(const ModemInputs&, const ModemInputs&) = default;
};

// A format the line did not take, and the one it ran instead.
struct RefusedFormat {
  LineParams asked;
  LineParams running;
};

class LineBackend {
 public:
  virtual ~LineBackend() = default;

  // Opens the line; false with LastError() telling why.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Takes up to capacity bytes the far end has sent. Never blocks; 0 when
  // nothing is waiting (or the line is down).
  virtual size_t Read(uint8_t* buffer, size_t capacity) = 0;
  // Hands bytes to the far end; returns how many were taken. A line that is
  // full takes fewer (the UART keeps the rest); one that is down takes them
  // all (they are lost on the wire). Never blocks.
  virtual size_t Write(const uint8_t* data, size_t size) = 0;

  // Applies a line format. False when the line cannot take it (it keeps
  // what it had, or the nearest it can do).
  virtual bool SetParams(const LineParams& params) = 0;
  // Drives the DTR and RTS outputs. False when the line has no such lines.
  virtual bool SetLines(bool dtr, bool rts) = 0;
  // The modem inputs as they are now.
  virtual ModemInputs Lines() = 0;
  // Holds the line in the break state (spacing) while on, as LCR bit 6 of
  // the UART does. False when the line cannot send a break.
  virtual bool SetBreak(bool on) {
    (void)on;
    return false;
  }
  // Drops what was written and has not gone out yet (a cancelled file
  // transfer's bytes), where the line can.
  virtual void DiscardOutput() {}
  // Line errors the far end has reported since the last call, as the LSR's
  // overrun, parity, framing and break bits; the UART shows them with the
  // next byte it receives. A line that knows which byte they belong to (a
  // break's 00h) ends a Read before that byte and gives it first in the
  // next Read, with its errors from the call that follows that Read.
  virtual uint8_t TakeLineErrors() { return 0; }

  // A descriptor that becomes readable when bytes arrive, -1 when none.
  virtual int PollFd() const { return -1; }
  // Housekeeping such as reopening a device that went away. Cheap to call often.
  virtual void Service(uint64_t now_ns) { (void)now_ns; }
  // When the housekeeping next has work of its own (a network line's next
  // attempt, a connection's time-out): Service is called then, before the
  // UART's next look at the modem lines. max when that look is soon enough.
  virtual uint64_t NextServiceNs() const { return std::numeric_limits<uint64_t>::max(); }
  // A wait that ended at now_ns watched the descriptor (a hang-up would
  // have shown there, so Service need not look for one).
  virtual void Watched(uint64_t now_ns) { (void)now_ns; }

  // What to tell after the run (a device that never appeared, a connection
  // never made), without the port's name.
  virtual std::vector<std::string> Notes() const { return {}; }
  // The latest format the line did not take.
  virtual std::optional<RefusedFormat> Refused() const { return std::nullopt; }

  // What this line is ("/dev/ttyUSB0", "loopback"), and the last failure.
  virtual std::string Describe() const = 0;
  virtual std::string LastError() const { return {}; }
};

}  // namespace porteye::platform::pc
