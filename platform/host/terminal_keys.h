// The keys of the terminal porteye runs on: the sequences its description
// gives for the keys porteye reads, and the key modes porteye turns on while
// it has the terminal (keypad-transmit, the kitty keyboard protocol, xterm's
// modifyOtherKeys and metaSendsEscape) with the sequences that give them back.
#pragma once

#include <string>
#include <vector>

#include "platform/host/key_decoder.h"

namespace porteye::platform::host {

struct TerminalKeys {
  std::vector<KeySequence> sequences;  // for KeyDecoder::SetSequences
  std::string modes_on;                // written when porteye takes the terminal
  std::string modes_off;               // written when it gives it back
};

// Reads the description that setupterm or newterm has loaded; `name` is the
// terminal's name (TERM), which tells the terminals that send keys their
// description does not list.
TerminalKeys LoadTerminalKeys(const char* name);

}  // namespace porteye::platform::host
