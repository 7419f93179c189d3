#!/usr/bin/env python3
"""Writes example inputs for VELDRAN into a folder: three PDS-style labels
(CR LF lines, an OBJECT = IMAGE block, comments, units after values, some
values on the next line), their 256-colour palettes ("index red green blue"
per line) and their 8-bit images (raw bytes, one per sample, top line first).

    make_examples.py FOLDER

The pictures are computed, so the same files come out every time.
"""

import argparse
import math
from pathlib import Path


def label(title, image, palette, palette_keyword, lines, samples, lines_on_next_line):
    """A label in the style of a PDS3 archive; only the size keywords, the two
    pointers and END matter to VELDRAN, every other word is skipped."""
    samples_text = f"=\r\n                          {samples}" if lines_on_next_line else f"= {samples}"
    return (
        "PDS_VERSION_ID            = PDS3\r\n"
        "RECORD_TYPE               = FIXED_LENGTH\r\n"
        f"RECORD_BYTES              = {samples}\r\n"
        f"FILE_RECORDS              = {lines}\r\n"
        "/* Pointers to the data objects */\r\n"
        f"IMAGE_POINTER             = '{image}'\r\n"
        f"{palette_keyword:<25} = '{palette}'\r\n"
        "DATA_SET_ID               = \"SYNTHETIC-EXAMPLE-V1.0\"\r\n"
        f"TARGET_NAME               = \"{title}\"\r\n"
        "PRODUCT_CREATION_TIME     = 2024-06-01T12:00:00\r\n"
        "\r\n"
        "OBJECT                    = IMAGE\r\n"
        f"  IMAGE_LINES             = {lines} <PIXELS>\r\n"
        f"  LINE_SAMPLES            {samples_text} <PIXELS>\r\n"
        "  SAMPLE_TYPE             = UNSIGNED_INTEGER\r\n"
        "  SAMPLE_BITS             = 8\r\n"
        "  /* One byte per sample, an index into the palette */\r\n"
        "  LINE_DISPLAY_DIRECTION  = DOWN\r\n"
        "  SAMPLE_DISPLAY_DIRECTION = RIGHT\r\n"
        "  MAP_SCALE               = 2.5 <KM/PIXEL>\r\n"
        "END_OBJECT                = IMAGE\r\n"
        "END\r\n"
    ).encode("ascii")


def palette_text(colour):
    """256 records, one per line, from colour(index) -> (red, green, blue)."""
    rows = []
    for i in range(256):
        r, g, b = (max(0, min(255, round(c))) for c in colour(i))
        rows.append(f"{i:3d} {r:3d} {g:3d} {b:3d}\r\n")
    return "".join(rows).encode("ascii")


def planet(size=256):
    """A banded planet lit from the upper left, on black space with a few stars.
    Sample 0 is space, 255 a star, 1..254 the lit surface from dark to bright."""
    pixels = bytearray(size * size)
    centre = size / 2
    radius = size * 0.42
    light = (-0.5, -0.6, 0.62)
    norm = math.sqrt(sum(c * c for c in light))
    light = tuple(c / norm for c in light)
    for y in range(size):
        for x in range(size):
            dx = (x + 0.5 - centre) / radius
            dy = (y + 0.5 - centre) / radius
            d2 = dx * dx + dy * dy
            if d2 >= 1.0:
                # A sparse, fixed star field.
                if (x * 7919 + y * 104729) % 997 == 0:
                    pixels[y * size + x] = 255
                continue
            dz = math.sqrt(1.0 - d2)
            shade = max(0.0, dx * light[0] + dy * light[1] + dz * light[2])
            band = 0.75 + 0.25 * math.sin(dy * 9.0 + 0.8 * math.sin(dx * 3.0))
            level = 0.08 + 0.92 * shade * band
            pixels[y * size + x] = 1 + min(253, int(level * 253))
    return pixels


def planet_colour(i):
    if i == 0:
        return (0, 0, 0)
    if i == 255:
        return (255, 255, 255)
    t = i / 254
    return (40 + 215 * t, 25 + 170 * t ** 1.2, 15 + 110 * t ** 1.6)


def terrain(width=320, height=240):
    """An elevation map: a few hills and a ridge, scaled to 0..255."""
    hills = [(80, 70, 55, 1.0), (220, 90, 70, 0.8), (170, 180, 45, 0.9), (270, 200, 35, 0.6)]
    heights = []
    for y in range(height):
        for x in range(width):
            h = 0.25 * math.sin(x / 23.0) * math.cos(y / 31.0)
            for hx, hy, spread, peak in hills:
                h += peak * math.exp(-((x - hx) ** 2 + (y - hy) ** 2) / (2 * spread * spread))
            h += 0.35 * math.exp(-((x - 0.8 * y - 60) ** 2) / 400.0)  # a ridge
            heights.append(h)
    low, high = min(heights), max(heights)
    return bytearray(int(255 * (h - low) / (high - low)) for h in heights)


def terrain_colour(i):
    """False colour: water, beach, lowland green, upland brown, snow."""
    if i < 64:
        return (10, 30 + i, 90 + 2 * i)
    if i < 72:
        return (220, 200, 140)
    if i < 160:
        t = (i - 72) / 88
        return (40 + 80 * t, 140 - 30 * t, 50 + 10 * t)
    if i < 224:
        t = (i - 160) / 64
        return (120 + 40 * t, 110 - 30 * t, 60 + 10 * t)
    t = (i - 224) / 31
    return (200 + 55 * t, 200 + 55 * t, 200 + 55 * t)


def spiral(size=200):
    """A two-armed spiral galaxy: brightness 0..255 from core and arms."""
    pixels = bytearray(size * size)
    centre = size / 2
    for y in range(size):
        for x in range(size):
            dx, dy = x + 0.5 - centre, y + 0.5 - centre
            r = math.hypot(dx, dy) / centre
            angle = math.atan2(dy, dx)
            arms = 0.5 + 0.5 * math.cos(2 * angle - 9.0 * r)
            value = math.exp(-r * r * 30) + 0.6 * arms ** 3 * math.exp(-r * 3.5)
            pixels[y * size + x] = min(255, int(255 * value))
    return pixels


def heat_colour(i):
    """Black, red, yellow, white."""
    return (min(255, 3 * i), max(0, min(255, 3 * i - 255)), max(0, 3 * i - 510))


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "),
        epilog="The pictures are computed, so the same files come out every time.")
    parser.add_argument("folder", metavar="FOLDER", type=Path,
                        help="the folder to write into (made if missing)")
    folder = parser.parse_args().folder
    folder.mkdir(parents=True, exist_ok=True)
    examples = [
        ("PLANET", "A BANDED PLANET", "PALETTE_POINTER", planet(), planet_colour, 256, 256, False),
        ("TERRAIN", "AN ELEVATION MAP", "PAL_POINTER", terrain(), terrain_colour, 240, 320, True),
        ("SPIRAL", "A SPIRAL GALAXY", "PALETTE_POINTER", spiral(), heat_colour, 200, 200, True),
    ]
    for name, title, keyword, pixels, colour, lines, samples, next_line in examples:
        assert len(pixels) == lines * samples
        (folder / f"{name}.LBL").write_bytes(
            label(title, f"{name}.IMG", f"{name}.PAL", keyword, lines, samples, next_line))
        (folder / f"{name}.PAL").write_bytes(palette_text(colour))
        (folder / f"{name}.IMG").write_bytes(bytes(pixels))


if __name__ == "__main__":
    main()
