"""The ink check of the LibreOffice comparison on small pictures with known answers."""

import os
import sys
import unittest

import numpy as np

# The helpers are imported from the source tree; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ink  # noqa: E402


def picture(height=20, width=30, colour=(255, 255, 255)):
    rgb = np.empty((height, width, 3))
    rgb[...] = colour
    return rgb


def with_line(rgb, row, first=5, last=25, colour=(0, 0, 0)):
    out = rgb.copy()
    out[row, first:last] = colour
    return out


class Grown(unittest.TestCase):
    def test_a_pixel_grows_into_a_square_cut_at_the_edges(self):
        mask = np.zeros((9, 9), dtype=bool)
        mask[4, 4] = True
        expected = np.zeros((9, 9), dtype=bool)
        expected[2:7, 2:7] = True
        np.testing.assert_array_equal(ink.grown(mask, 2), expected)
        corner = np.zeros((5, 6), dtype=bool)
        corner[0, 5] = True
        expected = np.zeros((5, 6), dtype=bool)
        expected[0:2, 4:6] = True
        np.testing.assert_array_equal(ink.grown(corner, 1), expected)
        # Reaching past the whole picture fills it and leaves the input alone.
        np.testing.assert_array_equal(ink.grown(corner, 10), np.ones((5, 6), dtype=bool))
        self.assertEqual(int(corner.sum()), 1)


class Background(unittest.TestCase):
    def test_the_most_common_colour_wins(self):
        rgb = picture(colour=(200, 10, 30))
        rgb[:8] = (0, 0, 255)  # 8 of 20 rows
        np.testing.assert_array_equal(ink.background_colour(rgb), [200, 10, 30])
        rgb[:12] = (0, 0, 255)
        np.testing.assert_array_equal(ink.background_colour(rgb), [0, 0, 255])


class InkMatch(unittest.TestCase):
    def test_cases(self):
        white = picture()
        red = picture(colour=(192, 0, 0))
        line = with_line(white, 10)
        cases = [
            # (name, ours, theirs, found, placed)
            ("the same line", line, line.copy(), 1.0, 1.0),
            ("nothing drawn", white, line, 0.0, 1.0),
            ("a line the peer does not draw", line, white, 1.0, 0.0),
            ("neither draws", white, white.copy(), 1.0, 1.0),
            ("two pixels off still counts", with_line(white, 12), line, 1.0, 1.0),
            ("three pixels off does not", with_line(white, 13), line, 0.0, 0.0),
            # Columns 5..14 of 5..24, grown by two: 12 of the peer's 20 pixels.
            ("half the line", with_line(white, 10, 5, 15), line, 0.6, 1.0),
            ("an extra line beside the peer's", with_line(line, 18), line, 1.0, 0.5),
            # 40 levels off white is an antialiased rim, not ink.
            ("faint pixels are not ink", with_line(white, 10, colour=(215, 215, 215)), line, 0.0, 1.0),
            ("ink on a coloured background", with_line(red, 10, colour=(255, 255, 255)),
             with_line(red, 11, colour=(255, 255, 255)), 1.0, 1.0),
            # The peer's background decides: our whole red slide is ink on white.
            ("the wrong background", red, white, 1.0, 0.0),
        ]
        for name, ours, theirs, found, placed in cases:
            with self.subTest(name):
                got = ink.ink_match(ours, theirs)
                self.assertAlmostEqual(got[0], found, places=12)
                self.assertAlmostEqual(got[1], placed, places=12)

    def test_pictures_of_different_sizes_are_refused(self):
        with self.assertRaises(ValueError):
            ink.ink_match(picture(20, 30), picture(21, 30))



class ColourShares(unittest.TestCase):
    def test_shares_count_the_flat_pixels_of_each_colour_only(self):
        rgb = picture()  # 20 x 30 white
        rgb[0:10, 0:10] = (192, 0, 0)  # 100 red
        rgb[10:20, 0:30] = (0, 112, 192)  # 300 blue
        rgb[0:10, 10:11] = (120, 60, 60)  # a rim between red and white: neither
        rgb[0:1, 20:30] = (200, 10, 8)  # within the tolerance of red: 10 more
        shares = ink.colour_shares(rgb, ["C00000", "0070C0", "00B050"])
        self.assertAlmostEqual(shares[0], 110 / 410)
        self.assertAlmostEqual(shares[1], 300 / 410)
        self.assertEqual(shares[2], 0.0)

    def test_no_pixel_in_any_colour_gives_zero_shares(self):
        self.assertEqual(ink.colour_shares(picture(), ["C00000", "0070C0"]), [0.0, 0.0])


if __name__ == "__main__":
    unittest.main()
