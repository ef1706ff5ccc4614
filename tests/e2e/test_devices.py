"""The host devices behind the ports: opened only when the program opens its
port, every byte they hold received, one named before it exists picked up
when it appears, and each put back as it was however the program ends."""

import os
import select
import shutil
import signal
import tempfile
import termios
import unittest

from porteye_e2e import PorteyeTestCase, wait_until
from test_serial_shell import glyph

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"


def cooked_at(fd, speed):
    """Puts a tty into the state a shell's terminal has, at `speed`: what a
    device another program uses looks like before porteye."""
    attrs = termios.tcgetattr(fd)
    attrs[0] |= termios.ICRNL | termios.IXON
    attrs[1] |= termios.OPOST
    attrs[3] |= termios.ICANON | termios.ECHO | termios.ISIG
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


def at_speed(fd, speed):
    """A raw tty (as a device behind a port is) at `speed`."""
    attrs = termios.tcgetattr(fd)
    attrs[4] = attrs[5] = speed
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


def read_all(fd, timeout=1.0):
    """Whatever the descriptor holds, polled until it stays quiet."""
    got = bytearray()
    while True:
        ready, _, _ = select.select([fd], [], [], timeout if not got else 0.2)
        if not ready:
            return bytes(got)
        try:
            chunk = os.read(fd, 4096)
        except (BlockingIOError, OSError):
            return bytes(got)
        if not chunk:
            return bytes(got)
        got += chunk


