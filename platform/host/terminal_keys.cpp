#include "platform/host/terminal_keys.h"

#include <cstring>
#include <string_view>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace porteye::platform::host {

namespace {

// The key capabilities of a terminal description and the PC keys they are.
struct CapabilityKey {
  const char* name;
  uint8_t scan;
  bool shift;
  // A modified function key by its number past F12: terminals number them
  // differently (xterm's Ctrl+F6 is kf30, rxvt's kf30 is Ctrl+F8).
  bool numbered = false;
};

constexpr CapabilityKey kCapabilityKeys[] = {
    {"kf1", kScanF1, false},
    {"kf2", kScanF1 + 1, false},
    {"kf3", kScanF1 + 2, false},
    {"kf4", kScanF1 + 3, false},
    {"kf5", kScanF1 + 4, false},
    {"kf6", kScanF1 + 5, false},
    {"kf7", kScanF1 + 6, false},
    {"kf8", kScanF1 + 7, false},
    {"kf9", kScanF1 + 8, false},
    {"kf10", kScanF1 + 9, false},
    {"kf11", kScanF11, false},
    {"kf12", kScanF12, false},
    {"kdch1", kScanDel, false},
    {"kich1", kScanIns, false},
    {"khome", kScanHome, false},
    {"kend", kScanEnd, false},
    {"kpp", kScanPgUp, false},
    {"knp", kScanPgDn, false},
    {"kcuu1", kScanUp, false},
    {"kcud1", kScanDown, false},
    {"kcub1", kScanLeft, false},
    {"kcuf1", kScanRight, false},
    {"kcbt", kScanShiftTab, true},
    {"kri", kScanUp, true},
    {"kind", kScanDown, true},
    {"kLFT", kScanLeft, true},
    {"kRIT", kScanRight, true},
    {"kHOM", kScanHome, true},
    {"kEND", kScanEnd, true},
    {"kDC", kScanDel, true},
    {"kIC", kScanIns, true},
    {"kPRV", kScanPgUp, true},
    {"kNXT", kScanPgDn, true},
    {"kf30", kScanCtrlF1 + 5, false, true},
    {"kf33", kScanCtrlF1 + 8, false, true},
};

// True when the built-in forms read the bytes as one key other than `key`:
// then the description numbers its modified keys another way.
bool BuiltInReadsOtherKey(const std::string& bytes, const pc::DecodedKey& key) {
  KeyDecoder decoder;
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c));
  decoder.EndOfRead();
  decoder.Timeout();
  pc::DecodedKey first;
  pc::DecodedKey more;
  if (!decoder.Next(first) || decoder.Next(more)) return false;
  return first.key != key.key || first.shift != key.shift;
}

// st sends Delete and Insert in these forms while keypad-transmit mode is
// off (its description lists the forms of the mode on).
constexpr struct {
  const char* bytes;
  uint8_t scan;
} kStOutsideKeypadMode[] = {{"\x1b[P", kScanDel}, {"\x1b[4h", kScanIns}};

// Kitty's keyboard protocol (disambiguate), modifyOtherKeys level 2 and
// metaSendsEscape with xterm's own setting saved first; terminals without
// them ignore the sequences.
constexpr const char* kProtocolsOn = "\x1b[>1u\x1b[>4;2m\x1b[?1036s\x1b[?1036h";
constexpr const char* kProtocolsOff = "\x1b[?1036r\x1b[>4m\x1b[<u";

// The string of capability name, empty when the terminal has none.
std::string StringOf(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return {};
  return text;
}

pc::DecodedKey Extended(uint8_t scan, bool shift) {
  return {std::string(1, '\0') + static_cast<char>(scan), shift};
}

bool IsSt(std::string_view name) {
  for (const std::string_view family : {"st", "stterm"}) {
    if (name == family || (name.size() > family.size() && name.substr(0, family.size()) == family &&
                           name[family.size()] == '-')) {
      return true;
    }
  }
  return false;
}

}  // namespace

TerminalKeys LoadTerminalKeys(const char* name) {
  TerminalKeys keys;
  for (const CapabilityKey& capability : kCapabilityKeys) {
    const std::string bytes = StringOf(capability.name);
    // Only escape sequences: a key of one byte is read as that byte.
    if (bytes.size() < 2 || bytes[0] != '\x1b') continue;
    const pc::DecodedKey key = Extended(capability.scan, capability.shift);
    if (capability.numbered && BuiltInReadsOtherKey(bytes, key)) continue;
    bool listed = false;
    for (const KeySequence& sequence : keys.sequences) listed = listed || sequence.bytes == bytes;
    if (!listed) keys.sequences.push_back({bytes, key});
  }
  if (name != nullptr && IsSt(name)) {
    for (const auto& key : kStOutsideKeypadMode) {
      keys.sequences.push_back({key.bytes, Extended(key.scan, false)});
    }
  }
  keys.modes_on = StringOf("smkx") + kProtocolsOn;
  keys.modes_off = kProtocolsOff + StringOf("rmkx");
  return keys;
}

}  // namespace porteye::platform::host
