#!/usr/bin/env python3
"""Writes the seeds of the pptx_package_open fuzz target: a few small decks
of the corpus and small archives that lie or repeat themselves the way
hostile files do (each a few KiB).

    make_package_open_seeds.py [CORPUS_PPTX_DIR]
"""
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "package_open", "seeds")
MAKE_ZIP = os.path.join(HERE, "..", "tools", "make_zip.py")
CORPUS_DECKS = [
    "pypptx-sld-blank.pptx",
    "pypptx-ext-rels.pptx",
    "pypptx-sld-notes.pptx",
    "poi-clusterfuzz-testcase-minimized-POIXSLFFuzzer-6254434927378432.pptx",
]

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="XML" ContentType="application/xml"/>'
    '<Override PartName="/PPT/presentation.xml" ContentType="application/vnd.p+xml"/>'
    "</Types>"
)
PACKAGE_RELS = (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://x/officeDocument" Target="ppt/presentation.xml"/>'
    "</Relationships>"
)
SLIDE_RELS = (
    "<Relationships>"
    '<Relationship Id="rId1" Type="http://x/slideLayout" Target="../slideLayouts/slideLayout1.xml"/>'
    '<Relationship Id="rId2" Type="http://x/image" Target="/ppt/media/a%20b.png#x"/>'
    '<Relationship Id="rId3" Type="http://x/hyperlink" Target="http://e.com/a%20b" TargetMode="EXTERNAL"/>'
    '<Relationship Id="rId4" Type="http://x/image" Target="../../../../x.png"/>'
    '<Relationship Id="rId5" Type="t"/>'
    "</Relationships>"
)
BASE = [
    {"name": "[Content_Types].xml", "text": CONTENT_TYPES},
    {"name": "_rels/.rels", "text": PACKAGE_RELS},
    {"name": "ppt/presentation.xml", "text": "<p:presentation xmlns:p='p'/>"},
    {"name": "ppt/slides/_rels/slide1.xml.rels", "text": SLIDE_RELS},
    {"name": "ppt/slides/slide1.xml", "text": "<p:sld><p:cSld/></p:sld>"},
]

ARCHIVES = {
    "deck-deflated.zip": BASE,
    "deck-stored.zip": [dict(e, stored=True) for e in BASE],
    "deck-with-folders.zip": [{"name": "ppt/"}, {"name": "ppt/slides/"}] + BASE,
    "two-spellings.zip": BASE + [{"name": "/PPT/Slides/Slide1.XML", "text": "<later/>"}],
    "duplicate-names.zip": BASE + [{"name": "ppt/slides/slide1.xml", "text": "<again/>"}],
    "declares-600-mib.zip": BASE + [{"name": "ppt/media/big.bin", "text": "x", "declare": 600 << 20}],
    "declares-16-mib-each.zip": [dict(e, declare=16 << 20) for e in BASE],
    "inflates-past-its-declared-size.zip": BASE + [{"name": "ppt/media/bomb.bin", "zeros": 2 << 20, "declare": 1024}],
    "malformed-parts.zip": [
        {"name": "[Content_Types].xml", "text": "<Types><Override PartName='/a.xml'/>"},
        {"name": "_rels/.rels", "text": ""},
        {"name": "a.xml", "text": "<a>&amp; & </a>"},
        {"name": "back\\slash.xml", "text": "<b/>"},
    ],
}


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "..", "..", "shared", "corpus", "pptx")
    os.makedirs(SEEDS, exist_ok=True)
    for deck in CORPUS_DECKS:
        shutil.copyfile(os.path.join(corpus, deck), os.path.join(SEEDS, deck))
    for name, entries in ARCHIVES.items():
        subprocess.run([sys.executable, MAKE_ZIP, os.path.join(SEEDS, name)],
                       input=json.dumps({"entries": entries}).encode(), check=True)


if __name__ == "__main__":
    main()
