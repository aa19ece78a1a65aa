#!/usr/bin/env bash
# Runs one libFuzzer harness from its seed corpus and prints one summary line:
#
#   run_harness.sh HARNESS SEEDS WORK runs N [SEED]     N inputs from a fixed seed (tests)
#   run_harness.sh HARNESS SEEDS WORK seconds S         S seconds in a forked worker (fuzz.sh)
#
# WORK is emptied first; new inputs go to WORK/corpus (the seed corpus in the tree is only
# read) and crashing inputs to WORK/crashes/ (crash-*, leak-*, timeout-*, oom-*). The
# summary line is
#   "<harness>: N executions, N crashes (WORK/crashes)"
# and the exit status is 0 only when there was no crash.
set -uo pipefail

harness="$1" seeds="$2" work="$3" mode="$4" amount="$5" seed="${6:-1}"
name="$(basename "$harness")"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/crashes" || exit 1
log="$work/fuzz.log"
common=(-seed="$seed" -artifact_prefix="$work/crashes/" -print_final_stats=1 -rss_limit_mb=4096
        -timeout=60)

case "$mode" in
  runs) "$harness" "${common[@]}" -runs="$amount" "$work/corpus" "$seeds" >"$log" 2>&1 ;;
  seconds) "$harness" "${common[@]}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
             -max_total_time="$amount" "$work/corpus" "$seeds" >"$log" 2>&1 ;;
  *) echo "run_harness.sh: mode is 'runs' or 'seconds'" >&2; exit 2 ;;
esac
rc=$?

# Plain runs end with "stat::number_of_executed_units: N"; forked runs report "#N: ..." lines.
execs="$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{s+=$2} END {print s+0}')"
if [ "$mode" = seconds ]; then
  last="$(grep -oE '^#[0-9]+:' "$log" | tail -1 | tr -d '#:')"
  [ -n "$last" ] && execs="$last"
fi
# libFuzzer also leaves slow-unit-* files there: slow inputs, not failures.
crashes="$(find "$work/crashes" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
             -o -name 'oom-*' \) | wc -l)"
echo "$name: $execs executions, $crashes crashes ($work/crashes)"
if [ "$crashes" -ne 0 ] || [ "$execs" -eq 0 ] || { [ "$mode" = runs ] && [ "$rc" -ne 0 ]; }; then
  grep -E 'ERROR|SUMMARY|==[0-9]+==|Test unit written|Failure|abort' "$log" | head -20
  exit 1
fi
exit 0
