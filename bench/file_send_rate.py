#!/usr/bin/env python3
"""Benchmark: the rate of porteye's file send (Ctrl+F6) against the line's,
raw and with each protocol (XMODEM, XMODEM-1K, YMODEM, ZMODEM).

For each rate, porteye runs in its own detached tmux server (80x25, no
status line, no configuration file) on the slave side of a pty pair made
here; the bench holds the master side as the peer. A file of every byte
value in a random order goes out through the file send: the time runs from
the Enter that starts the send until the peer has every byte, and the bytes
must equal the file's. Reported: bytes a second against the line's
(baud / 10), and the CPU seconds of porteye and of its tmux server over the
send (the threads' schedstat run time).

With a protocol the bytes pass below porteye's modelled UART, which a pty
does not pace: the bench then stands between the pty and the receiving
program of lrzsz (rz, rb, rx, run in a scratch folder) as a line of the
rate, carrying at most baud / 10 bytes a second each way, and the time
runs from the Enter until the receiver has ended. The file it wrote must
equal the sent one (XMODEM may pad the last block with 1Ah). The goal
there is the protocol's: at least 90 % of the line's bytes a second for
ZMODEM and YMODEM at 115200 baud; other rates' and XMODEM's figures (a block, then a wait for its answer)
are reported without a goal.

This is a benchmark, not a test: it prints figures next to their goal.
Exit status: 0 every goal met, 1 a goal missed, 2 the run could not be made.
"""

import argparse
import json
import os
import random
import select
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from compare_monitors import (REPO_ROOT, BenchError, CloseQuietly, RunTimeSeconds,  # noqa: E402
                              TmuxServer)

KIB = 1024
MIB = 1024 * KIB
CTRL_F6 = b"\x1b[17;5~"
GOAL_PERCENT = 95.0
PROTOCOL_GOAL_PERCENT = 90.0
STARTUP_S = 10.0
# The protocol line's choices, Right presses from Raw, the receiver and
# the name it writes, and the goal in % of the line (None: no goal).
PROTOCOLS = {
    "raw": (0, None, None, GOAL_PERCENT),
    "xmodem": (1, ["rx", "-b", "OUT.BIN"], "OUT.BIN", None),
    "xmodem-1k": (2, ["rx", "-b", "OUT.BIN"], "OUT.BIN", None),
    "ymodem": (3, ["rb", "-b"], "DATA.BIN", PROTOCOL_GOAL_PERCENT),
    "zmodem": (4, ["rz", "-b"], "DATA.BIN", PROTOCOL_GOAL_PERCENT),
}


