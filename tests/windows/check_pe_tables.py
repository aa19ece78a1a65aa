#!/usr/bin/env python3
"""Checks a Windows DLL's export and import tables (as the toolchain's objdump -p shows them),
and optionally its DOS-stub file marker and PE checksum.

    check_pe_tables.py --objdump OBJDUMP DLL
        [--export-name NAME]           the name the export directory records
        [--exports A,B,...]            exactly these exported names
        [--imports DLL=F,G,... ...]    imports allowed, per DLL; any other DLL or function fails
        [--require DLL ...]            these DLLs must be imported
        [--dos-marker TEXT]            TEXT at file offset 0x50 inside the standard stub text
        [--checksum]                   the optional header's CheckSum is the file's checksum

Prints one line per check and a closing "N passed, N failed"; exits 1 on any failure.
The stub and the checksum are read from the file itself, independently of the post-link tool.
"""
import argparse
import struct
import subprocess
import sys

STANDARD_STUB_TEXT = b"This program cannot be run in DOS mode.\r\r\n$"
STUB_TEXT_OFFSET = 0x4E
MARKER_OFFSET = 0x50


def parse_objdump(text):
    """Returns (export directory name, [export names], {dll lower-case: [function names]})."""
    export_name = None
    exports = []
    imports = {}
    lines = text.splitlines()
    i = 0
    section = None
    current_dll = None
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if line.startswith("The Export Tables"):
            section = "exports"
        elif line.startswith("The Import Tables"):
            section = "imports"
        elif line.startswith(("The ", "There is", "PE File")):
            section = None
        if section == "exports":
            if stripped.startswith("Name") and export_name is None and "\t" in line:
                parts = stripped.split()
                export_name = parts[2] if len(parts) >= 3 else ""
            elif stripped == "[Ordinal/Name Pointer] Table":
                i += 1
                while i < len(lines) and lines[i].strip().startswith("["):
                    exports.append(lines[i].strip().split("]", 1)[1].strip())
                    i += 1
                section = None
                continue
        if section == "imports":
            if stripped.startswith("DLL Name:"):
                current_dll = stripped.split(":", 1)[1].strip().lower()
                imports.setdefault(current_dll, [])
                i += 2  # skip the column header
                while i < len(lines) and lines[i].strip():
                    parts = lines[i].split()
                    imports[current_dll].append(parts[-1] if len(parts) >= 3 else "<ordinal>")
                    i += 1
                continue
        i += 1
    return export_name, exports, imports


def pe_checksum(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    field = pe + 4 + 20 + 64
    stored = struct.unpack_from("<I", image, field)[0]
    data = image[:field] + b"\0\0\0\0" + image[field + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return stored, (total + len(image)) & 0xFFFFFFFF


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print("ok    %s" % what)
        else:
            self.failed += 1
            print("FAIL  %s%s" % (what, (": " + detail) if detail else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("dll")
    parser.add_argument("--export-name")
    parser.add_argument("--exports")
    parser.add_argument("--imports", nargs="*", default=None)
    parser.add_argument("--require", nargs="*", default=[])
    parser.add_argument("--dos-marker")
    parser.add_argument("--checksum", action="store_true")
    args = parser.parse_args()

    dump = subprocess.run([args.objdump, "-p", args.dll], check=True, capture_output=True,
                          text=True).stdout
    export_name, exports, imports = parse_objdump(dump)
    checks = Checks()
    print("%s" % args.dll)

    if args.export_name is not None:
        checks.check(export_name == args.export_name, "export directory name is %s" % args.export_name,
                     "found %r" % export_name)
    if args.exports is not None:
        wanted = sorted(args.exports.split(",")) if args.exports else []
        checks.check(sorted(exports) == wanted, "exports exactly %s" % ", ".join(wanted),
                     "found %s" % ", ".join(sorted(exports)))
    if args.imports is not None:
        allowed = {}
        for entry in args.imports:
            dll, _, names = entry.partition("=")
            allowed[dll.lower()] = set(n for n in names.split(",") if n)
        for dll, names in sorted(imports.items()):
            if dll not in allowed:
                checks.check(False, "imports only from %s" % ", ".join(sorted(allowed)),
                             "also imports %s (%s)" % (dll, ", ".join(names)))
                continue
            extra = sorted(set(names) - allowed[dll])
            checks.check(not extra, "imports from %s only allowed functions (%s)" % (dll, ", ".join(names)),
                         "not allowed: %s" % ", ".join(extra))
    for dll in args.require:
        checks.check(dll.lower() in imports, "imports %s" % dll)

    with open(args.dll, "rb") as f:
        image = f.read()
    if args.dos_marker is not None:
        marker = args.dos_marker.encode("ascii")
        expected = bytearray(STANDARD_STUB_TEXT)
        at = MARKER_OFFSET - STUB_TEXT_OFFSET
        expected[at:at + len(marker)] = marker
        found = image[STUB_TEXT_OFFSET:STUB_TEXT_OFFSET + len(expected)]
        checks.check(image[MARKER_OFFSET:MARKER_OFFSET + len(marker)] == marker,
                     "file marker %s at offset 0x50" % args.dos_marker,
                     "found %r" % image[MARKER_OFFSET:MARKER_OFFSET + len(marker)])
        checks.check(found == bytes(expected), "rest of the standard DOS stub text unchanged",
                     "found %r" % found)
    if args.checksum:
        stored, computed = pe_checksum(image)
        checks.check(stored == computed, "PE checksum valid",
                     "stored 0x%08X, computed 0x%08X" % (stored, computed))

    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
