# Shared set-up of ./run and ./test: installs the Debian packages that are
# missing, then configures and builds a build directory.
# Usage (sourced): porteye_setup BUILD_DIR [extra cmake arguments...]

porteye_packages=(build-essential cmake ninja-build pkg-config libncurses-dev
  libgtest-dev libgmock-dev libbenchmark-dev tmux socat python3
  ncurses-term kitty-terminfo clang-format ser2net)
# The Debian package and its checks: dpkg-shlibdeps, lintian, the manual
# page's linters.
porteye_packages+=(dpkg-dev lintian mandoc groff-base)
# The fuzz targets (./test, fuzz/run.sh): clang and its libFuzzer runtime.
porteye_fuzz_packages=(clang libclang-rt-dev)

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
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$PORTEYE_ROOT" -B "$dir" -G Ninja "$@" >&2 || return 1
  fi
  cmake --build "$dir" >&2
}
