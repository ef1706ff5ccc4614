"""Shared harness of the end-to-end tests: the real porteye in tmux at 80x25.

Porteye(args)      starts $PORTEYE_BIN args... in a fresh tmux server (its
                   own socket, TERM=xterm-256color unless env gives TERM,
                   cwd a fresh temporary directory), under a small sh that
                   notes its exit status.
Porteye(shell=True)
                   starts an interactive shell instead (prompt "e2e$ "); the
                   test types the command (type_line(command_line(args))) and
                   can look at the shell after the program has ended.
PtyPeer()          a pseudo-terminal pair: `path` is the device to give to
                   --com1, the test reads and writes the other side.
Every wait is a bounded poll; tearDown (PorteyeTestCase) ends every process
that a test started, by its id.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import tty
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BIN = os.path.join(HERE, "..", "..", "build", "porteye")

PROMPT = "e2e$ "

TMUX_CONF = """\
set -g status off
set -g remain-on-exit on
set -g default-terminal xterm-256color
set -g escape-time 0
set -s extended-keys on
set -g history-limit 100
"""


def porteye_bin():
    return os.path.abspath(os.environ.get("PORTEYE_BIN", DEFAULT_BIN))


def without_host_ports(args):
    """The arguments with 'none' for every standard port they do not name, so
    that a test never opens one of the machine's own ports (/dev/ttyS0 ...)."""
    named = {a.split("=")[0] for a in args if a.startswith("--com")}
    if "--help" in args or "--version" in args or "--list-ports" in args:
        return list(args)
    return ["--com%d=none" % n for n in range(1, 5) if "--com%d" % n not in named] + list(args)


SETTINGS_HELP = "Select parameters with up or down arrow keys."


def choose_2400_in_the_settings(app, status):
    """From the main screen at 9600 baud: F2, the baud row two rates down
    to 2400, Enter; waits for row 1 to show `status` (the port's text at
    2400)."""
    app.send_keys("F2")
    app.wait_for(SETTINGS_HELP)
    app.send_keys("B")
    app.send_keys("Left")
    app.send_keys("Left")
    wait_until(lambda: app.row(10)[48:54] == "2400  ", what="2400 on the baud row")
    app.send_keys("Enter")
    app.wait_for(status)


