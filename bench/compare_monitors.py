#!/usr/bin/env python3
"""Whole-program benchmark: porteye beside picocom on the same paced stream.

Each monitor runs in its own detached tmux server (80x25, no status line,
no configuration file) and reads the slave side of its own pty pair. One
writer feeds the same byte stream into every master side, paced in small
chunks at the chosen rate, and drains whatever the monitors send back.

Reported for each monitor: the CPU seconds (schedstat run time) of the monitor and of
its tmux server from the first byte written until every byte was taken,
the monitor's peak RSS (VmHWM), whether every byte was taken (and, with the
log on, whether the log equals the stream byte for byte), the latency of a
stream (from a marker's write until a capture of the pane shows it), the
time a quiet line's first byte takes to show, and the idle CPU over a quiet
period afterwards.

With --flood the writer writes a megabyte into each pty as fast as it takes
the bytes; with --tcp-flood the bench's own server on 127.0.0.1 sends 2 MB to
porteye on a raw tcp:// port as fast as the socket takes them. Reported: the
writer's time, how long after the last write the count shows every byte
(looked at every 5 ms), whether the log equals the stream, and the CPU.

This is a benchmark, not a test: it prints figures next to their goals.
Exit status: 0 all goals met, 1 a goal missed, 2 the run could not be made.
"""

import argparse
import errno
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import socket
import statistics
import struct
import tempfile
import termios
import time
import tty
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parent.parent
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
MIB = 1024 * 1024

RSS_GOAL_MIB = 3.7
# porteye's receive history (its default size) keeps every byte received
# and an eighth as much again for their times, on top of the goal above.
HISTORY_BYTES = 16 * MIB
# porteye through ser2net may take this much more CPU than porteye on a pty.
NETWORK_CPU_FACTOR = 1.2
IDLE_GOAL_PERCENT = 0.2
# A byte on the screen within a 60 Hz frame of its arrival (median), two at
# worst.
LATENCY_MEDIAN_GOAL_MS = 17.0
LATENCY_MAX_GOAL_MS = 34.0
# A quiet line's first byte is drawn at once: never a frame's wait, and as
# soon as picocom shows it give or take the captures' jitter.
FIRST_BYTES_MAX_GOAL_MS = 16.7
FIRST_BYTES_MARGIN_MS = 2.0
FIRST_BYTES_PROBES = 12
TMUX_TIMEOUT_S = 10.0
# A flood: the writer's blocks, and how often the count is looked at after
# the last write.
FLOOD_CHUNK = 4096
FLOOD_POLL_S = 0.005
# The goals of a flood: a megabyte into a pty takes the writer less than
# this, and each byte is counted within the time after the last write.
FLOOD_WRITER_GOAL_S = 1.5
FLOOD_COUNT_GOAL_MS = 100.0
TCP_FLOOD_COUNT_GOAL_MS = 200.0


class BenchError(Exception):
    """The run could not be made (a monitor did not start, a tool is missing)."""


# ---------------------------------------------------------------- the stream

def MakePayload(total):
    """Text lines interleaved with every byte value 00h..FFh, `total` bytes."""
    pieces = []
    size = 0
    block = 0
    values = bytes(range(256))
    while size < total:
        for line in range(3):
            text = (b"block %06d line %d: The quick brown fox jumps over the lazy dog."
                    b" 0123456789\r\n" % (block, line))
            pieces.append(text)
            size += len(text)
        pieces.append(values)
        size += len(values)
        block += 1
    return b"".join(pieces)[:total]


# ------------------------------------------------------------ /proc figures

def CpuSeconds(pid):
    """User+system CPU seconds of one process, from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        stat = f.read()
    # The command name may hold blanks and parentheses: split after the last ')'.
    fields = stat[stat.rindex(b")") + 2:].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / CLOCK_TICKS


def CloseQuietly(*fds):
    """Closes each descriptor, one already closed or never opened aside."""
    for fd in fds:
        try:
            os.close(fd)
        except OSError:
            pass


def RunTimeSeconds(pid):
    """CPU time of all live threads of a process, from their schedstat (ns).

    Finer than the 10 ms ticks of /proc/<pid>/stat, which matters for the idle
    figure; threads that have already ended are not counted.
    """
    total_ns = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total_ns += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total_ns / 1e9


def PeakRssKib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise BenchError(f"no VmHWM for pid {pid}")


def Alive(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(b")") + 2:stat.rindex(b")") + 3] != b"Z"


# ------------------------------------------------------------------- tmux

class TmuxServer:
    """A private tmux server on its own socket, started without a config file."""

    def __init__(self, socket_name, env):
        self.socket_name = socket_name
        self.env = env
        self.server_pid = None
        self.socket_path = None

    def Run(self, *args, check=True):
        command = ["tmux", "-L", self.socket_name, "-f", "/dev/null", *args]
        result = subprocess.run(command, env=self.env, capture_output=True,
                                timeout=TMUX_TIMEOUT_S)
        if check and result.returncode != 0:
            raise BenchError(f"{' '.join(command)}: "
                             f"{result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode("utf-8", errors="replace")

    def Start(self, argv, cwd):
        # Options first, so that the pane is 80x25 from its first byte and a
        # monitor that exits at once leaves its last screen to read.
        self.Run("start-server", ";",
                 "set-option", "-g", "status", "off", ";",
                 "set-option", "-g", "remain-on-exit", "on", ";",
                 "new-session", "-d", "-s", "bench", "-x", "80", "-y", "25",
                 "-c", str(cwd), *argv)
        pid, self.socket_path = self.Run("display-message", "-p",
                                         "#{pid} #{socket_path}").strip().split(" ", 1)
        self.server_pid = int(pid)
        size = self.Run("display-message", "-p", "-t", "bench",
                        "#{pane_width}x#{pane_height}").strip()
        if size != "80x25":
            raise BenchError(f"tmux pane is {size}, not 80x25")
        return int(self.Run("display-message", "-p", "-t", "bench", "#{pane_pid}").strip())

    def Capture(self):
        return self.Run("capture-pane", "-p", "-t", "bench").split("\n")

    def PaneDead(self):
        return self.Run("display-message", "-p", "-t", "bench", "#{pane_dead}",
                        check=False).strip() == "1"

    def SendKeys(self, *keys):
        self.Run("send-keys", "-t", "bench", *keys)

    def Kill(self):
        """Ends the server (and with it the pane) and removes its socket."""
        self.Run("kill-server", check=False)
        if self.server_pid is not None:
            deadline = time.monotonic() + 3.0
            while Alive(self.server_pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if Alive(self.server_pid):
                os.kill(self.server_pid, signal.SIGKILL)
        if self.socket_path:
            try:
                os.unlink(self.socket_path)
            except FileNotFoundError:
                pass


def FreePort():
    """A TCP port on 127.0.0.1 nobody listens on now: the kernel's pick for port 0."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def Listening(port):
    """Whether something listens on the TCP port, from the kernel's table."""
    with open("/proc/net/tcp") as f:
        for row in f.read().splitlines()[1:]:
            fields = row.split()
            if int(fields[1].split(":")[1], 16) == port and fields[3] == "0A":
                return True
    return False


