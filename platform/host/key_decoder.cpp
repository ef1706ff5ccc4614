#include "platform/host/key_decoder.h"

#include <array>
#include <vector>

#include "platform/host/cp437.h"

namespace porteye::platform::host {

namespace {

constexpr uint8_t kEsc = 27;
using platform::kScanCtrlAt;

// The modifier value of xterm and kitty: 1 + bit mask (1 Shift, 2 Alt,
// 4 Ctrl); 0 or absent counts as 1.
bool ShiftOf(uint32_t modifiers) { return modifiers > 1 && ((modifiers - 1) & 1) != 0; }
bool AltOf(uint32_t modifiers) { return modifiers > 1 && ((modifiers - 1) & 2) != 0; }
bool CtrlOf(uint32_t modifiers) { return modifiers > 1 && ((modifiers - 1) & 4) != 0; }

// The character Ctrl makes of a key, as X terminals send it: Ctrl+A is 1,
// Ctrl+[ is ESC, Ctrl+2 and Ctrl+Space are NUL, Ctrl+3 ... Ctrl+7 are 27 ...
// 31, Ctrl+8 is DEL, Ctrl+/ is 31; other keys are left as they are.
uint32_t WithCtrl(uint32_t code_point) {
  if ((code_point >= '@' && code_point < 0x7F) || code_point == ' ') return code_point & 0x1F;
  if (code_point == '2') return 0;
  if (code_point >= '3' && code_point <= '7') return code_point - '3' + 27;
  if (code_point == '8') return 0x7F;
  if (code_point == '/') return 31;
  return code_point;
}

// The scan code of a key of the PC keyboard's main block, which Alt turns
// into an extended key; 0 for keys without one.
uint8_t AltScan(uint32_t code_point) {
  struct Row {
    const char* keys;
    uint8_t first_scan;
  };
  static constexpr Row kRows[] = {
      {"qwertyuiop[]", 16}, {"asdfghjkl;'`", 30}, {"\\zxcvbnm,./", 43}, {"-=", 130}};
  if (code_point >= 'A' && code_point <= 'Z') code_point += 'a' - 'A';
  for (const Row& row : kRows) {
    for (const char* key = row.keys; *key != '\0'; ++key) {
      if (static_cast<uint32_t>(*key) == code_point) {
        return static_cast<uint8_t>(row.first_scan + (key - row.keys));
      }
    }
  }
  return 0;
}

// One parameter of a CSI sequence: the value before the first ':' and, for
// kitty's modifiers, the event type after it.
struct Param {
  uint32_t value = 0;
  bool present = false;
  uint32_t sub = 0;  // the second ':' field (kitty event type), 0 if absent
};

std::vector<Param> ParseParams(const std::string& text) {
  std::vector<Param> params(1);
  size_t colon_index = 0;
  for (char c : text) {
    Param& p = params.back();
    if (c == ';') {
      params.emplace_back();
      colon_index = 0;
    } else if (c == ':') {
      ++colon_index;
    } else if (c >= '0' && c <= '9') {
      const uint32_t digit = static_cast<uint32_t>(c - '0');
      if (colon_index == 0) {
        if (p.value < 1000000) p.value = p.value * 10 + digit;
        p.present = true;
      } else if (colon_index == 1 && p.sub < 1000000) {
        p.sub = p.sub * 10 + digit;
      }
    }
  }
  return params;
}

uint32_t ValueAt(const std::vector<Param>& params, size_t index, uint32_t fallback) {
  return index < params.size() && params[index].present ? params[index].value : fallback;
}

// The key Ctrl makes of a function key, as a PC keyboard gives it; other
// keys stay as they are.
uint8_t WithCtrlScan(uint8_t scan, bool ctrl) {
  if (!ctrl) return scan;
  if (scan >= kScanF1 && scan <= kScanF1 + 9)
    return static_cast<uint8_t>(kScanCtrlF1 + (scan - kScanF1));
  if (scan == kScanF11) return kScanCtrlF11;
  if (scan == kScanF12) return kScanCtrlF12;
  return scan;
}

// The key Alt makes of PgUp, as a PC keyboard gives it (porteye's history
// viewer while the keys type to the port); other keys stay as they are.
uint8_t WithAltScan(uint8_t scan, bool alt) {
  return alt && scan == kScanPgUp ? kScanAltPgUp : scan;
}

// Final bytes of CSI and SS3 that name a key by themselves.
int16_t ScanOfFinal(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return -1;
  }
}

// CSI n ~ forms of xterm, VT terminals, rxvt and the Linux console.
struct TildeKey {
  uint16_t number;
  uint8_t scan;
  bool shift;  // the Linux console's Shift+F3..F10 come as F13..F20
};

constexpr TildeKey kTildeKeys[] = {
    {1, kScanHome, false},    {2, kScanIns, false},     {3, kScanDel, false},
    {4, kScanEnd, false},     {5, kScanPgUp, false},    {6, kScanPgDn, false},
    {7, kScanHome, false},    {8, kScanEnd, false},     {11, kScanF1, false},
    {12, kScanF1 + 1, false}, {13, kScanF1 + 2, false}, {14, kScanF1 + 3, false},
    {15, kScanF1 + 4, false}, {17, kScanF1 + 5, false}, {18, kScanF1 + 6, false},
    {19, kScanF1 + 7, false}, {20, kScanF1 + 8, false}, {21, kScanF1 + 9, false},
    {23, kScanF11, false},    {24, kScanF12, false},    {25, kScanF1 + 2, true},
    {26, kScanF1 + 3, true},  {28, kScanF1 + 4, true},  {29, kScanF1 + 5, true},
    {31, kScanF1 + 6, true},  {32, kScanF1 + 7, true},  {33, kScanF1 + 8, true},
    {34, kScanF1 + 9, true},
};

// Kitty's private-use numbers of the keypad keys and the ones that stand
// for an extended key: a positive value is a character, a negative one
// a scan code.
int32_t KittyKeypad(uint32_t code) {
  if (code >= 57399 && code <= 57408) return static_cast<int32_t>('0' + (code - 57399));
  switch (code) {
    case 57409:
      return '.';
    case 57410:
      return '/';
    case 57411:
      return '*';
    case 57412:
      return '-';
    case 57413:
      return '+';
    case 57414:
      return 13;
    case 57415:
      return '=';
    case 57417:
      return -kScanLeft;
    case 57418:
      return -kScanRight;
    case 57419:
      return -kScanUp;
    case 57420:
      return -kScanDown;
    case 57421:
      return -kScanPgUp;
    case 57422:
      return -kScanPgDn;
    case 57423:
      return -kScanHome;
    case 57424:
      return -kScanEnd;
    case 57425:
      return -kScanIns;
    case 57426:
      return -kScanDel;
    default:
      return 0;
  }
}

// SS3 keypad keys in application mode.
int16_t Ss3Keypad(uint8_t final_byte) {
  if (final_byte >= 'p' && final_byte <= 'y') return static_cast<int16_t>('0' + (final_byte - 'p'));
  switch (final_byte) {
    case 'M':
      return 13;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    case 'X':
      return '=';
    default:
      return -1;
  }
}

}  // namespace

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  bytes_.clear();
  after_alt_ = false;
  utf8_left_ = 0;
  keys_.clear();
}

