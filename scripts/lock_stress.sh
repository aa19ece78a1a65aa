#!/usr/bin/env bash
# Readers against one writer on one board: N loops of `boardctl get` (default 12) keep the
# board busy while `boardctl set --save` is timed. With writers first the set finishes within
# a second or two; it should never wait out $BOARDKIT_LOCK_WAIT_MS.
# Usage: scripts/lock_stress.sh [READERS] [ROUNDS]   (uses build/bin/boardctl)
set -euo pipefail
readers=${1:-12}
rounds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
boardctl="$root/build/bin/boardctl"
[[ -x "$boardctl" ]] || { echo "lock_stress: build native first (scripts/build.sh native)" >&2; exit 2; }
board=$(mktemp -d)
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$board"' EXIT
"$boardctl" --board "$board" board init >/dev/null
pids=()
for ((i = 0; i < readers; i++)); do
  (while :; do "$boardctl" --board "$board" get "Fast Boot" >/dev/null; done) &
  pids+=($!)
done
sleep 1
worst=0
for ((r = 1; r <= rounds; r++)); do
  start=$(date +%s%N)
  "$boardctl" --board "$board" set "Fast Boot" $((r % 2)) --save >/dev/null
  ms=$((($(date +%s%N) - start) / 1000000))
  echo "set --save with $readers readers looping: $ms ms"
  ((ms > worst)) && worst=$ms
done
echo "worst: $worst ms"
