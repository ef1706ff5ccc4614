"""The configuration file, the command line and the capture log, in the real binary."""

import errno
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time

from porteye_e2e import PorteyeTestCase, process_alive, wait_until

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII"
DEFAULT_FILE = b"COM1: 9600,N,8,1 \r\n 0\r\n"
LOG_BYTES = b"\x00\x0d\x1a\xff"


class ConfigTest(PorteyeTestCase):
    def work_dir(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-cfg-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def files_in(self, path):
        return sorted(name for name in os.listdir(path) if not name.startswith(".tmux"))

    def read(self, path, name):
        with open(os.path.join(path, name), "rb") as handle:
            return handle.read()

    def main_screen(self, args=(), through_title=True, **options):
        app = self.porteye(args, **options)
        if through_title:
            app.wait_for(TITLE_PROMPT)
            app.send_keys("Space")
        app.wait_for(LEGEND1)
        return app

    def quit(self, app):
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def wait_count(self, app, count):
        wait_until(lambda: app.row(1)[71:].rstrip() == str(count), what="the count %d" % count)

    def test_first_exit_without_file_or_arguments_writes_the_defaults(self):
        path = self.work_dir()
        app = self.main_screen(cwd=path)
        self.assertIn("Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF", app.row(1))
        self.quit(app)
        names = self.files_in(path)
        self.assertEqual([name.lower() for name in names], ["porteye.ini"])
        self.assertEqual(self.read(path, names[0]), DEFAULT_FILE)

    def test_output_string_with_line_ends_survives_save_and_load(self):
        path = self.work_dir()
        stored = b"COM2: 2400,E,7,1 \r\n 6\r\nAT\r\nZ\x1a"
        with open(os.path.join(path, "porteye.ini"), "wb") as handle:
            handle.write(stored)
        for run in range(2):
            app = self.main_screen(cwd=path)
            self.assertEqual(app.row(22)[1:8], "AT♪◙Z→ ", "run %d" % run)
            self.assertIn("Port Address:2F8,IRQ3,2400,E,7,1", app.row(1))
            self.quit(app)
            self.assertEqual(self.files_in(path), ["porteye.ini"])
            self.assertEqual(self.read(path, "porteye.ini"), stored)

    def test_lower_case_command_line_is_read_upper_cased_and_saved(self):
        path = self.work_dir()
        with open(os.path.join(path, "PORTEYE.INI"), "wb") as handle:
            handle.write(DEFAULT_FILE)
        app = self.main_screen(["com3:1200,o,7,2"], cwd=path)
        row = app.row(1)
        self.assertIn("COM3", row)
        self.assertIn("Port Address:3E8,IRQ4,1200,O,7,2", row)
        self.quit(app)
        self.assertEqual(self.files_in(path), ["PORTEYE.INI"])
        self.assertEqual(self.read(path, "PORTEYE.INI"), b"COM3: 1200,O,7,2 \r\n 0\r\n")

    def test_log_holds_the_bytes_received_and_a_second_run_appends(self):
        path = self.work_dir()
        peer = self.peer()
        args = ["--com1", peer.path, "LOG=ON", "~"]
        app = self.main_screen(args, through_title=False, cwd=path)
        self.assertIn("LogFile=ON", app.row(1))
        peer.write(LOG_BYTES)
        self.wait_count(app, 4)
        self.quit(app)
        self.assertEqual(self.read(path, "PORTEYE.LOG"), LOG_BYTES)

        app = self.main_screen(args, through_title=False, cwd=path)
        peer.write(b"xy")
        self.wait_count(app, 2)
        self.quit(app)
        self.assertEqual(self.read(path, "PORTEYE.LOG"), LOG_BYTES + b"xy")

    def feed_paced(self, peer, data, stop=None):
        """Writes data at 115200 baud 8N1 in 10 ms pieces (until stop is set)."""
        piece = 115
        start = time.monotonic()
        for n, offset in enumerate(range(0, len(data), piece)):
            if stop is not None and stop.is_set():
                return
            peer.write(data[offset:offset + piece])
            delay = start + (n + 1) * 0.01 - time.monotonic()
            if delay > 0:
                time.sleep(delay)

    def test_log_is_complete_however_the_program_ends(self):
        # The program is ended while a stream flows, so the bytes of the
        # last moments are still in the write-behind buffer: whatever the
        # count showed just before is in the log, and nothing else.
        for how in ("SIGTERM", "SIGHUP", "SIGINT", "terminal gone"):
            with self.subTest(how):
                path = self.work_dir()
                peer = self.peer()
                app = self.main_screen(["--com1", peer.path, "COM1:115200,N,8,1", "LOG=ON", "~"],
                                       through_title=False, cwd=path)
                data = bytes(range(256)) * 200
                stop = threading.Event()
                writer = threading.Thread(target=self.feed_paced, args=(peer, data, stop))
                writer.start()
                try:
                    shown = wait_until(lambda: (lambda c: c if c.isdigit() and int(c) >= 5000
                                                else None)(app.row(1)[71:].rstrip()),
                                       timeout=10.0, what="5000 bytes counted")
                    pid = app.program_pid()
                    if how == "terminal gone":
                        app.tmux("kill-server", check=False)
                    else:
                        os.kill(pid, getattr(signal, how))
                    wait_until(lambda: not process_alive(pid), what="porteye to end on %s" % how)
                finally:
                    stop.set()
                    writer.join()
                log = self.read(path, "PORTEYE.LOG")
                self.assertEqual(log, data[:len(log)])
                self.assertGreaterEqual(len(log), int(shown))

    def test_a_paced_stream_arrives_whole_in_the_log_and_the_count(self):
        path = self.work_dir()
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "COM1:115200,N,8,1", "LOG=ON", "~"],
                               through_title=False, cwd=path)
        self.assertIn("115200", app.row(1))
        data = bytes(range(256)) * 90  # two seconds at the line's rate
        self.feed_paced(peer, data)
        wait_until(lambda: app.row(1)[71:].rstrip() == str(len(data)), timeout=10.0,
                   what="the count %d" % len(data))
        self.quit(app)
        self.assertEqual(self.read(path, "PORTEYE.LOG"), data)

    def test_a_hang_up_keeps_the_settings_and_sigterm_writes_nothing(self):
        for sig, saved in ((signal.SIGHUP, True), (signal.SIGTERM, False)):
            path = self.work_dir()
            app = self.main_screen(["COM1", "2400", "~"], through_title=False,
                                   cwd=path)
            app.send_signal(sig)
            wait_until(app.dead, what="porteye to end on %s" % sig.name)
            if saved:
                self.assertEqual(self.read(path, "PortEye.Ini"), b"COM1: 2400,N,8,1 \r\n 0\r\n")
            else:
                self.assertEqual(self.files_in(path), [], sig.name)

    def test_read_only_log_beeps_once_and_turns_logging_off(self):
        path = self.work_dir()
        log = os.path.join(path, "PORTEYE.LOG")
        with open(log, "wb") as handle:
            handle.write(b"old")
        os.chmod(log, 0o444)
        peer = self.peer()
        app = self.porteye(["--com1", peer.path, "LOG=ON", "~"], bells=True, cwd=path)
        app.wait_for(LEGEND1)
        self.assertIn("LogFile=OFF", app.row(1))
        wait_until(lambda: app.bells() >= 1, what="the beep")
        time.sleep(0.3)  # a second beep would have arrived by now
        self.assertEqual(app.bells(), 1)
        peer.write(b"abc")
        self.wait_count(app, 3)
        self.quit(app)
        self.assertEqual(self.read(path, "PORTEYE.LOG"), b"old")

    def mount_tmpfs(self, path, size):
        """A small tmpfs over path, taken away again however the test ends."""
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", path], stderr=subprocess.DEVNULL)

    def fill_disk(self, path):
        """Writes a file until the disk under path is full; returns its name."""
        filler = os.path.join(path, "FILLER")
        with open(filler, "wb", buffering=0) as handle:
            try:
                while True:
                    handle.write(b"f" * 1024)
            except OSError as error:
                self.assertEqual(error.errno, errno.ENOSPC)
        return filler

    def test_log_on_a_full_disk_switches_logging_off_and_row_1_says_so(self):
        path = self.work_dir()
        self.mount_tmpfs(path, "64k")
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "LOG=ON", "~"], through_title=False, cwd=path)
        self.assertIn("LogFile=ON", app.row(1))
        filler = self.fill_disk(path)
        peer.write(b"x" * 300)
        self.wait_count(app, 300)
        # The bytes are written behind: the write that fails comes a moment
        # later, and row 1 says so then, with no key pressed and no byte more.
        app.wait_for(lambda text: "LogFile=OFF" in text.split("\n")[0])
        os.unlink(filler)
        self.quit(app)
        self.assertEqual(self.read(path, "PORTEYE.LOG"), b"")
        # The failed write switched logging off, and that is what is saved.
        self.assertEqual(self.read(path, "PortEye.Ini"), DEFAULT_FILE)

    def test_log_that_is_a_link_or_a_fifo_is_refused_and_left_as_it_was(self):
        for kind in ("dangling link", "FIFO"):
            with self.subTest(kind):
                path = self.work_dir()
                target = os.path.join(self.work_dir(), "planted")
                log = os.path.join(path, "PORTEYE.LOG")
                if kind == "FIFO":
                    os.mkfifo(log)
                else:
                    os.symlink(target, log)
                with open(os.path.join(path, "porteye.ini"), "wb") as handle:
                    handle.write(b"COM1: 9600,N,8,1 LOG=ON \r\n 0\r\n")
                peer = self.peer()
                app = self.porteye(["--com1", peer.path], bells=True, cwd=path)
                app.wait_for(TITLE_PROMPT)
                app.send_keys("Space")
                app.wait_for(LEGEND1)
                self.assertIn("LogFile=OFF", app.row(1))
                peer.write(b"abc")
                self.wait_count(app, 3)
                self.assertEqual(app.bells(), 1)
                self.quit(app)
                self.assertFalse(os.path.lexists(target), "nothing is created through the link")
                if kind == "FIFO":
                    self.assertTrue(stat.S_ISFIFO(os.lstat(log).st_mode))
                else:
                    self.assertEqual(os.readlink(log), target)
                self.assertEqual(self.read(path, "porteye.ini"), DEFAULT_FILE)

    def test_fifo_configuration_file_gives_the_main_screen_and_stays(self):
        path = self.work_dir()
        config = os.path.join(path, "porteye.ini")
        os.mkfifo(config)
        app = self.porteye(cwd=path)
        app.wait_for(TITLE_PROMPT, timeout=3.0)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        self.assertIn("Port Address:3F8,IRQ4,9600,N,8,1 LogFile=OFF", app.row(1))
        self.quit(app)
        self.assertTrue(stat.S_ISFIFO(os.lstat(config).st_mode))
        self.assertEqual(self.files_in(path), ["porteye.ini"])

    def test_read_only_directory_ends_normally_with_no_file_written(self):
        path = self.work_dir()
        self.mount_tmpfs(path, "64k")
        self.assertEqual(subprocess.run(["mount", "-o", "remount,ro", path]).returncode, 0)
        app = self.main_screen(["LOG=ON"], cwd=path)
        self.assertIn("LogFile=OFF", app.row(1))
        self.quit(app)
        self.assertEqual(self.files_in(path), [])

    def test_a_file_with_lf_or_cr_line_ends_reads_and_is_written_with_cr_lf(self):
        for ends in (b"\n", b"\r"):
            with self.subTest(ends=ends):
                path = self.work_dir()
                with open(os.path.join(path, "porteye.ini"), "wb") as handle:
                    handle.write(b"COM2: 2400,E,7,1 XON " + ends + b" 3" + ends + b"ATZ")
                app = self.main_screen(cwd=path)
                self.assertIn("Port Address:2F8,IRQ3,2400,E,7,1", app.row(1))
                self.assertEqual(app.row(22)[1:5], "ATZ ")
                self.quit(app)
                self.assertEqual(self.read(path, "porteye.ini"),
                                 b"COM2: 2400,E,7,1 XON \r\n 3\r\nATZ")

    def test_the_other_port_starts_at_the_port_option_and_keeps_an_address_below_100h(self):
        peer = self.peer()
        path = self.work_dir()
        app = self.main_screen(["--port", "80:5=" + peer.path], cwd=path)
        app.send_keys("F2")
        app.wait_for("COMMUNICATIONS PORT")
        app.send_keys("Left")  # COM1 -> OTHER
        wait_until(lambda: app.row(7)[48:53] == "OTHER", what="OTHER chosen")
        self.assertEqual(app.row(8)[48:51], "080")
        self.assertEqual(app.row(9)[48:50], "5 ")
        app.send_keys("Enter")
        app.wait_for(LEGEND1)
        wait_until(lambda: "Port Address:80,IRQ5,9600" in app.row(1), what="the other port")
        peer.write(b"other")
        wait_until(lambda: app.row(4).startswith("other"), what="the bytes shown")
        self.quit(app)
        self.assertEqual(self.read(path, "PortEye.Ini"), b"&H080:IRQ5  9600,N,8,1 \r\n 0\r\n")
        # Read back at the same address, not at 800h.
        again = self.main_screen(["--port", "80:5=" + peer.path], cwd=path)
        wait_until(lambda: "Port Address:80,IRQ5,9600" in again.row(1), what="the address read back")
        peer.write(b"again")
        wait_until(lambda: again.row(4).startswith("again"), what="the bytes shown again")
        self.quit(again)


if __name__ == "__main__":
    import unittest
    unittest.main()
