"""porteye at the size of the window it is given: 80x24, larger windows
used whole, a resize laid out again while bytes keep coming, and the notice
below 80x24."""

import os
import subprocess
import threading
import time
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send"
LEGEND2 = "ESC=Quit F9=SndXOFF"
NOTICE = "porteye needs an 80x24 terminal"


def stream(n):
    """n printable bytes that say where each one is."""
    return bytes(0x21 + i % 90 for i in range(n))


class SizesTest(PorteyeTestCase):

    def main_screen(self, peer, width, height, extra=()):
        app = self.porteye(["--com1", peer.path, *extra], width=width, height=height)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def count(self, app, width):
        return app.row(1)[width - 9:].strip()

    def test_at_80x24_the_main_screen_and_every_popup_work(self):
        peer = self.peer()
        app = self.main_screen(peer, 80, 24)
        self.assertTrue(app.row(23).startswith(LEGEND1))
        self.assertTrue(app.row(24).startswith(LEGEND2))
        self.assertIn("Output", app.row(20))
        peer.write(stream(1300))  # 16 rows of 80 and 20 more
        wait_until(lambda: self.count(app, 80) == "1300", what="the count")
        self.assertEqual(app.row(18).rstrip(), stream(1300)[1200:1280].decode())
        self.assertEqual(app.row(19).rstrip(), stream(1300)[1280:].decode())
        self.assertEqual(app.cursor()[:2], (19, 21))

        app.send_keys("F1")
        app.wait_for("PORTEYE allows you to view")
        app.wait_for("HELP screen press any key")
        app.send_keys("Escape")
        wait_until(lambda: "PORTEYE allows" not in app.screen_text(), what="the help to close")

        app.send_keys("F2")
        app.wait_for("COMMUNICATIONS PORT")
        app.wait_for("Press ESCAPE to abort")
        app.send_keys("Escape")
        wait_until(lambda: "COMMUNICATIONS" not in app.screen_text(), what="the settings to close")

        app.send_keys("F4")
        app.wait_for("ASCII  CHAR")
        app.send_keys("Escape")
        wait_until(lambda: "ASCII  CHAR" not in app.screen_text(), what="the chart to close")

        app.send_keys("F5")
        app.wait_for("Edit the output data string")
        self.assertIn("F4=ASCII Menu", app.row(24))
        app.send_text("AB")
        app.send_keys("S-Enter")
        app.wait_for(LEGEND1)
        self.assertEqual(app.row(21)[1:3], "AB")
        app.send_keys("F6")
        peer.wait_for(b"AB")

        app.send_keys("PPage")
        app.wait_for(" History   Tab layout")
        self.assertTrue(app.row(23).startswith(" History"))
        self.assertIn(stream(1300)[1200:1280].decode(), app.screen_text())
        app.send_keys("Escape")
        app.wait_for(LEGEND1)

        with open(os.path.join(app.dir, "DATA.TXT"), "wb") as data:
            data.write(b"file at 80x24")
        app.send_keys("M-f")
        app.wait_for("Send file: Enter sends")
        self.assertIn("File:", app.row(10))
        app.send_text("DATA.TXT")
        app.send_keys("Enter")
        peer.wait_for(b"ABfile at 80x24")
        wait_until(lambda: "Send file" not in app.screen_text(), what="the file box to close")
        self.assertEqual(app.row(19).rstrip(), stream(1300)[1280:].decode())
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def test_at_132x43_bytes_wrap_at_column_132_and_the_count_ends_the_first_row(self):
        peer = self.peer()
        app = self.main_screen(peer, 132, 43)
        self.assertTrue(app.row(42).startswith(LEGEND1))
        self.assertTrue(app.row(43).startswith(LEGEND2))
        self.assertEqual(app.row(1)[107:122], "Bytes Received:")
        self.assertEqual(app.row(2)[126:130], "──13")
        data = stream(140)
        peer.write(data)
        wait_until(lambda: self.count(app, 132) == "140", what="the count at the right end")
        self.assertEqual(app.row(1)[123:], "140      ")
        self.assertEqual(app.row(4), data[:132].decode())
        self.assertEqual(app.row(5).rstrip(), data[132:].decode())
        self.assertEqual(app.cursor()[:2], (5, 9))
        # The pop-ups sit in the middle: the help's top edge at row 5 + 9.
        app.send_keys("F1")
        app.wait_for("PORTEYE allows you to view")
        self.assertEqual(app.row(14)[26], "╔")
        app.send_keys("Escape")
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def test_a_resize_while_a_stream_flows_keeps_every_byte(self):
        peer = self.peer()
        app = self.main_screen(peer, 132, 43, extra=["LOG=ON"])
        data = stream(60000)
        stop = threading.Event()

        def feed():
            for i in range(0, len(data), 500):
                if stop.is_set():
                    return
                peer.write(data[i:i + 500])
                time.sleep(0.005)

        writer = threading.Thread(target=feed)
        writer.start()
        try:
            wait_until(lambda: self.count(app, 132).isdigit() and int(self.count(app, 132)) > 5000,
                       what="the stream to flow")
            # A window dragged by its corner, then its new size.
            for width, height in ((120, 40), (110, 35), (105, 32), (100, 30)):
                app.tmux("resize-window", "-t", "0", "-x", str(width), "-y", str(height))
        finally:
            writer.join()
        wait_until(lambda: self.count(app, 100) == str(len(data)), timeout=20,
                   what="every byte counted at 100x30 (row 1: %r)" % app.row(1))
        self.assertTrue(app.row(29).startswith(LEGEND1))
        self.assertTrue(app.row(30).startswith(LEGEND2))
        self.assertIn("Output", app.row(26))
        # The window ends with the last bytes, laid out 100 wide.
        row, column, _ = app.cursor()
        last = data[-(column - 1):] if column > 1 else b""
        self.assertEqual(app.row(row)[:column - 1], last.decode())
        self.assertEqual(app.row(row - 1), data[-(column - 1) - 100:len(data) - (column - 1)].decode())
        # The history viewer's glyph rows are 100 wide and end with them too.
        app.send_keys("PPage")
        app.wait_for(" History   Tab layout")
        app.send_keys("End")
        wait_until(lambda: app.row(row - 1) == data[-(column - 1) - 100:len(data) - (column - 1)]
                   .decode(), what="the viewer's last full row")
        app.send_keys("Escape")
        app.wait_for(LEGEND1)
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)
        with open(os.path.join(app.dir, "PORTEYE.LOG"), "rb") as log:
            self.assertEqual(log.read(), data)

    def test_at_60x20_the_notice_shows_and_esc_ends_from_the_main_screen(self):
        peer = self.peer()
        app = self.main_screen(peer, 80, 25)
        app.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        app.wait_for(NOTICE)
        peer.write(b"unseen")
        app.tmux("resize-window", "-t", "0", "-x", "90", "-y", "26")
        app.wait_for(LEGEND1)
        wait_until(lambda: app.row(4).startswith("unseen"), what="the bytes after the notice")
        self.assertEqual(app.row(1)[81:], "6        ")
        app.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        app.wait_for(NOTICE)
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def test_help_says_what_sizes_porteye_uses(self):
        text = subprocess.run([porteye_bin(), "--help"], stdout=subprocess.PIPE, text=True,
                              timeout=10, check=True).stdout
        sizes = text[text.index("Sizes:"):text.index("The configuration string")]
        for words in ("80x24 or larger", "uses the whole of it", "16384 cells",
                      "top-left corner", "80x25 area centred", "a resize lays the screen out"):
            self.assertIn(words, " ".join(sizes.split()))


if __name__ == "__main__":
    unittest.main()
