#!/usr/bin/env python3
"""Peak RSS of the real porteye with the receive history on: feeds a paced
stream at 115200 baud into a pty for --seconds, then reads VmHWM and compares
it with 3.7 MiB + the bytes held + an eighth of them (the times). A run with
--history 0 beside it gives the program's own size."""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from porteye_e2e import Porteye, PtyPeer, wait_until  # noqa: E402

RATE = 11520  # bytes a second at 115200 baud


def vm_hwm_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run(history, seconds):
    peer = PtyPeer()
    app = Porteye(["--com1", peer.path, "--history", history, "COM1 115200 N 8 1", "~"]).start()
    try:
        app.wait_for("F1=Help")
        pid = app.program_pid()
        chunk = bytes((i * 37) & 0xFF for i in range(RATE // 100))
        sent = 0
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            peer.write(chunk)
            sent += len(chunk)
            time.sleep(max(0.0, start + sent / RATE - time.monotonic()))
        wait_until(lambda: app.row(1)[71:].strip() == str(sent), timeout=30, what="every byte")
        return {"history": history, "bytes": sent, "vm_hwm_kib": vm_hwm_kib(pid)}
    finally:
        app.stop()
        peer.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--history", default="16M")
    args = parser.parse_args()
    off = run("0", args.seconds)
    on = run(args.history, args.seconds)
    held = on["bytes"]  # all of them, while fewer than the history's size
    goal_kib = 3.7 * 1024 + held * 9 / 8 / 1024
    print(json.dumps({"without": off, "with": on, "goal_kib": round(goal_kib),
                      "within_goal": on["vm_hwm_kib"] <= goal_kib}, indent=1))


if __name__ == "__main__":
    main()
