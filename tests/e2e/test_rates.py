"""The rates: the fast ones and any other whole number named in the
configuration string, the device runs them (the pty's termios shows the
rate) and the status text tells them; a number that is no rate is told after
exit; the settings screen's baud ring reaches every one and comes back."""

import fcntl
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
RING = ["9600  ", "19200 ", "38400 ", "57600 ", "115200", "230400", "460800", "921600", "1M    ",
        "1.5M  ", "2M    ", "3M    ", "110   ", "150   ", "300   ", "600   ", "1200  ", "2400  ",
        "4800  "]


# struct termios2: four flag words, c_line, 19 control characters, then the
# input and output speeds; TCGETS2 is _IOR('T', 0x2A, struct termios2).
TERMIOS2 = struct.Struct("=4IB19BII")
TCGETS2 = (2 << 30) | (TERMIOS2.size << 16) | (ord("T") << 8) | 0x2A


def termios_speed(peer):
    """The pty's output speed as termios2 holds it, BOTHER rates included,
    read through the test's own descriptor (porteye holds it exclusive)."""
    raw = fcntl.ioctl(peer.slave, TCGETS2, bytes(TERMIOS2.size))
    return TERMIOS2.unpack(raw)[-1]


class RatesTest(PorteyeTestCase):
    def work_dir(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-rates-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def main_screen(self, args, cwd):
        app = self.porteye(args, cwd=cwd)
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def run_and_read_back(self, config, rate, at_rate):
        """Starts porteye with config on a pty, sees the status text and the
        device at_rate, bytes pass, and the configuration file keeps the
        rate: the next start without a string reads it back. Gives that
        second, running porteye."""
        peer = self.peer()
        work = self.work_dir()
        app = self.main_screen(["--com1", peer.path, config], cwd=work)
        status = " COM1 Port Address:3F8,IRQ4,%d,N,8,1 LogFile=OFF" % rate
        wait_until(lambda: app.row(1).startswith(status), what="the status text")
        wait_until(lambda: at_rate(termios_speed(peer)),
                   what="the pty at %d (it runs %d)" % (rate, termios_speed(peer)))
        peer.write(b"at rate")
        wait_until(lambda: app.row(4).startswith("at rate"), what="the bytes shown")
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)
        with open(os.path.join(work, "PortEye.Ini"), "rb") as saved:
            self.assertEqual(saved.read().split(b"\r\n")[0], b"COM1: %d,N,8,1 " % rate)
        again = self.main_screen(["--com1", peer.path], cwd=work)
        wait_until(lambda: again.row(1).startswith(status), what="the rate read back")
        return again

    def test_a_fast_rate_in_the_configuration_string_runs_the_device_at_it(self):
        cases = [("COM1:921600", 921600), ("COM1:3000000", 3000000), ("COM1:1.5M", 1500000)]
        for config, rate in cases:
            with self.subTest(config=config):
                again = self.run_and_read_back(config, rate, lambda speed: speed == rate)
                again.send_keys("Escape")
                self.assertEqual(again.exit_status(), 0)

    def test_any_whole_number_behind_the_port_is_its_rate_and_is_kept(self):
        # Rates devices are known for, and any other: the device runs each
        # exactly (the UART's nearest setting names it to the line).
        cases = [("COM1:74880", 74880, 0), ("COM1:250000", 250000, 0),
                 ("COM1:500000", 500000, 0), ("COM1:123457", 123457, 0)]
        for config, rate, margin in cases:
            with self.subTest(config=config):
                again = self.run_and_read_back(
                    config, rate, lambda speed: abs(speed - rate) <= rate * margin)
                # The settings screen offers it in its place among the listed rates.
                again.send_keys("F2")
                again.wait_for("COMMUNICATIONS PORT")
                again.send_keys("b")
                wait_until(lambda: again.row(10)[48:55] == "%-7d" % rate, what="the rate shown")
                above = next(n for n in (115200, 230400, 460800, 921600) if n > rate)
                self.assertEqual(self.step(again, "Right", 7), "%-7d" % above)
                self.assertEqual(self.step(again, "Left", 7), "%-7d" % rate)
                again.send_keys("Escape")
                again.wait_for(LEGEND1)
                again.send_keys("Escape")
                self.assertEqual(again.exit_status(), 0)

    def test_a_number_that_is_no_rate_is_told_after_exit(self):
        peer = self.peer()
        work = self.work_dir()
        errors = os.path.join(work, "stderr.txt")
        app = self.porteye(shell=True, cwd=work)
        app.type_line(app.command_line(["--com1", peer.path, "COM1:12"]) + " 2>" + errors
                      + "; echo status=$?")
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        self.assertIn("Port Address:3F8,IRQ4,9600,N,8,1", app.row(1))
        wait_until(lambda: termios_speed(peer) == 9600, what="the pty at 9600")
        app.send_keys("Escape")
        app.wait_for("status=0")
        with open(errors) as handle:
            lines = handle.read().splitlines()
        self.assertEqual(lines, ["porteye: COM1: 12 in the configuration string is not a rate "
                                 "(a whole number from 50 to 3000000); the port ran at 9600"])

    def test_help_names_the_rates_and_their_short_forms(self):
        result = subprocess.run([str(porteye_bin()), "--help"], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=10, check=True)
        text = " ".join(result.stdout.split())
        self.assertIn("any whole number from 50 to 3000000", text)
        self.assertIn('"COM2:9600,N,8,1"', text)
        self.assertNotIn("COM2 9600 N 8 1", text)  # a form the string does not take
        self.assertIn("110 to 115200, 230400, 460800, 921600, 1M, 1.5M, 2M and 3M", text)

    def step(self, app, key, cells=6):
        """Presses key on the baud row and gives the rate shown after it."""
        before = app.row(10)[48:48 + cells]
        app.send_keys(key)
        return wait_until(lambda: (lambda now: now if now != before else None)(
            app.row(10)[48:48 + cells]), what="the rate after " + key)

    def test_the_settings_ring_reaches_every_rate_and_back_and_the_device_follows(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "COM1:9600"], cwd=self.work_dir())
        app.send_keys("F2")
        app.wait_for("COMMUNICATIONS PORT")
        app.send_keys("b")
        wait_until(lambda: app.row(10)[48:54] == "9600  ", what="9600 on the baud row")
        # Right once round the ring, then Left down past 110 to the fastest.
        up = [self.step(app, "Right") for _ in RING]
        self.assertEqual(up, RING[1:] + RING[:1])
        down = [self.step(app, "Left") for _ in range(8)]
        self.assertEqual(down, ["4800  ", "2400  ", "1200  ", "600   ", "300   ", "150   ",
                                "110   ", "3M    "])
        app.send_keys("Enter")
        app.wait_for(LEGEND1)
        wait_until(lambda: ",3000000,N,8,1" in app.row(1), what="3000000 in the status text")
        wait_until(lambda: termios_speed(peer) == 3000000, what="the pty at 3000000")

        # Down through the fast rates, back below the 16450's limit.
        app.send_keys("F2")
        app.wait_for("COMMUNICATIONS PORT")
        app.send_keys("b")
        wait_until(lambda: app.row(10)[48:54] == "3M    ", what="3M on the baud row")
        down = [self.step(app, "Left") for _ in range(7)]
        self.assertEqual(down, RING[10:4:-1] + ["115200"])
        app.send_keys("Enter")
        app.wait_for(LEGEND1)
        wait_until(lambda: ",115200,N,8,1" in app.row(1), what="115200 in the status text")
        wait_until(lambda: termios_speed(peer) == 115200, what="the pty at 115200")


if __name__ == "__main__":
    unittest.main()