def wait_until(predicate, timeout=5.0, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value; raises on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def end_process(pid, timeout=2.0):
    """Ends one process by its id: SIGTERM, then SIGKILL."""
    if pid is None or not process_alive(pid):
        return
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and process_alive(pid):
            time.sleep(0.02)
        if not process_alive(pid):
            return


class Porteye:
    def __init__(self, args=(), width=80, height=25, shell=False, env=None, cwd=None):
        self.args = list(args)
        self.width = width
        self.height = height
        self.shell = shell
        self.socket = "porteye-e2e-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self.dir = cwd or tempfile.mkdtemp(prefix="porteye-e2e-")
        self.own_dir = cwd is None
        self.env = dict(env or {})
        self.server_pid = None
        self.pane_pid = None
        self._conf_dir = tempfile.mkdtemp(prefix="porteye-e2e-conf-")
        self._conf = os.path.join(self._conf_dir, "tmux.conf")
        self._status_file = os.path.join(self._conf_dir, "status")
        self.tmux_conf = TMUX_CONF

    # ---- starting and ending ----

    def tmux(self, *args, check=True):
        result = subprocess.run(["tmux", "-L", self.socket] + list(args),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                timeout=10)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self):
        conf_text = self.tmux_conf
        if "TERM" in self.env:
            # tmux gives the pane its default-terminal whatever -e says.
            conf_text = conf_text.replace("default-terminal xterm-256color",
                                          "default-terminal " + self.env["TERM"])
        with open(self._conf, "w") as conf:
            conf.write(conf_text)
        # The same terminal whatever the tests were started from: a UTF-8
        # locale and no COLORTERM, unless a test asks for them.
        env = {"LANG": "C.UTF-8", "LC_ALL": "", "LC_CTYPE": "", "COLORTERM": ""}
        env.update(self.env)
        env_args = []
        for key, value in env.items():
            env_args += ["-e", "%s=%s" % (key, value)]
        if self.shell:
            command = ["env", "PS1=" + PROMPT, "HISTFILE=/dev/null", "bash", "--norc", "--noprofile",
                       "-i"]
        else:
            # A small shell notes the exit status (tmux's own note of it is
            # not always there once the pane is dead).
            command = ["sh", "-c", '"$@"; echo "$?" > "$0"', self._status_file, porteye_bin()]
            command += without_host_ports(self.args)
        subprocess.run(["tmux", "-L", self.socket, "-f", self._conf, "new-session", "-d",
                        "-x", str(self.width), "-y", str(self.height), "-c", self.dir]
                       + env_args + command, check=True, timeout=10)
        self.server_pid = int(self.tmux("display-message", "-p", "#{pid}").strip())
        self.pane_pid = int(self.format("pane_pid"))
        if self.shell:
            self.wait_for(PROMPT.strip())
        return self

    def command_line(self, args=None):
        words = [porteye_bin()] + without_host_ports(self.args if args is None else list(args))
        return " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)

    def stop(self):
        if self.server_pid is not None:
            self.tmux("kill-server", check=False)
            end_process(self.program_pid_or_none())
            end_process(self.pane_pid)
            end_process(self.server_pid)
            self.server_pid = None
            # tmux leaves its socket file behind after kill-server.
            socket_path = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"),
                                       "tmux-%d" % os.getuid(), self.socket)
            try:
                os.unlink(socket_path)
            except OSError:
                pass
        if self.own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(self._conf_dir, ignore_errors=True)

    # ---- the program's process ----

    def program_pid_or_none(self):
        """porteye's process id: the child of the pane's shell."""
        if self.pane_pid is None:
            return None
        try:
            with open("/proc/%d/task/%d/children" % (self.pane_pid, self.pane_pid)) as children:
                pids = [int(p) for p in children.read().split()]
        except OSError:
            return None
        return pids[0] if pids else None

    def program_pid(self, timeout=5.0):
        return wait_until(self.program_pid_or_none, timeout, what="the porteye process")

    def send_signal(self, sig):
        os.kill(self.program_pid(), sig)

    def dead(self):
        return self.format("pane_dead") == "1"

    def exit_status(self, timeout=5.0):
        """Direct mode: the program's exit status once it has ended (128 +
        the signal number when a signal ended it)."""
        def status():
            try:
                with open(self._status_file) as f:
                    text = f.read()
            except OSError:
                return None
            return text if text.endswith("\n") else None
        return int(wait_until(status, timeout, what="porteye to end").strip())

    # ---- input ----

    def send_keys(self, *keys):
        """tmux key names (F3, Escape, Enter, C-a, S-Enter) or literal text."""
        self.tmux("send-keys", "-t", "0", *keys)

    def send_text(self, text):
        self.tmux("send-keys", "-t", "0", "-l", text)

    def send_raw(self, data):
        """Raw bytes, as the terminal itself would send them."""
        if data:
            self.tmux("send-keys", "-t", "0", "-H", *["%02x" % b for b in bytes(data)])

    def type_line(self, text):
        self.send_text(text)
        self.send_keys("Enter")

    # ---- output ----

    def format(self, name):
        return self.tmux("display-message", "-p", "-t", "0", "#{%s}" % name).strip()

    def screen(self):
        """The pane's text, one string per row (trailing blanks kept)."""
        width, height = self.size()
        text = self.tmux("capture-pane", "-p", "-N", "-t", "0")
        rows = text.split("\n")[:height]
        return [row.ljust(width) for row in rows] + [" " * width] * (height - len(rows))

    def size(self):
        """The pane's (columns, rows) now."""
        width, height = self.tmux("display-message", "-p", "-t", "0",
                                  "#{pane_width} #{pane_height}").split()
        return int(width), int(height)

    def screen_text(self):
        return "\n".join(self.screen())

    def row(self, number):
        """Row `number`, counted from 1 as the program does."""
        return self.screen()[number - 1]

    def screen_ansi(self):
        return self.tmux("capture-pane", "-e", "-p", "-N", "-t", "0")

    def cells(self):
        """Rows of (character, style) from capture-pane -e; see parse_sgr_line."""
        width, height = self.size()
        rows = []
        style = None
        for line in self.screen_ansi().split("\n")[:height]:
            # capture-pane -e carries the attributes on from the line above.
            row, style = parse_sgr_line(line, width, style)
            rows.append(row)
        return rows

    def style_at(self, row, column):
        return self.cells()[row - 1][column - 1][1]

    def cursor(self):
        """(row, column) counted from 1, and whether the cursor shows."""
        x, y, flag = self.tmux("display-message", "-p", "-t", "0",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y) + 1, int(x) + 1, flag == "1"

    def wait_for(self, what, timeout=5.0):
        """Waits until the screen holds the text `what`, or until
        what(screen_text) is true. Returns the screen text."""
        if callable(what):
            def check():
                text = self.screen_text()
                return text if what(text) else None
            label = getattr(what, "__name__", "screen condition")
        else:
            def check():
                text = self.screen_text()
                return text if what in text else None
            label = repr(what)
        try:
            return wait_until(check, timeout, what=label)
        except AssertionError as error:
            raise AssertionError("%s\n--- screen ---\n%s" % (error, self.screen_text())) from None

    def wait_for_prompt(self, marker, timeout=5.0):
        """Shell mode: waits for `marker` printed by a command typed at the prompt."""
        return self.wait_for(marker, timeout)


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_BASIC = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"]


