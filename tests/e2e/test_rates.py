"""The fast rates: named in the configuration string, the device runs them
(stty on the pty shows the rate) and the status text tells them; the
settings screen's baud ring reaches every one and comes back."""

import os
import shutil
import subprocess
import tempfile
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
RING = ["9600  ", "19200 ", "38400 ", "57600 ", "115200", "230400", "460800", "921600", "1M    ",
        "1.5M  ", "2M    ", "3M    ", "110   ", "150   ", "300   ", "600   ", "1200  ", "2400  ",
        "4800  "]


def stty_speed(peer):
    """The rate stty tells for the pty, read through the test's own open
    descriptor of it (porteye holds the device exclusive)."""
    out = subprocess.run(["stty"], stdin=peer.slave, capture_output=True, text=True,
                         check=True).stdout
    return out.split(";")[0]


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

    def test_a_fast_rate_in_the_configuration_string_runs_the_device_at_it(self):
        cases = [("COM1:921600", 921600), ("COM1:3000000", 3000000), ("COM1:1.5M", 1500000)]
        for config, rate in cases:
            with self.subTest(config=config):
                peer = self.peer()
                work = self.work_dir()
                app = self.main_screen(["--com1", peer.path, config], cwd=work)
                status = " COM1 Port Address:3F8,IRQ4,%d,N,8,1 LogFile=OFF" % rate
                wait_until(lambda: app.row(1).startswith(status), what="the status text")
                wait_until(lambda: stty_speed(peer) == "speed %d baud" % rate,
                           what="the pty at %d" % rate)
                peer.write(b"fast")
                wait_until(lambda: app.row(4).startswith("fast"), what="the bytes shown")
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)
                with open(os.path.join(work, "PortEye.Ini"), "rb") as saved:
                    self.assertEqual(saved.read().split(b"\r\n")[0], b"COM1: %d,N,8,1 " % rate)
                # The next start without a configuration string reads it back.
                again = self.main_screen(["--com1", peer.path], cwd=work)
                wait_until(lambda: again.row(1).startswith(status), what="the rate read back")
                again.send_keys("Escape")
                self.assertEqual(again.exit_status(), 0)

    def test_help_names_the_rates_and_their_short_forms(self):
        result = subprocess.run([str(porteye_bin()), "--help"], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=10, check=True)
        text = " ".join(result.stdout.split())
        self.assertIn("Rates: 110 to 115200, 230400, 460800, 921600, 1000000 (1M), 1500000 (1.5M), "
                      "2000000 (2M) and 3000000 (3M)", text)

    def step(self, app, key):
        """Presses key on the baud row and gives the rate shown after it."""
        before = app.row(10)[48:54]
        app.send_keys(key)
        return wait_until(lambda: (lambda now: now if now != before else None)(
            app.row(10)[48:54]), what="the rate after " + key)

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
        wait_until(lambda: stty_speed(peer) == "speed 3000000 baud", what="the pty at 3000000")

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
        wait_until(lambda: stty_speed(peer) == "speed 115200 baud", what="the pty at 115200")


if __name__ == "__main__":
    unittest.main()
