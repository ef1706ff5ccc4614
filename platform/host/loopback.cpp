#include "platform/host/loopback.h"

#include <algorithm>

namespace porteye::platform::host {

size_t LoopbackPlug::Read(uint8_t* buffer, size_t capacity) {
  const size_t n = std::min(capacity, pending_.size());
  std::copy_n(pending_.begin(), n, buffer);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

size_t LoopbackPlug::Write(const uint8_t* data, size_t size) {
  if (!open_) return size;  // nothing plugged in: lost
  const size_t n = std::min(size, kCapacity - std::min(kCapacity, pending_.size()));
  pending_.insert(pending_.end(), data, data + n);
  return n;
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
