#include "tests/support/scripted_line.h"

#include <algorithm>
#include <cstring>

namespace porteye::testing {

size_t ScriptedLine::Read(uint8_t* buffer, size_t capacity) {
  ++read_calls_;
  if (!open_ || HeldOff()) return 0;
  if (!later_.empty() && clock_->NowNs() >= later_at_ns_) {
    Feed(later_);
    later_.clear();
  }
  const size_t n = std::min(capacity, incoming_.size() - read_pos_);
  if (n > 0) std::memcpy(buffer, incoming_.data() + read_pos_, n);
  read_pos_ += n;
  if (read_pos_ == incoming_.size()) {
    incoming_.clear();
    read_pos_ = 0;
  }
  return n;
}

size_t ScriptedLine::Write(const uint8_t* data, size_t size) {
  ++write_calls_;
  if (!open_) return size;  // nothing at the far end: lost
  const size_t n = std::min(size, room_);
  if (room_ != kNoLimit) room_ -= n;
  sent_.append(reinterpret_cast<const char*>(data), n);
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == 0x13) xoff_seen_ = true;
    if (data[i] == 0x11) xoff_seen_ = false;
  }
  return n;
}

bool ScriptedLine::SetParams(const platform::LineParams& params) {
  ++params_calls_;
  if (refuse_params_) return false;
  params_ = params;
  return true;
}

bool ScriptedLine::SetLines(bool dtr, bool rts) {
  ++lines_calls_;
  dtr_ = dtr;
  rts_ = rts;
  return true;
}

void ScriptedLine::Feed(const std::string& bytes) {
  incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
}

void ScriptedLine::Feed(const std::vector<uint8_t>& bytes) {
  incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
}

}  // namespace porteye::testing
