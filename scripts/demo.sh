#!/usr/bin/env bash
# A short demo of the item plug-in on the virtual board, for a newcomer.
#
# Builds what is missing (boardctl and the plug-in boarditems32.so in build/), then runs a few
# boardctl commands on a fresh temporary board, never on your own one. Each step is printed
# as the command it runs, so that you can repeat it by hand.
#
#   bash scripts/demo.sh            BOARDKIT_BUILD=DIR picks another build folder,
#                                   BOARDKIT_JOBS=N the number of parallel compile jobs
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BOARDKIT_BUILD:-$root/build}"
jobs="${BOARDKIT_JOBS:-$(nproc)}"

bash "$root/scripts/deps.sh" native

log="$(mktemp "${TMPDIR:-/tmp}/boardkit-demo-build.XXXXXX")"
if [ ! -f "$build/build.ninja" ]; then
  echo "boardkit: configuring the native build in $build (log: $log)"
  cmake -S "$root" -B "$build" -G Ninja >"$log" 2>&1 || { tail -n 40 "$log" >&2; exit 1; }
fi
# Every few seconds the build says how far it got ([done/total]) and what it is compiling.
echo "boardkit: building boardctl, the plug-in boarditems32 and the virtual board they run on" \
     "in $build with $jobs jobs (log: $log)"
ninja -C "$build" -j "$jobs" boardctl boarditems32 >>"$log" 2>&1 &
builder=$!
ticks=0
while kill -0 "$builder" 2>/dev/null; do
  sleep 1
  ticks=$((ticks + 1))
  if [ $((ticks % 5)) -eq 0 ] && kill -0 "$builder" 2>/dev/null; then
    last="$(grep '^\[' "$log" | tail -n 1 || true)"
    [ -n "$last" ] && echo "boardkit: $last"
  fi
done
wait "$builder" || { tail -n 40 "$log" >&2; exit 1; }
rm -f "$log"

boardctl="$build/bin/boardctl"
board="$(mktemp -d "${TMPDIR:-/tmp}/boardkit-demo.XXXXXX")"

# Prints a command the way you would type it, then runs it. An item status other than OK
# (exit code 1) is part of the demo, not a failure of it.
quote() {
  case "$1" in
    *[!A-Za-z0-9_./:=-]* | '') printf '"%s"' "$1" ;;
    *) printf '%s' "$1" ;;
  esac
}
step() {
  local line="" word
  for word in "$@"; do line+="$(quote "$word") "; done
  printf '\n$ %s\n' "${line% }"
  local code=0
  "$@" || code=$?
  if [ "$code" -eq 1 ]; then
    echo "(exit code 1: the item answered with a status other than OK)"
  elif [ "$code" -ne 0 ]; then
    exit "$code"
  fi
}

echo
echo "# The plug-in's debug output while it attached and registered its items:"
step "$boardctl" --board "$board" log
echo
echo "# The items it registered, with their descriptors:"
step "$boardctl" --board "$board" items
echo
echo "# GetItem on \"Item flag\" through its get callback:"
step "$boardctl" --board "$board" get "Item flag"
echo
echo "# SetItem on it with ITEM_OP_SAVE: a constant item does not offer SetItem:"
step "$boardctl" --board "$board" set "Item flag" 1 --save
echo
echo "The demo board stays in $board for you to try more (docs/boardctl.md);"
echo "remove it with: rm -rf $board"
