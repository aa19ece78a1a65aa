#!/usr/bin/env python3
"""Tells whether a build folder was configured from a preset as CMakePresets.json gives it now.

    preset_check.py SOURCE_DIR PRESET BUILD_DIR

Exits 0 when BUILD_DIR's cache holds every variable (and the toolchain file) that the preset
sets, with the same values, and the preset is unchanged since BUILD_DIR was last configured
from it; exits 1 otherwise, naming the first difference on stderr. `--stamp` writes the
preset's fingerprint into BUILD_DIR after a configure.
"""
import hashlib
import json
import os
import sys


def resolve(presets, name):
    by_name = {p["name"]: p for p in presets["configurePresets"]}
    if name not in by_name:
        sys.exit(f"preset_check: no configure preset '{name}'")
    merged = {"cacheVariables": {}}
    def walk(p):
        parents = p.get("inherits", [])
        for parent in [parents] if isinstance(parents, str) else parents:
            walk(by_name[parent])
        for key, value in p.items():
            if key == "cacheVariables":
                merged["cacheVariables"].update(value)
            elif key not in ("name", "hidden", "inherits", "displayName"):
                merged[key] = value
    walk(by_name[name])
    return merged


def expand(value, source_dir):
    return value.replace("${sourceDir}", source_dir) if isinstance(value, str) else value


def main():
    stamp = "--stamp" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--stamp"]
    source_dir, name, build_dir = args
    with open(os.path.join(source_dir, "CMakePresets.json")) as f:
        preset = resolve(json.load(f), name)
    expected = {k: expand(v if not isinstance(v, dict) else v.get("value"), source_dir)
                for k, v in preset["cacheVariables"].items()}
    if "toolchainFile" in preset:
        expected["CMAKE_TOOLCHAIN_FILE"] = expand(preset["toolchainFile"], source_dir)
    fingerprint = hashlib.sha256(json.dumps(preset, sort_keys=True).encode()).hexdigest()
    stamp_file = os.path.join(build_dir, ".boardkit-preset")
    if stamp:
        with open(stamp_file, "w") as f:
            f.write(f"{name} {fingerprint}\n")
        return 0

    def differs(why):
        print(f"build.sh: {build_dir}: {why}; configuring it again from preset '{name}'",
              file=sys.stderr)
        return 1

    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        return 1
    try:
        with open(stamp_file) as f:
            if f.read().split() != [name, fingerprint]:
                return differs("the preset changed")
    except FileNotFoundError:
        return differs("not configured from a preset")
    cache = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), errors="replace") as f:
        for line in f:
            if line.startswith(("#", "//")) or "=" not in line or ":" not in line.split("=", 1)[0]:
                continue
            key, value = line.rstrip("\n").split("=", 1)
            cache[key.split(":", 1)[0]] = value
    for key, value in expected.items():
        if cache.get(key) != value:
            return differs(f"{key} is '{cache.get(key, '')}', the preset says '{value}'")
    return 0


if __name__ == "__main__":
    sys.exit(main())
