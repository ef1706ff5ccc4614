#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for a
# while over its corpus plus the inputs it makes. Fails when one of them
# finds an input that crashes, trips a sanitizer or breaks an invariant;
# the input is kept in build-fuzz/crashes/<target>/. Without clang's
# libFuzzer it says so and does nothing.
# Usage: fuzz/run.sh [SECONDS [TARGET...]]   (default 5 s, every target)
set -euo pipefail
PORTEYE_ROOT=$(cd "$(dirname "$0")/.." && pwd)
source "$PORTEYE_ROOT/tools/setup.sh"
seconds=${1:-5}
shift || true
build=$PORTEYE_ROOT/build-fuzz

if ! command -v clang++ >/dev/null ||
  ! echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
  clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
  echo "note: no clang++ with libFuzzer (Debian: ${porteye_fuzz_packages[*]}): fuzzing skipped" >&2
  exit 0
fi
porteye_build "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPORTEYE_FUZZ=ON

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$PORTEYE_ROOT"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# One target a core, each on its own scratch corpus (new inputs go there;
# fuzz/corpus/ is only read).
run_one() {
  local target=$1 status=0
  mkdir -p "$build/corpus/$target" "$build/crashes/$target"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$target/" \
    "$build/corpus/$target" "$PORTEYE_ROOT/fuzz/corpus/$target" >"$build/fuzz_$target.log" 2>&1 ||
    status=$?
  echo "$status" >"$build/fuzz_$target.status"
}
for target in "${targets[@]}"; do
  rm -f "$build/fuzz_$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  run_one "$target" &
done
wait
failed=()
for target in "${targets[@]}"; do
  if [ "$(cat "$build/fuzz_$target.status" 2>/dev/null)" = 0 ]; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz_$target.log")
    echo "fuzz $target: ${runs:-?} inputs in ${seconds} s, nothing found" >&2
  else
    failed+=("$target")
    echo "fuzz $target FAILED; the end of $build/fuzz_$target.log:" >&2
    tail -n 40 "$build/fuzz_$target.log" >&2
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found inputs in: ${failed[*]} (kept in $build/crashes/; see fuzz/README.md)" >&2
  exit 1
fi
