// A tty's bytes with break and error marks (PARMRK) decoded back, against
// what a device may send and any cut of it into reads.
//
// Input: one byte of set-up (bits 0-3: the bytes of one read, 0 for all in
// one; bits 4-7: the room the caller gives, 0 for 64 bytes), then pairs of
// a kind (0: a break, 1: a byte with a parity error, which for a NUL the
// tty marks as a break, else a plain byte) and a byte. The tty's marked
// stream of those is decoded, and so are the same bytes taken as a raw
// stream as they stand.
//
// Checked:
// - the marked stream decodes into every byte as sent, FFh included, in
//   order; each marked byte begins a piece and carries its error bits, and
//   no other byte carries any;
// - any raw stream makes progress at every call, never writes past the
//   room given and never gives more bytes than it took.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/marked_input.h"
#include "platform/uart_registers.h"

namespace porteye::fuzz {
namespace {

using platform::host::MarkedInput;

struct Sent {
  uint8_t byte = 0;
  uint8_t errors = 0;  // LSR bits: break or parity error
};

struct Decoded {
  std::vector<Sent> bytes;  // each with the errors of its piece when it is the piece's first
};

// Decodes raw in reads of read_size, each taken until it is used up, with
// room for capacity bytes at every call.
Decoded DecodeReads(const std::string& raw, size_t read_size, size_t capacity) {
  MarkedInput input;
  Decoded decoded;
  size_t taken = 0;
  std::vector<uint8_t> out(capacity + 1, 0xA5);
  for (size_t at = 0; at < raw.size(); at += read_size) {
    const size_t end = std::min(raw.size(), at + read_size);
    size_t pos = at;
    while (pos < end) {
      const auto* chunk = reinterpret_cast<const uint8_t*>(raw.data()) + pos;
      const MarkedInput::Piece piece = input.Decode(chunk, end - pos, out.data(), capacity);
      FUZZ_CHECK(piece.consumed > 0 || piece.produced > 0);
      FUZZ_CHECK(piece.consumed <= end - pos);
      FUZZ_CHECK(piece.produced <= capacity);
      FUZZ_CHECK(out[capacity] == 0xA5);  // nothing past the room
      FUZZ_CHECK(piece.errors == 0 || piece.produced > 0);
      for (size_t i = 0; i < piece.produced; ++i) {
        decoded.bytes.push_back({out[i], static_cast<uint8_t>(i == 0 ? piece.errors : 0)});
      }
      pos += piece.consumed;
      taken += piece.consumed;
      FUZZ_CHECK(decoded.bytes.size() <= taken);
    }
  }
  return decoded;
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  if (size == 0) return 0;
  const size_t read_size = (data[0] & 0x0F) == 0 ? size : (data[0] & 0x0F);
  const size_t capacity = (data[0] >> 4) == 0 ? 64 : (data[0] >> 4);
  const std::string rest = Bytes(data + 1, size - 1);

  // What the device sent, and the tty's marked stream of it.
  std::vector<Sent> sent;
  std::string marked;
  for (size_t i = 0; i + 1 < rest.size(); i += 2) {
    const uint8_t kind = static_cast<uint8_t>(rest[i]);
    const uint8_t byte = static_cast<uint8_t>(rest[i + 1]);
    // The tty marks a NUL with a parity error as it marks a break.
    if (kind == 0 || (kind == 1 && byte == 0)) {
      sent.push_back({0, porteye::platform::kLsrBreak});
      marked += std::string("\xff\0\0", 3);
    } else if (kind == 1) {
      sent.push_back({byte, porteye::platform::kLsrParityError});
      marked += std::string("\xff\0", 2) + static_cast<char>(byte);
    } else {
      sent.push_back({byte, 0});
      marked += byte == 0xFF ? std::string("\xff\xff", 2) : std::string(1, static_cast<char>(byte));
    }
  }
  const Decoded decoded = DecodeReads(marked, read_size, capacity);
  FUZZ_CHECK(decoded.bytes.size() == sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    FUZZ_CHECK(decoded.bytes[i].byte == sent[i].byte);
    FUZZ_CHECK(decoded.bytes[i].errors == sent[i].errors);
  }

  DecodeReads(rest, read_size, capacity);
  return 0;
}
