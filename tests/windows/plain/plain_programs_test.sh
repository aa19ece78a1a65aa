#!/usr/bin/env bash
# Windows programs that never call HWAX.dll's control interface, run under Wine against
# boards named by BOARDKIT_BOARD, checked with the native tools on the same boards.
#
#   plain_programs_test.sh BITS WIN_BIN NATIVE_BIN
#
# BITS is 32 or 64; WIN_BIN holds the program, the DLLs and HWAX.dll; NATIVE_BIN holds the
# native flashtool and boardctl (the native build). Exits 77 (skipped) without them.
#   1. an update persists and equals flashtool's result on a board of its own, file by file
#   2. a program killed once its update call returned leaves the update on disk; with
#      BOARDKIT_FLASH_SAVE=request one killed right after a write leaves that write on disk
#      `boardctl wine` runs the same program on a board and prints what it changed
#   3. (32-bit) a setup item saved through the plug-in persists, boardctl reads and writes
#      the board while the host holds the driver loaded, a driver call keeps out while
#      boardctl holds the board, and boardctl gets in at once during a poll that never
#      pauses (the driver keeps the board from call to call and lets go when a run waits)
set -euo pipefail
bits="$1" win_bin="$2" native_bin="$3"
if [ ! -x "$native_bin/flashtool" ] || [ ! -x "$native_bin/boardctl" ]; then
  echo "the native build's flashtool and boardctl are needed ($native_bin); build native first"
  exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
