"""Typing to the port (Alt+T) from the real binary to a pty peer."""

import unittest

from porteye_e2e import PorteyeTestCase, wait_until

LEGEND1 = "F1=Help  F2=Settings"


class TypingTest(PorteyeTestCase):
    def main_screen(self, peer, view_only=False):
        app = self.porteye(["--com1", peer.path] + (["~"] if view_only else []))
        if not view_only:
            app.wait_for("Strike Any Key")
            app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def test_typed_keys_reach_the_peer_and_pgup_types_while_alt_pgup_opens_the_viewer(self):
        peer = self.peer()
        app = self.main_screen(peer)
        app.send_keys("M-t")
        wait_until(lambda: app.row(1)[55:70] == "TYPE  Received:", what="the TYPE mark")
        self.assertIn("LogFile=OFF", app.row(1))
        app.send_text("ls")
        app.send_keys("Enter")
        app.send_keys("Up")
        peer.wait_for(b"ls\r\x1b[A")
        app.send_keys("PPage")
        peer.wait_for(b"ls\r\x1b[A\x1b[5~")
        app.send_keys("M-PPage")
        wait_until(lambda: app.row(24).startswith(" History "), what="the viewer's keys")
        app.send_keys("Escape")
        app.wait_for(LEGEND1)
        app.send_keys("M-t")
        wait_until(lambda: app.row(1)[55:70] == "Bytes Received:", what="the mark gone")
        app.send_text("q")
        self.assertEqual(peer.read_available(0.3), b"ls\r\x1b[A\x1b[5~")

    def test_view_only_mode_never_types(self):
        peer = self.peer()
        app = self.main_screen(peer, view_only=True)
        app.send_keys("M-t")
        app.send_text("ls")
        app.send_keys("Enter")
        app.send_keys("Up")
        app.send_keys("F6")  # an empty output string: nothing either
        self.assertEqual(peer.read_available(0.5), b"")
        self.assertEqual(app.row(1)[55:70], "Bytes Received:")


if __name__ == "__main__":
    unittest.main()
