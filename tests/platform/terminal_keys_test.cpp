#include "platform/host/terminal_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

namespace porteye::platform::host {
namespace {

std::string Ext(uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

// The keys of the installed description `name`, loaded as the terminal
// loads them.
struct Described {
  explicit Described(const char* name) {
    const int fd = open("/dev/null", O_WRONLY);
    int error = 0;
    loaded = setupterm(name, fd, &error) == OK;
    close(fd);
    if (!loaded) return;
    keys = LoadTerminalKeys(name);
    decoder.SetSequences(keys.sequences);
    del_curterm(cur_term);
  }

  // The keys the bytes make, with the shift state as '+'.
  std::vector<std::string> Decode(const std::string& bytes) {
    for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c));
    decoder.EndOfRead();
    decoder.Timeout();
    std::vector<std::string> out;
    pc::DecodedKey key;
    while (decoder.Next(key)) out.push_back(key.key + (key.shift ? "+" : ""));
    return out;
  }

  bool loaded = false;
  TerminalKeys keys;
  KeyDecoder decoder;
};

// st sends a bare CSI P for Delete outside keypad-transmit mode and CSI 3~
// in it; its F1 is SS3 P.
TEST(TerminalKeys, StDeleteIsNotF1) {
  Described st("st-256color");
  ASSERT_TRUE(st.loaded) << "the st-256color description (ncurses-term) is missing";
  EXPECT_EQ(st.Decode("\x1b[P\x1b[3~\x1bOP\x1b[1;2D\x1b[4h"),
            (std::vector<std::string>{Ext(kScanDel), Ext(kScanDel), Ext(kScanF1),
                                      Ext(kScanLeft) + "+", Ext(kScanIns)}));
  // Keypad-transmit mode and the protocols on, given back in reverse order.
  EXPECT_EQ(st.keys.modes_on, "\x1b[?1h\x1b=\x1b[>1u\x1b[>4;2m\x1b[?1036s\x1b[?1036h");
  EXPECT_EQ(st.keys.modes_off, "\x1b[?1036r\x1b[>4m\x1b[<u\x1b[?1l\x1b>");
}

// Elsewhere a bare CSI P is F1, as the kitty keyboard protocol sends it.
TEST(TerminalKeys, XtermAndKittyKeepCsiPAsF1) {
  for (const char* name : {"xterm-256color", "xterm-kitty"}) {
    Described terminal(name);
    ASSERT_TRUE(terminal.loaded) << name;
    EXPECT_EQ(terminal.Decode("\x1b[P\x1bOP\x1b[3~\x1bOH\x1bOF"),
              (std::vector<std::string>{Ext(kScanF1), Ext(kScanF1), Ext(kScanDel), Ext(kScanHome),
                                        Ext(kScanEnd)}))
        << name;
  }
}

// Sequences only a description tells: rxvt's shifted keys end in '$', the
// Linux console's F1 is CSI [ A and it has no keypad-transmit mode.
TEST(TerminalKeys, KeysOnlyTheDescriptionKnows) {
  Described rxvt("rxvt-unicode-256color");
  ASSERT_TRUE(rxvt.loaded);
  EXPECT_EQ(rxvt.Decode("\x1b[3$\x1b[7$\x1b[d\x1b[11~"),
            (std::vector<std::string>{Ext(kScanDel) + "+", Ext(kScanHome) + "+",
                                      Ext(kScanLeft) + "+", Ext(kScanF1)}));
  Described linux_console("linux");
  ASSERT_TRUE(linux_console.loaded);
  EXPECT_EQ(linux_console.Decode("\x1b[[A\x1b[[E\x1b[3~"),
            (std::vector<std::string>{Ext(kScanF1), Ext(kScanF1 + 4), Ext(kScanDel)}));
  EXPECT_EQ(linux_console.keys.modes_on.rfind("\x1b[>1u", 0), 0u);
}

// xterm's numbered Ctrl+F6 and Ctrl+F9 (kf30, kf33) are those keys; rxvt
// numbers its modified keys another way (its kf30 is Ctrl+F8, CSI 19^), and
// there the key the bytes name counts.
TEST(TerminalKeys, NumberedCtrlFunctionKeysFollowTheTerminalsNumbering) {
  Described xterm("xterm-256color");
  ASSERT_TRUE(xterm.loaded);
  EXPECT_EQ(xterm.Decode("\x1b[17;5~\x1b[20;5~"),
            (std::vector<std::string>{Ext(kScanCtrlF1 + 5), Ext(kScanCtrlF1 + 8)}));
  Described rxvt("rxvt");
  ASSERT_TRUE(rxvt.loaded) << "the rxvt description (ncurses-base) is missing";
  EXPECT_EQ(rxvt.Decode("\x1b[19^\x1b[23^\x1b[17^\x1b[20^"),
            (std::vector<std::string>{Ext(kScanCtrlF1 + 7), Ext(kScanCtrlF11), Ext(kScanCtrlF1 + 5),
                                      Ext(kScanCtrlF1 + 8)}));
}

}  // namespace
}  // namespace porteye::platform::host
