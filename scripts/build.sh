#!/usr/bin/env bash
# Configures (when needed) and builds Boardkit in one or more of its five builds:
#
#   scripts/build.sh [native] [asan] [win32] [win64] [all]     default: native
#
#   native  build/        Linux x86-64: the deliverables as .so, stand-ins, tools, tests
#   asan    build-asan/   the same under AddressSanitizer and UBSan
#   win32   build-win32/  mingw-w64 i686: boarditems32.dll, FlashAgentIa32.dll, HWAX.dll,
#                         ZORVA.dll and the 32-bit Wine test hosts
#   win64   build-win64/  mingw-w64 x86-64: FlashAgentX64.dll, HWAX.dll, the 64-bit hosts
#   fuzz    build-fuzz/   clang with libFuzzer, ASan and UBSan: the board, the deliverables'
#                         code and the fuzz harnesses of fuzz/ (docs/fuzzing.md)
#
# Build folders sit in the repository root (BOARDKIT_BUILD_ROOT moves them). Builds use every
# core (BOARDKIT_JOBS overrides). Missing packages are installed first by scripts/deps.sh
# (as root; as another user it names the apt-get line and stops).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/configure.sh"
build_root="${BOARDKIT_BUILD_ROOT:-$root}"
jobs="${BOARDKIT_JOBS:-$(nproc)}"

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(native)
if [ "${configs[*]}" = all ]; then configs=(native asan win32 win64 fuzz); fi

need_windows=0
need_fuzz=0
for c in "${configs[@]}"; do
  case "$c" in
    native | asan) ;;
    win32 | win64) need_windows=1 ;;
    fuzz) need_fuzz=1 ;;
    *) echo "build.sh: unknown build '$c' (native, asan, win32, win64, fuzz or all)" >&2; exit 2 ;;
  esac
done
if [ $need_windows -eq 1 ]; then
  bash "$root/scripts/deps.sh" all
elif [ $need_fuzz -eq 1 ]; then
  bash "$root/scripts/deps.sh" fuzz
else
  bash "$root/scripts/deps.sh" native
fi

build_dir_of() {
  case "$1" in
    native) echo "$build_root/build" ;;
    *) echo "$build_root/build-$1" ;;
  esac
}

# Each build is a configure preset of CMakePresets.json (`cmake --list-presets`); a folder is
# configured afresh when it is new, when the preset changed since, or when its cache no longer
# holds what the preset sets, so changed flags always reach an existing folder.
for c in "${configs[@]}"; do
  dir="$(build_dir_of "$c")"
  echo "== build $c in $dir"
  boardkit_configure "$c" "$dir"
  cmake --build "$dir" --parallel "$jobs"
done
