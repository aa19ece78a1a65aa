#!/usr/bin/env python3
"""Checks a Windows DLL's export and import tables, read with pefile (Debian's
python3-pefile), and optionally its DOS-stub file marker, PE checksum and VERSIONINFO.

    check_pe_tables.py DLL
        [--export-name NAME]           the name the export directory records
        [--exports A,B,...]            exactly these exported names
        [--imports DLL=F,G,... ...]    imports allowed, per DLL; any other DLL or function fails
        [--require DLL ...]            these DLLs must be imported
        [--dos-marker TEXT]            TEXT at file offset 0x50 inside the standard stub text
        [--checksum]                   the optional header's CheckSum is the file's checksum
        [--version X.Y.Z]              the VERSIONINFO resource carries this version

Prints one line per check and a closing "N passed, N failed"; exits 1 on any failure.
The checksum is pefile's own computation, independent of the post-link step that writes it
(cmake/pe_postlink.py).
"""
import argparse
import sys

import pefile

STANDARD_STUB_TEXT = b"This program cannot be run in DOS mode.\r\r\n$"
STUB_TEXT_OFFSET = 0x4E
MARKER_OFFSET = 0x50


def text(value):
    return value.decode("ascii", "replace") if isinstance(value, bytes) else str(value)


def tables(pe):
    """Returns (export directory name, [export names], {dll lower-case: [function names]})."""
    export_name = None
    exports = []
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        directory = pe.DIRECTORY_ENTRY_EXPORT
        export_name = text(pe.get_string_at_rva(directory.struct.Name))
        exports = [text(s.name) if s.name is not None else "<ordinal %d>" % s.ordinal for s in directory.symbols]
    imports = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        names = imports.setdefault(text(entry.dll).lower(), [])
        names.extend(text(i.name) if i.name is not None else "<ordinal>" for i in entry.imports)
    return export_name, exports, imports


def version_info(pe):
    """(FileVersion of VS_FIXEDFILEINFO as "a.b.c", {StringFileInfo key: value})."""
    fixed = None
    strings = {}
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        f = pe.VS_FIXEDFILEINFO[0]
        fixed = "%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16)
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({text(k): text(v) for k, v in table.entries.items()})
    return fixed, strings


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
    parser.add_argument("dll")
    parser.add_argument("--export-name")
    parser.add_argument("--exports")
    parser.add_argument("--imports", nargs="*", default=None)
    parser.add_argument("--require", nargs="*", default=[])
    parser.add_argument("--dos-marker")
    parser.add_argument("--checksum", action="store_true")
    parser.add_argument("--version")
    args = parser.parse_args()

    pe = pefile.PE(args.dll)
    export_name, exports, imports = tables(pe)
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

    image = pe.__data__
    if args.dos_marker is not None:
        marker = args.dos_marker.encode("ascii")
        expected = bytearray(STANDARD_STUB_TEXT)
        at = MARKER_OFFSET - STUB_TEXT_OFFSET
        expected[at:at + len(marker)] = marker
        found = bytes(image[STUB_TEXT_OFFSET:STUB_TEXT_OFFSET + len(expected)])
        checks.check(image[MARKER_OFFSET:MARKER_OFFSET + len(marker)] == marker,
                     "file marker %s at offset 0x50" % args.dos_marker,
                     "found %r" % bytes(image[MARKER_OFFSET:MARKER_OFFSET + len(marker)]))
        checks.check(found == bytes(expected), "rest of the standard DOS stub text unchanged",
                     "found %r" % found)
    if args.checksum:
        stored, computed = pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()
        checks.check(stored == computed, "PE checksum valid",
                     "stored 0x%08X, computed 0x%08X" % (stored, computed))
    if args.version is not None:
        fixed, strings = version_info(pe)
        checks.check(fixed == args.version, "VERSIONINFO file version %s" % args.version, "found %r" % fixed)
        checks.check(strings.get("FileVersion") == args.version and strings.get("ProductVersion") == args.version,
                     "VERSIONINFO strings FileVersion and ProductVersion %s" % args.version,
                     "found %r, %r" % (strings.get("FileVersion"), strings.get("ProductVersion")))

    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
