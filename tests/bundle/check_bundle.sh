#!/usr/bin/env bash
# Checks a Windows bundle as its users meet it: unpacks the zip, compiles a C89 caller of each
# header with mingw-w64 against the bundle's import libraries, and runs each under Wine on a
# fresh virtual board (FLUP_get_bios_image in 32 and 64 bits, one GetItem of the plug-in).
# The board comes from the build trees' driver stand-ins HWAX.dll and ZORVA.dll.
#
#   check_bundle.sh ZIP WIN32_BUILD WIN64_BUILD
#
# Prints one line per check and a closing "N passed, N failed"; exits 1 on any failure.
set -uo pipefail

zip=$1 win32=$(cd "$2" && pwd) win64=$(cd "$3" && pwd)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
result() {
  if [ "$1" -eq 0 ]; then passed=$((passed + 1)); echo "ok    $2"; else failed=$((failed + 1)); echo "FAIL  $2"; fi
}

unzip -q "$zip" -d "$work/bundle"
result $? "unpack $(basename "$zip")"
for f in bin/x86/boarditems32.dll bin/x86/boarditems32.def bin/x86/libboarditems32.dll.a \
         bin/x86/FlashAgentIa32.dll bin/x86/FlashAgentIa32.def bin/x86/libFlashAgentIa32.dll.a \
         bin/x64/FlashAgentX64.dll bin/x64/FlashAgentX64.def bin/x64/libFlashAgentX64.dll.a \
         include/boarditems.h include/flashagent.h doc/items.md doc/host-guide.md \
         doc/flash-tool-guide.md doc/LICENSE.txt doc/VERSION.txt; do
  [ -f "$work/bundle/$f" ]
  result $? "the bundle holds $f"
done

# Each header on its own as C89 and as C++, for both architectures.
for triple in i686-w64-mingw32 x86_64-w64-mingw32; do
  for h in boarditems.h flashagent.h; do
    $triple-gcc-posix -x c -std=c89 -pedantic -Werror -fsyntax-only "$work/bundle/include/$h"
    result $? "$h compiles as C89 ($triple)"
    $triple-g++-posix -x c++ -std=c++11 -Werror -fsyntax-only "$work/bundle/include/$h"
    result $? "$h compiles as C++ ($triple)"
  done
done

# run ARCH_DIR BUILD EXE ARGS: the caller beside the bundle's DLLs and the stand-ins, under the
# build's Wine prefix.
run() {
  local dir=$1 build=$2 exe=$3 prefix arch
  shift 3
  prefix="$build/wineprefix"
  arch=$([ "$dir" = x86 ] && echo win32 || echo win64)
  cp "$work/bundle/bin/$dir"/*.dll "$build/bin/HWAX.dll" "$build/bin/ZORVA.dll" "$work/run-$dir/"
  env WINEPREFIX="$prefix" WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= \
    sh "$here/../windows/wine_prefix.sh" >/dev/null &&
    (cd "$work/run-$dir" && env WINEPREFIX="$prefix" WINEARCH=$arch WINEDEBUG=-all \
      WINEDLLOVERRIDES=mscoree,mshtml= wine "./$exe" "$@")
}

for pair in "x86|i686-w64-mingw32|$win32|FlashAgentIa32" "x64|x86_64-w64-mingw32|$win64|FlashAgentX64"; do
  IFS='|' read -r dir triple build agent <<<"$pair"
  mkdir -p "$work/run-$dir"
  $triple-gcc-posix -std=c89 -pedantic -Wall -Werror -I "$work/bundle/include" "$here/flash_caller.c" \
    "$work/bundle/bin/$dir/lib$agent.dll.a" "$build/lib/libHWAX.dll.a" -o "$work/run-$dir/flash_caller.exe" -static
  result $? "flash_caller.c builds against lib$agent.dll.a ($dir)"
  run "$dir" "$build" flash_caller.exe 'board'
  result $? "flash_caller.exe runs FLUP_get_bios_image under Wine ($dir)"
done

i686-w64-mingw32-gcc-posix -std=c89 -pedantic -Wall -Werror -I "$work/bundle/include" "$here/host_caller.c" \
  "$win32/lib/libHWAX.dll.a" "$win32/lib/libZORVA.dll.a" -o "$work/run-x86/host_caller.exe" -static
result $? "host_caller.c builds against boarditems.h (x86)"
run x86 "$win32" host_caller.exe 'board'
result $? "host_caller.exe loads boarditems32.dll and reads an item under Wine (x86)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
