"""Writes the seeds of the table_draw fuzz target into table_draw/seeds.

  python3 make_table_draw_seeds.py

An empty input (no columns, no rows), then inputs of bytes from a fixed
pseudo-random sequence: their length decides how far the table gets (a
style and a few cells, or a full 6 x 6 grid with spans, borders and text).
"""

import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "table_draw", "seeds")


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "empty"), "wb"):
        pass
    rng = random.Random(34)
    for n, length in enumerate([48, 120, 400, 1200, 3000]):
        # Small byte values keep lengths short and pick the first kinds.
        data = bytes(rng.choice([0, 1, 2, 3, 4, 5, 8, 16, 32, 64, 100, 180, 255]) for _ in range(length))
        with open(os.path.join(OUT, f"random_{n}"), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
