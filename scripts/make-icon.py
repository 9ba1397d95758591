#!/usr/bin/env python3
"""Draws Pairscope's application icon and writes it as a Windows .ico file.

The motif is a stereo camera: a dark rounded body holding two lenses side by side,
the left lens showing a blue camera picture and the right one the gray bands of a depth
map, with a small green status light between them.

The file holds 13 images: 16, 24, 32 and 48 pixels square at 4, 8 and 32 bits per
pixel, stored as bitmaps (BITMAPINFOHEADER with doubled height, colour rows then the
1-bit AND mask), and 256 pixels square at 32 bits stored as PNG. The drawing is pure
arithmetic, so the output is the same byte for byte on every run.

Usage:
    make-icon.py [OUTPUT]        write the icon (default: res/Pairscope.ico)
    make-icon.py --check FILE    exit 1 unless FILE holds the images drawn now
"""

import math
import os
import struct
import sys
import zlib

BMP_SIZES = (16, 24, 32, 48)
BMP_DEPTHS = (4, 8, 32)
PNG_SIZE = 256

# ---- Drawing ---------------------------------------------------------------------------
# Shapes live in unit coordinates (u right, v down, both 0..1); colours are floats 0..1.


def _hex(rgb):
    return ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0


def _mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def _rounded_rect_distance(u, v, left, top, right, bottom, radius):
    """Signed distance to a rounded rectangle: negative inside."""
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    dx, dy = abs(u - cx) - hx, abs(v - cy) - hy
    outside = math.hypot(max(dx, 0.0), max(dy, 0.0))
    inside = min(max(dx, dy), 0.0)
    return outside + inside - radius


BODY_EDGE = _hex(0xA7B6C6)
BODY_TOP = _hex(0x3D4D60)
BODY_BOTTOM = _hex(0x1A222C)
LENS_RIM = _hex(0xD9DFE5)
LENS_RIM_SHADE = _hex(0x7D8894)
LENS_BARREL = _hex(0x0E1114)
PICTURE_CENTRE = _hex(0x7FD8FF)
PICTURE_EDGE = _hex(0x0B3C91)
DEPTH_BANDS = (_hex(0xF2F2F2), _hex(0xB4B4B4), _hex(0x6E6E6E), _hex(0x353535))
STATUS_LIGHT = _hex(0x5CD65C)
WHITE = (1.0, 1.0, 1.0)

LENS_CENTRES = ((0.285, 0.5), (0.715, 0.5))
LENS_RIM_RADIUS = 0.205
LENS_BARREL_RADIUS = 0.165
LENS_GLASS_RADIUS = 0.135

# The 16 colours of the standard Windows palette. Its few hues sit far from the
# drawing's shaded colours, so the 4-bit images are drawn flat with picked entries
# rather than by rounding the shaded drawing to the nearest entry.
PALETTE_4 = (
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
)
BLACK4, SILVER4, GRAY4, LIME4, BLUE4, AQUA4, WHITE4 = 0, 7, 8, 10, 12, 14, 15
DEPTH_BANDS4 = (WHITE4, SILVER4, GRAY4, BLACK4)


def _sample(u, v):
    """The icon at one point: ((r, g, b), alpha, flat 4-bit palette index)."""
    colour, alpha, flat = (0.0, 0.0, 0.0), 0.0, BLACK4

    edge = _rounded_rect_distance(u, v, 0.03, 0.20, 0.97, 0.80, 0.13)
    if edge <= 0.0:
        colour, alpha, flat = BODY_EDGE, 1.0, SILVER4
        if edge <= -0.03:
            colour, flat = _mix(BODY_TOP, BODY_BOTTOM, (v - 0.20) / 0.60), BLACK4

    if math.hypot(u - 0.5, v - 0.265) <= 0.032:
        colour, flat = STATUS_LIGHT, LIME4

    for index, (cx, cy) in enumerate(LENS_CENTRES):
        r = math.hypot(u - cx, v - cy)
        if r > LENS_RIM_RADIUS:
            continue
        if r > LENS_BARREL_RADIUS:
            # A rim lit from the upper left.
            light = 0.5 + 0.5 * ((cx - u) + (cy - v)) / (r * math.sqrt(2.0))
            colour = _mix(LENS_RIM_SHADE, LENS_RIM, light)
            flat = WHITE4 if light > 0.5 else SILVER4
        elif r > LENS_GLASS_RADIUS:
            colour, flat = LENS_BARREL, BLACK4
        elif index == 0:
            colour = _mix(PICTURE_CENTRE, PICTURE_EDGE, r / LENS_GLASS_RADIUS)
            flat = AQUA4 if r < 0.4 * LENS_GLASS_RADIUS else BLUE4
        else:
            band = min(int(r / LENS_GLASS_RADIUS * len(DEPTH_BANDS)), len(DEPTH_BANDS) - 1)
            colour, flat = DEPTH_BANDS[band], DEPTH_BANDS4[band]
        if math.hypot(u - (cx - 0.055), v - (cy - 0.055)) <= 0.03:
            colour, flat = _mix(colour, WHITE, 0.85), WHITE4
    return colour, alpha, flat


