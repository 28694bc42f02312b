"""The unfitted aspect check of the metafile comparison on boxes with known answers."""

import os
import sys
import unittest

# The helpers are imported from the source tree; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metafile_peer  # noqa: E402


def box(width, height, top=0, left=0):
    return top, left, top + height, left + width


class AspectGap(unittest.TestCase):
    def test_boxes_of_one_shape_pass_and_of_another_fail(self):
        cases = [
            # ours, the peer's, gap, within the allowance
            (box(400, 200), box(200, 100, 30, 40), 0.0, True),
            # One pixel of a 200 x 100 drawing is within the pixel allowance.
            (box(201, 100), box(200, 100), 0.005, True),
            # Stretched 5% across, or squeezed to 95% in height: the picture
            # drawn at the wrong aspect, which the fitted similarity cannot see.
            (box(210, 100), box(200, 100), 0.05, False),
            (box(200, 95), box(200, 100), 0.05 / 0.95, False),
            # A small peer drawing allows more: 1% and a pixel of 40 x 20.
            (box(42, 20), box(40, 20), 0.05, True),
        ]
        for ours, peer, gap, within in cases:
            with self.subTest(ours=ours, peer=peer):
                measured, allowed = metafile_peer.aspect_gap(ours, peer)
                self.assertAlmostEqual(measured, gap)
                self.assertEqual(measured <= allowed, within, (measured, allowed))


if __name__ == "__main__":
    unittest.main()
