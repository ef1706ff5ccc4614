#include "platform/host/loopback.h"

#include <algorithm>

#include "platform/uart_registers.h"

namespace porteye::platform::host {

void LoopbackPlug::Close() {
  open_ = false;
  break_ = false;
  taken_ += pending_.size();
  pending_.clear();
  breaks_.clear();
  line_errors_ = 0;
}

size_t LoopbackPlug::Read(uint8_t* buffer, size_t capacity) {
  size_t n = std::min(capacity, pending_.size());
  if (!breaks_.empty()) {
    if (breaks_.front() == taken_) {
      // A break's 00h comes first in a read of its own making.
      line_errors_ |= kLsrBreak;
      breaks_.pop_front();
    }
    // The read ends before the next break's byte.
    if (!breaks_.empty()) n = std::min<uint64_t>(n, breaks_.front() - taken_);
  }
  std::copy_n(pending_.begin(), n, buffer);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  taken_ += n;
  return n;
}

size_t LoopbackPlug::Write(const uint8_t* data, size_t size) {
  if (!open_) return size;  // nothing plugged in: lost
  const size_t n = std::min(size, kCapacity - std::min(kCapacity, pending_.size()));
  pending_.insert(pending_.end(), data, data + n);
  return n;
}

bool LoopbackPlug::SetBreak(bool on) {
  // The receiver sees the line spacing for a whole character: one 00h with
  // the break bit, however long the break lasts.
  if (on && !break_ && open_ && pending_.size() < kCapacity) {
    breaks_.push_back(taken_ + pending_.size());
    pending_.push_back(0x00);
  }
  break_ = on;
  return true;
}

uint8_t LoopbackPlug::TakeLineErrors() {
  const uint8_t errors = line_errors_;
  line_errors_ = 0;
  return errors;
}

bool LoopbackPlug::SetLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  return true;
}

pc::ModemInputs LoopbackPlug::Lines() {
  pc::ModemInputs in;
  in.cts = open_ && rts_;
  in.dsr = open_ && dtr_;
  in.dcd = open_ && dtr_;
  in.ri = false;
  return in;
}

}  // namespace porteye::platform::host
