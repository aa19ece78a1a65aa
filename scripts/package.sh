#!/usr/bin/env bash
# Builds the Windows release trees and writes the bundle a host or flash-tool author receives:
#
#   scripts/package.sh        ->  dist/boardkit-VERSION-windows.zip
#
# build-release-win32/ and build-release-win64/ (Release, mingw-w64) are configured when
# needed and built; CPack's ZIP generator packs their install rules of component "bundle"
# (cmake/bundle.cmake: the DLLs with .def and import libraries, include/, doc/). Then the zip
# is checked as its users meet it (tests/bundle/check_bundle.sh): unpacked, a C caller of each
# header compiled against it and run under Wine on a fresh virtual board. BOARDKIT_BUILD_ROOT
# moves the build folders, BOARDKIT_JOBS sets the build's parallelism.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib/configure.sh"
build_root="${BOARDKIT_BUILD_ROOT:-$root}"
jobs="${BOARDKIT_JOBS:-$(nproc)}"
bash "$root/scripts/deps.sh" all

# The release trees are the presets release-win32 and release-win64 of CMakePresets.json.
for arch in win32 win64; do
  dir="$build_root/build-release-$arch"
  echo "== build $arch release in $dir"
  boardkit_configure "release-$arch" "$dir"
  cmake --build "$dir" --parallel "$jobs"
done

echo "== package"
zip=$(bash "$root/tests/bundle/make_bundle.sh" "$build_root/build-release-win32" "$build_root/build-release-win64" \
  "$root/dist")
echo "wrote $zip"
echo "== check the bundle"
bash "$root/tests/bundle/check_bundle.sh" "$zip" "$build_root/build-release-win32" "$build_root/build-release-win64"
