"""Receiving and sending through the main screen of the real binary, with a
pty pair or the loopback plug as the device."""

import os
import shutil
import subprocess
import tempfile
import unittest

from porteye_e2e import PorteyeTestCase, end_process, wait_until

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

    def start_socat(self, device, peer):
        """A pty pair under two fixed names; returns the process and the peer's fd."""
        process = subprocess.Popen(["socat", "pty,link=%s,raw,echo=0" % device,
                                    "pty,link=%s,raw,echo=0" % peer],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_process, process)
        wait_until(lambda: os.path.exists(device) and os.path.exists(peer), what="socat's ptys")
        fd = os.open(peer, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(lambda: self.close_quietly(fd))
        return process, fd

    @staticmethod
    def stop_process(process):
        end_process(process.pid)
        process.wait(timeout=5)

    @staticmethod
    def close_quietly(fd):
        try:
            os.close(fd)
        except OSError:
            pass

    @unittest.skipUnless(shutil.which("socat"), "needs socat")
    def test_peer_going_away_and_coming_back(self):
        work = tempfile.mkdtemp(prefix="porteye-e2e-socat-")
        self.addCleanup(shutil.rmtree, work, True)
        device, peer = os.path.join(work, "device"), os.path.join(work, "peer")
        process, fd = self.start_socat(device, peer)
        app = self.main_screen(["--com1", device])
        wait_until(lambda: app.row(25)[45:48] == "Hi ", what="DSR high")
        os.write(fd, b"one")
        wait_until(lambda: app.row(4).startswith("one"), what="the first bytes")

        self.close_quietly(fd)
        self.stop_process(process)
        wait_until(lambda: app.row(25)[45:48] == "Low", what="the lines low while the device is gone")
        app.send_keys("F3")  # the screen still answers
        wait_until(lambda: app.row(1)[71:] == "0        ", what="the cleared count")

        process, fd = self.start_socat(device, peer)
        wait_until(lambda: app.row(25)[45:48] == "Hi ", timeout=10, what="the device back")
        os.write(fd, b"two" + bytes(range(32, 127)))
        wait_until(lambda: app.row(1)[71:] == "98       ", what="every byte after the reopen")
        self.assertTrue(app.row(4).startswith("two !\"#$%"), app.row(4))


if __name__ == "__main__":
    unittest.main()
