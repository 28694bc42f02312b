"""Metafile pictures against LibreOffice's and libwmf's drawings of them.

Every file of the shared corpus's metafile folder and every EMF or WMF part
under ppt/media of its decks (read with Python's zipfile) is drawn by the
rasteriser (the render_peer_metafile_pngs tool) and by LibreOffice
(`soffice --convert-to png`: an A4 page at 96 dpi with the picture centred,
shrunk when larger); WMF files also by libwmf's `wmf2gd -t png`, scaled up
to fit 768 pixels. The peer's page is cut to the box of what it drew, our
picture is drawn again at the size that makes its drawing as large, cut the
same way and brought to the peer's size, and the two are compared by their
mean structural similarity on grey levels. A file both sides leave blank
counts as agreeing; a file only one side draws scores 0; a peer drawing
under 16 pixels a side is listed but not scored.

The similarity is measured on drawings fitted onto each other, so it cannot
see a picture drawn at the wrong aspect. Unfitted, the width over height of
our whole drawing's box must lie within 1% of the peer's, plus one pixel of
the peer's drawing on each side, unless the file is listed in KNOWN (drawn
otherwise for its reason) or in OTHER_ASPECT.

  metafile_peer.py --tool PATH --corpus DIR [--bar 0.8] [--keep DIR]

Exits 0 when every file reaches the bar against every peer (or is listed in
KNOWN with the reason it cannot), 1 otherwise or when our tool fails on a
file, 77 (skipped) when soffice, convert, wmf2gd or the corpus is missing
(1 instead with HUB_REQUIRE_PEERS=1).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import libreoffice_peer  # noqa: E402
import peers as needs  # noqa: E402
import ssim  # noqa: E402

# A pixel darker than this in any channel (laid over white) is drawing.
INK = 248
# Below this many pixels a side a structural comparison says nothing.
SMALLEST = 16
# Icons whose mask bitmap LibreOffice turns into transparency while the
# interpreter (like wmf2gd) draws it black, in drawings of under 100 pixels.
MASKED_ICON = "mask bitmap drawn black, as wmf2gd does; LibreOffice's drawing under 100 px"
# The same, with a caption of a few pixels that LibreOffice sets in the face
# fontconfig's rules pick for the named font, and we in our substitute.
MASKED_ICON_CAPTION = MASKED_ICON + ", its caption in another face"
# wmf2gd matches no face to the caption's font and sets it in a serif one.
SERIF_CAPTION = "wmf2gd sets the caption in its own serif face"
# Files a peer draws otherwise than we do for a reason that is not a fault
# of the rasteriser, each with the lowest score it must keep and why (the
# branch notes give each one's investigation).
KNOWN = {
    # A table of a .pptm deck, compared since the walker takes every kind of
    # presentation: the grid, lines and text sit where LibreOffice puts them;
    # at 214 x 90 px the captions' face (LibreOffice substitutes its own for
    # the picture's) is most of what differs.
    ('deck-poi-PPTWithAttachments-image6.emf', 'libreoffice'):
        (0.78, "a small table whose captions LibreOffice sets in another face"),
    ('deck-poi-45541_Header-image2.wmf', 'wmf2gd'):
        (0.67, "wmf2gd fills the table cells and sets the text in its own serif face"),
    ('deck-poi-45545_Comment-image2.wmf', 'wmf2gd'):
        (0.67, "the same picture as 45541_Header"),
    ('deck-poi-alterman_security-image5.wmf', 'wmf2gd'):
        (0.10, "wmf2gd draws a magnified corner of the picture"),
    ('deck-poi-bug62513-image10.wmf', 'libreoffice'):
        (0.48, MASKED_ICON),
    ('deck-poi-bug62513-image10.wmf', 'wmf2gd'):
        (0.68, SERIF_CAPTION),
    ('deck-poi-bug62513-image11.wmf', 'libreoffice'):
        (0.40, MASKED_ICON),
    ('deck-poi-bug62513-image11.wmf', 'wmf2gd'):
        (0.63, SERIF_CAPTION),
    ('deck-poi-bug62513-image3.wmf', 'libreoffice'):
        (0.53, MASKED_ICON),
    ('deck-poi-bug62513-image3.wmf', 'wmf2gd'):
        (0.73, SERIF_CAPTION),
    ('deck-poi-bug62513-image4.wmf', 'libreoffice'):
        (0.49, MASKED_ICON),
    ('deck-poi-bug62513-image4.wmf', 'wmf2gd'):
        (0.69, SERIF_CAPTION),
    ('deck-poi-bug62513-image5.wmf', 'libreoffice'):
        (0.45, MASKED_ICON),
    ('deck-poi-bug62513-image5.wmf', 'wmf2gd'):
        (0.67, SERIF_CAPTION),
    ('deck-poi-bug62513-image6.wmf', 'libreoffice'):
        (0.43, MASKED_ICON),
    ('deck-poi-bug62513-image6.wmf', 'wmf2gd'):
        (0.74, SERIF_CAPTION),
    ('deck-poi-bug62513-image7.wmf', 'libreoffice'):
        (0.15, MASKED_ICON_CAPTION),
    ('deck-poi-bug62513-image7.wmf', 'wmf2gd'):
        (0.45, SERIF_CAPTION),
    ('deck-poi-bug62513-image8.wmf', 'libreoffice'):
        (0.51, MASKED_ICON),
    ('deck-poi-bug62513-image8.wmf', 'wmf2gd'):
        (0.65, SERIF_CAPTION),
    ('deck-poi-bug62513-image9.wmf', 'libreoffice'):
        (0.21, MASKED_ICON),
    ('deck-poi-bug62513-image9.wmf', 'wmf2gd'):
        (0.59, SERIF_CAPTION),
    ('deck-poi-bug64693-image5.wmf', 'libreoffice'):
        (0.33, MASKED_ICON_CAPTION),
    ('deck-poi-bug64693-image5.wmf', 'wmf2gd'):
        (0.08, "wmf2gd draws no text and the icon at another scale"),
    ('poi-61338.wmf', 'libreoffice'):
        (0.00, "LibreOffice draws a blank page; we draw the file's text run"),
    ('poi-64716_image3.wmf', 'wmf2gd'):
        (0.00, "wmf2gd draws a blank picture"),
    ('poi-testException2.doc-2.wmf', 'wmf2gd'):
        (0.55, "wmf2gd sets the labels in its own serif face at other positions"),
    ('pypptx-generic-icon.emf', 'libreoffice'):
        (0.41, "AND mask 2 rows taller than the icon drawn black under it; LibreOffice's drawing 26 x 31 px"),
    ('pypptx-pptx-icon.emf', 'libreoffice'):
        (0.52, "LibreOffice lays black behind the icon bitmap's transparent pixels; we keep its alpha"),
}


# Files whose drawing box a peer makes of another shape than ours, for a
# reason that is not a fault of the rasteriser.
OTHER_ASPECT = {
    ('pypptx-CVS_LOGO.WMF', 'wmf2gd'):
        "wmf2gd fills the letters beyond their outline, out to the picture's edges; LibreOffice's box is ours",
    ('poi-64716_image1.wmf', 'wmf2gd'):
        "wmf2gd sets the picture's text in its own face, wider than the shapes",
}
# How far apart two aspects may lie, as a fraction.
ASPECT_SLACK = 0.01


def aspect_gap(our_box, peer_box):
    """How far apart the aspects (width over height) of two drawing boxes
    (top, left, bottom, right) lie, as a fraction of the peer's, and the
    most allowed: ASPECT_SLACK plus one pixel of the peer's box on each side."""
    oh, ow = our_box[2] - our_box[0], our_box[3] - our_box[1]
    ph, pw = peer_box[2] - peer_box[0], peer_box[3] - peer_box[1]
    gap = abs((ow / oh) / (pw / ph) - 1)
    return gap, ASPECT_SLACK + 1 / pw + 1 / ph


