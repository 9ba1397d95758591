#!/usr/bin/env python3
"""Checks a screenshot of the whole Pairscope window, as scripts/demo saves it, against
the simulated cameras' scenes.

    check_screenshot.py SHOT.png depth|camera
    check_screenshot.py --self-test DEPTH.png CAMERA.png

The first form checks one picture: the whole window, its frame on every side and its
active caption included, with two panes side by side, the left one showing device 0's
scene and the right one device 1's, in the named view, each checked by check_pane.py
(mirrored left to right, the marker block at the pane's top right). Prints "ok" or the
problems; exit 0/1.

The second form takes a good pair of screenshots, first checks that both pass, then
damages copies of them in the ways a broken demo could (a blank picture, a pane
unmirrored, blank, missing or in the other view, the panes swapped, the frame's sides,
the caption or the bottom cut off, the caption drawn inactive) and checks that the first
form rejects every one. Exit 0 when it does.

Nothing here knows where the dialog puts its panes: the dialog's face colour is the
picture's most common colour, and a pane is a PANE_W x PANE_H block of other colours
whose rows are runs of exactly that width, so a change of font or layout moves the
panes without breaking the check. The scene's colours never include the face's gray.
The pictures are read through ImageMagick's convert, which the demo uses to write them.
"""
import os
import subprocess
import sys
from collections import Counter

# The test runs from the checkout: no compiled copy of check_pane is left in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pane  # noqa: E402

PANE_W, PANE_H = check_pane.PANE_W, check_pane.PANE_H
# The caption is a band of one colour across the window's top, below a frame of a few
# pixels; Wine draws the active caption in a colour, the inactive one in grays.
CAPTION_TOP_MAX = 10
CAPTION_ROWS_MIN = 12
CAPTION_COVER = 0.8
CAPTION_CHROMA_MIN = 60
CAPTION_TEXT_PIXELS_MIN = 20


class Picture:
    """RGB pixels, rows top to bottom, with the few accessors the checks need."""

    def __init__(self, width, height, px):
        self.width, self.height, self.px = width, height, bytearray(px)

    def at(self, x, y):
        o = (y * self.width + x) * 3
        return bytes(self.px[o:o + 3])

    def row(self, y):
        o = y * self.width * 3
        return self.px[o:o + self.width * 3]

    def cut(self, x, y, w, h):
        out = bytearray()
        for yy in range(y, y + h):
            o = (yy * self.width + x) * 3
            out += self.px[o:o + w * 3]
        return out

    def paste(self, x, y, w, h, block):
        for i in range(h):
            o = ((y + i) * self.width + x) * 3
            self.px[o:o + w * 3] = block[i * w * 3:(i + 1) * w * 3]

    def copy(self):
        return Picture(self.width, self.height, self.px)


def read_picture(path):
    try:
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout
    except subprocess.CalledProcessError as e:
        raise ValueError(f"{path}: convert cannot read it: {e.stderr.decode(errors='replace').strip()}")
    return Picture(*check_pane.parse_ppm(data, path))


def face_colour(pic):
    return Counter(pic.at(x, y) for y in range(0, pic.height, 2)
                   for x in range(0, pic.width, 2)).most_common(1)[0][0]


def runs_of_other(row, face, width):
    """Maximal runs of pixels other than the face colour in one row: (start, length)."""
    runs, start = [], None
    for x in range(width):
        other = row[x * 3:x * 3 + 3] != face
        if other and start is None:
            start = x
        elif not other and start is not None:
            runs.append((start, x - start))
            start = None
    if start is not None:
        runs.append((start, width - start))
    return runs


