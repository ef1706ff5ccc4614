"""File transfers with XMODEM, YMODEM and ZMODEM from the real binary, with
lrzsz's rz, rb, rx and sz run by socat on the far end of a pty (and over
rfc2217:// through ser2net)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from porteye_e2e import PorteyeTestCase, end_process, process_alive, wait_until
from test_network import Device, Ser2net

LEGEND1 = "F1=Help  F2=Settings"
CTRL_F6 = b"\x1b[17;5~"
CTRL_F5 = b"\x1b[15;5~"
KIB = 1024
# The protocol line's choices; Right from Raw steps this many times.
STEPS = {"XMODEM": 1, "XMODEM-1K": 2, "YMODEM": 3, "ZMODEM": 4}


def payload(size, seed):
    return bytes((i * 131 + seed + (i >> 8) * 7) & 0xFF for i in range(size))


class FarEnd:
    """A program of lrzsz on the far end of a pty: socat runs it on the
    pty's master side, which the test made (porteye opens `path`, the
    slave), once porteye is on its main screen."""

    def __init__(self, peer, directory, command):
        self.process = subprocess.Popen(
            ["socat", "FD:%d" % peer.master, "EXEC:%s" % command], cwd=directory,
            pass_fds=(peer.master,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def children(self):
        try:
            with open("/proc/%d/task/%d/children" % (self.process.pid, self.process.pid)) as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    def ended(self):
        return self.process.poll() is not None

    def wait_ended(self, timeout):
        wait_until(self.ended, timeout=timeout, what="the far end's program to end")

    def stop(self):
        for pid in self.children():
            end_process(pid)
        end_process(self.process.pid)
        self.process.wait()


class TransferTest(PorteyeTestCase):
    def setUp(self):
        super().setUp()
        self.near = tempfile.mkdtemp(prefix="porteye-e2e-near-")
        self.far = tempfile.mkdtemp(prefix="porteye-e2e-far-")
        self.addCleanup(shutil.rmtree, self.near, True)
        self.addCleanup(shutil.rmtree, self.far, True)
        self.ends = []

    def tearDown(self):
        super().tearDown()
        for end in self.ends:
            end.stop()

    def main_screen(self, device, config="COM1:115200,N,8,1", extra=()):
        app = self.porteye(["--com1", device, config, *extra, "~"], cwd=self.near)
        app.wait_for(LEGEND1)
        return app

    def far_end(self, command, config="COM1:115200,N,8,1", extra=()):
        """porteye on its main screen, then the far end's program."""
        peer = self.peer()
        app = self.main_screen(peer.path, config, extra)
        end = FarEnd(peer, self.far, command)
        self.ends.append(end)
        return app, end

    def send(self, app, name, protocol):
        app.send_raw(CTRL_F6)
        app.wait_for("Protocol:")
        app.send_text(name)
        app.send_keys("Down")
        for _ in range(STEPS[protocol]):
            app.send_keys("Right")
        app.wait_for("[%s]" % protocol)
        app.send_keys("Enter")

    def back_on_main_screen(self, app, timeout=10):
        wait_until(lambda: LEGEND1 in app.row(24) and "Protocol" not in app.screen_text()
                   and " Send file" not in app.screen_text()
                   and " Receive file" not in app.screen_text(),
                   timeout=timeout, what="the main screen")

    def write_near(self, name, data):
        with open(os.path.join(self.near, name), "wb") as f:
            f.write(data)

    def read(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def test_sends_with_each_protocol_arrive_exactly(self):
        data = payload(200 * KIB + 77, 1)
        self.write_near("DATA.BIN", data)
        for protocol, command, name in (("ZMODEM", "rz", "DATA.BIN"),
                                        ("YMODEM", "rb", "DATA.BIN"),
                                        ("XMODEM", "rx OUT.BIN", "OUT.BIN"),
                                        ("XMODEM-1K", "rx OUT1K.BIN", "OUT1K.BIN")):
            with self.subTest(protocol):
                app, end = self.far_end(command)
                settings, lines = app.row(1)[:54], app.row(25)
                self.send(app, "DATA.BIN", protocol)
                end.wait_ended(timeout=30)
                self.back_on_main_screen(app)
                got = self.read(self.far, name)
                if protocol.startswith("XMODEM"):
                    # Only XMODEM's padding to the end of its last block.
                    self.assertEqual(got[:len(data)], data)
                    self.assertEqual(set(got[len(data):]) | {0x1A}, {0x1A})
                else:
                    self.assertEqual(got, data)
                os.unlink(os.path.join(self.far, name))
                # The settings and the modem lines are as they were.
                self.assertEqual((app.row(1)[:54], app.row(25)), (settings, lines))
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)

    def test_sz_on_the_far_end_lands_in_porteyes_folder_by_its_last_part_only(self):
        data = payload(150 * KIB, 2)
        os.makedirs(os.path.join(self.far, "sub"))
        with open(os.path.join(self.far, "sub", "F.BIN"), "wb") as f:
            f.write(data)
        self.write_near("F.BIN", b"already here")
        # A name with a path: sz -f sends "sub/F.BIN".
        app, end = self.far_end("sz -f sub/F.BIN")
        end.wait_ended(timeout=30)
        self.back_on_main_screen(app)
        self.assertEqual(self.read(self.near, "F.BIN"), b"already here")
        self.assertEqual(self.read(self.near, "F.BIN.1"), data)
        self.assertEqual(sorted(os.listdir(self.near)), ["F.BIN", "F.BIN.1"])
        # The bytes before the header showed ("rz" and CR), the count says so.
        self.assertTrue(app.row(4).startswith("rz\u266a"), app.row(4))
        self.assertEqual(app.row(1)[71:].strip(), "3")

    def test_an_absolute_name_is_refused_and_told(self):
        with open(os.path.join(self.far, "ABS.BIN"), "wb") as f:
            f.write(b"absolute")
        app, end = self.far_end("sz -f %s" % os.path.join(self.far, "ABS.BIN"))
        app.wait_for("No file was received", timeout=30)
        app.send_keys("Space")
        self.back_on_main_screen(app)
        self.assertEqual(os.listdir(self.near), [])

    def test_receive_box_with_ymodem_takes_the_senders_name(self):
        data = payload(90 * KIB + 5, 4)
        with open(os.path.join(self.far, "Y.BIN"), "wb") as f:
            f.write(data)
        app, end = self.far_end("sb Y.BIN")
        app.send_raw(CTRL_F5)
        app.wait_for("[ZMODEM]")
        app.send_keys("Left")
        app.wait_for("[YMODEM]")
        app.send_keys("Enter")
        end.wait_ended(timeout=30)
        self.back_on_main_screen(app)
        self.assertEqual(self.read(self.near, "Y.BIN"), data)

    def test_receive_box_with_xmodem_takes_the_name_given(self):
        data = payload(40 * KIB, 3)
        with open(os.path.join(self.far, "X.BIN"), "wb") as f:
            f.write(data)
        app, end = self.far_end("sx X.BIN", extra=["--no-zmodem-auto"])
        app.send_raw(CTRL_F5)
        app.wait_for("[ZMODEM]")
        app.send_keys("Left", "Left", "Left")
        app.wait_for("[XMODEM]")
        app.send_keys("Up")
        app.send_text("../escape.bin")
        app.send_keys("Enter")
        app.wait_for("no name for a file in this folder")
        app.send_keys("Space")
        self.back_on_main_screen(app)
        app.send_raw(CTRL_F5)
        app.wait_for("[XMODEM]")
        app.send_keys("Up", "C-u")
        for _ in range(len("../escape.bin")):
            app.send_keys("BSpace")
        app.send_text("boot.img")
        app.send_keys("Enter")
        end.wait_ended(timeout=30)
        self.back_on_main_screen(app)
        got = self.read(self.near, "boot.img")
        self.assertEqual(got[:len(data)], data)
        self.assertEqual(sorted(os.listdir(self.near)), ["boot.img"])

    def test_esc_cancels_a_zmodem_send_at_9600_and_the_far_end_ends_too(self):
        # A file too big to go in the test's time, sparse on the disk.
        with open(os.path.join(self.near, "BIG.BIN"), "wb") as f:
            f.truncate(4 << 30)
        app, end = self.far_end("rz", config="COM1:9600,N,8,1")
        self.send(app, "BIG.BIN", "ZMODEM")
        wait_until(lambda: " Send file (ZMODEM) " in app.screen_text()
                   and "of 4294967296 bytes" in app.screen_text(),
                   timeout=10, what="the progress box")
        self.assertIn("bytes/s", app.screen_text())
        self.assertIn("left", app.screen_text())
        self.assertIn("%", app.screen_text())
        app.send_keys("Escape")
        started = time.monotonic()
        self.back_on_main_screen(app, timeout=3)
        self.assertLess(time.monotonic() - started, 1.2)
        end.wait_ended(timeout=5)
        self.assertTrue(app.program_pid_or_none() is not None)
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def test_esc_cancels_sends_and_receives_at_every_rate_and_the_far_end_ends(self):
        # Files too big to go in the test's time, sparse on the disk; each
        # name is new to the receiving side, which would skip a file it has.
        for folder, name in ((self.near, "BIG.BIN"), (self.far, "FAR.BIN")):
            with open(os.path.join(folder, name), "wb") as f:
                f.truncate(1 << 30)
        for direction, protocol, baud, command in (
                ("Send", "ZMODEM", 115200, "rz"),
                ("Send", "ZMODEM", 921600, "rz"),
                ("Send", "YMODEM", 115200, "rb"),
                ("Send", "YMODEM", 921600, "rb"),
                ("Receive", "ZMODEM", 115200, "sz FAR.BIN"),
                ("Receive", "ZMODEM", 921600, "sz FAR.BIN")):
            with self.subTest(direction=direction, protocol=protocol, baud=baud):
                app, end = self.far_end(command, config="COM1:%d,N,8,1" % baud)
                if direction == "Send":
                    self.send(app, "BIG.BIN", protocol)
                # A receive with ZMODEM starts by itself on sz's header.
                wait_until(lambda: " %s file (%s) " % (direction, protocol) in app.screen_text()
                           and "bytes/s" in app.screen_text(),
                           timeout=10, what="the progress box")
                app.send_keys("Escape")
                started = time.monotonic()
                self.back_on_main_screen(app, timeout=3)
                back_s = time.monotonic() - started
                end.wait_ended(timeout=5)
                ended_s = time.monotonic() - started
                sys.stderr.write("\nESC: %s %s at %d: main screen in %.2f s, far end ended "
                                 "in %.2f s\n" % (direction, protocol, baud, back_s, ended_s))
                # Generous against a loaded machine; the figure is printed.
                self.assertLess(back_s, 3.0)
                self.assertIsNotNone(app.program_pid_or_none())
                app.send_keys("Escape")
                self.assertEqual(app.exit_status(), 0)

    def test_without_lrzsz_a_message_names_the_package(self):
        bin_dir = tempfile.mkdtemp(prefix="porteye-e2e-bin-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        self.write_near("DATA.BIN", b"data")
        peer = self.peer()
        # A PATH without lrzsz's programs, for porteye alone.
        app = self.porteye(shell=True, cwd=self.near)
        app.type_line("PATH=%s %s" % (bin_dir, app.command_line(["--com1", peer.path, "~"])))
        app.wait_for(LEGEND1)
        self.send(app, "DATA.BIN", "ZMODEM")
        app.wait_for("lrzsz")
        self.assertIn("sz is not on the PATH", app.screen_text().replace("\n", " "))
        app.send_keys("Space")
        self.back_on_main_screen(app)
        self.assertEqual(peer.read_available(0.2), b"")

    def test_a_zmodem_send_over_rfc2217_through_ser2net_arrives_exactly(self):
        device = Device(self.far)
        self.addCleanup(device.close)
        server = Ser2net(self.far, device, ["telnet(rfc2217)"])
        self.addCleanup(server.stop)
        # Every byte value, IAC (FFh) included, which telnet escapes.
        data = bytes(range(256)) * 256
        self.write_near("ALL.BIN", data)
        os.makedirs(os.path.join(self.far, "in"))
        peer = os.open(device.peer_path, os.O_RDWR | os.O_NOCTTY)
        rz = subprocess.Popen(["rz"], stdin=peer, stdout=peer, stderr=subprocess.DEVNULL,
                              cwd=os.path.join(self.far, "in"))
        os.close(peer)
        self.addCleanup(lambda: (end_process(rz.pid), rz.wait()))
        app = self.main_screen("rfc2217://127.0.0.1:%d" % server.ports[0])
        # Connected once the device's bytes come through.
        device.write(b"<ready>")
        wait_until(lambda: "<ready>" in app.screen_text(), what="the connection")
        settings, lines = app.row(1), app.row(25)
        self.send(app, "ALL.BIN", "ZMODEM")
        wait_until(lambda: rz.poll() is not None, timeout=60, what="rz to end")
        self.back_on_main_screen(app)
        self.assertEqual(rz.returncode, 0)
        self.assertEqual(self.read(self.far, "in", "ALL.BIN"), data)
        # The settings and the modem lines are as they were, and the line
        # is the UART's again.
        self.assertEqual((app.row(1), app.row(25)), (settings, lines))
        device.write(b"<back>")
        wait_until(lambda: "<ready><back>" in app.screen_text(), what="bytes in the window again")


if __name__ == "__main__":
    unittest.main()
