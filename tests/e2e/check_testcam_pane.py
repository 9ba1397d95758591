#!/usr/bin/env python3
"""Checks a captured pane (a binary PPM of 320 x 240) for the recording test camera
library's camera picture of DEVICE (tests/camlib/test_camlib.h): every pixel's red is
TESTCAM_CAMERA_RED(device) (0x80 for device 0, 0xC0 for device 1), and above its blue
and green, whatever the resolution and the mirroring. The pane's outermost rows and
columns are not asserted.
    check_testcam_pane.py PANE.ppm DEVICE
Prints "ok" or the first mismatches; exit 0/1."""
import sys

# The test runs from the checkout: no compiled copy of check_pane is left in it.
sys.dont_write_bytecode = True
from check_pane import PANE_H as H, PANE_W as W, read_pane, report  # noqa: E402

CAMERA_RED = (0x80, 0xC0)


def check(path, device):
    px, problems = read_pane(path)
    if px is None:
        return problems
    for y in range(1, H - 1):
        for x in range(1, W - 1):
            o = (y * W + x) * 3
            r, g, b = px[o:o + 3]
            if r != CAMERA_RED[device] or g >= r or b >= r:
                problems.append(f"pixel ({x},{y}) = {(r, g, b)}, not camera {device + 1}'s picture")
    return problems


if __name__ == "__main__":
    sys.exit(report(check(sys.argv[1], int(sys.argv[2])), sys.argv[1]))