def gather(corpus, out):
    """The corpus's metafiles and the metafile parts of its decks, copied to `out`."""
    os.makedirs(out, exist_ok=True)
    files = []
    folder = os.path.join(corpus, "metafile")
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            shutil.copy(os.path.join(folder, name), os.path.join(out, name))
            files.append(os.path.join(out, name))
    decks = os.path.join(corpus, "pptx")
    if os.path.isdir(decks):
        for deck in sorted(os.listdir(decks)):
            if not deck.lower().endswith((".pptx", ".pptm", ".ppsx", ".potx")):
                continue
            try:
                archive = zipfile.ZipFile(os.path.join(decks, deck))
            except zipfile.BadZipFile:
                continue
            with archive:
                for part in archive.namelist():
                    if part.startswith("ppt/media/") and part.lower().endswith((".emf", ".wmf")):
                        name = f"deck-{os.path.splitext(deck)[0]}-{os.path.basename(part)}"
                        with open(os.path.join(out, name), "wb") as f:
                            f.write(archive.read(part))
                        files.append(os.path.join(out, name))
    return files


def ours(tool, target, out, files):
    """{file: PNG path or None} drawn at `target`; raises when the tool fails."""
    os.makedirs(out, exist_ok=True)
    run = subprocess.run([tool, str(target), out, *files], capture_output=True, text=True, timeout=1800,
                         env=libreoffice_peer.font_environment())
    if run.returncode != 0 or run.stderr.strip():
        raise RuntimeError(f"{tool} failed: {run.stderr.strip()[-2000:]}")
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    return {r["file"]: (os.path.join(out, r["png"]) if r["png"] else None) for r in rows}


