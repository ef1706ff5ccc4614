"""The terminal in every form a user has: no alternate screen, no cursor
addressing, monochrome, direct colour, a locale that is not UTF-8, a window
too small, and the terminal going away under the program."""

import os
import pty
import re
import select
import signal
import tempfile
import termios
import time
import unittest

from porteye_e2e import PorteyeTestCase, end_process, porteye_bin, wait_until, without_host_ports

TITLE_PROMPT = "Strike Any Key"
LEGEND1 = "F1=Help  F2=Settings  F3=Clear  F4=ASCII  F5=Output  F6=Send"
NOTICE = "porteye needs an 80x24 terminal"


def seconds_since_start(pid):
    """How long process pid has been running (its start time in /proc)."""
    with open("/proc/%d/stat" % pid) as stat:
        start_ticks = int(stat.read().split(")")[-1].split()[19])
    return time.clock_gettime(time.CLOCK_BOOTTIME) - start_ticks / os.sysconf("SC_CLK_TCK")


class OwnPty:
    """porteye on a pseudo-terminal of the test's own, in a session of its
    own without a controlling terminal (so closing the master sends no
    SIGHUP). Everything it writes is kept in `output`."""

    def __init__(self, args, env, cwd):
        binary = porteye_bin()
        self.master, slave = pty.openpty()
        termios.tcsetwinsize(slave, (25, 80))
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.setsid()
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(slave)
                os.close(self.master)
                os.chdir(cwd)
                os.execve(binary, [binary] + without_host_ports(args), env)
            finally:
                os._exit(127)
        os.close(slave)
        self.output = bytearray()
        self.exit_status = None

    def read(self, wait=0.05):
        ready, _, _ = select.select([self.master], [], [], wait)
        while ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk
            ready, _, _ = select.select([self.master], [], [], 0)

    def wait_for(self, data, timeout=5.0):
        def seen():
            self.read()
            return data in self.output
        wait_until(seen, timeout, what="%r in the output" % data)

    def write(self, data):
        os.write(self.master, data)

    def close_master(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def status(self):
        """The exit status once the process has ended, else None."""
        if self.exit_status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.exit_status = os.waitstatus_to_exitcode(status)
        return self.exit_status

    def stop(self):
        if self.status() is None:
            end_process(self.pid)
            os.waitpid(self.pid, 0)
        self.close_master()


class TerminalTest(PorteyeTestCase):
    def own_pty(self, args, **env):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
                       "LANG": "C.UTF-8"}
        environment.update(env)
        cwd = self.enterContext(tempfile.TemporaryDirectory(prefix="porteye-e2e-pty-"))
        app = OwnPty(args, environment, cwd)
        self.addCleanup(app.stop)
        app.cwd = cwd
        return app

    def test_without_an_alternate_screen_the_exit_leaves_a_clear_screen(self):
        app = self.porteye(shell=True, env={"TERM": "vt100"})
        app.type_line("echo before-the-program")
        app.wait_for("before-the-program")
        app.type_line(app.command_line() + "; echo status=$?")
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Escape")
        app.wait_for("status=0")
        rows = app.screen()
        self.assertTrue(rows[0].startswith("status=0"), rows[0])
        self.assertTrue(rows[1].startswith("e2e$"), rows[1])
        self.assertEqual("".join(rows[2:]).strip(), "", "the last frame stayed")

    def test_a_terminal_that_cannot_place_the_cursor_is_refused(self):
        app = self.porteye(shell=True)
        app.type_line("TERM=dumb " + app.command_line() + "; echo status=$?")
        text = app.wait_for(lambda text: "status=" in text and text.rstrip().endswith("e2e$"),
                            timeout=2.0)
        lines = [row.strip() for row in text.split("\n") if row.strip()]
        # The command (which may wrap), the message, the status, the prompt.
        message = next(i for i, line in enumerate(lines) if line.startswith("porteye: "))
        self.assertTrue(lines[message].startswith("porteye: TERM=dumb "), lines)
        self.assertEqual(lines[message + 1:], ["status=1", "e2e$"])
        self.assertTrue("".join(lines[:message]).endswith("echo status=$?"), lines)

    def test_the_title_shows_at_once_in_every_mode(self):
        for env in ({}, {"NO_COLOR": "1"}, {"TERM": "vt100"}):
            with self.subTest(env=env):
                app = self.porteye(env=env)
                pid = app.program_pid()
                app.wait_for(TITLE_PROMPT, timeout=5.0)
                # Generous for a loaded machine; the monochrome adapter's
                # check once cost 1.3 s of blank screen.
                self.assertLess(seconds_since_start(pid), 0.8)
                app.stop()

    def test_pc_colours_by_what_the_terminal_takes(self):
        # The output box: blue on cyan.
        for env, foreground, background in [
                ({"COLORTERM": "truecolor"}, "38;2;0;0;170", "48;2;0;170;170"),
                ({}, "38;5;19", "48;5;37"),  # xterm-256color: the nearest palette entries
                ({"TERM": "xterm"}, "34", "46")]:
            with self.subTest(env=env):
                app = self.porteye(env=env)
                app.wait_for(TITLE_PROMPT)
                app.send_keys("Space")
                app.wait_for(LEGEND1)
                attributes = sgr_attributes(app.screen_ansi().split("\n")[20])
                self.assertIn(foreground, attributes)
                self.assertIn(background, attributes)
                app.stop()

    def test_keys_other_than_esc_are_dropped_while_the_size_notice_shows(self):
        peer = self.peer()
        app = self.porteye(["--com1", peer.path])
        app.wait_for(TITLE_PROMPT)
        app.send_keys("Space")
        app.wait_for(LEGEND1)
        app.send_keys("F5")
        app.wait_for("Edit the output data string")
        app.send_text("AB")
        app.send_keys("S-Enter")
        app.wait_for(LEGEND1)
        app.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        app.wait_for(NOTICE)
        app.send_keys("F6")
        app.send_keys("F1")
        self.assertEqual(peer.read_available(0.5), b"", "F6 sent the string")
        app.tmux("resize-window", "-t", "0", "-x", "80", "-y", "25")
        app.wait_for(LEGEND1)
        self.assertNotIn("Help", app.row(2), "F1 opened the help")
        app.send_keys("F6")
        peer.wait_for(b"AB")
        app.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
        app.wait_for(NOTICE)
        app.send_keys("Escape")
        self.assertEqual(app.exit_status(), 0)

    def test_terminal_going_away_ends_the_program_and_restores_the_device(self):
        peer = self.peer()
        before = termios.tcgetattr(peer.slave)
        app = self.own_pty(["--com1", peer.path, "LOG=ON"])
        app.wait_for(TITLE_PROMPT.encode())
        app.write(b" ")
        app.wait_for(b"F6=Send")
        peer.write(b"logged")
        app.wait_for(b"logged")
        self.assertNotEqual(termios.tcgetattr(peer.slave), before, "the device was not opened")
        app.close_master()
        wait_until(lambda: app.status() is not None, timeout=1.0, what="porteye to end")
        self.assertEqual(termios.tcgetattr(peer.slave), before)
        with open(os.path.join(app.cwd, "PORTEYE.LOG"), "rb") as log:
            self.assertEqual(log.read(), b"logged")
        self.assertEqual(app.status(), 128 + signal.SIGHUP, "not ended as on SIGHUP")
        self.assertTrue(os.path.exists(os.path.join(app.cwd, "PortEye.Ini")), "settings not kept")

    def test_a_locale_that_is_not_utf8_gets_no_8bit_control_from_device_data(self):
        peer = self.peer()
        app = self.porteye(["--com1", peer.path, "~"], env={"LANG": "C"})
        app.wait_for(LEGEND1)
        raw_path = os.path.join(app.dir, "raw-output")
        app.tmux("pipe-pane", "-O", "-t", "0", "cat > '%s'" % raw_path)
        # A resize draws the whole screen again, box lines included.
        app.tmux("resize-window", "-t", "0", "-x", "80", "-y", "26")
        peer.write(bytes(range(256)))
        wait_until(lambda: app.row(1)[71:].strip() == "256", what="every byte received")
        app.tmux("pipe-pane", "-t", "0")  # closes the pipe: cat writes the rest and ends

        def whole_output():
            size = os.path.getsize(raw_path)
            time.sleep(0.2)
            return size > 0 and os.path.getsize(raw_path) == size
        wait_until(whole_output, what="the pane's output")
        with open(raw_path, "rb") as raw:
            output = raw.read()
        controls = sorted({b for b in output if 0x80 <= b <= 0x9F})
        self.assertEqual(controls, [], "C1 codes reached the terminal")
        self.assertEqual([b for b in output if b >= 0x80], [], "bytes outside ASCII")
        # The output box drawn with the terminal's line drawing.
        self.assertIn(b"\x1b(0lqqqq", output)


def sgr_attributes(line):
    """The attributes that the SGR sequences of a capture-pane -e line set,
    one string each ("34", "38;5;19", "48;2;0;170;170")."""
    attributes = []
    for match in re.finditer(r"\x1b\[([0-9;]*)m", line):
        codes = match.group(1).split(";")
        i = 0
        while i < len(codes):
            width = 1
            if codes[i] in ("38", "48") and i + 1 < len(codes):
                width = 5 if codes[i + 1] == "2" else 3
            attributes.append(";".join(codes[i:i + width]))
            i += width
    return attributes


if __name__ == "__main__":
    unittest.main()
