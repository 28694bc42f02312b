"""The structural similarity and picture reading of the LibreOffice comparison."""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

# The helpers are imported from the source tree; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ssim  # noqa: E402

C1 = (0.01 * 255) ** 2
C2 = (0.03 * 255) ** 2


def luminance_term(a, b):
    return (2 * a * b + C1) / (a * a + b * b + C1)


def one_window_index(x, y, ddof=1):
    """The index of a single 7 x 7 window from numpy's own mean, variance
    and covariance (sample statistics unless told otherwise)."""
    x = x.ravel().astype(np.float64)
    y = y.ravel().astype(np.float64)
    mx, my = x.mean(), y.mean()
    vx, vy = x.var(ddof=ddof), y.var(ddof=ddof)
    vxy = np.cov(x, y, ddof=ddof)[0, 1]
    return ((2 * mx * my + C1) * (2 * vxy + C2)) / ((mx * mx + my * my + C1) * (vx + vy + C2))


def windowed_by_loops(x, y):
    """The mean index over every window wholly inside, window by window."""
    values = []
    for top in range(x.shape[0] - 6):
        for left in range(x.shape[1] - 6):
            values.append(one_window_index(x[top:top + 7, left:left + 7], y[top:top + 7, left:left + 7]))
    return float(np.mean(values))


class StructuralSimilarity(unittest.TestCase):
    def test_identical_pictures_score_one(self):
        rng = np.random.default_rng(7)
        for shape in [(7, 7), (9, 31), (64, 48)]:
            x = rng.integers(0, 256, shape).astype(np.float64)
            self.assertAlmostEqual(ssim.ssim(x, x.copy()), 1.0, places=12, msg=str(shape))

    def test_flat_pictures_give_the_luminance_term(self):
        # Without any variance the structure term is C2 / C2 and only the
        # means are compared.
        for a, b in [(0, 255), (255, 0), (100, 110), (200, 50), (0, 1), (128, 128)]:
            x = np.full((12, 15), float(a))
            y = np.full((12, 15), float(b))
            self.assertAlmostEqual(ssim.ssim(x, y), luminance_term(a, b), places=12, msg=f"{a} against {b}")

    def test_a_shifted_texture_keeps_its_structure(self):
        # A 7 x 7 tile repeated has the tile's mean in every window, so a
        # constant shift c leaves variances and covariance equal and the index
        # is the luminance term of the tile's mean m against m + c everywhere.
        rng = np.random.default_rng(3)
        tile = rng.integers(0, 200, (7, 7)).astype(np.float64)
        x = np.tile(tile, (3, 4))[:19, :26]
        m = tile.mean()
        for shift in [1, 10, 40, -30]:
            y = x + shift
            self.assertAlmostEqual(ssim.ssim(x, y), luminance_term(m, m + shift), places=10, msg=f"shift {shift}")

    def test_one_window_uses_sample_statistics(self):
        # A 7 x 7 checkerboard against its inverse: a single window, whose
        # index numpy's var(ddof=1) and cov give independently.
        board = np.indices((7, 7)).sum(axis=0) % 2 * 255.0
        inverse = 255.0 - board
        expected = one_window_index(board, inverse)
        self.assertLess(expected, 0)  # anti-correlated structure
        self.assertAlmostEqual(ssim.ssim(board, inverse), expected, places=10)
        # Population statistics (divided by 49) give another value.
        self.assertNotAlmostEqual(ssim.ssim(board, inverse), one_window_index(board, inverse, ddof=0), places=4)

    def test_mean_runs_over_the_windows_inside_only(self):
        rng = np.random.default_rng(11)
        for shape in [(7, 9), (10, 12), (15, 8)]:
            x = rng.integers(0, 256, shape).astype(np.float64)
            y = np.clip(x + rng.normal(0, 30, shape), 0, 255)
            self.assertAlmostEqual(ssim.ssim(x, y), windowed_by_loops(x, y), places=10, msg=str(shape))

    def test_refuses_unequal_or_tiny_pictures(self):
        cases = [
            (np.zeros((8, 8)), np.zeros((8, 9))),
            (np.zeros((6, 20)), np.zeros((6, 20))),
            (np.zeros((20, 6)), np.zeros((20, 6))),
            (np.zeros(49), np.zeros(49)),
        ]
        for x, y in cases:
            with self.assertRaises(ValueError, msg=f"{x.shape} {y.shape}"):
                ssim.ssim(x, y)


