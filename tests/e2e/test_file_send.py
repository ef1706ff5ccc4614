"""Sending a file (Ctrl+F6) from the real binary to a pty peer."""

import os
import shutil
import subprocess
import tempfile
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until

LEGEND1 = "F1=Help  F2=Settings"
BOX_TITLE = " Send file "
CTRL_F6 = b"\x1b[17;5~"
MIB = 1 << 20
EVERY_BYTE = bytes(range(256)) * (MIB // 256)
QUARTER = EVERY_BYTE[:MIB // 4]  # for the checks that stop the send halfway


def letters(n):
    return bytes(0x41 + (i % 26) for i in range(n))


class FileSendTest(PorteyeTestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="porteye-e2e-send-")
        self.addCleanup(shutil.rmtree, self.work, True)
        with open(os.path.join(self.work, "DATA.BIN"), "wb") as f:
            f.write(EVERY_BYTE)
        with open(os.path.join(self.work, "QUARTER.BIN"), "wb") as f:
            f.write(QUARTER)

    def main_screen(self, peer, config="COM1:921600,N,8,1", extra=()):
        """At 921600 baud the mebibyte takes about eleven seconds."""
        app = self.porteye(["--com1", peer.path, config, *extra, "~"], cwd=self.work)
        app.wait_for(LEGEND1)
        return app

    def start_send(self, app, name="DATA.BIN", key=CTRL_F6):
        app.send_raw(key)
        app.wait_for("File: ")
        app.send_text(name)
        app.send_keys("Enter")

    def box_shown(self, app):
        return BOX_TITLE in app.row(8)

    def wait_box_gone(self, app):
        wait_until(lambda: not self.box_shown(app) and "File:" not in app.screen_text(),
                   timeout=10, what="the box to close")

    @staticmethod
    def quiet(peer):
        def check():
            before = len(peer.received)
            return len(peer.read_available(0.3)) == before
        return check

    def receive_at_least(self, peer, n, timeout=60):
        wait_until(lambda: len(peer.read_available(0.05)) >= n, timeout=timeout,
                   what="%d bytes at the peer (got %d)" % (n, len(peer.received)))

    def test_a_mebibyte_of_every_byte_value_arrives_exact_while_receiving_goes_on(self):
        peer = self.peer()
        app = self.main_screen(peer, extra=["LOG=ON"])
        self.start_send(app)
        wait_until(lambda: self.box_shown(app) and "of 1048576 bytes" in app.row(11),
                   what="the progress box")
        self.assertIn(" DATA.BIN", app.row(9))
        incoming = letters(1000)
        peer.write(incoming)
        self.receive_at_least(peer, MIB // 4)
        wait_until(lambda: "bytes/s" in app.row(11) and "left" in app.row(11),
                   what="the rate and the time left (row 11: %r)" % app.row(11))
        self.assertIn("\u2588", app.row(10))  # the bar has begun
        self.receive_at_least(peer, MIB)
        self.wait_box_gone(app)
        self.assertEqual(bytes(peer.read_available(0.2)), EVERY_BYTE)
        wait_until(lambda: app.row(1)[71:].strip() == "1000", what="the count of 1000")
        self.assertEqual(app.row(4), incoming[:80].decode("ascii"))
        self.assertEqual(app.row(16), incoming[960:1000].decode("ascii").ljust(80))
        self.assertEqual(app.cursor()[:2], (16, 41))
        app.send_keys("Escape")
        wait_until(app.dead, what="the program to end")
        with open(os.path.join(self.work, "PORTEYE.LOG"), "rb") as log:
            self.assertEqual(log.read(), incoming)

    def test_a_peers_xoff_holds_the_send_until_its_xon(self):
        peer = self.peer()
        app = self.main_screen(peer, config="COM1:921600,N,8,1 XON")
        self.start_send(app, "QUARTER.BIN")
        self.receive_at_least(peer, len(QUARTER) // 2)
        peer.write(b"\x13")
        wait_until(lambda: "Held off by the peer's XOFF" in app.row(12), what="the hold shown")
        held_at = len(peer.read_available(0.3))
        self.assertLess(held_at, len(QUARTER))
        # Held: nothing more comes while the box says so.
        self.assertEqual(len(peer.read_available(0.5)), held_at)
        self.assertIn("Held off", app.row(12))
        peer.write(b"\x11")
        self.receive_at_least(peer, len(QUARTER))
        self.wait_box_gone(app)
        self.assertEqual(bytes(peer.read_available(0.2)), QUARTER)

    def test_esc_stops_the_send_and_the_peer_has_a_prefix(self):
        peer = self.peer()
        app = self.main_screen(peer)
        self.start_send(app, "QUARTER.BIN")
        self.receive_at_least(peer, len(QUARTER) // 4)
        app.send_keys("Escape")
        self.wait_box_gone(app)
        self.assertTrue(app.row(24).startswith(LEGEND1))
        wait_until(self.quiet(peer), what="the line to go quiet")
        got = bytes(peer.received)
        self.assertLess(len(got), len(QUARTER))
        self.assertGreaterEqual(len(got), len(QUARTER) // 4)
        self.assertEqual(got, QUARTER[:len(got)])
        self.assertFalse(app.dead())

    def test_a_missing_file_gives_the_message_box_and_sends_nothing(self):
        peer = self.peer()
        app = self.main_screen(peer)
        before = app.screen()
        self.start_send(app, "NOPE.BIN", key=b"\x1bf")  # Alt+F
        app.wait_for("NOPE.BIN could not be opened: the file was not found.")
        app.send_keys("Space")
        wait_until(lambda: app.screen() == before, what="the main screen back")
        self.assertEqual(peer.read_available(0.2), b"")

    def host_folder(self):
        """A folder outside porteye's current directory, with a blank in its name."""
        parent = tempfile.mkdtemp(prefix="porteye-e2e-host-")
        self.addCleanup(shutil.rmtree, parent, True)
        folder = os.path.join(parent, "fw images")
        os.mkdir(folder)
        return folder

    def ask_and_type(self, app, text):
        app.send_raw(CTRL_F6)
        app.wait_for("File: ")
        app.send_text(text)

    def send_and_receive(self, app, peer, expected):
        app.send_keys("Enter")
        self.receive_at_least(peer, len(expected), timeout=20)
        self.wait_box_gone(app)
        got = bytes(peer.read_available(0.2))
        peer.received.clear()
        self.assertEqual(got, expected)

    def test_an_absolute_path_is_sent_exact_and_remembered_selected(self):
        folder = self.host_folder()
        first = os.path.join(folder, "fw.bin")
        with open(first, "wb") as f:
            f.write(EVERY_BYTE[:65536])
        with open(os.path.join(folder, "FW.BIN"), "wb") as f:
            f.write(b"the other case")
        peer = self.peer()
        app = self.main_screen(peer)
        self.ask_and_type(app, first)
        self.send_and_receive(app, peer, EVERY_BYTE[:65536])

        # The box opens again on the name, selected: End keeps it.
        app.send_raw(CTRL_F6)
        app.wait_for("File: " + first)
        name_column = 14
        selected = app.style_at(11, name_column)
        self.assertNotEqual(selected, app.style_at(11, name_column - 2))
        self.assertEqual(app.style_at(11, name_column + len(first) - 1), selected)
        self.assertEqual(app.cursor()[:2], (11, name_column + len(first)))
        app.send_keys("End")
        wait_until(lambda: app.style_at(11, name_column) != selected, what="the selection gone")
        self.assertIn("File: " + first + " ", app.row(11))
        self.send_and_receive(app, peer, EVERY_BYTE[:65536])

        # Typing replaces it.
        app.send_raw(CTRL_F6)
        app.wait_for("File: " + first)
        app.send_text(os.path.join(folder, "FW.BIN"))
        wait_until(lambda: ("File: " + folder + "/FW.BIN ") in app.row(11),
                   what="the name replaced (row 11: %r)" % app.row(11))
        self.send_and_receive(app, peer, b"the other case")

    def test_a_name_under_home_is_sent(self):
        home = self.host_folder()
        with open(os.path.join(home, "boot.bin"), "wb") as f:
            f.write(QUARTER[:20000])
        peer = self.peer()
        app = self.porteye(["--com1", peer.path, "COM1:921600,N,8,1", "~"], cwd=self.work,
                           env={"HOME": home})
        app.wait_for(LEGEND1)
        self.ask_and_type(app, "~/boot.bin")
        self.send_and_receive(app, peer, QUARTER[:20000])

    def test_tab_completes_a_unique_prefix_and_picks_from_several(self):
        folder = self.host_folder()
        for name, data in (("image-one.bin", b"one"), ("image-two.bin", b"two"),
                           ("notes.txt", b"notes")):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        peer = self.peer()
        app = self.main_screen(peer)
        # The folder's blank is typed; "fw im" is unique, then "n" is.
        self.ask_and_type(app, folder[:-len("images")])
        app.send_keys("Tab")
        app.wait_for("File: " + folder + "/ ")
        app.send_text("n")
        app.send_keys("Tab")
        app.wait_for("File: " + folder + "/notes.txt ")
        self.send_and_receive(app, peer, b"notes")

        app.send_raw(CTRL_F6)
        app.wait_for("File: " + folder + "/notes.txt")
        app.send_text(folder + "/i")
        app.send_keys("Tab")
        app.wait_for("Names that match")
        app.wait_for("File: " + folder + "/image- ")
        screen = app.screen_text()
        self.assertIn("image-one.bin", screen)
        self.assertIn("image-two.bin", screen)
        self.assertNotIn("notes.txt", screen)
        app.send_keys("Down", "Enter")
        app.wait_for("File: " + folder + "/image-two.bin ")
        self.assertNotIn("Names that match", app.screen_text())
        self.send_and_receive(app, peer, b"two")

    def test_help_and_usage_name_the_key(self):
        peer = self.peer()
        app = self.main_screen(peer)
        app.send_keys("F1")
        wait_until(lambda: "sends a file" in app.screen_text().replace("\n", " "),
                   what="the help naming the file send")
        self.assertIn("Ctrl+F6", app.screen_text())
        result = subprocess.run([porteye_bin(), "--help"], stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True, timeout=10)
        self.assertIn("Ctrl+F6\nsend a file", result.stdout)


if __name__ == "__main__":
    unittest.main()
