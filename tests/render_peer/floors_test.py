"""The floors of slides held below their set's bar: each is a little under
the score it was measured at, and one whose slide reaches the bar again is
a fault, so that it is removed."""

import os
import sys
import unittest

# The helpers are imported from the source tree; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import libreoffice_peer as peer  # noqa: E402


class Floors(unittest.TestCase):
    def setUp(self):
        self.saved = dict(peer.SLIDE_FLOORS), dict(peer.DECK_FLOORS)
        peer.SLIDE_FLOORS.clear()
        peer.DECK_FLOORS.clear()
        peer.SLIDE_FLOORS[("deck", 2)] = 0.70
        peer.DECK_FLOORS["whole"] = 0.72

    def tearDown(self):
        peer.SLIDE_FLOORS.clear()
        peer.SLIDE_FLOORS.update(self.saved[0])
        peer.DECK_FLOORS.clear()
        peer.DECK_FLOORS.update(self.saved[1])

    def test_a_listed_slide_is_held_just_under_its_measured_score(self):
        cases = [
            # (deck, slide, the bar and whether it is a listed floor)
            ("deck", 2, (0.70 - peer.FLOOR_MARGIN, True)),
            ("deck", 3, (0.8, False)),
            ("whole", 7, (0.72 - peer.FLOOR_MARGIN, True)),
        ]
        for name, number, expected in cases:
            with self.subTest(name=name, number=number):
                bar, listed = peer.floor_of(name, number, 0.8)
                self.assertAlmostEqual(bar, expected[0])
                self.assertEqual(listed, expected[1])

    def test_a_floor_whose_slide_reaches_the_bar_is_a_fault(self):
        cases = [
            # (deck, scores, how many faults, a word every fault holds)
            ("deck", {1: 0.9, 2: 0.69}, 0, ""),
            ("deck", {1: 0.9, 2: 0.81}, 1, "SLIDE_FLOORS"),
            ("whole", {1: 0.9, 2: 0.71}, 0, ""),
            ("whole", {1: 0.9, 2: 0.85}, 1, "DECK_FLOORS"),
            ("other", {1: 0.95}, 0, ""),
        ]
        for name, scores, count, word in cases:
            with self.subTest(name=name, scores=scores):
                faults = peer.stale_floors(name, scores, 0.8)
                self.assertEqual(len(faults), count, faults)
                for fault in faults:
                    self.assertIn(word, fault)

    def test_every_listed_floor_sits_below_its_sets_bars(self):
        # A floor at or above the lowest bar would never be the bar a slide is held to.
        for key, score in list(self.saved[0].items()) + list(self.saved[1].items()):
            with self.subTest(entry=key):
                self.assertLess(score - peer.FLOOR_MARGIN, max(peer.BARS.values()))


if __name__ == "__main__":
    unittest.main()