def Payload(size, seed):
    """size bytes, every byte value as often, shuffled (the same for a seed)."""
    values = bytearray(range(256)) * (size // 256 + 1)
    random.Random(seed).shuffle(values)
    return bytes(values[:size])


def DrainPeer(master_fd, got, wait_s):
    """Reads what the monitor sent, waiting up to wait_s for the first piece."""
    ready, _, _ = select.select([master_fd], [], [], wait_s)
    while ready:
        try:
            chunk = os.read(master_fd, 65536)
        except OSError:  # nothing more now, or the monitor has gone (EIO)
            return
        if not chunk:
            return
        got += chunk
        ready, _, _ = select.select([master_fd], [], [], 0)


def Exact(got, payload, protocol):
    """The file arrived whole: XMODEM's padding (1Ah) is the only difference."""
    size = len(payload)
    return got[:size] == payload and set(got[size:]) <= {0x1A} and \
        (protocol.startswith("xmodem") or len(got) == size)


def Result(baud, size, received, exact, elapsed, cpu_before, cpu_after, moved=None, **fields):
    """One measurement's figures: the rate of the bytes moved (the file's
    size when exact unless given), beside the line's, and the CPU taken."""
    line_rate = baud / 10
    if moved is None:
        moved = size if exact else 0
    rate = moved / elapsed if elapsed > 0 else 0.0
    cpu = cpu_after[0] - cpu_before[0]
    return dict(fields, **{
        "baud": baud,
        "bytes": size,
        "received": received,
        "exact": exact,
        "seconds": round(elapsed, 3),
        "bytes_per_s": round(rate),
        "line_bytes_per_s": round(line_rate),
        "percent_of_line": round(100.0 * rate / line_rate, 1),
        "cpu_porteye_s": round(cpu, 3),
        "cpu_tmux_s": round(cpu_after[1] - cpu_before[1], 3),
        "cpu_porteye_percent": round(100.0 * cpu / elapsed, 1) if elapsed > 0 else 0.0,
    })


def WaitScreen(tmux, predicate, deadline, what):
    while time.monotonic() < deadline:
        if tmux.PaneDead():
            break
        rows = tmux.Capture()
        if predicate(rows):
            return rows
        time.sleep(0.05)
    screen = "\n".join(row.rstrip() for row in tmux.Capture() if row.strip())
    raise BenchError(f"{what} did not appear\n--- the screen ---\n{screen}")


def SendKeysRaw(tmux, data):
    tmux.SendKeys("-H", *["%02x" % b for b in data])


def MeasureRate(binary, baud, size, workdir, env, timeout_s):
    """One send at baud; returns its figures."""
    payload = Payload(size, baud)
    rundir = Path(tempfile.mkdtemp(prefix=f"send-{baud}-", dir=workdir))
    tag = rundir.name
    (rundir / "DATA.BIN").write_bytes(payload)
    master_fd, slave_fd = os.openpty()
    tty.setraw(slave_fd)
    os.set_blocking(master_fd, False)
    tmux = TmuxServer(f"porteye-sendbench-{os.getpid()}-{tag}", env)
    try:
        pid = tmux.Start([str(binary), "--com2=none", "--com3=none", "--com4=none",
                          "--com1", os.ttyname(slave_fd), f"COM1:{baud},N,8,1", "~"], rundir)
        deadline = time.monotonic() + STARTUP_S
        WaitScreen(tmux, lambda rows: any(row.startswith("F1=Help") for row in rows), deadline, "the main screen")
        SendKeysRaw(tmux, CTRL_F6)
        WaitScreen(tmux, lambda rows: any("File:" in row for row in rows), deadline,
                   "the file name box")
        # A fresh porteye: the box holds no name yet.
        tmux.SendKeys("-l", "DATA.BIN")
        got = bytearray()
        DrainPeer(master_fd, got, 0)
        cpu_before = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        tmux.SendKeys("Enter")
        start = time.monotonic()
        end = start + timeout_s
        while len(got) < size and time.monotonic() < end:
            DrainPeer(master_fd, got, 0.05)
        elapsed = time.monotonic() - start
        cpu_after = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        DrainPeer(master_fd, got, 0.2)  # nothing more may come
        return Result(baud, size, len(got), bytes(got) == payload, elapsed, cpu_before, cpu_after,
                      moved=len(got))
    finally:
        tmux.Kill()
        CloseQuietly(master_fd, slave_fd)


class PacedLine:
    """Bytes between the pty's master side and a program's pipes, at most
    rate bytes a second each way, as a line of that rate carries them."""

    def __init__(self, master_fd, program, rate):
        self.master_fd = master_fd
        self.program = program
        self.rate = rate
        self.to_program = bytearray()
        self.to_pty = bytearray()
        self.allow = {"program": 0.0, "pty": 0.0}
        self.last = time.monotonic()
        os.set_blocking(program.stdout.fileno(), False)
        os.set_blocking(program.stdin.fileno(), False)

    def _pass(self, key, buffer, fd):
        send = min(len(buffer), int(self.allow[key]))
        if send <= 0:
            return
        try:
            written = os.write(fd, bytes(buffer[:send]))
        except (BlockingIOError, BrokenPipeError, OSError):
            return
        del buffer[:written]
        self.allow[key] -= written

    def Step(self, wait_s=0.002):
        readers = [self.master_fd]
        if self.program.stdout and not self.program.stdout.closed:
            readers.append(self.program.stdout.fileno())
        ready, _, _ = select.select(readers, [], [], wait_s)
        now = time.monotonic()
        # A line carries its rate, and no more than a few milliseconds'
        # worth in a burst after a pause.
        for key in self.allow:
            self.allow[key] = min(self.allow[key] + (now - self.last) * self.rate,
                                  max(64.0, self.rate * 0.004))
        self.last = now
        for fd in ready:
            try:
                chunk = os.read(fd, 65536)
            except (BlockingIOError, OSError):
                continue
            if fd == self.master_fd:
                self.to_program += chunk
            elif chunk:
                self.to_pty += chunk
        if self.program.poll() is None:
            self._pass("program", self.to_program, self.program.stdin.fileno())
        self._pass("pty", self.to_pty, self.master_fd)


def MeasureProtocol(binary, baud, size, workdir, env, timeout_s, protocol):
    """One send with a protocol at baud through a paced line; its figures."""
    steps, receiver, received_name, _ = PROTOCOLS[protocol]
    payload = Payload(size, baud)
    rundir = Path(tempfile.mkdtemp(prefix=f"{protocol}-{baud}-", dir=workdir))
    far = rundir / "far"
    far.mkdir()
    (rundir / "DATA.BIN").write_bytes(payload)
    master_fd, slave_fd = os.openpty()
    tty.setraw(slave_fd)
    os.set_blocking(master_fd, False)
    tmux = TmuxServer(f"porteye-sendbench-{os.getpid()}-{rundir.name}", env)
    program = None
    try:
        pid = tmux.Start([str(binary), "--com2=none", "--com3=none", "--com4=none",
                          "--com1", os.ttyname(slave_fd), f"COM1:{baud},N,8,1", "~"], rundir)
        deadline = time.monotonic() + STARTUP_S
        WaitScreen(tmux, lambda rows: any(row.startswith("F1=Help") for row in rows), deadline,
                   "the main screen")
        SendKeysRaw(tmux, CTRL_F6)
        WaitScreen(tmux, lambda rows: any("Protocol:" in row for row in rows), deadline,
                   "the send box")
        tmux.SendKeys("-l", "DATA.BIN")
        tmux.SendKeys("Down")
        for _ in range(steps):
            tmux.SendKeys("Right")
        WaitScreen(tmux, lambda rows: any("[" + protocol.upper() + "]" in row for row in rows),
                   deadline, "the protocol chosen")
        program = subprocess.Popen(receiver, cwd=far, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = PacedLine(master_fd, program, baud / 10)
        cpu_before = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        tmux.SendKeys("Enter")
        start = time.monotonic()
        end = start + timeout_s
        while program.poll() is None and time.monotonic() < end:
            line.Step()
        elapsed = time.monotonic() - start
        cpu_after = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        path = far / received_name
        got = path.read_bytes() if path.exists() else b""
        return Result(baud, size, len(got), Exact(got, payload, protocol), elapsed, cpu_before,
                      cpu_after, protocol=protocol)
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        tmux.Kill()
        CloseQuietly(master_fd, slave_fd)


def ParseArgs(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--porteye", default=os.environ.get("PORTEYE_BIN",
                                                            str(REPO_ROOT / "build" / "porteye")))
    parser.add_argument("--rates", default="115200,921600,3000000",
                        help="comma-separated baud rates (default %(default)s)")
    parser.add_argument("--mib", type=float, default=4.0,
                        help="the file's size above 115200 baud, in MiB (default %(default)s)")
    parser.add_argument("--short-kib", type=int, default=256,
                        help="the file's size at 115200 baud and below, in KiB "
                             "(default %(default)s)")
    parser.add_argument("--protocols", default="raw",
                        help="comma-separated: raw, xmodem, xmodem-1k, ymodem, zmodem, or all "
                             "(default %(default)s)")
    parser.add_argument("--runs", type=int, default=1,
                        help="sends at each rate, one after another (default %(default)s)")
    parser.add_argument("--json", action="store_true", help="JSON instead of the table")
    return parser.parse_args(argv)


def main(argv):
    args = ParseArgs(argv)
    binary = Path(args.porteye)
    if not binary.exists():
        print(f"no porteye at {binary}", file=sys.stderr)
        return 2
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    results = []
    try:
        with tempfile.TemporaryDirectory(prefix="porteye-sendbench-") as workdir:
            protocols = (list(PROTOCOLS) if args.protocols == "all"
                         else args.protocols.split(","))
            for protocol in protocols:
                if protocol not in PROTOCOLS:
                    raise BenchError(f"no protocol {protocol}")
                for baud in (int(r) for r in args.rates.split(",")):
                    size = args.short_kib * KIB if baud <= 115200 else int(args.mib * MIB)
                    # Three times the time the line needs, and ten seconds more.
                    timeout_s = 3 * size / (baud / 10) + 10
                    for _ in range(args.runs):
                        if protocol == "raw":
                            result = MeasureRate(binary, baud, size, workdir, env, timeout_s)
                            result["protocol"] = "raw"
                        else:
                            result = MeasureProtocol(binary, baud, size, workdir, env, timeout_s,
                                                     protocol)
                        results.append(result)
    except BenchError as error:
        print(error, file=sys.stderr)
        return 2
    for r in results:
        # The protocols' goal is set at 115200 baud; above it the figures
        # are reported (lrzsz's YMODEM spends a few seconds on its
        # handshakes whatever the rate).
        goal = PROTOCOLS[r["protocol"]][3]
        r["goal_percent"] = goal if r["protocol"] == "raw" or r["baud"] == 115200 else None
    met = all(r["exact"] and (r["goal_percent"] is None or r["percent_of_line"] >= r["goal_percent"])
              for r in results)
    if args.json:
        print(json.dumps({"results": results, "met": met}, indent=2))
        return 0 if met else 1
    print(f"{'protocol':>9} {'baud':>8} {'bytes':>9} {'exact':>5} {'seconds':>8} {'bytes/s':>8} "
          f"{'line B/s':>8} {'% line':>6} {'goal':>4} {'CPU porteye':>16} {'CPU tmux':>8}")
    for r in results:
        goal = "-" if r["goal_percent"] is None else f"{r['goal_percent']:.0f}"
        print(f"{r['protocol']:>9} {r['baud']:>8} {r['bytes']:>9} {'yes' if r['exact'] else 'NO':>5} "
              f"{r['seconds']:>8.2f} {r['bytes_per_s']:>8} {r['line_bytes_per_s']:>8} "
              f"{r['percent_of_line']:>6.1f} {goal:>4} {r['cpu_porteye_s']:>7.2f}s ({r['cpu_porteye_percent']:>4.1f} %) "
              f"{r['cpu_tmux_s']:>7.2f}s")
    print(f"goal: every file exact, at least the goal's % of the line's bytes a second "
          f"(raw {GOAL_PERCENT:.0f} %, ZMODEM and YMODEM {PROTOCOL_GOAL_PERCENT:.0f} %): "
          + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
