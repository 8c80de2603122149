#!/usr/bin/env python3
"""Writes the screens the boot probe (boot_probe.cpp) shows when every check passes, as
OUTDIR/top.ppm and OUTDIR/bottom.ppm (256 x 192 each), for emulator_test.py to compare with."""
import os
import sys

WIDTH, HEIGHT = 256, 192
CHECKS = 9  # cells in row 0 of the top screen, one per check of the probe

GREEN_DARK, GREEN_BRIGHT = 0x0200, 0x03E0
BLUE_DARK, BLUE_LIGHT = 0x1800, 0x7945
GLYPH_A = [0x00, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x66]  # bit 0 is the leftmost pixel


def top_pixel(x, y):
    return GREEN_BRIGHT if y < 8 and x // 8 < CHECKS else GREEN_DARK


def bottom_pixel(x, y):
    if (x // 8 + y // 8) % 2:
        return BLUE_DARK
    return BLUE_LIGHT if GLYPH_A[y % 8] >> (x % 8) & 1 else BLUE_DARK


def widen(colour):
    """15-bit colour to 8-bit red, green, blue."""
    return bytes(((colour >> shift & 31) << 3) | ((colour >> shift & 31) >> 2) for shift in (0, 5, 10))


def write_ppm(path, pixel):
    rows = b"".join(widen(pixel(x, y)) for y in range(HEIGHT) for x in range(WIDTH))
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + rows)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: boot_probe_screens.py OUTDIR")
    os.makedirs(sys.argv[1], exist_ok=True)
    write_ppm(os.path.join(sys.argv[1], "top.ppm"), top_pixel)
    write_ppm(os.path.join(sys.argv[1], "bottom.ppm"), bottom_pixel)


if __name__ == "__main__":
    main()
