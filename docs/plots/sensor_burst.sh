#!/bin/sh
# Makes docs/plots/sensor_burst.svg, the recording shown in docs/boardctl.md: the built-in
# board with one load burst in its model (at 11 s to 71 s of board time), read every 2 s for
# 4 minutes; halfway the chassis fan is switched from the motherboard to the CPU. Run it
# from the repository with boardctl on PATH:  sh docs/plots/sensor_burst.sh [OUT.svg]
# tests/boardctl/sensors_record_test.cpp runs it and compares the picture with the committed one.
set -e
out=${1:-docs/plots/sensor_burst.svg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
boardctl --board "$work/board" board show --json > "$work/profile.json"
python3 - "$work/profile.json" <<'PATCH'
import json, sys
profile = json.load(open(sys.argv[1]))
profile["board_model"] = {"load": {"bursts": {"level": 1.0, "every_ms": 240000, "length_ms": 60000, "seed": 10}}}
json.dump(profile, open(sys.argv[1], "w"))
PATCH
boardctl --board "$work/board" board init --profile "$work/profile.json" > /dev/null
boardctl --board "$work/board" sensors --watch 2 --count 60 --no-wait --record "$work/burst.csv" > /dev/null
boardctl --board "$work/board" set "V FAN Multi Source Switch" 1 CPU > /dev/null
boardctl --board "$work/board" sensors --watch 2 --count 60 --no-wait --record "$work/burst.csv" > /dev/null
boardctl --board "$work/board" sensors plot "$work/burst.csv" --svg "$out" --force > /dev/null
