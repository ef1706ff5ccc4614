#!/usr/bin/env python3
"""Benchmark: porteye's file transfers with XMODEM, XMODEM-1K, YMODEM and
ZMODEM in both directions, on a pty and over rfc2217:// through ser2net.

porteye runs in its own detached tmux server (80x25, no status line, no
configuration file) in a scratch folder. Its port is one of:

- pty: the slave side of a pty pair made here (`--com1 <pty>`);
- rfc2217: ser2net on 127.0.0.1 (rfc2217 accepter) with a socat pty pair as
  its device (`--com1 rfc2217://127.0.0.1:<port>`).

The bench stands between the far side of that pty and a program of lrzsz
(run in a second scratch folder) as a line of the rate, carrying at most
baud / 10 bytes a second each way (file_send_rate.py's paced line).

- send: porteye sends DATA.BIN through the send box (Ctrl+F6) to rx, rb or
  rz; the time runs from the Enter until the receiver has ended.
- receive: sx, sx -k, sb or sz sends DATA.BIN to porteye. ZMODEM starts by
  itself on sz's header; the others through the receive box (Ctrl+F5),
  XMODEM's under the name OUT.BIN. The time runs from the Enter (for ZMODEM
  from the sender's start) until the sender has ended and the file is in
  porteye's folder.

The file received must equal the one sent; XMODEM may pad the last block
with 1Ah. The goal: every file exact. The rates are reported as a share of
the line's (no goal here; file_send_rate.py holds the send's rate goal).

Exit status: 0 every file exact, 1 one was not, 2 the run could not be made.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from compare_monitors import REPO_ROOT, BenchError, RunTimeSeconds, TmuxServer  # noqa: E402
from file_send_rate import (CTRL_F6, KIB, STARTUP_S, Exact, PacedLine, Payload,  # noqa: E402
                            Result, SendKeysRaw, WaitScreen)

CTRL_F5 = b"\x1b[15;5~"
# Per protocol: Right presses from Raw in the send box, Left presses from
# ZMODEM in the receive box, the far end's receiver and sender, and the
# name the receiving side writes.
PROTOCOLS = {
    "xmodem": (1, 3, ["rx", "-b", "OUT.BIN"], ["sx", "-b", "DATA.BIN"], "OUT.BIN"),
    "xmodem-1k": (2, 2, ["rx", "-b", "OUT.BIN"], ["sx", "-b", "-k", "DATA.BIN"], "OUT.BIN"),
    "ymodem": (3, 1, ["rb", "-b"], ["sb", "-b", "DATA.BIN"], "DATA.BIN"),
    "zmodem": (4, 0, ["rz", "-b"], ["sz", "-b", "DATA.BIN"], "DATA.BIN"),
}


def FreePort():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def Listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def WaitFor(predicate, timeout_s, what):
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise BenchError(f"{what} did not happen")


class PtyPort:
    """A pty pair: porteye opens the slave, the bench holds the master."""

    def __init__(self, rundir):
        self.far_fd, self.slave_fd = os.openpty()
        tty.setraw(self.slave_fd)
        os.set_blocking(self.far_fd, False)
        self.device = os.ttyname(self.slave_fd)

    def Connected(self, tmux, deadline):
        pass

    def Close(self):
        for fd in (self.far_fd, self.slave_fd):
            os.close(fd)


class Ser2netPort:
    """ser2net on 127.0.0.1 with a socat pty pair as its device; the bench
    holds the pair's other end. ACCEPTER and SCHEME: the kind of port."""

    ACCEPTER, SCHEME = "telnet(rfc2217)", "rfc2217"

    def __init__(self, rundir):
        self.processes = []
        device, far = rundir / "device", rundir / "far-end"
        self.processes.append(subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={device}", f"pty,raw,echo=0,link={far}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        WaitFor(lambda: device.exists() and far.exists(), 5, "socat's pty pair")
        # Held open so that the pair lives while ser2net opens and closes it.
        self.held_fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.far_fd = os.open(far, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        port = FreePort()
        config = rundir / "ser2net.yaml"
        config.write_text("connection: &c0\n"
                          f"    accepter: {self.ACCEPTER},127.0.0.1,{port}\n"
                          "    enable: on\n"
                          f"    connector: serialdev,{device},115200n81,local\n")
        self.processes.append(subprocess.Popen(
            ["ser2net", "-d", "-u", "-c", str(config), "-P", str(rundir / "ser2net.pid")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        WaitFor(lambda: Listening(port), 5, "ser2net listening")
        self.device = f"{self.SCHEME}://127.0.0.1:{port}"

    def Connected(self, tmux, deadline):
        # Connected once the device's bytes reach the window.
        os.write(self.far_fd, b"<ready>")
        WaitScreen(tmux, lambda rows: any("<ready>" in row for row in rows), deadline,
                   "the device's bytes")

    def Close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for fd in (self.far_fd, self.held_fd):
            os.close(fd)


class TcpPort(Ser2netPort):
    """ser2net's raw tcp accepter: the bytes alone, no telnet."""

    ACCEPTER, SCHEME = "tcp", "tcp"


PATHS = {"pty": PtyPort, "rfc2217": Ser2netPort, "tcp": TcpPort}


def Measure(binary, direction, path, protocol, baud, size, workdir, env, timeout_s):
    """One transfer; returns its figures."""
    send_steps, receive_steps, receiver, sender, name = PROTOCOLS[protocol]
    payload = Payload(size, baud + len(protocol))
    rundir = Path(tempfile.mkdtemp(prefix=f"{direction}-{path}-{protocol}-{baud}-", dir=workdir))
    near, far = rundir / "near", rundir / "far"
    near.mkdir()
    far.mkdir()
    (near if direction == "send" else far).joinpath("DATA.BIN").write_bytes(payload)
    port = PATHS[path](rundir)
    tmux = TmuxServer(f"porteye-xferbench-{os.getpid()}-{rundir.name}", env)
    program = None
    try:
        pid = tmux.Start([str(binary), "--com2=none", "--com3=none", "--com4=none",
                          "--com1", port.device, f"COM1:{baud},N,8,1", "~"], near)
        deadline = time.monotonic() + STARTUP_S
        WaitScreen(tmux, lambda rows: any(row.startswith("F1=Help") for row in rows), deadline,
                   "the main screen")
        port.Connected(tmux, deadline)
        if direction == "send":
            SendKeysRaw(tmux, CTRL_F6)
            WaitScreen(tmux, lambda rows: any("Protocol:" in row for row in rows), deadline,
                       "the send box")
            tmux.SendKeys("-l", "DATA.BIN")
            tmux.SendKeys("Down")
            tmux.SendKeys(*["Right"] * send_steps)
        elif protocol != "zmodem":
            SendKeysRaw(tmux, CTRL_F5)
            WaitScreen(tmux, lambda rows: any("[ZMODEM]" in row for row in rows), deadline,
                       "the receive box")
            tmux.SendKeys(*["Left"] * receive_steps)
        if direction == "send" or protocol != "zmodem":
            WaitScreen(tmux, lambda rows: any("[" + protocol.upper() + "]" in row for row in rows),
                       deadline, "the protocol chosen")
        if direction == "receive" and protocol.startswith("xmodem"):
            tmux.SendKeys("Up")
            tmux.SendKeys("-l", name)
        program = subprocess.Popen(receiver if direction == "send" else sender, cwd=far,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        line = PacedLine(port.far_fd, program, baud / 10)
        cpu_before = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        if direction == "send" or protocol != "zmodem":
            tmux.SendKeys("Enter")
        start = time.monotonic()
        end = start + timeout_s
        result = (far if direction == "send" else near) / name
        next_look = start
        done = False
        while not done and time.monotonic() < end:
            line.Step()
            if program.poll() is not None and time.monotonic() >= next_look:
                # The receiving side's file, whole: for a receive porteye
                # moves it into its folder once its program has ended.
                done = result.exists() and result.stat().st_size >= size
                next_look = time.monotonic() + 0.02
        elapsed = time.monotonic() - start
        if not done:
            screen = "\n".join(row.rstrip() for row in tmux.Capture() if row.strip())
            print(f"{direction} {path} {protocol} {baud}: not done in {timeout_s:.0f} s "
                  f"(the far end's program {'ended' if program.poll() is not None else 'running'})"
                  f"\n--- the screen ---\n{screen}", file=sys.stderr)
        cpu_after = RunTimeSeconds(pid), RunTimeSeconds(tmux.server_pid)
        got = result.read_bytes() if result.exists() else b""
        return Result(baud, size, len(got), Exact(got, payload, protocol), elapsed, cpu_before,
                      cpu_after, direction=direction, path=path, protocol=protocol)
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        tmux.Kill()
        port.Close()
        shutil.rmtree(rundir, ignore_errors=True)


def ParseArgs(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--porteye", default=os.environ.get("PORTEYE_BIN",
                                                            str(REPO_ROOT / "build" / "porteye")))
    parser.add_argument("--directions", default="receive,send",
                        help="comma-separated: receive, send (default %(default)s)")
    parser.add_argument("--paths", default="pty",
                        help="comma-separated: pty, rfc2217, tcp (default %(default)s)")
    parser.add_argument("--protocols", default="all",
                        help="comma-separated: xmodem, xmodem-1k, ymodem, zmodem, or all "
                             "(default %(default)s)")
    parser.add_argument("--rates", default="115200,921600",
                        help="comma-separated baud rates (default %(default)s)")
    parser.add_argument("--kib", type=int, default=1024,
                        help="the file's size in KiB (default %(default)s)")
    parser.add_argument("--json", action="store_true", help="JSON instead of the table")
    return parser.parse_args(argv)


def main(argv):
    args = ParseArgs(argv)
    binary = Path(args.porteye)
    if not binary.exists():
        print(f"no porteye at {binary}", file=sys.stderr)
        return 2
    protocols = list(PROTOCOLS) if args.protocols == "all" else args.protocols.split(",")
    for choice, known in ((args.directions.split(","), ("receive", "send")),
                          (args.paths.split(","), PATHS), (protocols, PROTOCOLS)):
        for item in choice:
            if item not in known:
                print(f"no {item} among {', '.join(known)}", file=sys.stderr)
                return 2
    env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
    size = args.kib * KIB
    results = []
    try:
        with tempfile.TemporaryDirectory(prefix="porteye-xferbench-") as workdir:
            for path in args.paths.split(","):
                for direction in args.directions.split(","):
                    for protocol in protocols:
                        for baud in (int(r) for r in args.rates.split(",")):
                            # Three times the line's time, and twenty seconds more.
                            timeout_s = 3 * size / (baud / 10) + 20
                            results.append(Measure(binary, direction, path, protocol, baud, size,
                                                   workdir, env, timeout_s))
    except BenchError as error:
        print(error, file=sys.stderr)
        return 2
    met = all(r["exact"] for r in results)
    if args.json:
        print(json.dumps({"results": results, "met": met}, indent=2))
        return 0 if met else 1
    print(f"{'direction':>9} {'path':>7} {'protocol':>9} {'baud':>8} {'bytes':>9} {'exact':>5} "
          f"{'seconds':>8} {'bytes/s':>8} {'line B/s':>8} {'% line':>6} {'CPU porteye':>11} "
          f"{'CPU tmux':>8}")
    for r in results:
        print(f"{r['direction']:>9} {r['path']:>7} {r['protocol']:>9} {r['baud']:>8} "
              f"{r['bytes']:>9} {'yes' if r['exact'] else 'NO':>5} {r['seconds']:>8.2f} "
              f"{r['bytes_per_s']:>8} {r['line_bytes_per_s']:>8} {r['percent_of_line']:>6.1f} "
              f"{r['cpu_porteye_s']:>10.2f}s {r['cpu_tmux_s']:>7.2f}s")
    print("goal: every file exact: " + ("met" if met else "MISSED"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
