#!/usr/bin/env bash
# Runs CPack over a win32 and a win64 build tree (their install rules of component "bundle",
# cmake/bundle.cmake) and writes OUT_DIR/boardkit-VERSION-windows.zip; prints its path.
#
#   make_bundle.sh WIN32_BUILD WIN64_BUILD OUT_DIR
set -euo pipefail
win32=$(cd "$1" && pwd) win64=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cpack --config "$win32/CPackConfig.cmake" -B "$scratch" \
  -D "CPACK_INSTALL_CMAKE_PROJECTS=$win32;boardkit;bundle;/;$win64;boardkit;bundle;/" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
zip=$(ls "$scratch"/boardkit-*-windows.zip)
mv -f "$zip" "$out/"
echo "$out/$(basename "$zip")"
