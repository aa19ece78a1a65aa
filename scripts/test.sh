#!/usr/bin/env bash
# Builds Boardkit four ways and runs every test of each build:
#
#   scripts/test.sh [native] [asan] [win32] [win64] [fuzz]   default: all five
#
#   native   the unit, board and tool tests on the Linux builds of the deliverables
#   asan     the same tests under AddressSanitizer and UBSan
#   win32    the DLL table checks and the Wine hosts of the i686 DLLs
#   win64    the same for the x86-64 DLLs
#   fuzz     clang with libFuzzer: each fuzz harness for a fixed number of inputs from a fixed
#            seed (scripts/fuzz.sh runs them longer)
#
# Missing packages are installed first by scripts/deps.sh (as root; as another user it names
# the apt-get line and stops). Each build runs `ctest --output-on-failure` on every core; the
# Windows hosts run under Wine in a prefix inside their build folder. A build that fails
# counts as a failure and the other builds still run. Ends with a summary per build and the
# closing line "N passed, N failed"; exits non-zero on any failure.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BOARDKIT_BUILD_ROOT:-$root}"
jobs="${BOARDKIT_JOBS:-$(nproc)}"

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(native asan win32 win64 fuzz)
deps=native
for c in "${configs[@]}"; do
  case "$c" in
    native | asan) ;;
    win32 | win64) deps=all ;;
    fuzz) [ "$deps" = native ] && deps=fuzz ;;
    *) echo "test.sh: unknown build '$c' (native, asan, win32, win64 or fuzz)" >&2; exit 2 ;;
  esac
done

if ! bash "$root/scripts/deps.sh" "$deps"; then
  echo "test.sh: build packages are missing; install them as shown above, then run again" >&2
  exit 1
fi

started=$SECONDS
total_passed=0
total_failed=0
summary=()

for c in "${configs[@]}"; do
  if [ "$c" = native ]; then dir="$build_root/build"; else dir="$build_root/build-$c"; fi
  t0=$SECONDS
  if ! bash "$root/scripts/build.sh" "$c"; then
    summary+=("$(printf '%-7s build FAILED' "$c")")
    total_failed=$((total_failed + 1))
    continue
  fi

  echo "== test $c in $dir"
  log="$dir/Testing/boardkit-ctest.log"
  mkdir -p "$dir/Testing"
  (cd "$dir" && ctest --output-on-failure --no-tests=error --timeout 600 -j "$jobs") 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  if [ -d "$dir/wineprefix" ]; then
    WINEPREFIX="$dir/wineprefix" wineserver -k >/dev/null 2>&1 || true
  fi

  line="$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)"
  if [ -n "$line" ]; then
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
    count="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
    passed=$((count - failed))
  else
    passed=0
    failed=1
  fi
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$(printf '%-7s %4d passed, %d failed  (%ds)' "$c" "$passed" "$failed" $((SECONDS - t0)))")
done

echo
echo "== summary ($((SECONDS - started))s)"
for s in "${summary[@]}"; do echo "  $s"; done
echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
