#!/usr/bin/env bash
# Makes docs/plots/serve_page.png, the picture of `boardctl serve`'s page in docs/boardctl.md,
# with the native build's boardctl in headless Chromium (chromium, chromium-driver,
# python3-selenium: scripts/deps.sh). Run it from anywhere after `scripts/build.sh native`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
python=/usr/bin/python3
"$python" -c "import selenium" 2>/dev/null || python=python3
PYTHONPATH="$root/tests/serve" "$python" "$root/tests/serve/screenshot.py" \
  --boardctl "$root/build/bin/boardctl" "$root/docs/plots/serve_page.png"
echo "wrote $root/docs/plots/serve_page.png"
