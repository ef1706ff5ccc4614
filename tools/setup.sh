# Shared set-up of ./run and ./test: installs the Debian packages that are
# missing, then configures and builds a build directory.
# Usage (sourced): porteye_setup BUILD_DIR [extra cmake arguments...]

porteye_packages=(build-essential cmake ninja-build pkg-config libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev tmux socat python3
  ncurses-term kitty-terminfo clang-format ser2net lrzsz)
# The Debian package and its checks: dpkg-shlibdeps, lintian, the manual
# page's linters.
porteye_packages+=(dpkg-dev lintian mandoc groff-base)
# The fuzz targets (./test, fuzz/run.sh): clang and its libFuzzer runtime.
porteye_fuzz_packages=(clang libclang-rt-dev)
# The clang-tidy check of ./test (tools/check_tidy.sh).
porteye_packages+=(clang-tidy)

porteye_install_missing() {
  local missing=() p
  for p in "${porteye_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 || true
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

porteye_build() {
  local dir=$1
  shift
  # Configured anew when the build directory was made with other options
  # (a build type, the sanitizers): the options are kept beside the cache.
  local options="$*"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.porteye-options" 2>/dev/null)" != "$options" ]; then
    cmake -S "$PORTEYE_ROOT" -B "$dir" -G Ninja "$@" >&2 || return 1
    printf '%s' "$options" >"$dir/.porteye-options"
  fi
  # Quiet when there is nothing to build: ninja's look at the globbed
  # folders and its "no work to do" are not shown.
  cmake --build "$dir" 2>&1 | {
    grep -v -e '^\[0/[0-9]*\] Re-checking globbed directories\.\.\.$' \
      -e '^ninja: no work to do\.$' >&2 || true
  }
  return "${PIPESTATUS[0]}"
}
