#!/usr/bin/env python3
"""Draws the program's icon, MAINICON: one 32 x 32 image, 32 bits per pixel (blue-green-red-alpha).

A sky-blue rounded square holding a white chevron, the V of Vellacorde drawn as a pair of swept
wings, with an amber dot above it for the module that the simulator loads. Each pixel is sampled
4 x 4 times, so the edges are smooth. Run from the repository: tools/make-icon.py app/MAINICON.ico
"""
import math
import struct
import sys

SIZE = 32
SAMPLES = 4


def rounded_square(x, y):
    """Inside the background: a square with corners of radius 6 and a one-pixel margin."""
    r = 6.0
    cx = min(max(x, 1 + r), SIZE - 1 - r)
    cy = min(max(y, 1 + r), SIZE - 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 1 <= x <= SIZE - 1 and 1 <= y <= SIZE - 1


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def chevron(x, y):
    """Two strokes meeting low in the middle, thick where they meet and thin at the wing tips."""
    for ax, ay in ((6.5, 11.0), (25.5, 11.0)):
        d = segment_distance(x, y, ax, ay, 16.0, 25.0)
        along = 1.0 - min(1.0, math.hypot(x - 16.0, y - 25.0) / 17.0)
        if d <= 1.3 + 1.6 * along:
            return True
    return False


def dot(x, y):
    return (x - 16.0) ** 2 + (y - 9.0) ** 2 <= 2.6 ** 2


def colour(x, y):
    """(r, g, b, a) of one sample, 0..255."""
    if not rounded_square(x, y):
        return (0, 0, 0, 0)
    if dot(x, y):
        return (255, 176, 32, 255)
    if chevron(x, y):
        return (255, 255, 255, 255)
    # Sky: lighter at the top.
    t = y / SIZE
    return (int(40 + 30 * (1 - t)), int(110 + 60 * (1 - t)), int(200 + 40 * (1 - t)), 255)


def pixel(px, py):
    total = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            r, g, b, a = colour(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            total[0] += r * a
            total[1] += g * a
            total[2] += b * a
            total[3] += a
    alpha = total[3] / (SAMPLES * SAMPLES)
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),)


def icon_file():
    # The image's rows bottom up, as a DIB keeps them, then the 1-bit mask, set where the image
    # is clear, for whatever draws icons without their alpha.
    rows = []
    mask = bytearray(SIZE * SIZE // 8)
    for row, py in enumerate(reversed(range(SIZE))):
        for px in range(SIZE):
            r, g, b, a = pixel(px, py)
            rows.append(struct.pack("<4B", b, g, r, a))
            if a == 0:
                mask[(row * SIZE + px) // 8] |= 0x80 >> (px % 8)
    colours = b"".join(rows)
    mask = bytes(mask)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    image = header + colours + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + image


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "app/MAINICON.ico", "wb") as out:
        out.write(icon_file())
