"""Slide pictures against LibreOffice's.

pptxgenjs writes decks of solid slide backgrounds and of solid rectangles
and ellipses (tests/node/render_decks.mjs) in several slide sizes. Each shown
slide is drawn at WIDTH pixels by the rasteriser (the render_peer_slide_pngs
tool) and by LibreOffice (a PDF, then pdftoppm at the same width), and the
two pictures are compared by their mean structural similarity on grey levels
and by the mean colour of each channel. LibreOffice runs with a profile and a
font configuration of its own in the test's temporary folder, the font
configuration listing only the Liberation, Carlito and Caladea folders, so the
machine's settings and fonts do not change the result.

  libreoffice_peer.py --tool PATH --node-dir DIR [--width 960] [--keep DIR]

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
    expected_hidden = [i + 1 for i, s in enumerate(deck["slides"]) if s["hidden"]]
    faults = []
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
        rows.append((number, score, gap))
    return rows, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--node-dir", required=True)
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
        pdfs = libreoffice_pdfs([d["file"] for d in decks], work)
        faults = []
        scores = {deck_set: [] for deck_set in BARS}
        print(f"{'deck':<22} {'slide':>5} {'SSIM':>8} {'mean gap':>8}")
        for deck in decks:
            rows, deck_faults = compare_deck(deck, args.tool, pdfs[deck["file"]], args.width, work)
            faults += deck_faults
            name = os.path.splitext(os.path.basename(deck["file"]))[0]
            bar = BARS[deck["set"]]
            for number, score, gap in rows:
                scores[deck["set"]].append(score)
                flag = ""
                if score < bar:
                    flag = f"  below {bar}"
                    faults.append(f"{name} slide {number}: SSIM {score:.4f} < {bar}")
                if gap > MEAN_CHANNEL_SLACK:
                    flag += "  colour"
                    faults.append(f"{name} slide {number}: a channel's mean is {gap:.1f} levels off")
                print(f"{name:<22} {number:>5} {score:8.4f} {gap:8.2f}{flag}")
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
