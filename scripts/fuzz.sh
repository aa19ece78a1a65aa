#!/usr/bin/env bash
# Builds the fuzz build (build-fuzz/: clang, libFuzzer, ASan, UBSan) and runs every fuzz
# harness of fuzz/ for SECONDS each (default 60), as many at once as there are cores:
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]       e.g. scripts/fuzz.sh 600, scripts/fuzz.sh 60 capsule
#
# Each harness starts from its seed corpus in fuzz/corpus/<harness>/ (only read) and keeps
# what it finds in build-fuzz/fuzz-runs/<harness>/: corpus/ the new inputs, crashes/ every
# crashing input, fuzz.log libFuzzer's output. Ends with one line per harness (executions,
# crashes) and exits non-zero when any harness crashed. docs/fuzzing.md says how to
# reproduce a crash.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BOARDKIT_BUILD_ROOT:-$root}"
dir="$build_root/build-fuzz"
seconds="${1:-60}"
shift || true
case "$seconds" in '' | *[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac

bash "$root/scripts/build.sh" fuzz || exit 1

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for h in "$dir"/bin/fuzz_*; do harnesses+=("$(basename "$h" | sed 's/^fuzz_//')"); done
fi
jobs="${BOARDKIT_JOBS:-$(nproc)}"

echo "== fuzz ${#harnesses[@]} harnesses for ${seconds}s each, $jobs at a time"
results="$dir/fuzz-runs/results"
mkdir -p "$dir/fuzz-runs"
: >"$results"
running=0
for h in "${harnesses[@]}"; do
  if [ ! -x "$dir/bin/fuzz_$h" ]; then
    echo "fuzz_$h: no such harness" >>"$results"
    continue
  fi
  bash "$root/fuzz/run_harness.sh" "$dir/bin/fuzz_$h" "$root/fuzz/corpus/$h" \
    "$dir/fuzz-runs/$h" seconds "$seconds" | head -1 >>"$results" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

echo "== fuzz results"
sort "$results" | sed 's/^/  /'
! grep -qvE ': [0-9]+ executions, 0 crashes' "$results"
