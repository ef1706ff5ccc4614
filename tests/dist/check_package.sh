#!/usr/bin/env bash
# The Debian package of porteye: made with cpack from the build directory,
# unpacked into a scratch root, and checked there: the binary runs, the
# manual page and the bash completion are inside, the control fields are
# as Debian wants them, the manual page passes mandoc's lint and lintian
# finds no error.
# Usage: check_package.sh BUILD_DIR MANUAL_PAGE
set -euo pipefail
build=$(cd "$1" && pwd)
manual=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo "== mandoc -T lint $manual"
lint=$(mandoc -T lint -W style "$manual" 2>&1) || true
[[ -z $lint ]] || fail "mandoc -T lint: $lint"
lint=$(groff -ww -z -man "$manual" 2>&1) || true
[[ -z $lint ]] || fail "groff -ww: $lint"

echo "== cpack -G DEB"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/out/porteye_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "no single .deb in ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "$deb"

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == porteye ]] || fail "Package: $(field Package)"
[[ $(field Section) == comm ]] || fail "Section: $(field Section)"
[[ -n $(field Description) ]] || fail "no Description"
# Depends come from the libraries the binary links (dpkg-shlibdeps): the
# package of each shared library the built binary needs is named.
depends=$(field Depends)
echo "Depends: $depends"
while read -r library path; do
  owner=
  for name in "$path" "$(readlink -f "$path")"; do
    [[ -n $owner ]] || owner=$(dpkg -S "$name" 2>/dev/null | head -1 | cut -d: -f1)
  done
  [[ -n $owner ]] || { fail "no package holds $library ($path)"; continue; }
  [[ ", $depends," == *", $owner "* ]] || fail "Depends lacks $owner (for $library): $depends"
done < <(ldd "$build/porteye" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/porteye usr/share/man/man1/porteye.1.gz \
  usr/share/bash-completion/completions/porteye usr/share/doc/porteye/copyright \
  usr/share/doc/porteye/changelog.gz; do
  [[ -f $root/$file ]] || fail "$file is not in the package"
done

echo "== the unpacked porteye"
version=$("$root/usr/bin/porteye" --version) || fail "porteye --version failed"
[[ $version == "porteye $(field Version)" ]] || fail "--version says '$version', the package $(field Version)"
help=$("$root/usr/bin/porteye" --help) || fail "porteye --help failed"
[[ $help == Usage:\ porteye* ]] || fail "--help: $help"

echo "== the packaged manual page and completion"
gzip -dc "$root/usr/share/man/man1/porteye.1.gz" | cmp -s - "$manual" ||
  fail "the packaged manual page differs from $manual"
lint=$(gzip -dc "$root/usr/share/man/man1/porteye.1.gz" | mandoc -T lint -W style 2>&1) || true
[[ -z $lint ]] || fail "mandoc -T lint of the packaged page: $lint"
bash -n "$root/usr/share/bash-completion/completions/porteye" || fail "the completion is no bash"
completion=$(bash -c 'source "$1"; complete -p porteye' _ \
  "$root/usr/share/bash-completion/completions/porteye") || fail "the completion registers nothing"
[[ $completion == *"-F _porteye porteye"* ]] || fail "complete -p porteye: $completion"

echo "== lintian"
status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" || true
((status == 0)) || fail "lintian reports errors (status $status)"

if ((failures > 0)); then
  echo "$failures package check(s) failed"
  exit 1
fi
echo "package: all checks passed"
