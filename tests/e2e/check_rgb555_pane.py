#!/usr/bin/env python3
"""Checks a captured pane (a binary PPM of 320 x 240) against camera 1's picture of the
recording test camera library at QVGA in 16-bit RGB (TESTCAM_PICTURE_RGB555, see
tests/camlib/test_camlib.h), drawn as the camera picture: mirrored left to right, rows
stored bottom-up, one pane pixel per picture pixel. Picture pixel (x, row y) holds the
top five bits of blue x*128/320, green y*128/240 and red 0x80; shown, each channel is
widened to 8 bits by repeating its bits below themselves (v << 3 | v >> 2), as GDI does.
The pane's outermost rows and columns are not asserted.
    check_rgb555_pane.py PANE.ppm
Prints "ok" or the first mismatches; exit 0/1."""
import sys

# The test runs from the checkout: no compiled copy of check_pane is left in it.
sys.dont_write_bytecode = True
from check_pane import PANE_H as H, PANE_W as W, read_pane, report  # noqa: E402

RED = 0x80


def widened(value8):
    v = value8 >> 3
    return (v << 3) | (v >> 2)


def check(path):
    px, problems = read_pane(path)
    if px is None:
        return problems
    for y in range(1, H - 1):
        row = H - 1 - y
        for x in range(1, W - 1):
            column = W - 1 - x
            want = (widened(RED), widened(row * 128 // H), widened(column * 128 // W))
            o = (y * W + x) * 3
            got = tuple(px[o:o + 3])
            if got != want:
                problems.append(f"pixel ({x},{y}) = {got}, expected {want}")
                if len(problems) >= 8:
                    return problems
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    return report(check(argv[1]), argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
