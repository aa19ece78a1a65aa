# Sourced by build.sh and package.sh. boardkit_configure PRESET DIR configures DIR from the
# configure preset PRESET of CMakePresets.json when DIR is new, when the preset changed since
# DIR was configured from it, or when DIR's cache no longer holds what the preset sets.
boardkit_configure() {
  local preset="$1" dir="$2" src
  src="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  python3 "$src/scripts/lib/preset_check.py" "$src" "$preset" "$dir" && return 0
  local fresh=()
  [ -f "$dir/CMakeCache.txt" ] && fresh=(--fresh)
  (cd "$src" && cmake --preset "$preset" -B "$dir" "${fresh[@]}") || return 1
  python3 "$src/scripts/lib/preset_check.py" --stamp "$src" "$preset" "$dir"
}
