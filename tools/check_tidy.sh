#!/usr/bin/env bash
# Runs clang-tidy with the checks .clang-tidy names over the sources of
# app/, config/, serial/, screen/, platform/ and shared/, from the
# compilation database of the build directory given (default build-asan/,
# which has no link-time optimisation). The compiler's own warnings are
# left to gcc's builds.
# Fails on any finding. Without clang-tidy it says so and does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
if ! command -v run-clang-tidy >/dev/null; then
  echo "note: no run-clang-tidy (Debian: clang-tidy): the clang-tidy check skipped" >&2
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! run-clang-tidy -quiet -p "$build" -extra-arg=-w "^$root/(app|config|main|serial|screen|platform|shared)/" \
  >"$log" 2>&1 || grep -q "warning:\|error:" "$log"; then
  grep -v "^clang-tidy\|^[0-9]* warnings\? generated\|^Suppressed\|^Use -header-filter\|^$" "$log" >&2
  echo "clang-tidy found the above (.clang-tidy says which checks run)" >&2
  exit 1
fi
