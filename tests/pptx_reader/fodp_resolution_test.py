#!/usr/bin/env python3
"""Holds the resolved frames of placeholders against LibreOffice: for a few
corpus decks, every unrotated top-level placeholder of every slide, as
`slide-editor dump` resolves it through layout and master, must sit where
LibreOffice puts the shape of the same name in the flat ODF it converts the
deck to (`soffice --headless --convert-to fodp`), within 0.1 pt. Placeholders
LibreOffice writes no shape for (footers, slide numbers) are skipped. Skips
(77) without soffice or the corpus.

usage: fodp_resolution_test.py SLIDE_EDITOR CORPUS_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import peers  # noqa: E402

DECKS = [
    "pypptx-ph-populated-placeholders.pptx",
    "pypptx-ph-unpopulated-placeholders.pptx",
    "poi-layouts.pptx",
    "poi-themes.pptx",
]
TOLERANCE_PT = 0.1
DRAW = "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
SVG = "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
POINTS_PER = {"pt": 1.0, "in": 72.0, "cm": 72 / 2.54, "mm": 72 / 25.4, "pc": 12.0}


def points(length):
    for unit, factor in POINTS_PER.items():
        if length.endswith(unit):
            return float(length[: -len(unit)]) * factor
    raise ValueError("unknown length " + length)


def odf_pages(path):
    """Per page, the frames of its named top-level shapes that LibreOffice
    wrote without a transformation, in document order."""
    pages = []
    for page in ET.parse(path).iter("{%s}page" % DRAW):
        shapes = []
        for child in page:
            name = child.get("{%s}name" % DRAW)
            x, y = child.get("{%s}x" % SVG), child.get("{%s}y" % SVG)
            width, height = child.get("{%s}width" % SVG), child.get("{%s}height" % SVG)
            if name is None or None in (x, y, width, height) or child.get("{%s}transform" % DRAW):
                continue
            shapes.append((name, (points(x), points(y), points(width), points(height))))
        pages.append(shapes)
    return pages


def main():
    tool, corpus = sys.argv[1], os.path.join(sys.argv[2], "pptx")
    peers.need("soffice", "corpus/pptx")
    scratch = tempfile.mkdtemp(prefix="fodp_resolution_")
    try:
        peers.soffice_convert("fodp", scratch, [os.path.join(corpus, d) for d in DECKS], scratch, timeout=600,
                              quiet_errors=True)
        failures, compared = [], 0
        for deck in DECKS:
            run = subprocess.run([tool, "dump", os.path.join(corpus, deck)], capture_output=True, check=True,
                                 timeout=120)
            slides = json.loads(run.stdout)["slides"]
            pages = odf_pages(os.path.join(scratch, deck[:-len(".pptx")] + ".fodp"))
            if len(pages) != len(slides):
                failures.append("%s: %d slides, LibreOffice %d pages" % (deck, len(slides), len(pages)))
                continue
            for number, (slide, page) in enumerate(zip(slides, pages), 1):
                theirs = list(page)
                for shape in slide["shapes"]:
                    frame = shape.get("resolved_transform")
                    if "placeholder" not in shape or frame["rotation"] != 0:
                        continue
                    match = next((i for i, (name, _) in enumerate(theirs) if name == shape["name"]), None)
                    if match is None:
                        continue
                    ours = (frame["x"], frame["y"], frame["width"], frame["height"])
                    _, other = theirs.pop(match)
                    compared += 1
                    if any(abs(a - b) > TOLERANCE_PT for a, b in zip(ours, other)):
                        failures.append("%s slide %d %r: %s, LibreOffice %s" % (
                            deck, number, shape["name"], ours, tuple(round(v, 2) for v in other)))
        for f in failures:
            print(f)
        print("%d placeholders compared, %d differ" % (compared, len(failures)))
        return 1 if failures or compared == 0 else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