const KeySequence* KeyDecoder::FindSequence() const {
  for (const KeySequence& sequence : sequences_) {
    if (sequence.bytes == bytes_) return &sequence;
  }
  return nullptr;
}

bool KeyDecoder::Next(pc::DecodedKey& key) {
  if (keys_.empty()) return false;
  key = std::move(keys_.front());
  keys_.pop_front();
  return true;
}

void KeyDecoder::Emit(const std::string& key, bool shift) { keys_.push_back({key, shift}); }

void KeyDecoder::EmitExtended(uint8_t scan, bool shift) {
  Emit(std::string(1, '\0') + static_cast<char>(scan), shift);
}

void KeyDecoder::Feed(uint8_t byte) {
  if (state_ != State::kGround && state_ != State::kUtf8) {
    bytes_.push_back(static_cast<char>(byte));
    if (const KeySequence* sequence = FindSequence()) {
      state_ = State::kGround;
      params_.clear();
      bytes_.clear();
      after_alt_ = false;
      keys_.push_back(sequence->key);
      return;
    }
  }
  switch (state_) {
    case State::kGround:
      Ground(byte);
      break;
    case State::kEscape:
      AfterEscape(byte);
      break;
    case State::kEscapeAtEnd:
      AfterEscapeAtEnd(byte);
      break;
    case State::kEscapeEscape:
      AfterEscapeEscape(byte);
      break;
    case State::kCsi:
      InCsi(byte);
      break;
    case State::kSs3:
      InSs3(byte);
      break;
    case State::kLinuxF:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        EmitExtended(static_cast<uint8_t>(kScanF1 + (byte - 'A')), false);
      } else {
        params_ = "[";
        state_ = State::kCsi;
        GiveUp();
        Feed(byte);
      }
      break;
    case State::kUtf8:
      InUtf8(byte);
      break;
  }
}