def render(size):
    """Draws the icon at size x size pixels, smoothed by supersampling.

    Returns rows (top first) of (r, g, b, a) byte tuples, colour not premultiplied."""
    grid = 4 if size <= 64 else 3
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(grid):
                v = (y + (sy + 0.5) / grid) / size
                for sx in range(grid):
                    u = (x + (sx + 0.5) / grid) / size
                    colour, a, _ = _sample(u, v)
                    for i in range(3):
                        acc[i] += colour[i] * a
                    acc[3] += a
            if acc[3] <= 0.0:
                row.append((0, 0, 0, 0))
                continue
            rgb = [min(255, int(c / acc[3] * 255.0 + 0.5)) for c in acc[:3]]
            alpha = min(255, int(acc[3] / (grid * grid) * 255.0 + 0.5))
            row.append((rgb[0], rgb[1], rgb[2], alpha))
        rows.append(row)
    return rows


def render_flat(size):
    """Draws the icon in flat 4-bit palette colours, one sample per pixel centre.

    Returns rows of palette indices, None where the pixel is transparent."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            _, a, flat = _sample((x + 0.5) / size, (y + 0.5) / size)
            row.append(flat if a > 0.0 else None)
        rows.append(row)
    return rows


# ---- 8-bit palette ---------------------------------------------------------------------

def _palette_8():
    """A 6x6x6 colour cube (black first) and 40 extra grays."""
    steps = (0, 51, 102, 153, 204, 255)
    cube = [(r, g, b) for r in steps for g in steps for b in steps]
    grays = [(round(i * 255 / 41),) * 3 for i in range(1, 41)]
    return tuple(cube + grays)


PALETTE_8 = _palette_8()


def _nearest(palette, rgb, cache):
    hit = cache.get(rgb)
    if hit is None:
        best, best_d = 0, None
        for i, p in enumerate(palette):
            d = (p[0] - rgb[0]) ** 2 + (p[1] - rgb[1]) ** 2 + (p[2] - rgb[2]) ** 2
            if best_d is None or d < best_d:
                best, best_d = i, d
        cache[rgb] = hit = best
    return hit


def quantize_8(rows):
    """The smoothed drawing in the 8-bit palette; pixels under half cover drop out."""
    cache = {}
    return [[_nearest(PALETTE_8, p[:3], cache) if p[3] >= 128 else None for p in row]
            for row in rows]


# ---- Encoding ---------------------------------------------------------------------------

def _pad4(data):
    return data + b"\0" * (-len(data) % 4)


def encode_bmp(bits, pixels):
    """An icon image as stored in .ico files: BITMAPINFOHEADER (height doubled for the
    mask), palette, colour rows and the 1-bit AND mask, rows bottom-up.

    `pixels` holds palette indices (None = transparent) for 4 and 8 bits, and
    (r, g, b, a) tuples for 32 bits, whose mask covers the pixels under half cover."""
    size = len(pixels)
    palette = {4: PALETTE_4, 8: PALETTE_8}.get(bits, ())
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        if bits == 32:
            line = b"".join(bytes((b, g, r, a)) for r, g, b, a in row)
            clear = [p[3] < 128 for p in row]
        else:
            indices = [0 if p is None else p for p in row]
            clear = [p is None for p in row]
            if bits == 8:
                line = bytes(indices)
            else:
                line = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, size, 2))
        colour += _pad4(line)
        mask_line = bytearray((size + 7) // 8)
        for x, transparent in enumerate(clear):
            if transparent:
                mask_line[x // 8] |= 0x80 >> (x % 8)
        mask += _pad4(bytes(mask_line))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bytes(colour) + bytes(mask)


def _png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + _png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + _png_chunk(b"IDAT", zlib.compress(raw, 9))
            + _png_chunk(b"IEND", b""))


def build_images():
    """[(size, bits, data)] in the order they are stored."""
    smooth = {size: render(size) for size in BMP_SIZES + (PNG_SIZE,)}
    drawings = {
        4: {size: render_flat(size) for size in BMP_SIZES},
        8: {size: quantize_8(smooth[size]) for size in BMP_SIZES},
        32: smooth,
    }
    images = [(size, bits, encode_bmp(bits, drawings[bits][size]))
              for bits in BMP_DEPTHS for size in BMP_SIZES]
    images.append((PNG_SIZE, 32, encode_png(smooth[PNG_SIZE])))
    return images


def encode_ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        side = 0 if size >= 256 else size
        colours = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


# ---- Checking ---------------------------------------------------------------------------

def _png_pixels(data):
    """The decompressed image data of a PNG (so that zlib versions do not matter)."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return zlib.decompress(idat)


def _read_ico(blob):
    _, kind, count = struct.unpack("<HHH", blob[:6])
    if kind != 1:
        raise ValueError("not an icon file")
    images = []
    for i in range(count):
        w, h, colours, _, planes, bits, length, offset = struct.unpack(
            "<BBBBHHII", blob[6 + 16 * i:22 + 16 * i])
        images.append((w, h, colours, planes, bits, blob[offset:offset + length]))
    return images


def check(path):
    with open(path, "rb") as f:
        have = _read_ico(f.read())
    want = _read_ico(encode_ico(build_images()))
    if len(have) != len(want):
        print(f"{path}: {len(have)} images, expected {len(want)}")
        return False
    ok = True
    for i, (h, w) in enumerate(zip(have, want)):
        same = h[:5] == w[:5]
        if same and w[5].startswith(b"\x89PNG"):
            same = h[5].startswith(b"\x89PNG") and _png_pixels(h[5]) == _png_pixels(w[5])
        elif same:
            same = h[5] == w[5]
        if not same:
            print(f"{path}: image {i} differs from the drawing")
            ok = False
    return ok


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return 0 if check(argv[2]) else 1
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = argv[1] if len(argv) == 2 else os.path.join(root, "res", "Pairscope.ico")
    data = encode_ico(build_images())
    with open(out, "wb") as f:
        f.write(data)
    print(f"wrote {out} ({len(data)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
