"""Slide pictures against LibreOffice's.

pptxgenjs writes decks of solid slide backgrounds, of solid rectangles
and ellipses and of text boxes (tests/node/render_decks.mjs) in several slide
sizes. Each shown
slide is drawn at WIDTH pixels by the rasteriser (the render_peer_slide_pngs
tool) and by LibreOffice (a PDF, then pdftoppm at the same width), and the
two pictures are compared by their mean structural similarity on grey levels
and by the mean colour of each channel. LibreOffice runs with a profile and a
font configuration of its own in the test's temporary folder, the font
configuration listing only the Liberation, Carlito and Caladea folders, so the
machine's settings and fonts do not change the result.

  libreoffice_peer.py --tool PATH --node-dir DIR [--corpus-dir DIR] [--width 960] [--keep DIR]

With --corpus-dir, a few mostly-text decks of the shared corpus are compared
as well (set "text-corpus"); a corpus deck missing from disk is skipped with
a message.

Exits 0 when every slide reaches its set's bar, 1 when one does not or the
pictures do not line up with the decks' slides, 77 (skipped) when soffice,
pdftoppm, convert or node is missing.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

# The helpers are imported from the source tree; leave no bytecode there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ink  # noqa: E402
import ssim  # noqa: E402

# Lowest similarity a slide of each set must reach.
BARS = {"backgrounds": 0.99, "shapes": 0.99}
# Largest difference of a channel's mean over the picture, in levels of 255:
# a slide in the right brightness but the wrong hue fails here.
MEAN_CHANNEL_SLACK = 2.0
FONT_FOLDERS = [
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/crosextra",  # Carlito and Caladea
]
SKIPPED = 77

# ---- Text ---------------------------------------------------------------------
# The written text decks, and decks of the shared corpus that are mostly text
# (written by other programs), compared slide by slide with their own bars:
# glyph edges are antialiased differently and lines may break a word apart.
BARS.update({"text": 0.9, "text-corpus": 0.85})
# A slide of a few lines of text on white scores 0.94 against an empty one,
# so the written text decks must also put their ink where the peer does
# (ink.py; their lowest is 0.94). The corpus decks' ink is only reported:
# their layouts differ from the peer's where the peer shrinks text to fit.
TEXT_INK_BARS = {"text": 0.9}
TEXT_CORPUS_DECKS = [
    "pypptx-txt-font-props.pptx",
    "pypptx-font-color.pptx",
    "pypptx-txt-text-frame.pptx",
    "poi-testPPT.pptx",
]


def text_corpus_decks(corpus_dir):
    """The text decks of the corpus found on disk; a missing one is reported."""
    found = []
    for name in TEXT_CORPUS_DECKS:
        path = os.path.join(corpus_dir, name)
        if os.path.isfile(path):
            found.append({"file": path, "set": "text-corpus", "slides": None})
        else:
            print(f"skipping {name}: not found in {corpus_dir}")
    return found


def font_config(work):
    """A fonts.conf that lists only the metric-compatible families' folders."""
    folders = "\n".join(f"  <dir>{d}</dir>" for d in FONT_FOLDERS if os.path.isdir(d))
    path = os.path.join(work, "fonts.conf")
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                  f"{folders}\n  <cachedir>{os.path.join(work, 'fontconfig-cache')}</cachedir>\n</fontconfig>\n")
    return path


def libreoffice_pdfs(decks, work):
    """One soffice run turns every deck into a PDF beside the others."""
    out = os.path.join(work, "pdf")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, FONTCONFIG_FILE=font_config(work))
    profile = "file://" + os.path.join(work, "lo-profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--convert-to", "pdf",
                    "--outdir", out, *decks], check=True, env=env, stdout=subprocess.DEVNULL, timeout=900)
    return {deck: os.path.join(out, os.path.splitext(os.path.basename(deck))[0] + ".pdf") for deck in decks}


def pdf_pages(pdf, width, out):
    """The PDF's pages as PNG files `width` pixels wide, in page order."""
    os.makedirs(out, exist_ok=True)
    subprocess.run(["pdftoppm", "-png", "-scale-to-x", str(width), "-scale-to-y", "-1", pdf,
                    os.path.join(out, "page")], check=True, timeout=300)
    pages = [f for f in os.listdir(out) if re.fullmatch(r"page-\d+\.png", f)]
    pages.sort(key=lambda f: int(re.search(r"\d+", f).group()))
    return [os.path.join(out, f) for f in pages]


