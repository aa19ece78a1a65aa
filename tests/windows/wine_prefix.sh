#!/bin/sh
# Makes the Wine prefix named by WINEPREFIX ready, once: the first start of Wine builds it
# (about ten seconds), and hosts started in parallel on a half-built prefix would race.
# Runs without a display and as root; WINEDLLOVERRIDES keeps Wine from asking for Mono/Gecko.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
if [ -f "$WINEPREFIX/.boardkit-ready" ]; then
  exit 0
fi
mkdir -p "$WINEPREFIX"
wineboot -i
# The registry reaches the disk when the server goes; wait for that so the prefix is whole.
wineserver -w
touch "$WINEPREFIX/.boardkit-ready"
echo "wine prefix ready: $WINEPREFIX"
