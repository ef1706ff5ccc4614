#!/usr/bin/env bash
# The bash completion of porteye, driven as bash drives it: COMP_LINE and
# COMP_POINT set, the function called, COMPREPLY compared. A stand-in
# porteye on PATH prints a --list-ports listing and a help text; the real
# build/porteye's help is compared with the options the completion offers.
# Usage: completion_test.sh COMPLETION_FILE PORTEYE_BINARY
set -uo pipefail
completion=$1
real_porteye=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat >"$scratch/bin/porteye" <<'EOF'
#!/bin/sh
case $1 in
  --list-ports) cat "$PORTEYE_FAKE_LIST" ;;
  --help) cat "$PORTEYE_FAKE_HELP" ;;
esac
EOF
chmod +x "$scratch/bin/porteye"
PATH=$scratch/bin:$PATH

cat >"$scratch/two-ports" <<'EOF'
/dev/ttyS4  serial8250
/dev/ttyUSB0  FTDI FT232R USB UART
    USB 0403:6001, serial number A10K3
    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3-if00-port0
EOF
echo "No serial ports found. 'loopback' works without one." >"$scratch/no-ports"
echo "DEV is a tty or 'loopback'." >"$scratch/plain-help"
cat >"$scratch/network-help" <<'EOF'
DEV is a tty, 'loopback', rfc2217://HOST:PORT (a Telnet server with Com
Port Control) or tcp://HOST:PORT (a raw TCP port).
EOF
export PORTEYE_FAKE_LIST=$scratch/two-ports PORTEYE_FAKE_HELP=$scratch/plain-help

# shellcheck source=/dev/null
source "$completion"

failures=0

# Completes LINE (the cursor at its end) and compares the sorted replies.
expect() {
  local line=$1
  shift
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _porteye porteye
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
  want=$(printf '%s\n' "$@" | sort)
  if [[ $got != "$want" ]]; then
    printf 'FAIL: %q\n  expected: %s\n  got:      %s\n' "$line" "$(echo $want)" "$(echo $got)"
    failures=$((failures + 1))
  fi
}

by_id=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3-if00-port0

# Options.
expect 'porteye --' --help --version --list-ports --history --no-zmodem-auto --com1 --com2 --com3 --com4 --port
expect 'porteye --co' --com1 --com2 --com3 --com4
expect 'porteye --com1 loopback --l' --list-ports

# After --com1 ... --com4: the listed ports, their by-id names and loopback.
expect 'porteye --com1 ' /dev/ttyS4 /dev/ttyUSB0 "$by_id" loopback
expect 'porteye COM2 9600 --com4 /dev/ttyU' /dev/ttyUSB0
expect 'porteye --com3 /dev/serial/' "$by_id"
expect 'porteye --com1 l' loopback
# In the --com2=DEV form bash replaces only what follows the "=".
expect 'porteye --com2=/dev/ttyS' /dev/ttyS4
# After --port ADDR[:IRQ]=: the same devices, the part up to the last "="
# or ":" left as typed; nothing is offered for the address itself.
expect 'porteye --port 3E0=' /dev/ttyS4 /dev/ttyUSB0 "$by_id" loopback
expect 'porteye --port 2E0:5=lo' loopback
expect 'porteye --port=3E0:5=/dev/ttyS' /dev/ttyS4
expect 'porteye --port '
expect 'porteye --port 3E'
# The configuration string has no completion of its own.
expect 'porteye COM2 '
expect 'porteye --com1 loopback COM'

# A path that no listing names is completed from the file system.
mkdir -p "$scratch/dev/pts"
: >"$scratch/dev/pts/7"
expect "porteye --com1 $scratch/dev/p" "$scratch/dev/pts/"
expect "porteye --com1 $scratch/dev/pts/" "$scratch/dev/pts/7"

# A machine without serial ports: loopback only.
PORTEYE_FAKE_LIST=$scratch/no-ports
expect 'porteye --com1 ' loopback

# The network device forms, when the help text names them.
PORTEYE_FAKE_HELP=$scratch/network-help
expect 'porteye --com1 ' loopback rfc2217:// tcp://
expect 'porteye --com1 t' tcp://
# After "rfc2217:" bash replaces only what follows the ":".
expect 'porteye --com1 rfc2217:' //

# The options offered are the ones the real porteye's help names (--com1
# DEV ... --com4 DEV standing for all four).
help_options=$("$real_porteye" --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u)
if grep -qx -- --com1 <<<"$help_options" && grep -qx -- --com4 <<<"$help_options"; then
  help_options=$(printf '%s\n' $help_options --com2 --com3 | sort -u)
fi
COMP_LINE='porteye --'
COMP_POINT=${#COMP_LINE}
_porteye porteye
offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
if [[ $offered != "$help_options" ]]; then
  printf 'FAIL: options offered: %s\n  options in --help: %s\n' "$(echo $offered)" "$(echo $help_options)"
  failures=$((failures + 1))
fi

if ((failures > 0)); then
  echo "$failures completion case(s) failed"
  exit 1
fi
echo "completion: all cases passed"