def libreoffice_pngs(files, work):
    """{file: PNG page} from one soffice run with the test's own fonts and profile."""
    out = os.path.join(work, "libreoffice")
    os.makedirs(out, exist_ok=True)
    env = dict(os.environ, FONTCONFIG_FILE=libreoffice_peer.font_config(work))
    needs.soffice_convert("png", out, files, work, env=env, timeout=1800, check=False, quiet_errors=True)
    pages = {}
    for f in files:
        page = os.path.join(out, os.path.splitext(os.path.basename(f))[0] + ".png")
        pages[f] = page if os.path.exists(page) else None
    return pages


def wmf2gd_png(file, work):
    out = os.path.join(work, "wmf2gd")
    os.makedirs(out, exist_ok=True)
    png = os.path.join(out, os.path.basename(file) + ".png")
    # As large as fits 768 pixels: its natural size is often a few dozen.
    run = subprocess.run(["wmf2gd", "-t", "png", "--maxwidth=768", "--maxheight=768", "--maxpect", "-o", png, file],
                         capture_output=True, timeout=300)
    return png if run.returncode == 0 and os.path.exists(png) else None


def drawn_box(rgb):
    """(top, left, bottom, right) of the pixels that are not white; None when blank."""
    ink = (rgb < INK).any(axis=2)
    rows = np.flatnonzero(ink.any(axis=1))
    cols = np.flatnonzero(ink.any(axis=0))
    if rows.size == 0:
        return None
    return rows[0], cols[0], rows[-1] + 1, cols[-1] + 1


def cut(rgb, box):
    top, left, bottom, right = box
    return rgb[top:bottom, left:right]


def resized(rgb, width, height, work):
    """The picture brought to exactly width x height by ImageMagick."""
    src = os.path.join(work, "resize-in.ppm")
    with open(src, "wb") as f:
        f.write(f"P6\n{rgb.shape[1]} {rgb.shape[0]}\n255\n".encode())
        f.write(rgb.clip(0, 255).astype(np.uint8).tobytes())
    ppm = subprocess.run(["convert", src, "-resize", f"{width}x{height}!", "-depth", "8", "ppm:-"],
                         check=True, capture_output=True).stdout
    return ssim.rgb_of_ppm(ppm)


