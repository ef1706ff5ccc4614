#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says,
# naming each such file; `clang-format -i FILE` formats it.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file (run: clang-format -i $file)" >&2
    status=1
  fi
done < <(find app bench config fuzz main platform screen serial shared tests tools -name '*.cpp' -o -name '*.h' | sort)
exit $status
