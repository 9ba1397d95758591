#!/usr/bin/env python3
"""Checks a captured Pairscope pane (a binary PPM of 320 x 240) against the simulated
camera's scene.

    check_pane.py PANE.ppm depth|camera DEVICE
    check_pane.py --differ A.ppm B.ppm

The scene model mirrors sim/sim_scene.h: 80 x 60 cells, 4 x 4 pane pixels each whatever
the camera's resolution, a marker in the scene's top-left cells (x 0..9, y 0..7), a
moving square in rows kObjectTop[device] .. +11, a background sloping by row. The pane
shows the scene mirrored left to right and upright (top of the scene at the top), in
both views, so the marker is at the pane's top RIGHT.

Each cell is checked at its centre pixel only, away from the cell edges where scaling
may blend neighbours, and the pane's outermost rows and columns are never asserted.
Depth view: every inner pixel gray (R = G = B) and each cell the scene's depth. Camera
picture: each cell the scene's colour (blue d, green 255 - d, red per device, white
marker). In the object's rows a cell may show the object or the background, as the
object's position depends on the frame. Prints "ok" or the first mismatches; exit 0/1.
"""
import sys

CELLS_X, CELLS_Y = 80, 60
MARKER_X, MARKER_Y = 10, 8
OBJECT_CELLS = 12
OBJECT_LEFT_MIN = 16
OBJECT_TOP = (30, 14)
OBJECT_DEPTH = (20, 8)
SLOPE_NEAR, SLOPE_STEP = 40, 3
CAMERA_RED = (0x40, 0xC0)
PANE_W, PANE_H = 320, 240


def read_ppm(path):
    with open(path, "rb") as f:
        return parse_ppm(f.read(), path)


# A pane's capture of the pane's own size -> (pixels, []), or (None, [the problem]).
def read_pane(path):
    width, height, px = read_ppm(path)
    if (width, height) != (PANE_W, PANE_H):
        return None, [f"pane is {width}x{height}, expected {PANE_W}x{PANE_H}"]
    return px, []


# A binary PPM's bytes -> (width, height, pixels: RGB rows top to bottom); `name` only
# names it in errors.
def parse_ppm(data, name):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{name}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{name}: short pixel data")
    return width, height, pixels


def background(device, cell_y):
    step = cell_y if device == 0 else CELLS_Y - 1 - cell_y
    return SLOPE_NEAR + SLOPE_STEP * step


def allowed_depths(device, cell_x, cell_y):
    if cell_x < MARKER_X and cell_y < MARKER_Y:
        return {255}
    depths = {background(device, cell_y)}
    top = OBJECT_TOP[device]
    if top <= cell_y < top + OBJECT_CELLS and cell_x >= OBJECT_LEFT_MIN:
        depths.add(OBJECT_DEPTH[device])
    return depths


def colour(device, depth, view):
    if view == "depth":
        return (depth, depth, depth)
    if depth == 255:
        return (255, 255, 255)
    return (CAMERA_RED[device], 255 - depth, depth)  # R, G, B


def check(path, view, device):
    return check_pixels(*read_ppm(path), view, device)


# The same check on a pane's pixels (RGB rows top to bottom), wherever they were cut from.
def check_pixels(width, height, px, view, device):
    if (width, height) != (PANE_W, PANE_H):
        return [f"pane is {width}x{height}, expected {PANE_W}x{PANE_H}"]
    problems = []

    def at(x, y):
        o = (y * width + x) * 3
        return tuple(px[o:o + 3])

    if view == "depth":
        for y in range(1, height - 1):
            for x in range(1, width - 1):
                r, g, b = at(x, y)
                if not r == g == b:
                    problems.append(f"pixel ({x},{y}) not gray: {(r, g, b)}")
                    break
            if problems:
                break
    # Pane cell column k shows scene column 79 - k (mirrored); rows are upright.
    for pane_cy in range(CELLS_Y):
        for pane_cx in range(CELLS_X):
            x, y = pane_cx * 4 + 2, pane_cy * 4 + 2
            scene_x, scene_y = CELLS_X - 1 - pane_cx, pane_cy
            want = {colour(device, d, view) for d in allowed_depths(device, scene_x, scene_y)}
            got = at(x, y)
            if got not in want:
                problems.append(f"cell pane({pane_cx},{pane_cy}) pixel ({x},{y}) = {got}, "
                                f"expected one of {sorted(want)}")
    return problems


def main(argv):
    if len(argv) == 4 and argv[1] == "--differ":
        a, b = read_ppm(argv[2])[2], read_ppm(argv[3])[2]
        if a != b:
            print("ok")
            return 0
        print("the two captures are identical")
        return 1
    if len(argv) != 4 or argv[2] not in ("depth", "camera") or argv[3] not in ("0", "1"):
        print(__doc__)
        return 2
    return report(check(argv[1], argv[2], int(argv[3])), f"{argv[1]} ({argv[2]} view of device {argv[3]})")


# Prints the first problems found in `what`, or "ok"; answers the exit status.
def report(problems, what):
    if problems:
        print(f"{len(problems)} problem(s) in {what}:")
        for p in problems[:8]:
            print("  " + p)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
