"""Writes the seeds of the shape_effects fuzz target (shape_effects_fuzz.cpp
says what the bytes mean) into shape_effects/seeds:

    python3 make_shape_effects_seeds.py
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def seed(kind, which, paint, *reals):
    return bytes([kind, which, paint]) + b"".join(struct.pack("<d", r) for r in reals)


BOX = (20, 15, 60, 35, 30)  # x, y, w, h, rotation
SEEDS = {
    # Every effect on a filled, outlined star at scale 1, in a plain slide.
    "all-effects-star.bin": seed(2 | 2 << 3, 0x3F, 1 | 0x04 | 0x20, *BOX, 1,
                                 6, 8, 45, 1.2, 0.9, 10, 0,  # outer shadow
                                 10,  # glow
                                 2, 0.5, 0.6, 3,  # reflection
                                 8,  # soft edge
                                 5, 4, 135),  # inner shadow
    # A fixed shadow and a glow on a gradient ellipse in a stretched group.
    "shadow-glow-group.bin": seed(1 | 3 << 3, 0x03, 2 | 0x04 | 0x08 | 0x30, *BOX, 2.5,
                                  4, 6, 90, 1, 1, 0, 0, 6),
    # A reflection and an inner shadow on an unfilled, flipped line.
    "reflect-line-flipped.bin": seed(3 | 0xC0, 0x14, 0 | 0x04 | 0x10, *BOX, 1,
                                     1, 1, 0, 5, 0, 0, 0),
    # Huge and infinite sizes: a blur past the clamp, an endless glow and
    # soft edge.
    "huge-sizes.bin": seed(0, 0x0B, 1, *BOX, 1,
                           3000, 1e300, 1e9, 1e6, -1e6, 89.9, -89.9,
                           float("inf"),
                           float("inf")),
}

if __name__ == "__main__":
    out = os.path.join(HERE, "shape_effects", "seeds")
    os.makedirs(out, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
