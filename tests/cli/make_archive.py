#!/usr/bin/env python3
"""Writes a small archive by hand, for names and endings no sample has.

  make_archive.py OUT [--no-end] [--trailing N] [--host N] [--original-size N] NAME=TEXT ...

Each member is stored (method 1), flagged text, with the CRC-32 of its
bytes. NAME is written as given (bytes \\xNN allowed). Header: signature
67 57 04 01, version made by, version needed, name length (2), name, time (4),
mode, user, group (2 each), packed size, original size, CRC-32 (4 each),
method, host, flags, reserved (1 each), 5 volume and check bytes, extra
length (2); little-endian. The end-of-archive record is a header with an
empty name.
"""
import argparse
import re
import struct
import zlib

TIME = 836470800  # 1996-07-04 09:00:00 UTC


def header(name, data, host, original):
    fixed = struct.pack("<IHHHIIIBBBB5sH", TIME, 0x81B6, 0, 0, len(data), original,
                        zlib.crc32(data), 1, host, 1, 0, b"\0" * 5, 0)
    return b"\x67\x57\x04\x01" + bytes([0x31, 0x12]) + struct.pack("<H", len(name)) + name + fixed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--no-end", action="store_true", help="leave out the end-of-archive record")
    parser.add_argument("--trailing", type=int, default=0, help="bytes of junk behind the archive")
    parser.add_argument("--host", type=int, default=10)
    parser.add_argument("--original-size", type=int, help="original size field of every member")
    parser.add_argument("members", nargs="*")
    args = parser.parse_intermixed_args()

    blob = b""
    for spec in args.members:
        name, _, text = spec.partition("=")
        raw = re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), name.encode("latin-1"))
        data = text.encode("latin-1")
        original = len(data) if args.original_size is None else args.original_size
        blob += header(raw, data, args.host, original) + data
    if not args.no_end:
        blob += header(b"", b"", args.host, 0)
    blob += b"\xAA" * args.trailing
    with open(args.out, "wb") as f:
        f.write(blob)


if __name__ == "__main__":
    main()