def find_panes(pic, face):
    """Top-left corners of the PANE_W x PANE_H blocks of non-face colours, left to right."""
    seen = {}  # x of a pane-wide run -> (first row, rows in a row so far)
    panes = []
    for y in range(pic.height + 1):
        xs = set()
        if y < pic.height:
            xs = {x for x, n in runs_of_other(pic.row(y), face, pic.width) if n == PANE_W}
        for x in list(seen):
            if x not in xs:
                top, rows = seen.pop(x)
                if rows == PANE_H:
                    panes.append((x, top))
        for x in xs:
            top, rows = seen.get(x, (y, 0))
            seen[x] = (top, rows + 1)
    return sorted(panes)


def find_caption(pic, face):
    """The caption band's (top, bottom, colour), or a problem as a string."""
    def dominant(y):
        row = pic.row(y)
        colour, n = Counter(bytes(row[i:i + 3]) for i in range(0, len(row), 3)).most_common(1)[0]
        return colour, n

    for top in range(min(CAPTION_TOP_MAX + 1, pic.height)):
        colour, n = dominant(top)
        if colour != face and max(colour) - min(colour) >= CAPTION_CHROMA_MIN and \
                n >= CAPTION_COVER * pic.width:
            break
    else:
        return "no active caption: no row in the top %d has one colour across it" % (CAPTION_TOP_MAX + 1)
    bottom = top
    while bottom + 1 < pic.height and dominant(bottom + 1)[0] == colour:
        bottom += 1
    if bottom - top + 1 < CAPTION_ROWS_MIN:
        return f"the caption band is {bottom - top + 1} rows, expected at least {CAPTION_ROWS_MIN}"
    band = [(x, y) for y in range(top, bottom + 1) for x in range(pic.width)]
    text = sum(1 for x, y in band if 0 < x < pic.width - 1 and pic.at(x, y) not in (colour, face)
               and pic.at(x - 1, y) == colour)
    if text < CAPTION_TEXT_PIXELS_MIN:
        return "the caption has no title text"
    return top, bottom, colour


def frame_problem(pic, face):
    """A problem when a side of the picture is not the window's frame, else None."""
    sides = {
        "top": [(x, 0) for x in range(pic.width)],
        "bottom": [(x, pic.height - 1) for x in range(pic.width)],
        "left": [(0, y) for y in range(pic.height)],
        "right": [(pic.width - 1, y) for y in range(pic.height)],
    }
    for side, pixels in sides.items():
        if any(pic.at(x, y) == face for x, y in pixels):
            return f"the picture's {side} side shows the dialog's face: the window's frame is cut off"
    return None


def check_picture(pic, view):
    face = face_colour(pic)
    caption = find_caption(pic, face)
    if isinstance(caption, str):
        return [caption]
    frame = frame_problem(pic, face)
    if frame:
        return [frame]
    panes = find_panes(pic, face)
    if len(panes) != 2:
        return [f"expected two {PANE_W}x{PANE_H} panes, found {len(panes)} at {panes}"]
    (x1, y1), (x2, y2) = panes
    problems = []
    if y1 != y2 or x2 < x1 + PANE_W:
        problems.append(f"the panes at {panes} are not side by side")
    if y1 <= caption[1]:
        problems.append(f"the panes at {panes} are not below the caption (rows {caption[0]}..{caption[1]})")
    for device, (x, y) in enumerate(panes):
        for p in check_pane.check_pixels(PANE_W, PANE_H, pic.cut(x, y, PANE_W, PANE_H), view, device):
            problems.append(f"pane {device + 1} at ({x},{y}): {p}")
    return problems


# The ways a broken demo could save a wrong picture. Each takes the good pictures of
# both views, keyed by view, and the view under check, and returns the damaged picture.
def fault_blank(good, view):
    pic = good[view].copy()
    pic.px[:] = bytes(len(pic.px))
    return pic


def fault_unmirrored(good, view):
    pic = good[view].copy()
    (x, y), _ = find_panes(pic, face_colour(pic))
    for yy in range(y, y + PANE_H):
        o = (yy * pic.width + x) * 3
        pixels = [pic.px[o + i * 3:o + i * 3 + 3] for i in range(PANE_W)]
        pic.px[o:o + PANE_W * 3] = b"".join(reversed(pixels))
    return pic


