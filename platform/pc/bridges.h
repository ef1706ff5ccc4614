// What the PC model needs from the world around it. The host bridges
// (platform/host) implement these over a real terminal and the monotonic
// clock; the scripted platform (tests/support) over memory and a clock that
// tests advance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "platform/video.h"

namespace porteye::platform::pc {

// Time since an arbitrary start, in nanoseconds; never goes back.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t NowNs() = 0;
};

// The local wall clock: milliseconds since local midnight now.
class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual uint32_t MsOfDayNow() = 0;
};

struct DecodedKey {
  KeyString key;       // one character, or NUL and the scan code
  bool shift = false;  // Shift was held with this key
};

// A size in character cells.
struct TextSize {
  int columns = 80;
  int rows = 25;
  bool operator==(const TextSize&) const = default;
};

// The text page as the user sees it, and the keys the user types.
class TerminalBridge {
 public:
  virtual ~TerminalBridge() = default;
  // Takes the next decoded key, if one is complete. Never blocks.
  virtual bool NextKey(DecodedKey& key) = 0;
  // Brings the terminal up to date with page 0 (size.columns x size.rows
  // cells, character then attribute, row after row) and the hardware
  // cursor. Changed cells only.
  virtual void Present(const uint8_t* page, TextSize size, CursorPosition cursor,
                       bool cursor_visible) = 0;
  // The terminal's size now (it follows a resize); 80x25 where the terminal
  // does not tell.
  virtual TextSize Size() = 0;
  virtual void Beep() = 0;
  // False on a terminal without colours or with NO_COLOR set: the video
  // BIOS then answers as a monochrome adapter.
  virtual bool ColorCapable() = 0;
};

// Sleeps until terminal input or traffic on one of fds arrives, or max_ns
// passed, and tells for each descriptor whether it became readable (or
// hung up). The host implementation sleeps in poll() on the terminal's
// input and the given descriptors (the serial devices' own).
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void Wait(uint64_t max_ns, const int* fds, size_t fd_count, bool* readable) = 0;
};

}  // namespace porteye::platform::pc
