"""Runs every benchmark once, briefly, and fails when one reports an error
(bytes lost on the way, a port that did not open): a benchmark that no
longer measures what it says is found by ./test, not when figures are
wanted. The times are not looked at."""

import json
import subprocess
import sys


def main():
    out = subprocess.run([sys.argv[1], "--benchmark_min_time=0.01", "--benchmark_format=json"],
                         capture_output=True, text=True, check=False)
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        return 1
    runs = json.loads(out.stdout)["benchmarks"]
    failed = [(r["name"], r.get("error_message", "")) for r in runs if r.get("error_occurred")]
    for name, why in failed:
        print("%s: %s" % (name, why))
    if not runs:
        print("no benchmark ran")
    return 1 if failed or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