def fault_pane_blank(good, view):
    pic = good[view].copy()
    (x, y), _ = find_panes(pic, face_colour(pic))
    pic.paste(x, y, PANE_W, PANE_H, bytes(PANE_W * PANE_H * 3))
    return pic


def fault_pane_missing(good, view):
    pic = good[view].copy()
    face = face_colour(pic)
    _, (x, y) = find_panes(pic, face)
    pic.paste(x, y, PANE_W, PANE_H, face * (PANE_W * PANE_H))
    return pic


def fault_other_view(good, view):
    other = good["camera" if view == "depth" else "depth"]
    pic = good[view].copy()
    _, (x, y) = find_panes(pic, face_colour(pic))
    pic.paste(x, y, PANE_W, PANE_H, other.cut(x, y, PANE_W, PANE_H))
    return pic


def fault_panes_swapped(good, view):
    pic = good[view].copy()
    (x1, y1), (x2, y2) = find_panes(pic, face_colour(pic))
    left, right = pic.cut(x1, y1, PANE_W, PANE_H), pic.cut(x2, y2, PANE_W, PANE_H)
    pic.paste(x1, y1, PANE_W, PANE_H, right)
    pic.paste(x2, y2, PANE_W, PANE_H, left)
    return pic


def fault_client_only(good, view):
    pic = good[view]
    top, bottom, _ = find_caption(pic, face_colour(pic))
    # What a capture of the dialog's client area would hold: no frame, no caption.
    x0, y0 = top, bottom + 1
    w, h = pic.width - 2 * x0, pic.height - y0 - x0
    return Picture(w, h, pic.cut(x0, y0, w, h))


def fault_caption_inactive(good, view):
    pic = good[view].copy()
    _, _, colour = find_caption(pic, face_colour(pic))
    gray = bytes([sum(colour) // 3] * 3)
    for i in range(0, len(pic.px), 3):
        if pic.px[i:i + 3] == colour:
            pic.px[i:i + 3] = gray
    return pic


def fault_sides_cut(good, view):
    pic = good[view]
    frame = find_caption(pic, face_colour(pic))[0]
    w = pic.width - 2 * frame
    return Picture(w, pic.height, pic.cut(frame, 0, w, pic.height))


def fault_bottom_cut(good, view):
    pic = good[view]
    h = pic.height - pic.height // 10
    return Picture(pic.width, h, pic.cut(0, 0, pic.width, h))


FAULTS = [
    ("blank picture", fault_blank),
    ("left pane not mirrored", fault_unmirrored),
    ("left pane blank", fault_pane_blank),
    ("right pane missing", fault_pane_missing),
    ("right pane in the other view", fault_other_view),
    ("panes swapped", fault_panes_swapped),
    ("no frame or caption", fault_client_only),
    ("frame's sides cut off", fault_sides_cut),
    ("bottom cut off", fault_bottom_cut),
    ("caption inactive", fault_caption_inactive),
]


def self_test(depth_path, camera_path):
    good = {"depth": read_picture(depth_path), "camera": read_picture(camera_path)}
    failed = False
    for view, pic in good.items():
        problems = check_picture(pic, view)
        if problems:
            print(f"the good {view} screenshot fails: {problems[:3]}")
            return 1
    for name, fault in FAULTS:
        for view in good:
            problems = check_picture(fault(good, view), view)
            if problems:
                print(f"rejected ({view}, {name}): {problems[0]}")
            else:
                print(f"NOT REJECTED ({view}, {name})")
                failed = True
    return 1 if failed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--self-test":
        return self_test(argv[2], argv[3])
    if len(argv) != 3 or argv[2] not in ("depth", "camera"):
        print(__doc__)
        return 2
    try:
        problems = check_picture(read_picture(argv[1]), argv[2])
    except ValueError as e:
        problems = [str(e)]
    return check_pane.report(problems, f"{argv[1]} ({argv[2]} view)")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