def score(file, ours_first, peer_png, tool, work):
    """Similarity of our drawing of `file` (`ours_first` drawn at 1024) to the peer's
    picture, with a note, and the aspect gap and its allowance (None when not
    measured); None for the similarity when the peer made no picture."""
    value, note, our_box, peer_box = fitted_score(file, ours_first, peer_png, tool, work)
    if value is None or our_box is None or peer_box is None:
        return value, note, None
    return value, note, aspect_gap(our_box, peer_box)


def fitted_score(file, ours_first, peer_png, tool, work):
    """score() without the aspect, and the two drawing boxes."""
    if not peer_png:
        return None, "the peer made no picture", None, None
    peer = ssim.read_rgb(peer_png)
    peer_box = drawn_box(peer)
    our_box = drawn_box(ssim.read_rgb(ours_first)) if ours_first else None
    if peer_box is None and our_box is None:
        return 1.0, "both blank", None, None
    if peer_box is None or our_box is None:
        return 0.0, "only the peer draws" if our_box is None else "only we draw", None, None
    peer_cut = cut(peer, peer_box)
    ph, pw = peer_cut.shape[:2]
    oh, ow = our_box[2] - our_box[0], our_box[3] - our_box[1]
    # Draw again so that our drawing is as large as the peer's.
    k = pw / ow if pw >= ph else ph / oh
    target = max(16, min(8192, round(1024 * k)))
    ours_png = ours(tool, target, os.path.join(work, f"ours-{target}"), [file])[file]
    mine = ssim.read_rgb(ours_png)
    box = drawn_box(mine)
    if box is None:
        return 0.0, "blank at the peer's size", None, None
    mine = resized(cut(mine, box), pw, ph, work)
    if min(pw, ph) < SMALLEST:
        return None, f"peer drawing only {pw} x {ph} px", None, None
    return ssim.ssim(mine @ ssim.LUMA, peer_cut @ ssim.LUMA), f"{pw} x {ph}", our_box, peer_box


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--bar", type=float, default=0.8)
    parser.add_argument("--keep", help="work in this folder and leave the pictures there")
    args = parser.parse_args()

    needs.need("soffice", "convert", "wmf2gd", "corpus/metafile")
    work = args.keep or tempfile.mkdtemp(prefix="metafile-peer-")
    try:
        files = gather(args.corpus, os.path.join(work, "files"))
        if not files:
            print(f"FAIL: no metafiles under {args.corpus}")
            return 1
        # Every file once at the size the picture cache asks for most: no
        # failure, no sanitizer report.
        first = ours(args.tool, 1024, os.path.join(work, "ours-1024"), files)
        pages = libreoffice_pngs(files, work)
        with_wmf2gd = shutil.which("wmf2gd") is not None
        faults = []
        print(f"{'file':<64} {'peer':<12} {'SSIM':>6} {'aspect':>7}  note")
        for f in files:
            peers = [("libreoffice", pages[f])]
            if with_wmf2gd and f.lower().endswith(".wmf"):
                peers.append(("wmf2gd", wmf2gd_png(f, work)))
            for peer_name, png in peers:
                value, note, aspect = score(f, first[f], png, args.tool, work)
                name = os.path.basename(f)
                shown = "  -   " if value is None else f"{value:6.3f}"
                gap = "   -   " if aspect is None else f"{aspect[0] * 100:6.2f}%"
                print(f"{name:<64} {peer_name:<12} {shown} {gap}  {note}")
                if value is None:
                    continue
                bar = KNOWN.get((name, peer_name), (args.bar, ""))[0]
                if value < bar:
                    faults.append(f"{name} against {peer_name}: {value:.3f} < {bar}")
                exempt = (name, peer_name) in KNOWN or (name, peer_name) in OTHER_ASPECT
                if aspect is not None and not exempt and aspect[0] > aspect[1]:
                    faults.append(f"{name} against {peer_name}: aspects {aspect[0] * 100:.2f}% apart, "
                                  f"{aspect[1] * 100:.2f}% allowed")
        for fault in faults:
            print("FAIL", fault)
        return 1 if faults else 0
    except (RuntimeError, subprocess.SubprocessError) as error:
        print("FAIL", error)
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
