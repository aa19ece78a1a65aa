#!/usr/bin/env python3
"""Says what changed on a board between two copies of its state: flash ranges and variables.

    board_changes.py BEFORE_DIR AFTER_DIR

BEFORE_DIR holds flash.bin and variables.json as they were (either may be missing: a board
made on first use); AFTER_DIR is the board's state directory. The flash is compared in 4 KiB
sectors, runs of changed sectors are named with the flash regions they fall in (the region
table of firmware/flash_layout.h).
"""
import json
import os
import re
import sys

SECTOR = 0x1000
LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "firmware",
                      "flash_layout.h")


def regions():
    with open(LAYOUT, encoding="utf-8") as f:
        rows = re.findall(r'\{"(\w+)", (0x[0-9A-Fa-f]+), (0x[0-9A-Fa-f]+),', f.read())
    return [(name, int(offset, 16), int(size, 16)) for name, offset, size in rows]


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def flash_changes(before, after):
    if after is None:
        return ["flash: no flash.bin on the board"]
    if before is None:
        return ["flash: flash.bin made on first use (the installed firmware)"]
    runs = []
    for at in range(0, len(after), SECTOR):
        if before[at:at + SECTOR] != after[at:at + SECTOR]:
            if runs and runs[-1][1] == at:
                runs[-1][1] = at + SECTOR
            else:
                runs.append([at, at + SECTOR])
    if not runs:
        return ["flash: unchanged"]
    table = regions()
    lines = ["flash: %d KiB in %d range(s) changed" % (sum(e - s for s, e in runs) // 1024, len(runs))]
    for start, end in runs:
        names = [n for n, o, s in table if o < end and start < o + s]
        lines.append("  0x%06X-0x%06X  %s" % (start, end - 1, ", ".join(names) or "(no region)"))
    return lines


def variables(path):
    data = read(path)
    if data is None:
        return {}
    return {(v["name"], v["guid"]): (v["attributes"], v["data"]) for v in json.loads(data)["variables"]}


def variable_changes(before, after):
    lines = []
    for key in sorted(set(before) | set(after)):
        name, guid = key
        if key not in before:
            lines.append("  %s {%s}: added" % (name, guid))
        elif key not in after:
            lines.append("  %s {%s}: removed" % (name, guid))
        elif before[key] != after[key]:
            old, new = before[key][1], after[key][1]
            at = next((i for i in range(min(len(old), len(new))) if old[i] != new[i]), min(len(old), len(new)))
            lines.append("  %s {%s}: changed, first at byte 0x%X" % (name, guid, at // 2))
    return ["variables: %s" % ("%d changed" % len(lines) if lines else "unchanged")] + lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    before, after = sys.argv[1], sys.argv[2]
    print("what changed on the board %s:" % after)
    if not os.path.exists(os.path.join(before, "flash.bin")) and not os.path.exists(os.path.join(before, "variables.json")):
        print("the board was made from the built-in profile on first use")
        return
    for line in flash_changes(read(os.path.join(before, "flash.bin")), read(os.path.join(after, "flash.bin"))):
        print(line)
    if os.path.exists(os.path.join(before, "variables.json")) or os.path.exists(os.path.join(after, "variables.json")):
        for line in variable_changes(variables(os.path.join(before, "variables.json")),
                                     variables(os.path.join(after, "variables.json"))):
            print(line)


if __name__ == "__main__":
    main()
