#!/usr/bin/env bash
# The bundle test of the win64 build: makes the zip from this tree and the win32 tree beside
# it (as scripts/test.sh builds them) and checks it with check_bundle.sh. Without a win32
# tree there is no bundle to make, and the test is skipped (exit 77).
#
#   bundle_test.sh WIN32_BUILD WIN64_BUILD
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ ! -f "$1/CPackConfig.cmake" ] || [ ! -f "$1/bin/boarditems32.dll" ]; then
  echo "no win32 build at $1: nothing to bundle"
  exit 77
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
zip=$(bash "$here/make_bundle.sh" "$1" "$2" "$out") || exit 1
bash "$here/check_bundle.sh" "$zip" "$1" "$2"