class DevicesTest(PorteyeTestCase):
    def main_screen(self, args, **options):
        app = self.porteye(args, **options)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def work_dir(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-dev-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def count(self, app):
        return app.row(1)[71:].rstrip()

    def test_a_device_behind_a_port_not_opened_keeps_its_settings_and_bytes(self):
        com1 = self.peer()
        com2 = self.peer()
        before = at_speed(com2.slave, termios.B38400)
        os.set_blocking(com2.slave, False)
        waiting = bytes(range(100))
        com2.write(waiting)
        app = self.main_screen(["--com1", com1.path, "--com2", com2.path], cwd=self.work_dir())
        com1.write(b"on COM1")
        wait_until(lambda: self.count(app) == "7", what="the bytes on COM1")
        app.send_keys("F2")  # the settings screen looks for the ports
        app.wait_for("ESC")
        app.send_keys("Escape")
        app.wait_for(LEGEND1)
        self.assertEqual(termios.tcgetattr(com2.slave), before)
        self.assertEqual(read_all(com2.slave), waiting)

    def test_bytes_waiting_in_the_device_before_it_is_opened_all_arrive(self):
        peer = self.peer()
        data = bytes(i * 7 % 256 for i in range(3500))
        peer.write(data)
        # View-only (~) goes straight to the main screen: bytes that came
        # while the title screen waited would fill the ring, and the ones
        # past it are lost by design.
        app = self.porteye(["--com1", peer.path, "COM1:38400,N,8,1", "~"], cwd=self.work_dir())
        app.wait_for(LEGEND1.split("  ")[0])
        wait_until(lambda: self.count(app) == "3500", timeout=10,
                   what="a count of 3500 (got %s)" % self.count(app))
        # 43 full rows and 60 bytes: the window shows the last 16 full rows
        # and the 60 bytes below them.
        rows = app.screen()
        for row in range(16):
            start = (27 + row) * 80
            expected = "".join(glyph(v) for v in data[start:start + 80])
            self.assertEqual(rows[3 + row].replace("\xa0", " "), expected, "row %d" % (4 + row))
        tail = "".join(glyph(v) for v in data[3440:])
        self.assertEqual(rows[19][:60].replace("\xa0", " "), tail)

    def test_a_named_device_not_there_at_start_is_picked_up_when_it_appears(self):
        link = os.path.join(self.work_dir(), "adapter")
        app = self.main_screen(["--com1", link], cwd=self.work_dir())
        # The port is there, its input lines low, as with an unplugged cable.
        wait_until(lambda: app.row(25)[45:48] == "Low", what="DSR low")
        self.assertIn("Port Address:3F8,IRQ4", app.row(1))
        peer = self.peer()
        os.symlink(peer.path, link)
        wait_until(lambda: app.row(25)[45:48] == "Hi ", timeout=10, what="the device found")
        peer.write(b"plugged in")
        wait_until(lambda: app.row(4).startswith("plugged in"), what="its bytes")
        app.send_keys("F10")
        peer.wait_for(b"\x11")

    def test_a_named_device_that_never_appears_is_told_after_exit(self):
        path = os.path.join(self.work_dir(), "ttyUSB0")  # a name nothing will ever make
        app, errors = self.porteye_with_notes(["--com1", path], self.work_dir())
        # Waited for as an unplugged device, nothing told while the screen is up.
        wait_until(lambda: app.row(25)[45:48] == "Low", what="DSR low")
        self.assertNotIn("never appeared", app.screen_text())
        self.assertEqual(self.notes_at_end(app, errors),
                         ["porteye: COM1 (3F8h): %s never appeared" % path])

    def ended(self, how):
        """Runs porteye on a device found cooked at 38400 and ends it `how`;
        returns the device's modes before and after, and the exit status."""
        peer = self.peer()
        before = cooked_at(peer.slave, termios.B38400)
        app = self.main_screen(["--com1", peer.path], cwd=self.work_dir())
        peer.write(b"x")
        wait_until(lambda: self.count(app) == "1", what="the device in use")
        self.assertNotEqual(termios.tcgetattr(peer.slave), before, "porteye set the device raw")
        pid = app.program_pid()
        if how == "Escape":
            app.send_keys("Escape")
        elif how == "emergency":
            # Two ending signals at once: the second comes while the first
            # still waits to be handled.
            os.kill(pid, signal.SIGSTOP)
            os.kill(pid, signal.SIGINT)
            os.kill(pid, signal.SIGTERM)
            os.kill(pid, signal.SIGCONT)
        else:
            os.kill(pid, how)
        status = app.exit_status()
        return before, termios.tcgetattr(peer.slave), status

    def test_every_exit_path_puts_the_device_back(self):
        cases = [("ESC", "Escape", 0), ("SIGTERM", signal.SIGTERM, 143),
                 ("SIGHUP", signal.SIGHUP, 129), ("SIGINT", signal.SIGINT, 130),
                 ("a second signal", "emergency", 143)]
        for name, how, status in cases:
            with self.subTest(name):
                before, after, exit_status = self.ended(how)
                self.assertEqual(exit_status, status)
                self.assertEqual(after, before)

    def test_a_byte_the_full_device_does_not_take_is_sent_once_it_has_room(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path], cwd=self.work_dir())
        peer.write(b"x")
        wait_until(lambda: self.count(app) == "1", what="the device in use")
        # The device's output fills up (the test writes into it from the
        # device's side, and nobody reads the far end for now).
        os.set_blocking(peer.slave, False)
        filler = 0
        while True:
            try:
                filler += os.write(peer.slave, b"f" * 4096)
            except BlockingIOError:
                break
        self.assertGreater(filler, 0)
        app.send_keys("F10")  # XON: the device cannot take it now
        app.send_keys("F3")  # handled after F10: the count cleared shows F10 was taken
        wait_until(lambda: self.count(app) == "0", what="the keys handled")
        got = bytearray()

        def drained():
            got.extend(read_all(peer.master, 0.2))
            return len(got) > filler
        wait_until(drained, what="a byte after the filler")
        self.assertEqual(bytes(got), b"f" * filler + b"\x11")

    def test_a_format_the_device_refuses_is_told_after_exit(self):
        peer = self.peer()
        app, errors = self.porteye_with_notes(["--com1", peer.path, "COM1:2400,E,7,1"],
                                              self.work_dir())
        self.assertIn("2400,E,7,1", app.row(1))
        self.assertNotIn("ran at", app.screen_text())
        self.assertEqual(self.notes_at_end(app, errors),
                         ["porteye: COM1 (3F8h): %s: ran at 2400 N 8 1 while 2400 E 7 1 was set "
                          "(the device does not take that format)" % peer.path])


if __name__ == "__main__":
    unittest.main()