void KeyDecoder::EndOfRead() {
  if (state_ == State::kEscape) state_ = State::kEscapeAtEnd;
}

void KeyDecoder::Timeout() {
  switch (state_) {
    case State::kGround:
    case State::kUtf8:
      state_ = State::kGround;
      utf8_left_ = 0;
      break;
    case State::kEscape:
    case State::kEscapeAtEnd:
      state_ = State::kGround;
      Emit(std::string(1, static_cast<char>(kEsc)), false);
      break;
    case State::kEscapeEscape:
      state_ = State::kGround;
      Emit(std::string(1, static_cast<char>(kEsc)), true);
      break;
    case State::kLinuxF:
      params_ = "[";
      state_ = State::kCsi;
      GiveUp();
      break;
    case State::kCsi:
    case State::kSs3:
      GiveUp();
      break;
  }
}

void KeyDecoder::GiveUp() {
  const char introducer = state_ == State::kSs3 ? 'O' : '[';
  const std::string bytes = params_;
  const bool alt = after_alt_;
  state_ = State::kGround;
  params_.clear();
  after_alt_ = false;
  if (alt) Emit(std::string(1, static_cast<char>(kEsc)), false);
  Emit(std::string(1, static_cast<char>(kEsc)), false);
  Emit(std::string(1, introducer), false);
  for (char c : bytes) Ground(static_cast<uint8_t>(c));
}

void KeyDecoder::Ground(uint8_t byte) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    bytes_.assign(1, static_cast<char>(kEsc));
  } else if (byte == 0x7F) {
    Emit("\b", false);
  } else if (byte == 0) {
    EmitExtended(kScanCtrlAt, false);
  } else if (byte < 0x80) {
    Emit(std::string(1, static_cast<char>(byte)), false);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    state_ = State::kUtf8;
    utf8_alt_ = false;
    utf8_left_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    utf8_value_ = byte & (byte < 0xE0 ? 0x1Fu : byte < 0xF0 ? 0x0Fu : 0x07u);
  }
  // Any other byte of 80h and above cannot begin a character: dropped.
}

void KeyDecoder::InUtf8(uint8_t byte) {
  if ((byte & 0xC0) != 0x80) {
    state_ = State::kGround;
    utf8_left_ = 0;
    Ground(byte);
    return;
  }
  utf8_value_ = (utf8_value_ << 6) | (byte & 0x3Fu);
  if (--utf8_left_ == 0) {
    state_ = State::kGround;
    EmitCodePoint(utf8_value_, utf8_alt_ ? 3 : 1);
  }
}

