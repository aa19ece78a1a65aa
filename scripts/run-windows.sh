#!/usr/bin/env bash
# Runs a Windows program against the virtual board under Wine, and says what it changed.
#
#   scripts/run-windows.sh [--board DIR] PROGRAM.exe [ARGS...]
#
# The board is DIR, else $BOARDKIT_BOARD, else the tools' default (~/.local/state/boardkit or
# $XDG_STATE_HOME/boardkit); it is made from the built-in profile on first use. The program
# finds our HWAX.dll, ZORVA.dll and the deliverables of its own bitness (build-win32/bin or
# build-win64/bin, built when missing) on the Wine search path; the Wine prefix is
# build-winNN/wineprefix, made once. Afterwards a summary lists the flash ranges written
# (with their regions) and the UEFI variables changed. The program's exit status is ours.
# Environment passed on: BOARDKIT_TRACE=FILE (the driver's trace as JSON lines),
# BOARDKIT_FLASH_SAVE=request, BOARDKIT_LOCK_WAIT_MS (docs/host-authors.md).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BOARDKIT_BUILD_ROOT:-$root}"

board=""
if [ "${1:-}" = --board ]; then
  board="${2:?--board needs a directory}"
  shift 2
fi
if [ $# -lt 1 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  [ $# -lt 1 ] && exit 2 || exit 0
fi
program="$1"
shift
[ -f "$program" ] || { echo "run-windows.sh: $program: no such file" >&2; exit 2; }

# The program's bitness from its PE header: machine 0x14c is i386, 0x8664 x86-64.
machine="$(python3 - "$program" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read(4096)
if data[:2] != b"MZ":
    sys.exit("not a Windows program (no MZ header)")
pe = struct.unpack_from("<I", data, 0x3C)[0]
if data[pe:pe + 4] != b"PE\0\0":
    sys.exit("not a Windows program (no PE header)")
print(hex(struct.unpack_from("<H", data, pe + 4)[0]))
PY
)" || { echo "run-windows.sh: $program: ${machine:-not a Windows program}" >&2; exit 2; }
case "$machine" in
  0x14c) build=win32 arch=win32 ;;
  0x8664) build=win64 arch=win64 ;;
  *) echo "run-windows.sh: $program: machine $machine is neither i386 nor x86-64" >&2; exit 2 ;;
esac
dir="$build_root/build-$build"
[ -f "$dir/bin/HWAX.dll" ] || bash "$root/scripts/build.sh" "$build" >&2

export WINEPREFIX="${WINEPREFIX:-$dir/wineprefix}" WINEARCH="$arch"
export WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
sh "$root/tests/windows/wine_prefix.sh" >&2

if [ -n "$board" ]; then
  export BOARDKIT_BOARD="$(realpath -m "$board")"
elif [ -n "${BOARDKIT_BOARD:-}" ]; then
  export BOARDKIT_BOARD="$(realpath -m "$BOARDKIT_BOARD")"
else
  export BOARDKIT_BOARD="${XDG_STATE_HOME:-$HOME/.local/state}/boardkit"
fi
unset BOARDKIT_BOARD_IN_MEMORY

# What the board holds now, to compare with afterwards.
before="$(mktemp -d)"
trap 'rm -rf "$before"' EXIT
for f in flash.bin variables.json; do
  [ -f "$BOARDKIT_BOARD/$f" ] && cp "$BOARDKIT_BOARD/$f" "$before/$f"
done

echo "board: $BOARDKIT_BOARD" >&2
# Our DLLs come first on the search path after the program's own folder.
status=0
WINEPATH="$(winepath -w "$dir/bin" 2>/dev/null)" wine "$program" "$@" || status=$?

python3 "$root/scripts/board_changes.py" "$before" "$BOARDKIT_BOARD" >&2 || true
exit $status
