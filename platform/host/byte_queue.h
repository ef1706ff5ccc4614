// Bytes waiting to go out on a socket, oldest first. What was sent is
// taken off by moving a read offset, so a send of part of the queue costs
// nothing; the storage is closed up only once the sent part is at least as
// long as what still waits, which keeps each byte's moves to a few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace porteye::platform::host {

class ByteQueue {
 public:
  const uint8_t* data() const { return bytes_.data() + head_; }
  size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }

  void push_back(uint8_t byte) { bytes_.push_back(byte); }
  void Append(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }
  void Append(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }

  // Takes the first n bytes off (n at most size()).
  void Consume(size_t n) {
    head_ += n;
    if (head_ >= bytes_.size()) {
      clear();
    } else if (head_ >= bytes_.size() - head_) {
      const size_t left = bytes_.size() - head_;
      std::memmove(bytes_.data(), bytes_.data() + head_, left);
      bytes_.resize(left);
      head_ = 0;
    }
  }
  void clear() {
    bytes_.clear();
    head_ = 0;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t head_ = 0;
};

}  // namespace porteye::platform::host
