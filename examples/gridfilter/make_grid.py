#!/usr/bin/env python3
"""Writes a terrain-like grid file for gridfilter: a smooth surface of a few
hills and valleys with a little noise, and some void patches (1.0e36 and
above) where a survey found nothing.

    make_grid.py OUT [ROWS COLUMNS]      (300 rows of 240 columns by default)

The file is a segmented sequential file: the byte 0x4B, the 92-byte header
record, one row record per row (a 4-byte prefix, then the values as
little-endian single-precision reals), and the end byte 0x82. Each record is
cut into segments of at most 128 data bytes: 0x81, 128 bytes, 0x81 while more
than 128 bytes remain, then L, the last L bytes, L.
"""
import argparse
import math
import random
import struct

VOID = 1.0e36


def framed(data):
    out = bytearray()
    pos = 0
    while len(data) - pos > 128:
        out += b"\x81" + data[pos:pos + 128] + b"\x81"
        pos += 128
    rest = len(data) - pos
    out += bytes([rest]) + data[pos:] + bytes([rest])
    return bytes(out)


def header(rows, columns):
    lead = b"gridfilter example: synthetic terrain".ljust(56, b" ")
    second = struct.pack("<ff", 0.0, 0.0)  # origin, never interpreted
    counts = struct.pack("<ii", columns, rows)
    trailing = struct.pack("<fffff", 30.0, 30.0, -500.0, 3000.0, 0.0)
    return lead + second + counts + trailing


def surface(rows, columns, rng):
    hills = [(rng.uniform(0, rows), rng.uniform(0, columns), rng.uniform(-800, 1500),
              rng.uniform(rows / 12, rows / 3)) for _ in range(9)]
    patches = [(rng.uniform(0, rows), rng.uniform(0, columns), rng.uniform(3, rows / 15))
               for _ in range(6)]
    for i in range(rows):
        row = []
        for j in range(columns):
            if any((i - pi) ** 2 + (j - pj) ** 2 < pr * pr for pi, pj, pr in patches):
                row.append(VOID * rng.choice((1.0, 1.0, 2.0)))
                continue
            z = 400.0
            for hi, hj, height, width in hills:
                z += height * math.exp(-((i - hi) ** 2 + (j - hj) ** 2) / (2 * width * width))
            z += 25.0 * math.sin(i / 7.0) * math.cos(j / 11.0) + rng.gauss(0.0, 4.0)
            row.append(z)
        yield i, row


def positive(text):
    value = int(text)
    if value < 1 or value > 2**31 - 1:
        raise argparse.ArgumentTypeError(f"{text} is not a count from 1 to {2**31 - 1}")
    return value


def arguments():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "),
        epilog="The file is a segmented sequential file, as gridfilter reads it.")
    parser.add_argument("out", metavar="OUT", help="the grid file to write")
    parser.add_argument("rows", metavar="ROWS", nargs="?", type=positive,
                        help="rows of the grid (default 300)")
    parser.add_argument("columns", metavar="COLUMNS", nargs="?", type=positive,
                        help="columns of the grid (default 240)")
    args = parser.parse_args()
    if (args.rows is None) != (args.columns is None):
        parser.error("give both ROWS and COLUMNS, or neither")
    if args.rows is None:
        args.rows, args.columns = 300, 240
    return args.out, args.rows, args.columns


def main():
    path, rows, columns = arguments()
    rng = random.Random(19)
    with open(path, "wb") as out:
        out.write(b"\x4b")
        out.write(framed(header(rows, columns)))
        for i, row in surface(rows, columns, rng):
            prefix = struct.pack("<i", i + 1)
            out.write(framed(prefix + struct.pack("<%df" % columns, *row)))
        out.write(b"\x82")


if __name__ == "__main__":
    main()