# The PC's colours as the VGA shows them, by the name of the ANSI colour
# that stands for each on a terminal of 16 colours.
VGA_COLOURS = {
    0x000000: "black", 0x0000AA: "blue", 0x00AA00: "green", 0x00AAAA: "cyan",
    0xAA0000: "red", 0xAA00AA: "magenta", 0xAA5500: "yellow", 0xAAAAAA: "white",
    0x555555: "brightblack", 0x5555FF: "brightblue", 0x55FF55: "brightgreen",
    0x55FFFF: "brightcyan", 0xFF5555: "brightred", 0xFF55FF: "brightmagenta",
    0xFFFF55: "brightyellow", 0xFFFFFF: "brightwhite",
}


def palette_256(index):
    """The RRGGBB value of entry 16-255 of the 256-colour palette."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return grey << 16 | grey << 8 | grey
    levels = [0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF]
    n = index - 16
    return levels[n // 36] << 16 | levels[n // 6 % 6] << 8 | levels[n % 6]


def _rgb_name(rgb):
    """The PC colour that rgb shows (each component within 10h), else its value."""
    for value, name in VGA_COLOURS.items():
        if all(abs(((rgb >> s) & 0xFF) - ((value >> s) & 0xFF)) <= 0x10 for s in (0, 8, 16)):
            return name
    return "#%06x" % rgb


def _colour_name(index):
    if index < 8:
        return _BASIC[index]
    if index < 16:
        return "bright" + _BASIC[index - 8]
    return _rgb_name(palette_256(index))


def parse_sgr_line(line, width=80, style=None):
    """Splits one capture-pane -e line into cells of (character, style); the
    style is a dict with fg, bg (names such as 'brightwhite', None for the
    default; a colour of the 256-colour palette or a 24-bit one is named by
    the PC colour it shows), bold, blink and reverse. `style` is the style in effect at the
    start of the line; returns the cells and the style at its end."""
    default = {"fg": None, "bg": None, "bold": False, "blink": False, "reverse": False}
    if not line:
        # A row that was never written holds default cells; tmux prints
        # nothing for it and the style carries on past it.
        return [(" ", dict(default)) for _ in range(width)], style
    style = dict(style) if style else dict(default)
    cells = []
    pos = 0
    while pos < len(line):
        match = _SGR.match(line, pos)
        if match:
            codes = [int(c) if c else 0 for c in re.split("[;:]", match.group(1))]
            i = 0
            while i < len(codes):
                code = codes[i]
                if code == 0:
                    style = dict(default)
                elif code == 1:
                    style["bold"] = True
                elif code == 5:
                    style["blink"] = True
                elif code == 7:
                    style["reverse"] = True
                elif code == 22:
                    style["bold"] = False
                elif code == 25:
                    style["blink"] = False
                elif code == 27:
                    style["reverse"] = False
                elif 30 <= code <= 37:
                    style["fg"] = _BASIC[code - 30]
                elif 90 <= code <= 97:
                    style["fg"] = "bright" + _BASIC[code - 90]
                elif 40 <= code <= 47:
                    style["bg"] = _BASIC[code - 40]
                elif 100 <= code <= 107:
                    style["bg"] = "bright" + _BASIC[code - 100]
                elif code == 39:
                    style["fg"] = None
                elif code == 49:
                    style["bg"] = None
                elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                    style["fg" if code == 38 else "bg"] = _colour_name(codes[i + 2])
                    i += 2
                elif code in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                    r, g, b = codes[i + 2:i + 5]
                    style["fg" if code == 38 else "bg"] = _rgb_name(r << 16 | g << 8 | b)
                    i += 4
                i += 1
            pos = match.end()
            continue
        if line[pos] == "\x1b":  # another escape (charset, OSC): skip it
            end = pos + 1
            while end < len(line) and not line[end].isalpha():
                end += 1
            pos = end + 1
            continue
        cells.append((line[pos], dict(style)))
        pos += 1
    while len(cells) < width:
        cells.append((" ", dict(style)))
    return cells[:width], style


class BellCountingPorteye(Porteye):
    """Counts the bells the program rings, through a tmux hook set before it starts."""

    def __init__(self, args=(), **options):
        super().__init__(args, **options)
        handle, self.bell_file = tempfile.mkstemp(prefix="porteye-e2e-bells-")
        os.close(handle)
        self.tmux_conf += 'set-hook -g alert-bell "run-shell \\"echo b >> %s\\""\n' % self.bell_file

    def bells(self):
        with open(self.bell_file) as bells:
            return bells.read().count("b")

    def stop(self):
        super().stop()
        if os.path.exists(self.bell_file):
            os.unlink(self.bell_file)


class PtyPeer:
    """The far end of a serial line: a pseudo-terminal pair. Give `path`
    to porteye (--com1 PATH); read and write here."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        attrs = termios.tcgetattr(self.slave)
        attrs[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        self.path = os.ttyname(self.slave)
        os.set_blocking(self.master, False)
        self.received = bytearray()

    def write(self, data):
        data = bytes(data)
        while data:
            select.select([], [self.master], [], 1.0)
            try:
                written = os.write(self.master, data)
            except BlockingIOError:
                continue
            data = data[written:]

    def read_available(self, wait=0.0):
        """Whatever arrived, waiting up to `wait` seconds for the first byte."""
        ready, _, _ = select.select([self.master], [], [], wait)
        while ready:
            try:
                chunk = os.read(self.master, 4096)
            except (BlockingIOError, OSError):
                break
            if not chunk:
                break
            self.received += chunk
            ready, _, _ = select.select([self.master], [], [], 0)
        return bytes(self.received)

    def wait_for(self, data, timeout=5.0):
        """Waits until the bytes received so far contain `data`."""
        return wait_until(lambda: data in self.read_available(0.05), timeout,
                          what="the peer to receive %r (got %r)" % (data, bytes(self.received)))

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass


class PorteyeTestCase(unittest.TestCase):
    """Starts what a test asks for and ends all of it in tearDown."""

    def setUp(self):
        self._started = []
        self._peers = []

    def tearDown(self):
        for app in reversed(self._started):
            app.stop()
        for peer in self._peers:
            peer.close()

    def porteye(self, args=(), bells=False, **options):
        """Starts porteye; with bells, one that counts its bells (app.bells())."""
        app = (BellCountingPorteye if bells else Porteye)(args, **options)
        self._started.append(app)
        return app.start()

    def peer(self):
        peer = PtyPeer()
        self._peers.append(peer)
        return peer

    def porteye_with_notes(self, args, cwd):
        """porteye typed at a shell in cwd with its standard error in a
        file, past the title to the main screen: the app and the file's
        path, for notes_at_end."""
        errors = os.path.join(cwd, "stderr.txt")
        app = self.porteye(shell=True, cwd=cwd)
        app.type_line(app.command_line(args) + " 2>" + errors + "; echo status=$?")
        app.wait_for("Strike Any Key")
        app.send_keys("Space")
        app.wait_for("F1=Help  F2=Settings")
        return app, errors

    def notes_at_end(self, app, errors):
        """ESC, and the lines porteye printed to its standard error as it ended."""
        app.send_keys("Escape")
        app.wait_for("status=0")
        with open(errors) as handle:
            return handle.read().splitlines()
