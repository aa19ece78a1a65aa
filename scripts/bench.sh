#!/usr/bin/env bash
# The speed and memory benchmark (not part of the tests; it asserts nothing):
#
#   scripts/bench.sh [RUNS] [OUT.json]      default: 7 runs, bench/results.json
#
# Installs flashrom and GNU time if missing (scripts/deps.sh bench), builds the native tools
# if missing, prepares a board and image pairs in a scratch folder, and prints, for each case,
# median and spread of the wall time and the peak resident memory, flashtool against
# `flashrom -p dummy:emulate=W25Q128FV` on the same pair, with the erases and programs each
# issued against the 4 KiB blocks that differ; with the win32 build (scripts/build.sh win32) also
# a host's sensor poll and a 32-bit flash program's update under Wine on a named board; then
# `boardctl serve` (bench/serve_bench.py): GET /api/sensors against a `boardctl --json sensors`
# process, and the page beside flash updates. docs/benchmarks.md records one run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/deps.sh" bench
[ -x "$root/build/bin/flashtool" ] && [ -x "$root/build/bin/boardctl" ] || bash "$root/scripts/build.sh" native
python3 "$root/bench/bench.py" --bin "$root/build/bin" --runs "${1:-7}" --out "${2:-$root/bench/results.json}"
# boardctl serve: GET /api/sensors against a process, and the page beside flash updates.
out="${2:-$root/bench/results.json}"
exec python3 "$root/bench/serve_bench.py" --bin "$root/build/bin" --runs "${1:-7}" --out "${out%.json}-serve.json"
