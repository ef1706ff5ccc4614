// The bytes a tty gives with its break and error marks on (PARMRK): FF FF
// is one FFh, FF 00 00 a break, FF 00 x a byte x received with a parity or
// framing error. Decoded back into the bytes as sent and the LSR bits that
// go with them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace porteye::platform::host {

class MarkedInput {
 public:
  struct Piece {
    size_t consumed = 0;  // raw bytes used up
    size_t produced = 0;  // bytes written out
    uint8_t errors = 0;   // LSR error bits of the first byte written out
  };

  // Decodes raw bytes into out. A marked byte begins a piece of its own:
  // the piece ends before it unless it comes first. A mark cut off at the
  // end of raw is kept and finished by the next call.
  Piece Decode(const uint8_t* raw, size_t raw_size, uint8_t* out, size_t capacity);
  void Reset() { state_ = State::kData; }

 private:
  enum class State : uint8_t { kData, kAfterFf, kAfterMark };
  State state_ = State::kData;
};

}  // namespace porteye::platform::host
