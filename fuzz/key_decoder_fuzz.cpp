// The key decoder against what a terminal (or a paste, or line noise) may
// send.
//
// Input: one byte of set-up (bit 0: the terminal's description gives key
// sequences of its own; bits 1-4: the bytes of one read, 0 for all in one;
// bit 5: the input goes quiet after every read; bit 6: the bytes are the
// parameters of a CSI sequence that a control code breaks), then the
// terminal's bytes.
//
// Checked:
// - every key is one character, or NUL and a scan code;
// - no key is invented: never more keys than bytes;
// - text without ESC and below 80h is every byte its own key, in order;
// - a broken sequence gives back every byte of it as a key;
// - a sequence cut over several reads is the same key as when it comes in
//   one (only an ESC that ends a read means the ESC key itself);
// - once the input has gone quiet no sequence is left open.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/host/key_decoder.h"

namespace porteye::fuzz {
namespace {

using platform::host::KeyDecoder;
using platform::host::KeySequence;

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// Sequences a terminal's description could give, some the built-in forms
// also know and some they do not.
const std::vector<KeySequence>& Described() {
  static const std::vector<KeySequence> sequences = {
      {"\x1b[P", {Ext(platform::host::kScanDel), false}},
      {"\x1b[3$", {Ext(platform::host::kScanDel), true}},
      {"\x1bOP", {Ext(platform::host::kScanF1), false}},
      {"\x1b[11~", {Ext(platform::host::kScanF1), false}},
      {"\x1b[[A", {Ext(platform::host::kScanF1), false}},
      {"\x1b\x1b", {std::string(1, '\x1b'), true}},
  };
  return sequences;
}

// Plain text: every byte is a key of its own.
bool PlainText(const std::string& bytes) {
  for (const char c : bytes) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == 0x1B || byte >= 0x80) return false;
  }
  return true;
}

std::string KeyOf(uint8_t byte) {
  if (byte == 0x7F) return "\b";
  if (byte == 0) return Ext(3);  // Ctrl+@
  return std::string(1, static_cast<char>(byte));
}

// ESC [, the parameter bytes (20h to 3Fh) among the given ones, at most as
// many as a sequence holds, then Ctrl+A.
std::string BrokenCsi(const std::string& bytes) {
  std::string sequence = "\x1b[";
  for (const char c : bytes) {
    if (c >= 0x20 && c <= 0x3F && sequence.size() < 2 + 64) sequence += c;
  }
  return sequence + "\x01";
}

struct Decoded {
  std::vector<platform::pc::DecodedKey> keys;
  bool pending_at_end = false;
};

// The keys of bytes given in reads of read_size (0: one read), the input
// going quiet after each read when pause is set, and at the end.
Decoded Decode(const std::string& bytes, bool described, size_t read_size, bool pause) {
  KeyDecoder decoder;
  if (described) decoder.SetSequences(Described());
  Decoded decoded;
  auto take = [&] {
    platform::pc::DecodedKey key;
    while (decoder.Next(key)) decoded.keys.push_back(key);
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    decoder.Feed(static_cast<uint8_t>(bytes[i]));
    const bool read_ends = read_size != 0 && (i + 1) % read_size == 0;
    if (read_ends) decoder.EndOfRead();
    if (read_ends && pause) decoder.Timeout();
    take();
  }
  decoder.EndOfRead();
  decoder.Timeout();
  take();
  decoded.pending_at_end = decoder.Pending();
  return decoded;
}

bool SameKeys(const Decoded& a, const Decoded& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t i = 0; i < a.keys.size(); ++i) {
    if (a.keys[i].key != b.keys[i].key || a.keys[i].shift != b.keys[i].shift) return false;
  }
  return true;
}

// Whether some read of read_size bytes ends with an ESC.
bool ReadEndsWithEsc(const std::string& bytes, size_t read_size) {
  for (size_t end = read_size; read_size != 0 && end <= bytes.size(); end += read_size) {
    if (bytes[end - 1] == '\x1b') return true;
  }
  return false;
}

}  // namespace
}  // namespace porteye::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace porteye::fuzz;
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string bytes = Bytes(data + 1, size - 1);
  const bool broken_csi = (flags & 0x40) != 0;
  if (broken_csi) bytes = BrokenCsi(bytes);
  const bool described = (flags & 1) != 0 && !broken_csi;
  const size_t read_size = (flags >> 1) & 0x0F;
  const bool pause = (flags & 0x20) != 0;

  const Decoded decoded = Decode(bytes, described, read_size, pause);
  FUZZ_CHECK(!decoded.pending_at_end);
  const auto& keys = decoded.keys;
  FUZZ_CHECK(keys.size() <= bytes.size());
  for (const auto& key : keys) {
    FUZZ_CHECK(key.key.size() == 1 || (key.key.size() == 2 && key.key[0] == '\0'));
  }
  if (PlainText(bytes)) {
    FUZZ_CHECK(keys.size() == bytes.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      FUZZ_CHECK(keys[i].key == KeyOf(static_cast<uint8_t>(bytes[i])));
      FUZZ_CHECK(!keys[i].shift);
    }
  }
  if (broken_csi) {
    FUZZ_CHECK(keys.size() == bytes.size());
    for (size_t i = 0; i < keys.size(); ++i) FUZZ_CHECK(keys[i].key == bytes.substr(i, 1));
  }
  if (!pause && !ReadEndsWithEsc(bytes, read_size)) {
    FUZZ_CHECK(SameKeys(decoded, Decode(bytes, described, 0, false)));
  }
  return 0;
}
