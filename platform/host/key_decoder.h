// The keyboard decoder: turns the bytes a terminal sends into PC key strings
// (one character, or NUL and the scan code) with the Shift state of each key.
// It knows xterm's CSI and SS3 forms, the VT and Linux-console function keys,
// the kitty keyboard protocol, xterm's modifyOtherKeys and UTF-8 text.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc/bridges.h"

namespace porteye::platform::host {

// PC scan codes of the extended keys.
inline constexpr uint8_t kScanF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanIns = 82;
inline constexpr uint8_t kScanDel = 83;

class KeyDecoder {
 public:
  // One byte from the terminal.
  void Feed(uint8_t byte);
  // The input has gone quiet (some 40 ms) with a sequence still incomplete:
  // a lone ESC becomes the ESC key, a broken sequence is given up.
  void Timeout();
  // True while a sequence is incomplete and only Timeout() can finish it.
  bool Pending() const { return state_ != State::kGround; }
  // Takes the oldest decoded key; false when none is complete.
  bool Next(pc::DecodedKey& key);
  void Reset();

 private:
  enum class State : uint8_t { kGround, kEscape, kEscapeEscape, kCsi, kSs3, kLinuxF, kUtf8 };

  void Ground(uint8_t byte);
  void AfterEscape(uint8_t byte);
  void AfterEscapeEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void InUtf8(uint8_t byte);
  void FinishCsi(uint8_t final_byte);
  void Emit(const std::string& key, bool shift);
  void EmitExtended(uint8_t scan, bool shift);
  // A key given by its Unicode code point and xterm modifier value.
  void EmitCodePoint(uint32_t code_point, uint32_t modifiers);
  void GiveUp();  // the bytes of a broken sequence become ordinary keys

  State state_ = State::kGround;
  std::string params_;      // the parameter bytes of a CSI sequence
  bool after_alt_ = false;  // the sequence began with ESC ESC (Alt)
  uint32_t utf8_value_ = 0;
  uint8_t utf8_left_ = 0;
  std::deque<pc::DecodedKey> keys_;
};

}  // namespace porteye::platform::host
