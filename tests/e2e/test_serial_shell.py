"""Receiving and sending through the main screen of the real binary, with a
pty pair or the loopback plug as the device."""

import unittest

from porteye_e2e import PorteyeTestCase, wait_until

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"

# Code page 437 as the screen shows it: 0 and 255 blank.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def glyph(value):
    if value < 32:
        return LOW_GLYPHS[value]
    if value == 127:
        return "⌂"
    if value == 255:
        return " "
    return bytes([value]).decode("cp437")


class SerialShellTest(PorteyeTestCase):
    def main_screen(self, args):
        app = self.porteye(args)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def test_every_byte_shows_as_its_glyph(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        peer.write(bytes(range(256)))
        wait_until(lambda: app.row(1)[71:] == "256      ", what="a count of 256")
        rows = app.screen()
        shown = "".join(rows[3:7])[:256]
        expected = "".join(glyph(v) for v in range(256))
        self.assertEqual(shown.replace("\xa0", " "), expected)
        self.assertEqual(app.cursor(), (7, 17, True))

    def test_a_byte_at_row_20_column_80_scrolls_the_window(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        peer.write(b"".join(bytes([ord("A") + i]) * 80 for i in range(16)))
        wait_until(lambda: app.row(19) == "P" * 80, what="rows 4 to 19 full")
        self.assertEqual(app.row(4), "A" * 80)
        self.assertEqual(app.cursor(), (20, 1, True))
        # The byte written at (20, 80) scrolls the window; the next goes to (20, 1).
        peer.write(b"Q" * 80)
        wait_until(lambda: app.row(19) == "Q" * 80, what="the scrolled window")
        self.assertEqual(app.row(4), "B" * 80)
        self.assertEqual(app.row(20), " " * 80)
        self.assertEqual(app.cursor(), (20, 1, True))
        peer.write(b"z")
        wait_until(lambda: app.row(20).startswith("z"), what="the next byte at (20, 1)")
        self.assertEqual(app.row(1)[71:], "1361     ")
        self.assertEqual(app.cursor(), (20, 2, True))

    def test_xoff_and_xon_keys_reach_the_peer(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path])
        app.send_keys("F9")
        peer.wait_for(b"\x13")
        app.send_keys("F10")
        peer.wait_for(b"\x13\x11")

    def test_loopback_lines_follow_dtr_and_rts(self):
        app = self.main_screen(["--com1", "loopback"])
        # Start: DTR and RTS on, looped back to DSR, DCD and CTS.
        wait_until(lambda: app.row(25)[37:40] == "Hi " and app.row(25)[45:48] == "Hi "
                   and app.row(25)[61:64] == "Hi " and app.row(25)[69:72] == "Hi ",
                   what="all lines high")
        app.send_keys("F7")
        wait_until(lambda: app.row(25)[37:40] == "Low" and app.row(25)[45:48] == "Low"
                   and app.row(25)[69:72] == "Low", what="DTR, DSR and DCD low")
        self.assertEqual(app.row(25)[61:64], "Hi ")
        app.send_keys("F8")
        wait_until(lambda: app.row(25)[53:56] == "Low" and app.row(25)[61:64] == "Low",
                   what="RTS and CTS low")
        self.assertEqual(app.row(25)[76:79], "Low")
        # Bytes sent come straight back.
        app.send_keys("F10")
        wait_until(lambda: app.row(4).startswith("◄"), what="the XON looped back")


if __name__ == "__main__":
    unittest.main()