class Pictures(unittest.TestCase):
    def test_reads_ppm_with_a_comment(self):
        data = b"P6\n# made by hand\n2 1\n255\n" + bytes([255, 0, 0, 0, 0, 255])
        grey = ssim.grey_of_ppm(data)
        self.assertEqual(grey.shape, (1, 2))
        self.assertAlmostEqual(grey[0, 0], 0.2125 * 255)
        self.assertAlmostEqual(grey[0, 1], 0.0721 * 255)

    def test_refuses_other_ppm_kinds(self):
        for data in [b"P5\n1 1\n255\n\x00", b"P6\n1 1\n65535\n\x00\x00\x00\x00\x00\x00"]:
            with self.assertRaises(ValueError):
                ssim.grey_of_ppm(data)

    def test_png_is_laid_over_white(self):
        with tempfile.TemporaryDirectory() as work:
            cases = [("xc:#00ff00", 0.7154 * 255), ("xc:none", 255.0), ("xc:#000000", 0.0)]
            for colour, grey in cases:
                path = os.path.join(work, "p.png")
                subprocess.run(["convert", "-size", "4x3", colour, "PNG32:" + path], check=True)
                picture = ssim.read_grey(path)
                self.assertEqual(picture.shape, (3, 4))
                self.assertTrue(np.allclose(picture, grey, atol=1e-9), f"{colour}: {picture[0, 0]}")

    def test_batches_keep_each_picture_in_its_place(self):
        # More files than one ImageMagick run takes, of two sizes, some
        # see-through: each comes back as read alone, in the order given.
        count = ssim.PICTURES_A_RUN + 3
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for i in range(count):
                path = os.path.join(work, f"{i}.png")
                colour = f"xc:rgba({i * 13},{255 - i * 7},{i * 5},{0.25 + i / (2 * count):.3f})"
                subprocess.run(["convert", "-size", f"{4 + i % 2}x3", colour, "PNG32:" + path], check=True)
                paths.append(path)
            batched = list(ssim.each_rgb(paths))
            self.assertEqual(len(batched), count)
            for path, picture in zip(paths, batched):
                self.assertEqual(picture.dtype, np.uint8)
                self.assertTrue(np.array_equal(picture, ssim.read_rgb(path)), path)

    def test_reads_a_stream_of_ppms(self):
        first = b"P6\n2 1\n255\n" + bytes([1, 2, 3, 4, 5, 6])
        second = b"P6 1 2 255\n" + bytes([7, 8, 9, 10, 11, 12])
        frames = ssim.ppm_frames(first + second + b"\n")
        self.assertEqual([f.shape for f in frames], [(1, 2, 3), (2, 1, 3)])
        self.assertEqual(frames[1][1].tolist(), [[10, 11, 12]])
        with self.assertRaises(ValueError):
            ssim.ppm_frames(first + second[:-1])

    def test_crops_a_pixel_of_rounding_only(self):
        a, b = ssim.common_crop(np.zeros((540, 960)), np.ones((541, 960)))
        self.assertEqual((a.shape, b.shape), ((540, 960), (540, 960)))
        with self.assertRaises(ValueError):
            ssim.common_crop(np.zeros((540, 960)), np.zeros((542, 960)))
        with self.assertRaises(ValueError):
            ssim.common_crop(np.zeros((540, 960)), np.zeros((540, 958)))


if __name__ == "__main__":
    unittest.main()