def our_pictures(tool, deck, width, out):
    """(slide number, PNG path) of each shown slide, and the hidden numbers."""
    run = subprocess.run([tool, deck, str(width), out], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise RuntimeError(f"{tool} failed on {deck}: {run.stderr.strip()}")
    shown, hidden = [], []
    for line in run.stdout.splitlines():
        row = json.loads(line)
        if row["hidden"]:
            hidden.append(row["slide"])
        else:
            shown.append((row["slide"], os.path.join(out, row["png"])))
    return shown, hidden


def compare_deck(deck, tool, pdf, width, work):
    """One row per shown slide: number, similarity, largest channel-mean gap."""
    name = os.path.splitext(os.path.basename(deck["file"]))[0]
    shown, hidden = our_pictures(tool, deck["file"], width, os.path.join(work, "ours", name))
    faults = []
    # The written decks say which slides they hide; a corpus deck does not.
    if deck.get("slides") is not None:
        expected_hidden = [i + 1 for i, s in enumerate(deck["slides"]) if s["hidden"]]
        if hidden != expected_hidden:
            faults.append(f"{name}: hidden slides {hidden}, the deck hides {expected_hidden}")
    pages = pdf_pages(pdf, width, os.path.join(work, "libreoffice", name))
    if len(pages) != len(shown):
        faults.append(f"{name}: LibreOffice made {len(pages)} pages of {len(shown)} shown slides")
        return [], faults
    rows = []
    for (number, ours), theirs in zip(shown, pages):
        a, b = ssim.common_crop(ssim.read_rgb(ours), ssim.read_rgb(theirs))
        score = ssim.ssim(a @ ssim.LUMA, b @ ssim.LUMA)
        gap = float(np.abs(a.mean(axis=(0, 1)) - b.mean(axis=(0, 1))).max())
        rows.append((number, score, gap, *ink.ink_match(a, b)))
    return rows, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--node-dir", required=True)
    parser.add_argument("--corpus-dir", help="the shared corpus's pptx folder")
    parser.add_argument("--width", type=int, default=960)
    parser.add_argument("--keep", help="work in this folder and leave the pictures there")
    args = parser.parse_args()

    missing = [p for p in ("soffice", "pdftoppm", "convert", "node") if shutil.which(p) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (scripts/install-deps.sh)")
        return SKIPPED
    if not os.path.isdir(os.path.join(args.node_dir, "node_modules", "pptxgenjs")):
        print(f"skipped: pptxgenjs is not installed in {args.node_dir} (scripts/install-deps.sh)")
        return SKIPPED

    work = args.keep or tempfile.mkdtemp(prefix="render-peer-")
    try:
        made = subprocess.run(["node", "render_decks.mjs", os.path.join(work, "decks")], cwd=args.node_dir,
                              check=True, capture_output=True, text=True, timeout=300)
        decks = json.loads(made.stdout)["decks"]
        if args.corpus_dir:
            decks += text_corpus_decks(args.corpus_dir)
        pdfs = libreoffice_pdfs([d["file"] for d in decks], work)
        faults = []
        scores = {deck_set: [] for deck_set in BARS}
        print(f"{'deck':<22} {'slide':>5} {'SSIM':>8} {'mean gap':>8} {'found':>6} {'placed':>6}")
        for deck in decks:
            rows, deck_faults = compare_deck(deck, args.tool, pdfs[deck["file"]], args.width, work)
            faults += deck_faults
            name = os.path.splitext(os.path.basename(deck["file"]))[0]
            bar = BARS[deck["set"]]
            ink_bar = TEXT_INK_BARS.get(deck["set"])
            for number, score, gap, found, placed in rows:
                scores[deck["set"]].append(score)
                flag = ""
                if score < bar:
                    flag = f"  below {bar}"
                    faults.append(f"{name} slide {number}: SSIM {score:.4f} < {bar}")
                if gap > MEAN_CHANNEL_SLACK:
                    flag += "  colour"
                    faults.append(f"{name} slide {number}: a channel's mean is {gap:.1f} levels off")
                if ink_bar is not None and min(found, placed) < ink_bar:
                    flag += "  ink"
                    faults.append(f"{name} slide {number}: ink found {found:.3f}, placed {placed:.3f} < {ink_bar}")
                print(f"{name:<22} {number:>5} {score:8.4f} {gap:8.2f} {found:6.3f} {placed:6.3f}{flag}")
        for deck_set, values in scores.items():
            if values:
                print(f"{deck_set}: {len(values)} slides, SSIM lowest {min(values):.4f}, mean {np.mean(values):.4f}")
        for fault in faults:
            print("FAULT:", fault)
        return 1 if faults else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