# --------------------------------------------------------------- monitors

class Monitor:
    """One monitor program in its own tmux server, reading its own pty."""

    name = "?"

    def __init__(self, workdir, env, tag):
        self.workdir = workdir / self.name
        self.workdir.mkdir()
        self.tmux = TmuxServer(f"porteye-bench-{os.getpid()}-{tag}", env)
        self.master_fd, self.slave_fd = os.openpty()
        # Raw from the start, so nothing echoes before the monitor sets the line.
        tty.setraw(self.slave_fd)
        os.set_blocking(self.master_fd, False)
        self.slave_path = os.ttyname(self.slave_fd)
        self.pid = None
        self.written = 0
        self.last_write_s = None
        self.cpu_start = None
        self.cpu_end = None
        self.taken = None
        self.taken_at_s = None
        self.idle = None
        self.peak_rss_kib = None
        self.baud = 115200
        self.logging = False
        self.config_string = None  # porteye's; None: COM1 at the bench's baud
        self.sent = bytearray()  # every byte written to the monitor, in order
        self.latency_bytes = 0  # written by the latency stream
        self.extra_written = 0  # bytes of the latency stream
        self.latency = None
        self.first_bytes = None
        self.log_matches = None
        self.count_at_last_write = None  # a flood: the count right after the last write

    def Configure(self, baud, logging, config=None):
        self.baud = baud
        self.logging = logging
        self.config_string = config

    def Command(self):
        raise NotImplementedError

    def Unread(self):
        """Bytes written that wait unread in the slave side's input queue."""
        return struct.unpack("i", fcntl.ioctl(self.slave_fd, termios.FIONREAD, b"\0" * 4))[0]

    def LogFile(self):
        """The monitor's log (None when it logs nothing)."""
        return None

    def LogMatches(self):
        """With the log on: whether the log holds every byte written, exactly."""
        log = self.LogFile()
        if log is None:
            return None
        try:
            return log.read_bytes() == bytes(self.sent)
        except FileNotFoundError:
            return False

    def Screen(self):
        """The pane's text as a stream of rows."""
        return "\n".join(self.tmux.Capture())

    def Start(self, deadline):
        self.pid = self.tmux.Start(self.Command(), self.workdir)
        self.WaitReady(deadline)

    def WaitReady(self, deadline):
        raise NotImplementedError

    def TakenCount(self):
        """Bytes the monitor has taken so far."""
        raise NotImplementedError

    def Fail(self, why):
        rows = self.tmux.Capture() if self.tmux.server_pid else []
        screen = "\n".join(row.rstrip() for row in rows if row.strip())
        raise BenchError(f"{self.name}: {why}\n--- its screen ---\n{screen}")

    def CheckAlive(self):
        if self.pid is None or not Alive(self.pid) or self.tmux.PaneDead():
            self.Fail("the monitor has exited")

    def Cpu(self):
        # The threads' run time in ns: the 10 ms ticks of /proc/<pid>/stat
        # are as large as the difference the comparison is about.
        return RunTimeSeconds(self.pid), RunTimeSeconds(self.tmux.server_pid)

    def FeedFd(self):
        """The descriptor the bench writes the monitor's bytes into."""
        return self.master_fd

    def Drain(self):
        """Read and drop whatever the monitor sent to its line."""
        while True:
            try:
                if not os.read(self.FeedFd(), 4096):
                    return
            except BlockingIOError:
                return
            except OSError as error:
                if error.errno == errno.EIO:
                    return
                raise

    def Stop(self):
        self.tmux.Kill()
        if self.pid is not None:
            deadline = time.monotonic() + 3.0
            while Alive(self.pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if Alive(self.pid):
                os.kill(self.pid, signal.SIGKILL)
        CloseQuietly(self.master_fd, self.slave_fd)


class Porteye(Monitor):
    name = "porteye"

    def __init__(self, workdir, env, tag, binary):
        self.binary = binary
        super().__init__(workdir, env, tag)

    def Device(self):
        return self.slave_path

    def ConfigWords(self):
        """The configuration string's words: as given (empty: the
        defaults, 9600 baud), else COM1 at the bench's baud; LOG=ON with the log."""
        words = (self.config_string.split() if self.config_string is not None
                 else [f"COM1:{self.baud},N,8,1"])
        return words + (["LOG=ON"] if self.logging else [])

    def Command(self):
        return [str(self.binary), "--com1", self.Device(), *self.ConfigWords()]

    def LogFile(self):
        return self.workdir / "PORTEYE.LOG" if self.logging else None

    def Screen(self):
        # The receive window, rows 4 to 20 of 80 cells each, joined: a line
        # of the stream may run on from one row into the next.
        rows = self.tmux.Capture()[3:20]
        return "".join(row.ljust(80) for row in rows)

    def WaitReady(self, deadline):
        # The title screen comes first; a key typed before it is drawn would
        # be dropped, so the key goes only once its prompt is on the screen.
        key_sent_at = None
        while time.monotonic() < deadline:
            self.CheckAlive()
            screen = self.tmux.Capture()
            if self.Count(screen[0]) is not None:
                return
            prompt_up = any("Strike Any Key" in row for row in screen)
            if prompt_up and (key_sent_at is None or time.monotonic() - key_sent_at > 1.0):
                self.tmux.SendKeys("Space")
                key_sent_at = time.monotonic()
            time.sleep(0.1)
        self.Fail("the main screen did not appear")

    @staticmethod
    def Count(row1):
        """The count of row 1: "Bytes Received:" in columns 56-70, digits from 72."""
        sign, digits = row1[70:71], row1[71:80].rstrip(" ")
        if (row1[55:70] != "Bytes Received:" or sign not in (" ", "-")
                or not re.fullmatch(r"[0-9]+", digits)):
            return None
        return -int(digits) if sign == "-" else int(digits)

    def TakenCount(self):
        row1 = self.tmux.Capture()[0]
        count = self.Count(row1)
        if count is None:
            self.Fail(f"no count on row 1: {row1!r}")
        return count


class PorteyeNetwork(Porteye):
    """porteye reaching its pty through ser2net on 127.0.0.1 (rfc2217://):
    ser2net holds the slave side, the writer feeds the master as for the
    others."""

    name = "porteye-rfc2217"

    def __init__(self, workdir, env, tag, binary, ser2net):
        super().__init__(workdir, env, tag, binary)
        self.ser2net_binary = ser2net
        self.port = FreePort()
        self.config = self.workdir / "ser2net.yaml"
        # ser2net opens the tty at 9600: porteye's 115200 on it shows that
        # the connection is made and Com Port Control agreed.
        self.config.write_text(
            "connection: &bench\n"
            f"    accepter: telnet(rfc2217),tcp,127.0.0.1,{self.port}\n"
            "    enable: on\n"
            "    options:\n"
            "      kickolduser: true\n"
            f"    connector: serialdev,{self.slave_path},9600n81,local\n")
        self.server = None

    def Device(self):
        return f"rfc2217://127.0.0.1:{self.port}"

    def ConfigWords(self):
        # Always 115200: the stream starts once ser2net's tty is at that rate.
        return ["COM1:115200,N,8,1"] + (["LOG=ON"] if self.logging else [])

    def Start(self, deadline):
        self.server = subprocess.Popen(
            [str(self.ser2net_binary), "-d", "-u", "-c", str(self.config),
             "-P", str(self.workdir / "ser2net.pid")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not Listening(self.port):
            if time.monotonic() > deadline or self.server.poll() is not None:
                raise BenchError("ser2net did not start listening")
            time.sleep(0.05)
        super().Start(deadline)
        while termios.tcgetattr(self.slave_fd)[4] != termios.B115200:
            if time.monotonic() > deadline:
                self.Fail("the connection through ser2net was not made")
            time.sleep(0.05)

    def Cpu(self):
        return (*super().Cpu(), RunTimeSeconds(self.server.pid))

    def Stop(self):
        super().Stop()
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(5.0)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()


class PorteyeTcp(Porteye):
    """porteye on a raw tcp:// port whose far end is the bench's own server
    on 127.0.0.1: the stream goes into the connection porteye made, not into
    a pty (the pty pair of the monitor stays unused)."""

    name = "porteye-tcp"

    def __init__(self, workdir, env, tag, binary):
        super().__init__(workdir, env, tag, binary)
        # Listening before porteye starts, on the kernel's pick of a free port.
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connection = None

    def Device(self):
        return f"tcp://127.0.0.1:{self.port}"

    def Start(self, deadline):
        super().Start(deadline)
        self.listener.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            self.connection, _ = self.listener.accept()
        except socket.timeout:
            self.Fail("porteye did not connect to the bench's tcp server")
        self.connection.setblocking(False)

    def FeedFd(self):
        return self.connection.fileno()

    def Stop(self):
        super().Stop()
        for end in (self.connection, self.listener):
            if end is not None:
                end.close()


class Picocom(Monitor):
    name = "picocom"

    def __init__(self, workdir, env, tag, binary):
        self.binary = binary
        super().__init__(workdir, env, tag)
        self.logfile = self.workdir / "picocom.log"

    def Command(self):
        command = [str(self.binary), "--baud", str(self.baud), "--flow", "n", "--parity", "n",
                   "--databits", "8", "--stopbits", "1", "--noreset"]
        if self.logging:
            command += ["--logfile", str(self.logfile)]
        return command + [self.slave_path]

    def LogFile(self):
        return self.logfile if self.logging else None

    def WaitReady(self, deadline):
        while time.monotonic() < deadline:
            self.CheckAlive()
            if any("Terminal ready" in row for row in self.tmux.Capture()):
                return
            time.sleep(0.1)
        self.Fail("picocom did not report 'Terminal ready'")

    def TakenCount(self):
        # What picocom has read from the line: the log has it all, else
        # whatever no longer waits in the pty.
        if self.logging:
            try:
                return self.logfile.stat().st_size
            except FileNotFoundError:
                return 0
        return self.written + self.extra_written - self.Unread()


# ------------------------------------------------------------------ phases

def Stream(monitors, payload, rate, chunk_s, drain_s):
    """Write `payload` into every master at `rate` bytes a second.

    The CPU window of each monitor opens right before the first byte and
    closes as soon as it has taken every byte, or at the drain deadline.
    """
    total = len(payload)
    stream_s = total / rate
    for monitor in monitors:
        monitor.cpu_start = monitor.Cpu()
    start = time.monotonic()
    deadline = start + stream_s + drain_s
    next_tick = start
    # The first look comes a little after the last byte, when a monitor
    # that keeps up has shown it: every look at porteye's screen is a
    # capture that costs its tmux server CPU.
    next_check = start + stream_s + 0.1
    pending = list(monitors)
    while pending and time.monotonic() < deadline:
        now = time.monotonic()
        due = min(total, int(rate * (now - start)))
        for monitor in pending:
            if monitor.written < due:
                try:
                    count = os.write(monitor.master_fd, payload[monitor.written:due])
                    monitor.sent += payload[monitor.written:monitor.written + count]
                    monitor.written += count
                except BlockingIOError:
                    pass
                if monitor.written == total and monitor.last_write_s is None:
                    monitor.last_write_s = time.monotonic() - start
            monitor.Drain()
        # Look at the monitors only after the stream: a capture of the pane
        # costs its tmux server CPU, which is part of the figures.
        if now >= next_check:
            for monitor in list(pending):
                # The figures are read before the look, so that the look
                # that finds every byte taken does not count.
                cpu = monitor.Cpu()
                if monitor.written == total and monitor.TakenCount() >= total:
                    monitor.cpu_end = cpu
                    monitor.taken_at_s = time.monotonic() - start
                    pending.remove(monitor)
            next_check = now + 0.25
        next_tick += chunk_s
        timeout = max(0.0, min(next_tick, deadline) - time.monotonic())
        select.select([m.master_fd for m in pending], [], [], timeout)
    for monitor in monitors:
        if monitor.cpu_end is None:
            monitor.cpu_end = monitor.Cpu()
            monitor.taken_at_s = time.monotonic() - start
        monitor.CheckAlive()
        monitor.taken = monitor.TakenCount()


MARKER = re.compile(r"M(\d{6}) ")
LINE_BYTES = 80


def LatencyLines(count):
    """Text lines of 80 bytes (a row of porteye's window, a line of picocom's
    pane), each beginning with its number as a marker "Mnnnnnn "."""
    filler = b"The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnop"
    return b"".join((b"M%06d " % k + filler)[:LINE_BYTES - 2] + b"\r\n" for k in range(count))


def MeasureLatency(monitor, rate, seconds, drain_s):
    """Feeds numbered lines at `rate` and polls captures of the pane: a
    marker's latency is the time from the write of its last byte until the
    first capture that shows it (the middle of that capture's time)."""
    lines = int(rate * seconds) // LINE_BYTES
    if lines == 0:
        return
    stream = LatencyLines(lines)
    total = len(stream)
    monitor.latency_bytes = total
    written_at = []  # (end offset, time) of each write
    seen = {}
    captures = []
    written = 0
    start = time.monotonic()
    deadline = start + total / rate + drain_s
    while time.monotonic() < deadline and (written < total or len(seen) < lines):
        due = min(total, int(rate * (time.monotonic() - start)))
        if written < due:
            try:
                count = os.write(monitor.master_fd, stream[written:due])
                written += count
                written_at.append((written, time.monotonic()))
            except BlockingIOError:
                pass
        monitor.Drain()
        before = time.monotonic()
        text = monitor.Screen()
        after = time.monotonic()
        captures.append(after - before)
        for number in MARKER.findall(text):
            seen.setdefault(int(number), (before + after) / 2)
        if written == total and all(k in seen for k in range(lines - 3, lines)):
            break
    monitor.sent += stream[:written]
    monitor.extra_written += written
    delays = []
    for k, shown in seen.items():
        end = k * LINE_BYTES + len(b"M000000 ")
        wrote = next((t for offset, t in written_at if offset >= end), None)
        if wrote is not None and k < lines:
            delays.append(max(0.0, shown - wrote))
    monitor.latency = {
        "markers_written": lines,
        "markers_seen": len(delays),
        "median_ms": 1000.0 * statistics.median(delays) if delays else None,
        "max_ms": 1000.0 * max(delays) if delays else None,
        "capture_ms": 1000.0 * statistics.median(captures) if captures else None,
    }


def MeasureFirstBytes(monitor, probes, quiet_s=0.3, give_up_s=1.0):
    """One byte after a quiet while, again and again: the time from its write
    until a capture of the pane shows it (polled). Each probe is a sign that
    the pane does not show yet (the latency lines have none of them)."""
    delays = []
    pool = list("#%&@!$^*+=|{}[]<>?;:_")
    for _ in range(probes):
        time.sleep(quiet_s)
        monitor.Drain()
        shown = monitor.Screen()
        sign = next((c for c in pool if c not in shown), None)
        if sign is None:
            break
        pool.remove(sign)
        written = time.monotonic()
        os.write(monitor.master_fd, sign.encode())
        monitor.sent += sign.encode()
        monitor.extra_written += 1
        while time.monotonic() - written < give_up_s:
            if sign in monitor.Screen():
                delays.append(time.monotonic() - written)
                break
    monitor.first_bytes = {
        "probes": probes,
        "seen": len(delays),
        "median_ms": 1000.0 * statistics.median(delays) if delays else None,
        "max_ms": 1000.0 * max(delays) if delays else None,
        "each_ms": [round(1000.0 * d, 1) for d in delays],
    }


def WaitTaken(monitor, drain_s):
    """Until the monitor has taken every byte written to it, or drain_s."""
    deadline = time.monotonic() + drain_s
    while time.monotonic() < deadline:
        monitor.Drain()
        if monitor.TakenCount() >= monitor.written + monitor.extra_written:
            return
        time.sleep(0.1)


def MeasureIdle(monitors, idle_s):
    """CPU of each monitor and its terminal over a quiet period, in % of a core."""
    for monitor in monitors:
        monitor.Drain()
    # The stat ticks of the monitor beside the run times of Cpu().
    before = [(CpuSeconds(m.pid), m.Cpu()[:2]) for m in monitors]
    start = time.monotonic()
    end = start + idle_s
    while (now := time.monotonic()) < end:
        select.select([m.master_fd for m in monitors], [], [], end - now)
        for monitor in monitors:
            monitor.Drain()
    elapsed = time.monotonic() - start
    for monitor, (mon0, (run0, term0)) in zip(monitors, before):
        mon1 = CpuSeconds(monitor.pid)
        run1, term1 = monitor.Cpu()[:2]
        monitor.idle = {"seconds": elapsed,
                        "monitor_percent": 100.0 * (mon1 - mon0) / elapsed,
                        "monitor_schedstat_percent": 100.0 * (run1 - run0) / elapsed,
                        "terminal_percent": 100.0 * (term1 - term0) / elapsed}


def Flood(monitor, payload, give_up_s):
    """Writes `payload` into the monitor's feed (a pty's master side, the
    tcp server's connection) in blocks of FLOOD_CHUNK as fast as it takes
    them, as a writer that blocks would, until every byte is in or give_up_s
    has passed. Returns the time of the last write.

    The CPU window opens right before the first byte."""
    fd = monitor.FeedFd()
    view = memoryview(payload)
    total = len(payload)
    monitor.cpu_start = monitor.Cpu()
    start = time.monotonic()
    give_up = start + give_up_s
    while monitor.written < total and (now := time.monotonic()) < give_up:
        readable, writable, _ = select.select([fd], [fd], [], give_up - now)
        if readable:
            monitor.Drain()
        if writable:
            try:
                monitor.written += os.write(fd, view[monitor.written:
                                                     monitor.written + FLOOD_CHUNK])
            except BlockingIOError:
                pass
            except (BrokenPipeError, ConnectionResetError):
                monitor.Fail("the monitor closed its end during the flood")
    last_write = time.monotonic()
    monitor.sent += payload[:monitor.written]
    monitor.last_write_s = last_write - start
    return last_write


def WaitCount(monitor, since, wait_s):
    """Polls the monitor's count every FLOOD_POLL_S from `since` (the last
    write) until it shows every byte written, or for wait_s.

    The first poll, at once, gives the count at the last write. The time
    taken is that of the first poll that shows every byte (the middle of its
    capture); the CPU window closes with the figures read right before it,
    so that poll is not counted."""
    target = monitor.written
    deadline = since + wait_s
    next_poll = time.monotonic()
    while True:
        cpu = monitor.Cpu()
        before = time.monotonic()
        count = monitor.TakenCount()
        after = time.monotonic()
        monitor.Drain()
        if monitor.count_at_last_write is None:
            monitor.count_at_last_write = count
        if count >= target or after >= deadline:
            break
        next_poll += FLOOD_POLL_S
        time.sleep(max(0.0, next_poll - time.monotonic()))
    monitor.cpu_end = cpu
    monitor.taken = count
    monitor.taken_at_s = (before + after) / 2 - since if count >= target else None


# ----------------------------------------------------------------- results

def CpuFigures(monitor):
    """CPU seconds of the monitor and its terminal over the CPU window."""
    mon0, term0 = monitor.cpu_start[:2]
    mon1, term1 = monitor.cpu_end[:2]
    return {"monitor_cpu_s": mon1 - mon0,
            "terminal_cpu_s": term1 - term0,
            "total_cpu_s": (mon1 - mon0) + (term1 - term0)}


def Figures(monitor, payload):
    figures = {
        "bytes_sent": monitor.written,
        "bytes_taken": monitor.taken,
        "every_byte_taken": monitor.written == len(payload) and monitor.taken == len(payload),
        "last_byte_written_s": monitor.last_write_s,
        "all_taken_after_s": monitor.taken_at_s,
        **CpuFigures(monitor),
        "peak_rss_mib": monitor.peak_rss_kib / 1024.0,
        "received_bytes": monitor.taken + monitor.latency_bytes,
        "idle": monitor.idle,
    }
    if isinstance(monitor, PorteyeNetwork):
        figures["server_cpu_s"] = monitor.cpu_end[2] - monitor.cpu_start[2]
    figures["latency"] = monitor.latency
    figures["first_bytes"] = monitor.first_bytes
    figures["log_matches_stream"] = monitor.log_matches
    if monitor.log_matches is not None:
        figures["every_byte_taken"] = figures["every_byte_taken"] and monitor.log_matches
    return figures


def Goals(results):
    goals = []
    for name, figures in results.items():
        logged = "" if figures["log_matches_stream"] is None else ", log exact"
        goals.append({"goal": f"every byte taken{logged} ({name})",
                      "value": f"{figures['bytes_taken']}/{figures['bytes_sent']}",
                      "met": figures["every_byte_taken"]})
    pe = results.get("porteye")
    pc = results.get("picocom")
    if pe and pc:
        goals.append({"goal": "porteye CPU+terminal <= picocom CPU+terminal",
                      "value": f"{pe['total_cpu_s']:.3f} s vs {pc['total_cpu_s']:.3f} s",
                      "met": pe["total_cpu_s"] <= pc["total_cpu_s"]})
    net = results.get("porteye-rfc2217")
    if pe and net:
        goals.append({"goal": f"porteye via ser2net CPU <= {NETWORK_CPU_FACTOR}x on a pty",
                      "value": f"{net['monitor_cpu_s']:.3f} s vs {pe['monitor_cpu_s']:.3f} s",
                      "met": net["monitor_cpu_s"] <= NETWORK_CPU_FACTOR * pe["monitor_cpu_s"]})
    if pe:
        latency = pe["latency"]
        if latency and latency["median_ms"] is not None:
            goals.append({"goal": f"porteye latency median <= {LATENCY_MEDIAN_GOAL_MS} ms",
                          "value": f"{latency['median_ms']:.1f} ms",
                          "met": latency["median_ms"] <= LATENCY_MEDIAN_GOAL_MS})
            goals.append({"goal": f"porteye latency max <= {LATENCY_MAX_GOAL_MS} ms",
                          "value": f"{latency['max_ms']:.1f} ms",
                          "met": latency["max_ms"] <= LATENCY_MAX_GOAL_MS})
        first = pe["first_bytes"]
        if first and first["median_ms"] is not None:
            goals.append({"goal": f"porteye quiet line's first byte max < {FIRST_BYTES_MAX_GOAL_MS} ms",
                          "value": f"{first['max_ms']:.1f} ms",
                          "met": first["max_ms"] < FIRST_BYTES_MAX_GOAL_MS
                          and first["seen"] == first["probes"]})
            theirs = pc["first_bytes"] if pc else None
            if theirs and theirs["median_ms"] is not None:
                goals.append({"goal": f"porteye first byte median <= picocom's + "
                                      f"{FIRST_BYTES_MARGIN_MS} ms",
                              "value": f"{first['median_ms']:.1f} vs {theirs['median_ms']:.1f} ms",
                              "met": first["median_ms"]
                              <= theirs["median_ms"] + FIRST_BYTES_MARGIN_MS})
        held = min(HISTORY_BYTES, pe["received_bytes"])
        rss_bound = RSS_GOAL_MIB + (held + held / 8) / MIB
        goals.append({"goal": f"porteye peak RSS < {RSS_GOAL_MIB} MiB + history held "
                              f"({held / MIB:.2f}) + 1/8 = {rss_bound:.2f} MiB",
                      "value": f"{pe['peak_rss_mib']:.2f} MiB",
                      "met": pe["peak_rss_mib"] < rss_bound})
        # The schedstat figure: stat's ticks are 0.1 % of a core over 10 s.
        idle = pe["idle"]["monitor_schedstat_percent"]
        goals.append({"goal": f"porteye idle CPU < {IDLE_GOAL_PERCENT} % of a core",
                      "value": f"{idle:.3f} %",
                      "met": idle < IDLE_GOAL_PERCENT})
    return goals


def FloodFigures(monitor, payload):
    written_all = monitor.written == len(payload)
    return {
        "bytes_written": monitor.written,
        "writer_done": written_all,
        "writer_s": monitor.last_write_s,
        "count_at_last_write": monitor.count_at_last_write,
        "bytes_taken": monitor.taken,
        "count_exact": written_all and monitor.taken == len(payload),
        "all_taken_after_last_write_s": monitor.taken_at_s,
        **CpuFigures(monitor),
        "peak_rss_mib": monitor.peak_rss_kib / 1024.0,
        # With the log on: whether it equals the bytes written (the whole
        # stream only when the writer got every byte in).
        "log_matches_written": monitor.log_matches,
    }


def FloodGoals(results, tcp):
    """porteye's goals (picocom's figures stand beside them): the writer
    is not held up, every byte is counted soon after the last write, and the
    log equals the stream."""
    goals = []
    count_goal_ms = TCP_FLOOD_COUNT_GOAL_MS if tcp else FLOOD_COUNT_GOAL_MS
    for name, figures in results.items():
        if not name.startswith("porteye"):
            continue
        written = f"{figures['bytes_written']} in {figures['writer_s']:.2f} s"
        if not tcp:
            goals.append({"goal": f"writer < {FLOOD_WRITER_GOAL_S} s ({name})",
                          "value": written,
                          "met": figures["writer_done"]
                          and figures["writer_s"] < FLOOD_WRITER_GOAL_S})
        goals.append({"goal": f"count exact ({name})",
                      "value": f"{figures['bytes_taken']}/{figures['bytes_written']}"
                               + ("" if figures["writer_done"] else " (writer gave up)"),
                      "met": figures["count_exact"]})
        after = figures["all_taken_after_last_write_s"]
        goals.append({"goal": f"counted <= {count_goal_ms:.0f} ms after the last "
                              f"{'send' if tcp else 'write'} ({name})",
                      "value": "not reached" if after is None else f"{1000.0 * after:.0f} ms",
                      "met": figures["count_exact"] and after is not None
                      and 1000.0 * after <= count_goal_ms})
        if figures["log_matches_written"] is not None:
            equal = figures["writer_done"] and figures["log_matches_written"]
            goals.append({"goal": f"log equals the stream ({name})",
                          "value": "yes" if equal else "no",
                          "met": equal})
    return goals


def TableRows(results):
    """Prints the monitors' names as a header; returns Row(label, fmt),
    which prints one row of a figure for each."""
    names = list(results)
    print(f"  {'':30}" + "".join(f"{n:>17}" for n in names))

    def Row(label, fmt):
        cells = "".join(f"{fmt(results[n]):>17}" for n in names)
        print(f"  {label:30}{cells}")

    return Row


def CpuRows(Row):
    Row("monitor CPU s", lambda f: f"{f['monitor_cpu_s']:.3f}")
    Row("terminal (tmux) CPU s", lambda f: f"{f['terminal_cpu_s']:.3f}")
    Row("monitor+terminal CPU s", lambda f: f"{f['total_cpu_s']:.3f}")


def PrintGoals(goals):
    print("Goals:")
    for goal in goals:
        verdict = "met" if goal["met"] else "MISSED"
        print(f"  {goal['goal']:46} {goal['value']:>26}  {verdict}")


def PrintFloodTable(report):
    results = report["results"]
    tcp = report["tcp"]
    feed = ("porteye on a raw tcp:// port, the bench's server on 127.0.0.1 sending" if tcp
            else "each monitor on its own pty, one after the other, the writer writing")
    config = " ".join(report["config"]) or "(none: the defaults, 9600 baud)"
    print(f"Flood: {feed} {report['bytes']} bytes as fast as they are taken (blocks of "
          f"{FLOOD_CHUNK}), tmux 80x25; porteye's configuration string {config}"
          + ("" if tcp else f", picocom --baud {report['baud']}"))
    Row = TableRows(results)
    last = "send" if tcp else "write"
    Row("bytes " + ("sent" if tcp else "written"), lambda f: str(f["bytes_written"]))
    Row("server s" if tcp else "writer s", lambda f: f"{f['writer_s']:.3f}"
        if f["writer_done"] else f"gave up {f['writer_s']:.2f}")
    Row(f"count at the last {last}", lambda f: str(f["count_at_last_write"]))
    Row(f"all taken ms after last {last}", lambda f: "-"
        if f["all_taken_after_last_write_s"] is None
        else f"{1000.0 * f['all_taken_after_last_write_s']:.1f}")
    Row("bytes taken", lambda f: str(f["bytes_taken"]))
    if any(f["log_matches_written"] is not None for f in results.values()):
        Row("log equals the bytes written", lambda f: {None: "-", True: "yes", False: "NO"}[
            f["log_matches_written"]])
    CpuRows(Row)
    Row("peak RSS MiB (VmHWM)", lambda f: f"{f['peak_rss_mib']:.2f}")
    PrintGoals(report["goals"])


def PrintTable(report):
    results = report["results"]
    names = list(results)
    print(f"Whole-program benchmark: {report['bytes']} bytes at {report['rate']} B/s "
          f"({report['seconds']:.1f} s) on a line of {report['baud']} baud, "
          f"log {'on' if report['log'] else 'off'}, each monitor on its own pty in tmux 80x25")
    Row = TableRows(results)
    Row("bytes taken", lambda f: str(f["bytes_taken"]))
    CpuRows(Row)
    if any("server_cpu_s" in results[n] for n in names):
        Row("ser2net CPU s", lambda f: f"{f['server_cpu_s']:.3f}" if "server_cpu_s" in f else "-")
    Row("peak RSS MiB (VmHWM)", lambda f: f"{f['peak_rss_mib']:.2f}")
    Row(f"idle CPU % ({report['idle_seconds']:.0f} s)",
        lambda f: f"{f['idle']['monitor_percent']:.3f}")
    Row("idle CPU % (schedstat)",
        lambda f: f"{f['idle']['monitor_schedstat_percent']:.3f}")
    Row("idle terminal CPU %", lambda f: f"{f['idle']['terminal_percent']:.3f}")
    Row("last byte written at s",
        lambda f: "-" if f["last_byte_written_s"] is None else f"{f['last_byte_written_s']:.2f}")
    Row("all taken after s", lambda f: f"{f['all_taken_after_s']:.2f}")
    if any(results[n]["log_matches_stream"] is not None for n in names):
        Row("log equals the stream", lambda f: {None: "-", True: "yes", False: "NO"}[
            f["log_matches_stream"]])

    def Latency(key, fmt):
        return lambda f: "-" if not f["latency"] or f["latency"][key] is None else fmt(
            f["latency"][key])

    if any(results[n]["latency"] for n in names):
        Row("latency median ms", Latency("median_ms", lambda v: f"{v:.1f}"))
        Row("latency max ms", Latency("max_ms", lambda v: f"{v:.1f}"))
        Row("markers seen / written", lambda f: "-" if not f["latency"] else
            f"{f['latency']['markers_seen']}/{f['latency']['markers_written']}")
        Row("capture-pane ms (median)", Latency("capture_ms", lambda v: f"{v:.1f}"))

    def First(key):
        return lambda f: "-" if not f["first_bytes"] or f["first_bytes"][key] is None else (
            f"{f['first_bytes'][key]:.1f}")

    if any(results[n]["first_bytes"] for n in names):
        Row("quiet line's first byte ms", First("median_ms"))
        Row("  max ms", First("max_ms"))
    PrintGoals(report["goals"])


# -------------------------------------------------------------------- main

def ParseArgs(argv):
    parser = argparse.ArgumentParser(
        description="Compare porteye with picocom on a paced serial stream or a flood.")
    parser.add_argument("--seconds", type=float, default=20.0,
                        help="length of the stream in seconds (default 20)")
    parser.add_argument("--baud", type=int, default=115200,
                        help="the line's rate for both monitors (default 115200)")
    parser.add_argument("--rate", type=int, default=None,
                        help="bytes per second (default the line's: baud / 10, 8N1)")
    parser.add_argument("--log", action="store_true",
                        help="logging on: porteye LOG=ON, picocom --logfile; each log must "
                             "equal the stream")
    parser.add_argument("--latency-seconds", type=float, default=5.0,
                        help="length of the latency stream per monitor (default 5; 0: none)")
    parser.add_argument("--no-first-bytes", dest="first_bytes", action="store_false",
                        help="skip the quiet line's first byte probes")
    parser.add_argument("--idle-seconds", type=float, default=10.0,
                        help="quiet period for the idle CPU figure (default 10)")
    parser.add_argument("--chunk-ms", type=float, default=10.0,
                        help="pacing interval of the writer in ms (default 10)")
    parser.add_argument("--drain-seconds", type=float, default=10.0,
                        help="how long to wait after the stream for every byte (default 10)")
    default_porteye = os.environ.get("PORTEYE_BIN", REPO_ROOT / "build" / "porteye")
    parser.add_argument("--porteye", type=Path, default=Path(default_porteye),
                        help="porteye binary (default $PORTEYE_BIN or build/porteye)")
    parser.add_argument("--picocom", type=Path, default=None,
                        help="picocom binary (default: from PATH)")
    parser.add_argument("--skip-picocom", action="store_true", help="run porteye alone")
    parser.add_argument("--skip-porteye", action="store_true", help="run picocom alone")
    parser.add_argument("--sequential", action="store_true",
                        help="stream to one monitor after the other, not to both at once")
    parser.add_argument("--network", action="store_true",
                        help="also porteye through ser2net (rfc2217://) on 127.0.0.1")
    parser.add_argument("--ser2net", type=Path, default=None,
                        help="ser2net binary (default: from PATH)")
    parser.add_argument("--config", default=None,
                        help="porteye's configuration string (default COM1:<baud>,N,8,1; "
                             "with --tcp-flood, and given as '', none: the defaults, 9600 baud)")
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--flood", action="store_true",
                      help="write --flood-bytes into each monitor's pty as fast as it takes them")
    mode.add_argument("--tcp-flood", action="store_true",
                      help="porteye alone on tcp://127.0.0.1:PORT, the bench's server sending "
                           "--tcp-bytes as fast as the socket takes them")
    parser.add_argument("--flood-bytes", type=int, default=1_000_000,
                        help="the pty flood's length (default 1000000)")
    parser.add_argument("--tcp-bytes", type=int, default=2_000_000,
                        help="the tcp flood's length (default 2000000)")
    parser.add_argument("--flood-seconds", type=float, default=10.0,
                        help="a flood's writer gives up after this (default 10)")
    parser.add_argument("--json", action="store_true", help="print JSON instead of the table")
    args = parser.parse_args(argv)
    if args.rate is None:
        args.rate = args.baud // 10
    if args.tcp_flood:
        if args.skip_porteye or args.network:
            parser.error("--tcp-flood runs porteye alone")
        if args.config is None:
            args.config = ""
    if args.skip_picocom and args.skip_porteye and not args.network:
        parser.error("nothing to run")
    if args.flood_bytes <= 0 or args.tcp_bytes <= 0 or args.flood_seconds <= 0:
        parser.error("--flood-bytes, --tcp-bytes and --flood-seconds must be positive")
    if (args.seconds <= 0 or args.rate <= 0 or args.baud <= 0 or args.chunk_ms <= 0
            or args.idle_seconds <= 0 or args.latency_seconds < 0):
        parser.error("--seconds, --rate, --baud, --chunk-ms and --idle-seconds must be positive")
    return args


def PorteyeBinary(args):
    binary = args.porteye.resolve()
    if not os.access(binary, os.X_OK):
        raise BenchError(f"porteye binary not found: {binary} (build it, or --porteye PATH)")
    return binary


def MakeMonitors(args, workdir, env):
    if args.tcp_flood:
        # picocom reads no tcp port.
        return [PorteyeTcp(workdir, env, "tcp", PorteyeBinary(args))]
    monitors = []
    if not args.skip_porteye:
        monitors.append(Porteye(workdir, env, "porteye", PorteyeBinary(args)))
    if args.network:
        binary = PorteyeBinary(args)
        found = args.ser2net or shutil.which("ser2net")
        if not found or not os.access(found, os.X_OK):
            raise BenchError("ser2net not found (apt-get install -y ser2net, or --ser2net PATH)")
        monitors.append(PorteyeNetwork(workdir, env, "network", binary, Path(found)))
    if not args.skip_picocom:
        found = args.picocom or shutil.which("picocom")
        if not found or not os.access(found, os.X_OK):
            raise BenchError("picocom not found (apt-get install -y picocom, or --skip-picocom)")
        monitors.append(Picocom(workdir, env, "picocom", Path(found)))
    return monitors


def RunMonitors(args, payload, phases):
    """Starts the monitors, runs phases(args, monitors, payload), reads
    each one's peak RSS and ends them; then compares their logs."""
    if not shutil.which("tmux"):
        raise BenchError("tmux not found")
    env = {k: v for k, v in os.environ.items() if k != "TMUX"}
    env.setdefault("TERM", "xterm-256color")
    monitors = []
    with tempfile.TemporaryDirectory(prefix="porteye-bench-") as tmp:
        try:
            monitors = MakeMonitors(args, Path(tmp), env)
            for monitor in monitors:
                monitor.Configure(args.baud, args.log, args.config)
                monitor.Start(time.monotonic() + 15.0)
            phases(args, monitors, payload)
            for monitor in monitors:
                monitor.CheckAlive()
                monitor.peak_rss_kib = PeakRssKib(monitor.pid)
        finally:
            for monitor in monitors:
                monitor.Stop()
        # The logs are complete once the monitors have ended.
        for monitor in monitors:
            monitor.log_matches = monitor.LogMatches()
    return monitors


def PacedPhases(args, monitors, payload):
    chunk_s = args.chunk_ms / 1000.0
    groups = [[m] for m in monitors] if args.sequential else [monitors]
    for group in groups:
        Stream(group, payload, args.rate, chunk_s, args.drain_seconds)
    # One monitor at a time: the captures of one do not slow the other.
    for monitor in monitors:
        if args.latency_seconds > 0:
            MeasureLatency(monitor, args.rate, args.latency_seconds, args.drain_seconds)
            WaitTaken(monitor, args.drain_seconds)
        if args.first_bytes:
            MeasureFirstBytes(monitor, FIRST_BYTES_PROBES)
            WaitTaken(monitor, args.drain_seconds)
    MeasureIdle(monitors, args.idle_seconds)


def FloodPhases(args, monitors, payload):
    # One monitor at a time: each writer's time is its own, and the quick
    # captures of one pane do not slow the other monitor.
    for monitor in monitors:
        WaitCount(monitor, Flood(monitor, payload, args.flood_seconds), args.drain_seconds)


def Run(args):
    payload = MakePayload(int(round(args.rate * args.seconds)))
    results = {m.name: Figures(m, payload) for m in RunMonitors(args, payload, PacedPhases)}
    return {"bytes": len(payload), "rate": args.rate, "baud": args.baud, "log": args.log,
            "seconds": len(payload) / args.rate,
            "idle_seconds": args.idle_seconds, "sequential": args.sequential,
            "results": results, "goals": Goals(results)}


def RunFlood(args):
    payload = MakePayload(args.tcp_bytes if args.tcp_flood else args.flood_bytes)
    monitors = RunMonitors(args, payload, FloodPhases)
    results = {m.name: FloodFigures(m, payload) for m in monitors}
    config = monitors[0].ConfigWords() if isinstance(monitors[0], Porteye) else []
    return {"mode": "tcp-flood" if args.tcp_flood else "flood", "tcp": args.tcp_flood,
            "bytes": len(payload), "config": config, "baud": args.baud, "log": args.log,
            "results": results, "goals": FloodGoals(results, args.tcp_flood)}


def main(argv):
    args = ParseArgs(argv)

    def Terminate(signum, frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, Terminate)
    signal.signal(signal.SIGHUP, Terminate)
    flood = args.flood or args.tcp_flood
    try:
        report = (RunFlood if flood else Run)(args)
    except BenchError as error:
        print(f"compare_monitors: {error}", file=sys.stderr)
        return 2
    if args.json:
        json.dump(report, sys.stdout, indent=2)
        print()
    else:
        (PrintFloodTable if flood else PrintTable)(report)
    return 0 if all(goal["met"] for goal in report["goals"]) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
