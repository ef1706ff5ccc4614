// The keyboard decoder: turns the bytes a terminal sends into PC key strings
// (one character, or NUL and the scan code) with the Shift state of each key.
// The sequences of the terminal's own description come first; then it knows
// xterm's CSI and SS3 forms, the VT and Linux-console function keys, the
// kitty keyboard protocol, xterm's modifyOtherKeys and UTF-8 text.
//
// Ctrl with a function key gives the PC's Ctrl+F1 ... Ctrl+F12 (xterm's
// CSI 20;5~, rxvt's CSI 20^).
//
// Alt, however the terminal sends it (ESC before the key, kitty's and
// xterm's modifier 3), gives the keys a PC keyboard gives with it: Alt+A to
// Alt+Z and the punctuation keys are extended keys (NUL and the scan code).
// Two forms stand in for keys a terminal may keep for itself or cannot
// report: Alt+1 ... Alt+0 are F1 ... F10, and Alt+Enter, Alt+ESC and
// Alt+Backspace are the Shift forms of those keys. Alt+PgUp is the PC's
// Alt+PgUp (NUL and 153); other keys without an Alt form stay themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc/bridges.h"
#include "platform/scan_codes.h"

namespace porteye::platform::host {

// The scan codes of the extended keys (platform/scan_codes.h).
using platform::kScanAltPgUp;
using platform::kScanCtrlF1;
using platform::kScanCtrlF11;
using platform::kScanCtrlF12;
using platform::kScanDel;
using platform::kScanDown;
using platform::kScanEnd;
using platform::kScanF1;
using platform::kScanF11;
using platform::kScanF12;
using platform::kScanHome;
using platform::kScanIns;
using platform::kScanLeft;
using platform::kScanPgDn;
using platform::kScanPgUp;
using platform::kScanRight;
using platform::kScanShiftTab;
using platform::kScanUp;

// A sequence a terminal's description gives for one of its keys.
struct KeySequence {
  std::string bytes;  // begins with ESC
  pc::DecodedKey key;
};

class KeyDecoder {
 public:
  // The terminal's own key sequences: one of them, received whole, is its
  // key, before any built-in form.
  void SetSequences(std::vector<KeySequence> sequences) { sequences_ = std::move(sequences); }
  // One byte from the terminal.
  void Feed(uint8_t byte);
  // The bytes of one read are fed. A terminal sends an Alt key (ESC and the
  // key) in one write, a person typing ESC and then a key makes two: an ESC
  // that ends a read is the ESC key unless a sequence goes on after it.
  void EndOfRead();
  // The input has gone quiet (some 40 ms) with a sequence still incomplete:
  // a lone ESC becomes the ESC key, a broken sequence is given up.
  void Timeout();
  // True while a sequence is incomplete and only Timeout() can finish it.
  bool Pending() const { return state_ != State::kGround; }
  // Takes the oldest decoded key; false when none is complete.
  bool Next(pc::DecodedKey& key);
  void Reset();

 private:
  enum class State : uint8_t {
    kGround,
    kEscape,
    kEscapeAtEnd,  // an ESC ended the last read
    kEscapeEscape,
    kCsi,
    kSs3,
    kLinuxF,
    kUtf8
  };

  // The terminal's sequence that the bytes since the last ESC make, if any.
  const KeySequence* FindSequence() const;
  void Ground(uint8_t byte);
  void AfterEscape(uint8_t byte);
  void AfterEscapeAtEnd(uint8_t byte);
  void AfterEscapeEscape(uint8_t byte);
  void InCsi(uint8_t byte);
  void InSs3(uint8_t byte);
  void InUtf8(uint8_t byte);
  void FinishCsi(uint8_t final_byte);
  void Emit(const std::string& key, bool shift);
  void EmitExtended(uint8_t scan, bool shift);
  // A key given by its Unicode code point and xterm modifier value.
  void EmitCodePoint(uint32_t code_point, uint32_t modifiers);
  // The key with Alt held, as a PC keyboard gives it.
  void EmitAlt(uint32_t code_point, bool shift);
  void GiveUp();  // the bytes of a broken sequence become ordinary keys

  State state_ = State::kGround;
  std::string params_;      // the parameter bytes of a CSI sequence
  std::string bytes_;       // every byte since the sequence's ESC
  bool after_alt_ = false;  // the sequence began with ESC ESC (Alt)
  uint32_t utf8_value_ = 0;
  uint8_t utf8_left_ = 0;
  bool utf8_alt_ = false;  // the character came after ESC (Alt)
  std::vector<KeySequence> sequences_;
  std::deque<pc::DecodedKey> keys_;
};

}  // namespace porteye::platform::host
