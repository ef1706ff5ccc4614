"""The receive history viewer (PgUp) in the real binary against a pty peer."""

import datetime
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from porteye_e2e import PorteyeTestCase, porteye_bin, wait_until, without_host_ports

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings"
VIEWER_LEGEND = " History   Tab layout"


def stream(n, start=0):
    """n letters A-Z counting from byte number start: each byte tells its number mod 26."""
    return bytes(0x41 + (i % 26) for i in range(start, start + n))


def hex_row(data, number):
    """The hex layout's row of byte number `number` (a multiple of 16), without the time."""
    chunk = data[number:number + 16]
    hex_digits = chunk.hex().upper().ljust(32)
    glyphs = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in chunk).ljust(16)
    return "%010X  %s %s  %s" % (number, hex_digits[:16], hex_digits[16:], glyphs)


MS_PER_DAY = 86400000
TIME_OF_DAY = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d\d\d)$")


def ms_of_day_now():
    """The local time of day in ms, as porteye stamps the bytes."""
    now = datetime.datetime.now()
    return ((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.microsecond // 1000


def ms_of_day(text):
    """hh:mm:ss.mmm in ms; None when the text is not such a time."""
    match = TIME_OF_DAY.match(text)
    if not match:
        return None
    hours, minutes, seconds, ms = (int(g) for g in match.groups())
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms


def within(ms, earliest, latest, slack=50):
    """Whether the time of day ms lies from earliest to latest (past midnight too)."""
    return (ms - earliest + slack) % MS_PER_DAY <= (latest - earliest + 2 * slack) % MS_PER_DAY


def machine_memory():
    with open("/proc/meminfo") as meminfo:
        for line in meminfo:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no MemTotal in /proc/meminfo")


def vm_rss(pid):
    """The resident size of the process, in bytes."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS for process %d" % pid)


class HistoryTest(PorteyeTestCase):
    def main_screen(self, args, cwd=None, bells=False):
        """porteye on the main screen at 38400 baud (view-only: no title screen)."""
        app = self.porteye(args + ["COM1 38400 N 8 1", "~"], cwd=cwd, bells=bells)
        app.wait_for(LEGEND1)
        return app

    def wait_count(self, app, count):
        wait_until(lambda: app.row(1)[71:].strip() == str(count), timeout=20,
                   what="the count %d (row 1: %r)" % (count, app.row(1)))

    def open_viewer(self, app):
        app.send_keys("PPage")
        app.wait_for(VIEWER_LEGEND)

    def test_home_tab_and_finds(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path], bells=True)
        data = bytearray(stream(10000))
        data[5003:5009] = b"MARKER"
        data[7001:7003] = b"\xff\x00"
        peer.write(data)
        self.wait_count(app, 10000)
        self.open_viewer(app)
        app.send_keys("Home")
        wait_until(lambda: app.row(4) == data[0:80].decode("ascii"), what="byte 0 on row 4")
        self.assertEqual(app.row(5), data[80:160].decode("ascii"))

        app.send_keys("Tab")
        wait_until(lambda: app.row(4).startswith("0000000000  "), what="the hex layout")
        for row in range(4, 21):
            number = (row - 4) * 16
            text = app.row(row)
            self.assertEqual(text[:63], hex_row(data, number), row)
            self.assertRegex(text[63:77], r"^  \d\d:\d\d:\d\d\.\d\d\d$")

        app.send_text("/")
        app.wait_for("Find forward")
        app.type_line("MARKER")
        app.wait_for(hex_row(data, 5003 // 16 * 16))
        # The match is highlighted: its glyphs and hex digits, nothing else.
        row = next(r for r in range(4, 21) if app.row(r).startswith("%010X" % (5003 // 16 * 16)))
        cells = app.cells()[row - 1]
        marked = [c for c in range(80) if cells[c][1] != cells[0][1]]
        first = 5003 % 16
        glyphs = list(range(47 + first, 47 + first + 6))
        hex_cells = [12 + 2 * i + (1 if i >= 8 else 0) + d for i in range(first, 16) for d in (0, 1)]
        self.assertEqual(marked, sorted(hex_cells + glyphs[:16 - first]) + [])
        app.send_text("/")
        app.wait_for("Find forward")
        app.type_line("#FF00")
        # (The screen shows FF and 00 as their glyphs, both blank.)
        app.wait_for(hex_row(data, 7001 // 16 * 16)[:45])
        app.send_text("?")
        app.wait_for("Find backward")
        app.type_line("MARKER")
        app.wait_for(hex_row(data, 5003 // 16 * 16))
        self.assertEqual(app.bells(), 0)
        # N finds MARKER forward again: there is no second one, one beep.
        app.send_text("N")
        wait_until(lambda: app.bells() == 1, what="one beep")
        self.assertIn(hex_row(data, 5003 // 16 * 16), app.screen_text())

    def test_end_follows_live_and_esc_gives_the_window_of_a_program_that_never_looked(self):
        work_a = os.path.join(self.tmp_dir(), "a")
        work_b = os.path.join(self.tmp_dir(), "b")
        os.mkdir(work_a)
        os.mkdir(work_b)
        peer_a, peer_b = self.peer(), self.peer()
        app_a = self.main_screen(["--com1", peer_a.path, "LOG=ON"], cwd=work_a)
        app_b = self.main_screen(["--com1", peer_b.path, "LOG=ON"], cwd=work_b)
        first = stream(3000) + b"\r\n" + stream(37)
        for peer in (peer_a, peer_b):
            peer.write(first)
        self.wait_count(app_a, len(first))
        self.wait_count(app_b, len(first))
        self.open_viewer(app_a)
        app_a.send_keys("Tab")
        app_a.send_keys("End")
        wait_until(lambda: hex_row(first, len(first) // 16 * 16)[:12] in app_a.screen_text(),
                   what="the newest row")
        more = b"LIVE" + stream(1500, 7)
        for peer in (peer_a, peer_b):
            peer.write(more)
        whole = first + more
        self.wait_count(app_a, len(whole))
        self.wait_count(app_b, len(whole))
        newest = (len(whole) - 1) // 16 * 16
        app_a.wait_for(hex_row(whole, newest))
        self.assertEqual(app_a.row(24)[:20], VIEWER_LEGEND[:20])
        app_a.send_keys("Escape")
        app_a.wait_for(LEGEND1)
        wait_until(lambda: app_a.screen()[3:20] == app_b.screen()[3:20],
                   what="the same receive window")
        self.assertEqual(app_a.cursor(), app_b.cursor())
        self.assertEqual(app_a.screen(), app_b.screen())
        for app in (app_a, app_b):
            app.send_keys("Escape")
            wait_until(app.dead, what="the program to end")
        for work in (work_a, work_b):
            with open(os.path.join(work, "PORTEYE.LOG"), "rb") as log:
                self.assertEqual(log.read(), whole)

    def test_w_writes_the_hex_rows_and_f1_shows_the_keys(self):
        work = self.tmp_dir()
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path], cwd=work)
        data = bytes(range(256)) + b"tail"
        peer.write(data)
        self.wait_count(app, len(data))
        self.open_viewer(app)
        app.send_keys("F1")
        app.wait_for("ESC goes back")
        app.send_keys("Space")
        wait_until(lambda: "ESC goes back" not in app.screen_text(), what="the help to close")
        app.send_text("W")
        app.wait_for("went to PORTEYE.HEX")
        app.send_keys("Space")
        with open(os.path.join(work, "PORTEYE.HEX"), "rb") as written:
            lines = written.read().decode("ascii").split("\r\n")
        self.assertEqual(lines[-1], "")
        rows = lines[:-1]
        self.assertEqual(len(rows), (len(data) + 15) // 16)
        for k, line in enumerate(rows):
            self.assertEqual(line[:63], hex_row(data, 16 * k), k)
            self.assertRegex(line[63:], r"^ [ *]\d\d:\d\d:\d\d\.\d\d\d$")
        app.send_text("W")
        app.wait_for("went to PORTEYE.H01")

    def test_w_writes_a_long_history_whole(self):
        work = self.tmp_dir()
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path], cwd=work)
        data = bytes((i * 13 + i // 256) & 0xFF for i in range(20000))
        earliest = ms_of_day_now()
        peer.write(data)
        self.wait_count(app, len(data))
        latest = ms_of_day_now()
        self.open_viewer(app)
        app.send_text("W")
        app.wait_for("went to PORTEYE.HEX")
        with open(os.path.join(work, "PORTEYE.HEX"), "rb") as written:
            content = written.read()
        # Each row: number, hex, glyphs, a gap mark or a blank and the time
        # the row's first byte came, CR LF. The marks and times are the
        # file's own; everything else must be exactly what the bytes give.
        stamps = re.findall(rb"([ *])(\d\d:\d\d:\d\d\.\d\d\d)\r\n", content)
        self.assertEqual(len(stamps), len(data) // 16)
        expected = b"".join(hex_row(data, 16 * k).encode("ascii") + b" " + mark + stamp + b"\r\n"
                            for k, (mark, stamp) in enumerate(stamps))
        self.assertEqual(len(content), 98750)
        self.assertEqual(content, expected)
        times = [ms_of_day(stamp.decode("ascii")) for _, stamp in stamps]
        for k, ms in enumerate(times):
            self.assertTrue(within(ms, earliest, latest), (k, ms, earliest, latest))
            if k > 0:
                self.assertTrue(within(ms, times[k - 1], latest, slack=0), k)

    def test_the_oldest_rows_keep_their_times_after_the_history_wraps(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "--history", "4K"])
        data = stream(3000) + stream(5000, 3000)
        peer.write(data[:3000])
        self.wait_count(app, 3000)
        first_done = ms_of_day_now()
        time.sleep(5)  # the pause between the two bursts
        earliest = ms_of_day_now()
        peer.write(data[3000:])
        self.wait_count(app, len(data))
        latest = ms_of_day_now()
        self.open_viewer(app)
        app.send_keys("Tab")
        app.send_keys("Home")
        # 4096 bytes held: the oldest is byte 3904 (F40h), row 244, in the
        # group of rows 0 to 255 whose first rows went; all came after the pause.
        app.wait_for(lambda text: text.split("\n")[3].startswith("0000000F40  "))
        for row in range(4, 21):
            text = app.row(row)
            number = 0xF40 + 16 * (row - 4)
            self.assertEqual(text[:63], hex_row(data, number), row)
            ms = ms_of_day(text[65:77])
            self.assertIsNotNone(ms, text)
            self.assertTrue(within(ms, earliest, latest),
                            "row %d: %s, not from %s to %s (the first burst ended at %s)"
                            % (row, text[65:77], earliest, latest, first_done))

    def test_a_history_the_machine_cannot_hold_is_refused_and_a_large_one_stays_small(self):
        memory = machine_memory()
        too_large = ("1024G", "%dM" % (memory // (1 << 20) + 1))
        for option in [["--history", size] for size in too_large] + [["--history=1024G"]]:
            result = subprocess.run([porteye_bin()] + without_host_ports(option),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, timeout=10)
            self.assertEqual(result.returncode, 2, option)
            self.assertEqual(result.stdout, "")
            self.assertRegex(result.stderr, r"^porteye: --history \d+[GM]: a full history takes "
                             r"[\d.]+G, more than this machine's memory \([\d.]+G\)\n$")
        # A large size the machine can hold: beside a run that keeps no
        # history it takes no more than the few chunks the bytes filled.
        large = "4G" if memory >= 6 << 30 else "%dM" % (memory * 3 // 4 // (1 << 20))
        peers = [self.peer(), self.peer()]
        apps = [self.main_screen(["--com1", peers[0].path, "--history", "0"]),
                self.main_screen(["--com1", peers[1].path, "--history", large])]
        pids = [app.program_pid() for app in apps]
        data = stream(20000)
        for stage in ("after start", "after 20,000 bytes"):
            if stage != "after start":
                for app, peer in zip(apps, peers):
                    peer.write(data)
                    self.wait_count(app, len(data))
            without, with_history = (vm_rss(pid) for pid in pids)
            self.assertLess(with_history - without, 1 << 20,
                            "--history %s %s: %d bytes resident, %d with --history 0"
                            % (large, stage, with_history, without))

    def test_history_off_beeps_on_pgup_and_nothing_else(self):
        peer = self.peer()
        app = self.main_screen(["--com1", peer.path, "--history", "0"], bells=True)
        peer.write(b"abc")
        self.wait_count(app, 3)
        before = app.screen()
        app.send_keys("PPage")
        wait_until(lambda: app.bells() == 1, what="one beep")
        self.assertEqual(app.screen(), before)
        self.assertEqual(app.cursor()[:2], (4, 4))

    def test_help_names_the_option_and_the_keys_and_a_bad_size_is_refused(self):
        result = subprocess.run([porteye_bin(), "--help"], stdout=subprocess.PIPE, text=True,
                                timeout=10)
        self.assertIn("--history SIZE", result.stdout)
        self.assertIn("In the history viewer:", result.stdout)
        for size in ("1Q", "K", "-3"):
            result = subprocess.run([porteye_bin(), "--history", size], stderr=subprocess.PIPE,
                                    text=True, timeout=10)
            self.assertEqual(result.returncode, 2, size)
            self.assertIn("not a size", result.stderr)

    def tmp_dir(self):
        path = tempfile.mkdtemp(prefix="porteye-e2e-history-")
        self.addCleanup(shutil.rmtree, path, True)
        return path


if __name__ == "__main__":
    unittest.main()
