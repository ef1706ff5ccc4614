#include "platform/host/marked_input.h"

#include <cstring>

#include "platform/uart_registers.h"

namespace porteye::platform::host {

namespace {

constexpr uint8_t kMark = 0xFF;

}  // namespace

MarkedInput::Piece MarkedInput::Decode(const uint8_t* raw, size_t raw_size, uint8_t* out,
                                       size_t capacity) {
  Piece piece;
  size_t& i = piece.consumed;
  size_t& j = piece.produced;
  while (i < raw_size && j < capacity) {
    if (state_ == State::kData) {
      // The bytes up to the next FFh as they stand.
      const size_t room = raw_size - i < capacity - j ? raw_size - i : capacity - j;
      const void* mark = std::memchr(raw + i, kMark, room);
      const size_t run =
          mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - raw) - i : room;
      std::memcpy(out + j, raw + i, run);
      i += run;
      j += run;
      if (mark) {
        state_ = State::kAfterFf;
        ++i;
      }
      continue;
    }
    const uint8_t byte = raw[i];
    if (state_ == State::kAfterFf) {
      if (byte == 0x00) {
        state_ = State::kAfterMark;
        ++i;
        continue;
      }
      // FF FF is one FFh; an FFh before anything else (which a tty in
      // this mode does not send) stands as it is and the byte is read anew.
      out[j++] = kMark;
      state_ = State::kData;
      if (byte == kMark) ++i;
      continue;
    }
    // The marked byte: the piece ends before it unless it comes first.
    if (j > 0) break;
    piece.errors = byte == 0x00 ? kLsrBreak : kLsrParityError;
    out[j++] = byte;
    ++i;
    state_ = State::kData;
  }
  return piece;
}

}  // namespace porteye::platform::host
