#!/usr/bin/env python3
"""Post-link step for our Windows DLLs: file marker in the DOS stub, then a fresh PE checksum.

The flash tool recognises the update library by a marker at file offset 0x50, which lies
inside the text of the linker's standard DOS stub ("This program cannot be run in DOS mode.",
starting at 0x4E). The marker overwrites that much of the text and nothing else; the stub's
code, the rest of its text and every PE header stay as the linker wrote them. Since the file
changed, the optional header's CheckSum is computed again so that it stays valid.

    pe_postlink.py FILE [--dos-marker TEXT]

Running it again on an already marked file is harmless.
"""
import argparse
import struct
import sys

STUB_TEXT = b"This program cannot be run in DOS mode."
STUB_TEXT_OFFSET = 0x4E
MARKER_OFFSET = 0x50
CHECKSUM_FIELD = 64  # offset of CheckSum inside the optional header, PE32 and PE32+ alike


class PeError(Exception):
    pass


def checksum_offset(image: bytes) -> int:
    if image[:2] != b"MZ":
        raise PeError("no MZ header")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature at e_lfanew")
    return pe + 4 + 20 + CHECKSUM_FIELD


def pe_checksum(image: bytes) -> int:
    """The image checksum: 16-bit one's-complement-style sum with the field as 0, plus length."""
    field = checksum_offset(image)
    data = bytearray(image)
    data[field:field + 4] = b"\0\0\0\0"
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def write_dos_marker(image: bytearray, marker: bytes) -> None:
    end = STUB_TEXT_OFFSET + len(STUB_TEXT)
    if MARKER_OFFSET + len(marker) > end:
        raise PeError("marker longer than the stub text it goes into")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if pe < end:
        raise PeError("DOS stub too short for the marker")
    expected = bytearray(STUB_TEXT)
    expected[MARKER_OFFSET - STUB_TEXT_OFFSET:MARKER_OFFSET - STUB_TEXT_OFFSET + len(marker)] = marker
    current = image[STUB_TEXT_OFFSET:end]
    if current not in (STUB_TEXT, bytes(expected)):
        raise PeError("the DOS stub is not the standard one: %r" % bytes(current))
    image[MARKER_OFFSET:MARKER_OFFSET + len(marker)] = marker


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--dos-marker", help="ASCII text written at file offset 0x50")
    args = parser.parse_args()
    try:
        with open(args.file, "rb") as f:
            image = bytearray(f.read())
        if args.dos_marker is not None:
            write_dos_marker(image, args.dos_marker.encode("ascii"))
        struct.pack_into("<I", image, checksum_offset(image), pe_checksum(image))
        with open(args.file, "r+b") as f:
            f.write(image)
    except (OSError, PeError) as e:
        print("pe_postlink: %s: %s" % (args.file, e), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
