"""Keys as each terminal sends them: the bytes of xterm, kitty and st
replayed with send-keys -H (tmux hands them to the program as given, in one
read) under the terminal's own TERM, in the output editor and on the main
screen; and the key modes porteye turns on and gives back."""

import os
import subprocess

from porteye_e2e import PROMPT, PorteyeTestCase, porteye_bin, wait_until

TITLE_PROMPT = "Strike Any Key to Continue or ESC to Return to DOS"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
EDITOR_LEGEND = "Press Shift+Enter to Save or Shift+ESC to Abort"
HELP = "PORTEYE allows you to view data"

F5 = b"\x1b[15~"


class KeysTest(PorteyeTestCase):
    def main_screen(self, term, peer=None):
        args = ["--com1", (peer or self.peer()).path]
        app = self.porteye(args, env={"TERM": term})
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def editor(self, term, peer=None):
        app = self.main_screen(term, peer)
        app.send_raw(F5)
        app.wait_for(EDITOR_LEGEND)
        return app

    def field(self, app, text):
        """Waits until the output field begins with text."""
        wait_until(lambda: app.row(22)[1:1 + len(text)] == text,
                   what="the field to show %r (row 22: %r)" % (text, app.row(22)))

    def keep_and_send(self, app, peer, keep, expected):
        """Keeps the edit with the chord's bytes; F6 then sends the string."""
        app.send_raw(keep)
        app.wait_for(LEGEND1)
        app.send_raw(b"\x1b[17~")  # F6
        peer.wait_for(expected)
        self.assertEqual(bytes(peer.received), expected)

    def test_xterm_shift_escape_drops_and_shift_backspace_deletes(self):
        # modifyOtherKeys level 2: CSI 27 ; 2 ; key ~
        app = self.editor("xterm-256color")
        app.send_text("ABC")
        self.field(app, "ABC")
        app.send_raw(b"\x1b[27;2;127~")
        self.field(app, "AB ")
        self.assertEqual(app.cursor(), (22, 4, True))
        app.send_raw(b"\x1b[27;2;27~")
        app.wait_for(LEGEND1)
        self.assertEqual(app.row(22)[1:79].strip(), "")

    def test_xterm_ctrl_letters_type_their_codes(self):
        peer = self.peer()
        app = self.editor("xterm-256color", peer)
        app.send_raw(b"\x1b[27;5;97~b\x1b[27;5;51~")  # Ctrl+A, b, Ctrl+3 (ESC)
        self.field(app, "☺b←")
        self.keep_and_send(app, peer, b"\x1b[27;2;13~", b"\x01b\x1b")

    def test_kitty_alt_backspace_deletes_and_alt_enter_keeps(self):
        peer = self.peer()
        app = self.editor("xterm-kitty", peer)
        app.send_text("KZ")
        self.field(app, "KZ")
        app.send_raw(b"\x1b[127;3u")
        self.field(app, "K ")
        self.keep_and_send(app, peer, b"\x1b[13;3u", b"K")

    def test_st_delete_deletes(self):
        # st's Delete outside keypad-transmit mode is CSI P; its Home CSI 1 ~.
        peer = self.peer()
        app = self.editor("st-256color", peer)
        app.send_text("ABC")
        self.field(app, "ABC")
        app.send_raw(b"\x1b[1~\x1b[P")
        self.field(app, "BC ")
        self.assertEqual(app.cursor(), (22, 2, True))
        self.keep_and_send(app, peer, b"\x1b\r", b"BC")  # Alt+Enter

    def test_alt_1_opens_the_help_and_escape_then_1_is_two_keys(self):
        app = self.main_screen("xterm-256color")
        app.send_raw(b"\x1b1")
        app.wait_for(HELP)
        app.send_keys("x")
        wait_until(lambda: HELP not in app.screen_text(), what="the help to close")
        # In the editor a person's ESC, then 1, types both.
        app.send_raw(F5)
        app.wait_for(EDITOR_LEGEND)
        app.send_raw(b"\x1b")
        self.field(app, "←")
        app.send_raw(b"1")
        self.field(app, "←1")

    def test_key_modes_on_while_running_and_given_back(self):
        app = self.porteye(shell=True)
        written = os.path.join(app.dir, "written")
        app.tmux("pipe-pane", "-O", "-t", "0", "cat > '%s'" % written)
        app.type_line(app.command_line([]))
        app.wait_for(TITLE_PROMPT)
        self.assertEqual((app.format("keypad_flag"), app.format("keypad_cursor_flag")),
                         ("1", "1"))
        app.send_keys("Escape")
        app.wait_for(lambda text: text.rstrip().endswith(PROMPT.strip()))
        wait_until(lambda: app.format("keypad_flag") == "0", what="keypad-transmit mode left")
        self.assertEqual(app.format("keypad_cursor_flag"), "0")

        def output():
            with open(written, "rb") as f:
                data = f.read()
            return data if b"\x1b[<u" in data else None

        data = wait_until(output, what="the key modes given back")
        on = [b"\x1b[>1u", b"\x1b[>4;2m", b"\x1b[?1036s\x1b[?1036h"]
        off = [b"\x1b[?1036r", b"\x1b[>4m", b"\x1b[<u"]
        for mode_on, mode_off in zip(on, off):
            self.assertIn(mode_on, data)
            self.assertGreater(data.rindex(mode_off), data.rindex(mode_on), mode_off)

    def test_help_text_names_the_alt_digits(self):
        result = subprocess.run([porteye_bin(), "--help"], stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True, timeout=10)
        self.assertIn("Alt+1 ... Alt+0\ngive F1 ... F10, Alt+F sends a file and Alt+B the break.",
                      result.stdout)
        self.assertNotIn("ESC followed", result.stdout)
