#!/usr/bin/python3
"""Writes the seeds of the stroke_geometry fuzz target.

  /usr/bin/python3 tests/render/fuzz/make_stroke_geometry_seeds.py

Each seed is four setting bytes (caps and join, dash, compound kind, fill),
the width, the opacity and the six transform values as little-endian
doubles, then path elements: a verb byte (0 move, 1 line, 2 quadratic,
3 cubic, 4 close) and the doubles of its points.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "stroke_geometry", "seeds")

MOVE, LINE, QUAD, CUBIC, CLOSE = range(5)
FLAT, ROUND, SQUARE, NO_CAP = range(4)
DOT, DASH, LG_DASH_DOT, SYS_DOT, NO_DASH = 0, 1, 4, 6, 19
SINGLE, DOUBLE, THICK_THIN, THIN_THICK, TRIPLE = range(5)
SOLID, LINEAR, SHAPE, RECT = range(4)


def seed(ends, dash, compound, fill, width, opacity, transform, elements, custom=()):
    out = bytes([ends, dash, compound, fill])
    out += b"".join(struct.pack("<d", v) for v in custom)
    out += struct.pack("<8d", width, opacity, *transform)
    for verb, *points in elements:
        out += bytes([verb]) + b"".join(struct.pack("<2d", *p) for p in points)
    return out


def star(cx, cy, r0, r1, n):
    pts = [(cx + (r0 if i % 2 == 0 else r1) * math.cos(2 * math.pi * i / n),
            cy + (r0 if i % 2 == 0 else r1) * math.sin(2 * math.pi * i / n)) for i in range(n)]
    return [(MOVE, pts[0])] + [(LINE, p) for p in pts[1:]] + [(CLOSE,)]


IDENTITY = (1, 0, 0, 1, 0, 0)
ZIGZAG = [(MOVE, (2, 2))] + [(LINE, ((40 if i % 2 == 0 else 2), 2 + i * 2)) for i in range(20)]
ARC = [(MOVE, (4, 40)), (CUBIC, (4, 4), (44, 4), (44, 40)), (QUAD, (24, 60), (4, 40))]
SEEDS_BY_NAME = {
    # a dotted zigzag with square caps on its one open end pair
    "dotted-zigzag-square": seed(SQUARE, DOT, SINGLE, SOLID, 1, 1, IDENTITY, ZIGZAG),
    # a double compound line along curves, turned 30 degrees, with a linear gradient
    "double-curve-turned": seed(ROUND | 4, DASH, DOUBLE, LINEAR, 4, 0.5,
                                (math.cos(0.5), math.sin(0.5), -math.sin(0.5), math.cos(0.5), 10, 0), ARC + [(CLOSE,)]),
    # a triple line of custom dashes on several short open subpaths
    "triple-custom-subpaths": seed(FLAT, 12, TRIPLE, SOLID, 6, 1, IDENTITY,
                                   [(MOVE, (2, 2)), (LINE, (20, 2)), (MOVE, (2, 10)), (LINE, (2, 30)),
                                    (MOVE, (30, 30)), (LINE, (40, 45))], custom=(2, 1, 0.5, 0.25)),
    # a star filled with a path gradient that follows its outline, outlined in long dash-dots
    "shape-gradient-star": seed(NO_CAP | 8, LG_DASH_DOT, THICK_THIN, SHAPE | (SHAPE << 2), 2, 1, IDENTITY,
                                star(24, 24, 22, 9, 24)),
    # a rectangle path gradient on a flipped transform, system dots
    "rect-gradient-flipped": seed(ROUND, SYS_DOT, THIN_THICK, RECT | (RECT << 2), 3, 1, (-1, 0, 0, 1, 48, 0),
                                  [(MOVE, (4, 4)), (LINE, (40, 4)), (LINE, (40, 30)), (LINE, (4, 30)), (CLOSE,)]),
}

os.makedirs(SEEDS, exist_ok=True)
for name, data in SEEDS_BY_NAME.items():
    with open(os.path.join(SEEDS, name + ".bin"), "wb") as f:
        f.write(data)