void KeyDecoder::AfterEscape(uint8_t byte) {
  state_ = State::kGround;
  if (byte == '[') {
    state_ = State::kCsi;
    params_.clear();
  } else if (byte == 'O') {
    state_ = State::kSs3;
    params_.clear();
  } else if (byte == kEsc) {
    state_ = State::kEscapeEscape;
  } else if (byte < 0x80) {
    // ESC and a key in one write: the key with Alt.
    EmitAlt(byte == '\n' ? '\r' : byte, false);
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    Ground(byte);
    utf8_alt_ = true;
  } else {
    Emit(std::string(1, static_cast<char>(kEsc)), false);
    Ground(byte);
  }
}

void KeyDecoder::AfterEscapeAtEnd(uint8_t byte) {
  // A sequence may come in pieces over a slow line; anything else after an
  // ESC that ended a read was typed after the ESC key.
  if (byte == '[' || byte == 'O') {
    AfterEscape(byte);
    return;
  }
  state_ = State::kGround;
  Emit(std::string(1, static_cast<char>(kEsc)), false);
  Ground(byte);
}

void KeyDecoder::AfterEscapeEscape(uint8_t byte) {
  // ESC ESC [ ... is an Alt-modified key from some terminals; otherwise the
  // doubled ESC is Alt+ESC, which stands in for Shift+ESC.
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::kCsi : State::kSs3;
    params_.clear();
    bytes_.assign(1, static_cast<char>(kEsc));
    bytes_.push_back(static_cast<char>(byte));
    after_alt_ = true;
    return;
  }
  state_ = State::kGround;
  Emit(std::string(1, static_cast<char>(kEsc)), true);
  Ground(byte);
}

void KeyDecoder::InCsi(uint8_t byte) {
  if (byte == '[' && params_.empty() && !after_alt_) {
    state_ = State::kLinuxF;
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    if (params_.size() < 64) {
      params_.push_back(static_cast<char>(byte));
      return;
    }
  } else if (byte >= 0x40 && byte <= 0x7E) {
    FinishCsi(byte);
    return;
  }
  // A control byte (or an endless parameter list) breaks the sequence.
  GiveUp();
  Feed(byte);
}

void KeyDecoder::InSs3(uint8_t byte) {
  if (byte >= '0' && byte <= '9' && params_.size() < 2) {
    params_.push_back(static_cast<char>(byte));  // old-style modifier: ESC O 2 P
    return;
  }
  const uint32_t modifiers = params_.empty() ? 1 : static_cast<uint32_t>(params_.back() - '0');
  const int16_t scan = ScanOfFinal(byte);
  const int16_t keypad = Ss3Keypad(byte);
  if (scan < 0 && keypad < 0) {
    GiveUp();
    Feed(byte);
    return;
  }
  state_ = State::kGround;
  params_.clear();
  after_alt_ = false;
  if (scan >= 0) {
    EmitExtended(WithCtrlScan(static_cast<uint8_t>(scan), CtrlOf(modifiers)), ShiftOf(modifiers));
  } else {
    EmitCodePoint(static_cast<uint32_t>(keypad), modifiers);
  }
}

