#!/usr/bin/env python3
"""Draws wenlox's icon: a rounded square shading from indigo to teal, holding a white ring with a dot beside
it, the member's computer and the workspace it keeps company with.

    draw.py raw FILE        the 512 x 512 pixels as 8-bit RGBA, row by row (the default window icon)
    draw.py bundle FOLDER   icon.icns and icon.ico, each holding the picture as a PNG
    draw.py sizes FOLDER N... a PNG for each size given, FOLDER/N.png of N x N pixels, each drawn at its
                            own size (the build asks for those of a desktop's icon theme)

The build runs the first and the third; the second made the files beside this script.
"""

import math
import struct
import sys
import zlib

SIZE = 512


def coverage(distance):
    """How much of a pixel lies inside an edge at this signed distance (negative: inside)."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square(x, y):
    half, radius = SIZE / 2 - 16, 104
    qx = abs(x - SIZE / 2) - (half - radius)
    qy = abs(y - SIZE / 2) - (half - radius)
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def pixels(side=SIZE):
    """The picture at side x side pixels: the artwork's shapes, measured on its own 512 x 512 grid, each
    pixel's edges smoothed over one pixel of this size."""
    out = bytearray()
    ring_x, ring_y, dot_x, dot_y = 226, 270, 384, 136
    scale = SIZE / side
    for row in range(side):
        for column in range(side):
            x, y = (column + 0.5) * scale, (row + 0.5) * scale
            shape = coverage(rounded_square(x, y) / scale)
            t = (x + y) / (2 * SIZE)
            r, g, b = 58 + (20 - 58) * t, 52 + (170 - 52) * t, 170 + (160 - 170) * t
            ring = coverage((abs(math.hypot(x - ring_x, y - ring_y) - 104) - 26) / scale)
            dot = coverage((math.hypot(x - dot_x, y - dot_y) - 40) / scale)
            white = max(ring, dot)
            r, g, b = (c + (255 - c) * white for c in (r, g, b))
            out += bytes((round(r), round(g), round(b), round(255 * shape)))
    return bytes(out)


def png(rgba, side=SIZE):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + rgba[i * side * 4:(i + 1) * side * 4] for i in range(side))
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def main(argv):
    if argv[1:2] == ["sizes"] and len(argv) > 3 and all(side.isdigit() and int(side) > 0 for side in argv[3:]):
        for side in map(int, argv[3:]):
            with open(f"{argv[2]}/{side}.png", "wb") as f:
                f.write(png(pixels(side), side))
        return
    if len(argv) != 3 or argv[1] not in ("raw", "bundle"):
        sys.exit(__doc__)
    rgba = pixels()
    if argv[1] == "raw":
        with open(argv[2], "wb") as f:
            f.write(rgba)
        return
    picture = png(rgba)
    # icns: the file's header, then one 512 x 512 PNG element.
    element = b"ic09" + struct.pack(">I", 8 + len(picture)) + picture
    with open(f"{argv[2]}/icon.icns", "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(element)) + element)
    # ico: one image, its size written as 0 for 256 and over, held as a PNG.
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(picture), 6 + 16)
    with open(f"{argv[2]}/icon.ico", "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + entry + picture)


if __name__ == "__main__":
    main(sys.argv)