flashtool="$native_bin/flashtool" boardctl="$native_bin/boardctl"
fail() { echo "FAILED: $*"; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
run_wine() { (cd "$win_bin" && wine "$@"); }

# The capsule: the built-in firmware with 16 bytes of FV_MAIN changed, made natively.
"$flashtool" --board ref capsule build --from-board installed.cap >/dev/null
"$flashtool" capsule info installed.cap --extract installed.rom >/dev/null
python3 -c "
d = bytearray(open('installed.rom', 'rb').read())
d[0x6D2000:0x6D2010] = b'new firmware 1.1'
open('new.rom', 'wb').write(d)"
"$flashtool" --board ref capsule build new.rom new.cap >/dev/null
"$flashtool" --board ref update --yes new.cap >/dev/null
capsule="$(winpath "$work/new.cap")"

# The thermal model's state is floating point, which the i686 build rounds apart from the
# native one in the last digits; it is compared to 12 significant digits, every other file
# byte for byte.
same_json_numbers() {
  python3 - "$1" "$2" <<'PY'
import json, sys
def rounded(v):
    if isinstance(v, float): return float("%.12g" % v)
    if isinstance(v, dict): return {k: rounded(x) for k, x in v.items()}
    if isinstance(v, list): return [rounded(x) for x in v]
    return v
a, b = (rounded(json.load(open(p))) for p in sys.argv[1:])
sys.exit(0 if a == b else 1)
PY
}

same_board() {  # every state file of board $1 equals the reference's
  local f
  for f in ref/*; do
    if [ "${f#ref/}" = board_model.json ]; then
      same_json_numbers "$f" "$1/board_model.json" || fail "$1/board_model.json differs from flashtool's result"
    else
      cmp -s "$f" "$1/${f#ref/}" || fail "$1/${f#ref/} differs from flashtool's result"
    fi
  done
  for f in "$1"/*; do [ -e "ref/${f#$1/}" ] || fail "$f is not in flashtool's result"; done
}

echo "== 1. update under Wine, board from BOARDKIT_BOARD, equals flashtool's"
BOARDKIT_BOARD="$work/wine" run_wine plain_flash_tool.exe "$capsule" || fail "plain_flash_tool"
same_board wine

echo "== 2a. killed after the update call: the update is on disk"
# Device registers and the clock are kept at detach, which a killed program never reaches.
BOARDKIT_BOARD="$work/killed" run_wine plain_flash_tool.exe "$capsule" --kill-at-end && fail "not killed"
for f in flash.bin variables.json; do cmp -s ref/$f killed/$f || fail "killed/$f differs from flashtool's result"; done

echo "== 2b. BOARDKIT_FLASH_SAVE=request, killed after the 5th write: that write is on disk"
out="$(BOARDKIT_FLASH_SAVE=request BOARDKIT_BOARD="$work/mid" run_wine plain_flash_tool.exe "$capsule" --kill-after 5 || true)"
echo "$out"
line="$(grep '^killed after write' <<<"$out")" || fail "the program was not killed after a write"
python3 - "$line" mid/flash.bin <<'PY' || fail "the write is not on disk"
import re, struct, sys
offset, count, checksum = (int(v, 16) for v in re.findall(r"0x([0-9A-F]+)", sys.argv[1]))
data = open(sys.argv[2], "rb").read()[offset:offset + count]
total = sum(struct.unpack("<%dI" % (count // 4), data)) & 0xFFFFFFFF
sys.exit(0 if (~total & 0xFFFFFFFF) == checksum else 1)
PY
"$boardctl" --board mid board show >/dev/null || fail "the killed run's board does not open"

echo "== 2c. boardctl wine runs the program against its board and says what changed"
"$boardctl" --board "$work/launched" board init >/dev/null || fail "board init"
out="$("$boardctl" --board "$work/launched" wine "$win_bin/plain_flash_tool.exe" "$capsule" 2>&1)" ||
  fail "boardctl wine: $out"
grep -q "what changed on the board" <<<"$out" && grep -q "FV_MAIN" <<<"$out" ||
  fail "boardctl wine did not say what changed: $out"
cmp -s ref/flash.bin launched/flash.bin || fail "launched/flash.bin differs from flashtool's result"

if [ "$bits" = 32 ]; then
  echo "== 3. a setup item saved through the plug-in persists"
  fast_boot=0x10080003
  BOARDKIT_BOARD="$work/tune" run_wine plain_tuning_host.exe set $fast_boot 1 || fail "set through the plug-in"
  "$boardctl" --board tune get $fast_boot | grep -q 'value 1 ' || fail "Fast Boot is not 1 on disk"

  echo "== 3b. boardctl reads and writes the board while the host holds the driver"
  mkfifo to_host from_host
  BOARDKIT_BOARD="$work/tune" run_wine plain_tuning_host.exe hold 0x06030012 <to_host >from_host &
  host=$!
  exec 3>to_host 4<from_host
  while read -r -u 4 reply; do
    reply="${reply%$'\r'}"  # the program's stdout is in text mode
    echo "host: $reply"
    [ "$reply" = holding ] && break
  done
  BOARDKIT_LOCK_WAIT_MS=0 "$boardctl" --board tune get $fast_boot || fail "boardctl cannot read the held board"
  BOARDKIT_LOCK_WAIT_MS=0 "$boardctl" --board tune set $fast_boot 0 --save >/dev/null ||
    fail "boardctl cannot write the held board"
  echo go >&3
  exec 3>&-
  while read -r -u 4 reply; do echo "host: $reply"; done
  wait $host || fail "the host's second read failed"
  "$boardctl" --board tune get $fast_boot | grep -q 'value 0 ' || fail "boardctl's change was lost at the host's exit"

  echo "== 3c. a driver call keeps out while a tool holds the board (one lock for both)"
  mkfifo to_tool from_tool
  "$boardctl" --board tune script - <to_tool >from_tool &
  tool=$!
  exec 5>to_tool 6<from_tool
  echo "get $fast_boot" >&5
  read -r -u 6 reply  # boardctl holds the board once it answers
  echo "tool: $reply"
  errors="$(BOARDKIT_LOCK_WAIT_MS=0 BOARDKIT_BOARD="$work/tune" run_wine plain_tuning_host.exe get $fast_boot 2>&1 >/dev/null || true)"
  exec 5>&-
  cat <&6 >/dev/null
  wait $tool || fail "boardctl script"
  grep -q "the board is in use" <<<"$errors" || fail "the driver did not wait for boardctl's lock: $errors"

  echo "== 3d. boardctl gets in at once while the host polls without a pause"
  mkfifo from_poll
  BOARDKIT_BOARD="$work/tune" run_wine plain_tuning_host.exe poll 1000000 0x06030012 >from_poll &
  poller=$!
  exec 7<from_poll
  read -r -u 7 reply
  [ "${reply%$'\r'}" = polling ] || fail "the host did not start its poll: $reply"
  BOARDKIT_LOCK_WAIT_MS=0 "$boardctl" --board tune set $fast_boot 1 --save >/dev/null ||
    fail "boardctl did not get in during the poll"
  running=0
  kill -0 $poller 2>/dev/null && running=1
  cat <&7
  wait $poller || fail "the poll failed"
  [ $running = 1 ] || echo "(the poll ended before boardctl came; the hand-over was not needed)"
  "$boardctl" --board tune get $fast_boot | grep -q 'value 1 ' || fail "boardctl's change is not on disk"
fi
echo "all passed"
