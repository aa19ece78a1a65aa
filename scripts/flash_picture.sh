#!/usr/bin/env bash
# Draws the picture docs/flashtool.md shows: an update of the built-in board with a capsule
# in which every tenth 4 KiB block of the BIOS part (from 0x500000 up) has one byte changed.
# It runs on a fresh temporary board, so your own board is left alone.
#
#   scripts/flash_picture.sh OUT.svg [--force]
#
# FLASHTOOL names the flashtool to run (default: build/bin/flashtool). The picture holds no
# date and no path, so the same build draws the same bytes; a test compares it with
# docs/flashtool-update.svg.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
flashtool="${FLASHTOOL:-$root/build/bin/flashtool}"
[ $# -ge 1 ] || { echo "usage: scripts/flash_picture.sh OUT.svg [--force]" >&2; exit 2; }
out="$(realpath -m "$1")"
force=()
[ "${2:-}" = --force ] && force=(--force)

work="$(mktemp -d "${TMPDIR:-/tmp}/flash-picture.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
ft() { "$flashtool" --board "$work/board" "$@"; }

ft capsule build --from-board installed.cap
ft capsule info installed.cap --extract installed.rom >/dev/null
python3 - installed.rom tenth.rom <<'PY'
import sys
image = bytearray(open(sys.argv[1], "rb").read())
for n, at in enumerate(range(0x500000, 0x1000000, 0x1000)):
    if n % 10 == 0:
        image[at + 0x800] ^= 0xFF
open(sys.argv[2], "wb").write(image)
PY
ft capsule build tenth.rom tenth.cap
ft "${force[@]}" update --yes tenth.cap --svg "$out"
