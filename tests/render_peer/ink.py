"""Whether two slide pictures put their ink in the same places.

The mean structural similarity of a slide that is mostly plain background
stays high when thin lines are missing altogether: the windows of flat
background score 1 in both pictures and outweigh the few that hold a line.
This check looks only at the ink: the pixels whose colour is well away from
the slide's background colour (the most common colour of the peer's
picture). A pixel of ink in one picture counts as matched when the other
picture has ink within a few pixels of it, so antialiasing and half-pixel
placement do not count, while a missing line, arrowhead or dash, or one
drawn where the peer has none, does.
"""

import numpy as np

# A channel this far (in levels of 255) from the background makes a pixel ink:
# past the faint antialiased rims and the lightest translucent fills.
INK_THRESHOLD = 48
# How far (pixels, in both directions) the other picture's ink may lie.
REACH = 2


def background_colour(rgb):
    """The most common colour of an RGB picture (levels 0..255)."""
    packed = rgb.astype(np.uint32)
    codes = (packed[..., 0] << 16) | (packed[..., 1] << 8) | packed[..., 2]
    values, counts = np.unique(codes.ravel(), return_counts=True)
    code = int(values[counts.argmax()])
    return np.array([code >> 16, (code >> 8) & 255, code & 255], dtype=np.float64)


def ink_mask(rgb, background, threshold=INK_THRESHOLD):
    """The pixels that differ from `background` by more than `threshold` in a channel."""
    return (np.abs(rgb - background) > threshold).any(axis=2)


def grown(mask, reach=REACH):
    """`mask` widened by `reach` pixels every way (a square of side 2 reach + 1)."""
    out = mask.copy()
    for axis in (0, 1):
        step = out.copy()
        for d in range(1, reach + 1):
            if d >= out.shape[axis]:
                break
            lead = [slice(None)] * 2
            lag = [slice(None)] * 2
            lead[axis], lag[axis] = slice(d, None), slice(None, -d)
            step[tuple(lead)] |= out[tuple(lag)]
            step[tuple(lag)] |= out[tuple(lead)]
        out = step
    return out


def ink_match(ours, theirs, reach=REACH, threshold=INK_THRESHOLD):
    """(found, placed): the share of their ink that ours covers within `reach`
    pixels, and the share of our ink that theirs covers. 1 when there is none
    to cover."""
    if ours.shape != theirs.shape:
        raise ValueError(f"pictures differ in size: {ours.shape} and {theirs.shape}")
    background = background_colour(theirs)
    a = ink_mask(ours, background, threshold)
    b = ink_mask(theirs, background, threshold)

    def covered(ink, other):
        total = int(ink.sum())
        return 1.0 if total == 0 else float((ink & grown(other, reach)).sum()) / total

    return covered(b, a), covered(a, b)


# A pixel counts towards a colour when no channel is further from it than
# this: the flat inside of a bar or slice, not its antialiased rim.
COLOUR_TOLERANCE = 24


def colour_shares(rgb, colours, tolerance=COLOUR_TOLERANCE):
    """The share each of `colours` (hex "RRGGBB") takes of the pixels in any
    of them, in that order; all 0 when none is found."""
    counts = []
    for hex_colour in colours:
        target = np.array([int(hex_colour[i:i + 2], 16) for i in (0, 2, 4)], dtype=np.float64)
        counts.append(int((np.abs(rgb - target) <= tolerance).all(axis=2).sum()))
    total = sum(counts)
    return [c / total if total else 0.0 for c in counts]