void KeyDecoder::FinishCsi(uint8_t final_byte) {
  const std::string text = params_;
  const bool alt_prefix = after_alt_;
  state_ = State::kGround;
  params_.clear();
  after_alt_ = false;
  // Replies and private sequences (CSI ? ... u, CSI > ... c) are no keys.
  if (!text.empty() && (text[0] == '<' || text[0] == '=' || text[0] == '>' || text[0] == '?')) {
    return;
  }
  const std::vector<Param> params = ParseParams(text);
  const uint32_t modifiers = ValueAt(params, 1, 1);
  if (params.size() > 1 && params[1].sub == 3) return;  // kitty key release
  const bool shift = ShiftOf(modifiers);

  if (final_byte == 'u') {
    EmitCodePoint(ValueAt(params, 0, 0), modifiers);
    return;
  }
  // rxvt sends Ctrl with the key's number as CSI n ^, Ctrl+Shift as CSI n @.
  if (final_byte == '~' || final_byte == '^' || final_byte == '@') {
    const uint32_t number = ValueAt(params, 0, 0);
    if (number == 27 && final_byte == '~') {  // modifyOtherKeys: CSI 27 ; modifiers ; code ~
      EmitCodePoint(ValueAt(params, 2, 0), modifiers);
      return;
    }
    const bool ctrl = CtrlOf(modifiers) || final_byte != '~';
    for (const TildeKey& key : kTildeKeys) {
      if (key.number == number) {
        EmitExtended(WithAltScan(WithCtrlScan(key.scan, ctrl), alt_prefix || AltOf(modifiers)),
                     shift || key.shift || final_byte == '@');
        return;
      }
    }
    return;
  }
  if (final_byte == 'Z') {
    EmitExtended(kScanShiftTab, true);
    return;
  }
  const int16_t scan = ScanOfFinal(final_byte);
  // CSI 1 ; m A ... carries only modifiers; CSI r ; c R is a cursor report.
  if (scan >= 0 && ValueAt(params, 0, 1) == 1) {
    EmitExtended(WithCtrlScan(static_cast<uint8_t>(scan), CtrlOf(modifiers)), shift);
  }
}

void KeyDecoder::EmitCodePoint(uint32_t code_point, uint32_t modifiers) {
  const bool shift = ShiftOf(modifiers);
  if (const int32_t keypad = KittyKeypad(code_point); keypad != 0) {
    if (keypad < 0) {
      EmitExtended(static_cast<uint8_t>(-keypad), shift);
      return;
    }
    code_point = static_cast<uint32_t>(keypad);
  }
  if (CtrlOf(modifiers)) code_point = WithCtrl(code_point);
  if (AltOf(modifiers)) {
    EmitAlt(code_point, shift);
    return;
  }
  switch (code_point) {
    case 0:
      EmitExtended(kScanCtrlAt, shift);
      return;
    case 9:
      if (shift) {
        EmitExtended(kScanShiftTab, true);
      } else {
        Emit("\t", false);
      }
      return;
    case 8:
    case 127:
      Emit("\b", shift);
      return;
    default:
      break;
  }
  if (code_point < 128) {
    Emit(std::string(1, static_cast<char>(code_point)), shift);
    return;
  }
  const int16_t code = UnicodeToCp437(static_cast<char32_t>(code_point));
  if (code >= 0) {
    Emit(std::string(1, static_cast<char>(static_cast<uint8_t>(code))), shift);
  }
}

void KeyDecoder::EmitAlt(uint32_t code_point, bool shift) {
  switch (code_point) {
    case '\r':
      Emit("\r", true);  // Alt+Enter stands in for Shift+Enter
      return;
    case kEsc:
      Emit(std::string(1, static_cast<char>(kEsc)), true);  // Alt+ESC for Shift+ESC
      return;
    case '\b':
    case 0x7F:
      Emit("\b", true);  // Alt+Backspace for Shift+Backspace
      return;
    default:
      break;
  }
  if (code_point >= '0' && code_point <= '9') {
    // Alt+1 ... Alt+9, Alt+0: F1 ... F10.
    EmitExtended(static_cast<uint8_t>(kScanF1 + (code_point == '0' ? 9 : code_point - '1')), shift);
    return;
  }
  if (const uint8_t scan = AltScan(code_point); scan != 0) {
    EmitExtended(scan, shift || (code_point >= 'A' && code_point <= 'Z'));
    return;
  }
  EmitCodePoint(code_point, shift ? 2 : 1);  // no Alt form: the key itself
}

}  // namespace porteye::platform::host
