#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# As root it runs apt-get itself; as another user it names the command to run and stops.
set -euo pipefail

#   scripts/deps.sh           everything: native, ASan, fuzz and both Windows builds, Wine tests
#   scripts/deps.sh native    only what the native build (and the demo) needs
#   scripts/deps.sh fuzz      the native packages and clang with libFuzzer (the fuzz build)
#   scripts/deps.sh bench     what scripts/bench.sh needs: flashrom, GNU time
# flashrom is also a test client: the native tests run it on `boardctl board programmer`.
NATIVE_PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev nlohmann-json3-dev libssl-dev
                 libcli11-dev libpugixml-dev acpica-tools python3 git libcpp-httplib-dev flashrom)
# boardctl serve's browser test (tests/serve): headless Chromium driven by Selenium.
NATIVE_PACKAGES+=(chromium chromium-driver python3-selenium)
# The tools' man page tests render it as man(1) does, 80 columns wide: man-db, groff-base, col.
NATIVE_PACKAGES+=(man-db groff-base bsdextrautils)
# clang-14's libFuzzer, ASan and UBSan runtimes are in libclang-rt-14-dev.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# python3-pefile reads the DLLs in the PE checks; llvm's dlltool makes the MSVC import libraries
# of the bundle; zip and unzip pack and check it.
WINDOWS_PACKAGES=(mingw-w64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine32:i386 wine64 python3-pefile
                  llvm zip unzip)

case "${1:-all}" in
  native) PACKAGES=("${NATIVE_PACKAGES[@]}") ;;
  fuzz) PACKAGES=("${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}") ;;
  all) PACKAGES=("${NATIVE_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}") ;;
  bench) PACKAGES=(flashrom time python3) ;;
  *) echo "usage: scripts/deps.sh [native|fuzz|all|bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
need_i386=0
if [ "${1:-all}" = all ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1
fi

[ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && exit 0

line="apt-get update && apt-get install -y ${missing[*]}"
[ $need_i386 -eq 1 ] && line="dpkg --add-architecture i386 && $line"
if [ "$(id -u)" -ne 0 ]; then
  echo "boardkit: missing build packages: ${missing[*]}" >&2
  echo "boardkit: run as root:  sudo sh -c '$line'" >&2
  exit 1
fi
echo "boardkit: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
