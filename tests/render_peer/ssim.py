"""Structural similarity of two grey-level pictures, and reading pictures.

The measure is the mean structural similarity of Wang, Bovik, Sheikh and
Simoncelli (2004) in its usual default form: local statistics over every
7 x 7 window of uniform weight, K1 = 0.01, K2 = 0.03, a data range of 255,
sample variances and covariance (divided by N - 1 with N = 49), and the mean
of the local index over the windows that lie wholly inside the picture (the
centres at least 3 pixels from every edge).

Pictures are read with ImageMagick's `convert`, a decoder nobody here wrote,
laid over white and turned into grey levels with the Rec. 709 luma weights.
"""

import subprocess

import numpy as np

WINDOW = 7
K1 = 0.01
K2 = 0.03
DATA_RANGE = 255.0
# Rec. 709 luma weights, as most grey conversions of sRGB pictures use.
LUMA = np.array([0.2125, 0.7154, 0.0721])


def _window_means(values, window):
    """Mean of every window x window block wholly inside `values`.

    Summed-area table: each block sum is four lookups, so the cost does not
    grow with the window.
    """
    table = np.zeros((values.shape[0] + 1, values.shape[1] + 1))
    table[1:, 1:] = values.cumsum(axis=0).cumsum(axis=1)
    w = window
    sums = table[w:, w:] - table[:-w, w:] - table[w:, :-w] + table[:-w, :-w]
    return sums / (w * w)


def local_ssim(x, y, window=WINDOW, data_range=DATA_RANGE):
    """The local index at the centre of every window wholly inside both."""
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if x.shape != y.shape:
        raise ValueError(f"pictures differ in size: {x.shape} and {y.shape}")
    if x.ndim != 2 or min(x.shape) < window:
        raise ValueError(f"need a 2-D picture of at least {window} x {window} pixels, got {x.shape}")
    n = window * window
    sample = n / (n - 1.0)
    mx = _window_means(x, window)
    my = _window_means(y, window)
    vx = sample * (_window_means(x * x, window) - mx * mx)
    vy = sample * (_window_means(y * y, window) - my * my)
    vxy = sample * (_window_means(x * y, window) - mx * my)
    c1 = (K1 * data_range) ** 2
    c2 = (K2 * data_range) ** 2
    return ((2 * mx * my + c1) * (2 * vxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))


def ssim(x, y, window=WINDOW, data_range=DATA_RANGE):
    """Mean structural similarity of two equally sized grey pictures (0..255)."""
    return float(local_ssim(x, y, window, data_range).mean())


def read_rgb(path):
    """A picture file laid over white, as RGB levels 0..255 (float64)."""
    return rgb_of_ppm(_over_white_ppm([path]))


def _over_white_ppm(paths):
    """The picture files laid over white, one PPM after another."""
    return subprocess.run(["convert", *(str(path) for path in paths), "-background", "white", "-alpha", "remove",
                           "-alpha", "off", "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout


# Pictures read by one `convert` run: its start costs more than decoding a
# slide picture, while a run holds all of its pictures in memory at once.
PICTURES_A_RUN = 16


def each_rgb(paths):
    """Picture files laid over white, each as RGB levels 0..255 (uint8), in
    the order given, read a batch at a time. ImageMagick writes the pictures
    of one run one after the other in a PPM stream."""
    for at in range(0, len(paths), PICTURES_A_RUN):
        batch = [str(path) for path in paths[at:at + PICTURES_A_RUN]]
        frames = ppm_frames(_over_white_ppm(batch))
        if len(frames) != len(batch):
            raise ValueError(f"convert gave {len(frames)} pictures for {len(batch)} files: {', '.join(batch)}")
        yield from frames


def read_grey(path):
    """A picture file laid over white, as grey levels 0..255."""
    return read_rgb(path) @ LUMA


def read_ppm_file(path):
    """The pixels of a binary 8-bit PPM file of one picture (float64)."""
    with open(path, "rb") as source:
        return rgb_of_ppm(source.read())


def rgb_of_ppm(data):
    """The pixels of a binary 8-bit PPM (P6), rows top to bottom."""
    pixels, _ = _ppm_frame(data, 0)
    return pixels.astype(np.float64)


def ppm_frames(data):
    """The pixels (uint8) of each picture of a stream of binary 8-bit PPMs."""
    frames = []
    at = 0
    while True:
        while data[at:at + 1].isspace():
            at += 1
        if at >= len(data):
            return frames
        pixels, at = _ppm_frame(data, at)
        frames.append(pixels)


def _ppm_frame(data, at):
    """The pixels of the binary 8-bit PPM starting at `at`, and where it ends."""
    fields = []
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("expected an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    size = width * height * 3
    if len(data) < at + 1 + size:
        raise ValueError(f"a PPM of {width} x {height} pixels ends early")
    pixels = np.frombuffer(data, dtype=np.uint8, count=size, offset=at + 1)
    return pixels.reshape(height, width, 3), at + 1 + size


def grey_of_ppm(data):
    """Grey levels of a binary 8-bit PPM (P6)."""
    return rgb_of_ppm(data) @ LUMA


def common_crop(a, b, slack=1):
    """Both pictures (rows first) cut to their common size when they differ by at most
    `slack` pixels a side (two renderers round a page's height differently)."""
    if abs(a.shape[0] - b.shape[0]) > slack or abs(a.shape[1] - b.shape[1]) > slack:
        raise ValueError(f"pictures differ in size by more than {slack} px: {a.shape} and {b.shape}")
    h = min(a.shape[0], b.shape[0])
    w = min(a.shape[1], b.shape[1])
    return a[:h, :w], b[:h, :w]
