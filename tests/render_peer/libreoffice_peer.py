"""Slide pictures against LibreOffice's.

pptxgenjs writes decks (tests/node/render_decks.mjs) of solid slide
backgrounds, of solid rectangles and ellipses, of every preset shape, of
custom geometry from points, of outlines (dash types, arrowheads,
connectors, turns and flips), of outer and inner shadows, of text boxes,
of tables and of charts. A few decks of the shared corpus, written by other
programs, are compared too. Each shown slide is drawn at WIDTH pixels
by the rasteriser (`slide-editor render`) and by LibreOffice (a
PDF, then pdftoppm at the same width), and the two pictures are compared by
their mean structural similarity on grey levels and by the mean colour of
each channel. LibreOffice runs with a profile and a font configuration of its
own in the test's temporary folder: the font folder the rasteriser reads
(which holds what the setup script installs), with the system's standard
substitution rules but not the user's or the machine's own, and the
rasteriser is told to read that folder alone, so both sides draw from the
same faces and the user's settings and fonts do not change the result.

  libreoffice_peer.py --tool SLIDE_EDITOR --node-dir DIR [--corpus-dir DIR]
                      [--sets a,b,...] [--width 960] [--keep DIR] [--failures DIR]

--sets picks the deck sets to compare (all of them by default; "corpus",
"text-corpus", "picture-corpus", "table-corpus", "effects-corpus",
"chart-corpus" and "whole-corpus" are the shared corpus's decks, compared
when --corpus-dir is given). Slides of bars and pies that list their series
colours are also held to each colour's share of the coloured pixels. A corpus
deck missing from disk fails the run. With --failures, each slide that fails
leaves its two pictures there (<deck>-<n>-ours.png, <deck>-<n>-libreoffice.png).

Exits 0 when every slide reaches its set's bar, 1 when one does not, when the
pictures do not line up with the decks' slides or no deck was left to
compare, 77 (skipped) when soffice, pdftoppm, convert, node, pptxgenjs or the
corpus is missing (1 instead with HUB_REQUIRE_PEERS=1).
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
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import ink  # noqa: E402
import peers  # noqa: E402
import ssim  # noqa: E402

# Lowest similarity a slide of each set must reach. Plain fills line up to
# the pixel; outlines, curves and arrowheads differ at their antialiased
# edges and in how dashes and heads are rounded, and the corpus decks hold
# text and pictures drawn elsewhere and gradients ramped on purpose in
# another colour space.
BARS = {"backgrounds": 0.99, "shapes": 0.99, "presets": 0.9, "paths": 0.9, "lines": 0.9, "corpus": 0.75}
# Largest difference of a channel's mean over the picture, in levels of 255:
# a slide in the right brightness but the wrong hue fails here. Two levels
# hold for the written decks, outlines and translucent paint included (their
# largest gap is 1.4); the corpus decks get three, as their pictures, text
# and theme shadows are drawn by other parts or not yet, and their two-stop
# gradients are ramped in another colour space on purpose (largest gap 1.1).
MEAN_CHANNEL_SLACK = {"backgrounds": 2.0, "shapes": 2.0, "presets": 2.0, "paths": 2.0, "lines": 2.0, "corpus": 3.0}
# Least share of the peer's ink our picture covers, and of our ink the peer's
# covers (ink.py), on the sets of thin lines and small shapes, where the
# similarity alone passes a slide with its lines missing (a slide of 2 pt
# dashes drawn solid scores 0.96, of 9 pt lines without their heads 0.96; the
# ink check gives 0.83 and 0.72 there).
INK_BARS = {"presets": 0.9, "paths": 0.9, "lines": 0.9}
# Decks of the shared corpus (written by other programs) compared on their
# shapes, fills, lines and backgrounds.
CORPUS_DECKS = [
    "poi-minimal-gradient-fill-issue.pptx",
    "pypptx-dml-fill.pptx",
    "pypptx-shp-autoshape-props.pptx",
    "pypptx-shp-connector-props.pptx",
    "pypptx-sld-background.pptx",
]
# The fonts both sides draw from (the rasteriser through
# PLOTWRIGHT_FONT_DIRS), and the fontconfig rules that pick the peer's face
# for a family the machine lacks. Without the rules, fontconfig has no
# family classes and answers Liberation Mono for every family LibreOffice
# has no replacement of its own for (Verdana, Tahoma, Lucida Sans Unicode,
# Palatino Linotype); with them it answers Noto Sans or P052 as a desktop
# would.
FONT_FOLDERS = ["/usr/share/fonts"]
FONT_RULES = "/etc/fonts/conf.d"
# The user's and the machine administrator's own additions.
LOCAL_FONT_RULES = ("50-user.conf", "51-local.conf")

# ---- Text ---------------------------------------------------------------------
# The written text decks, and decks of the shared corpus that are mostly text,
# with their own bars: glyph edges are antialiased differently and a line may
# break elsewhere. A slide of a few lines of text on white scores 0.94
# against an empty one, so the written text decks must also put their ink
# where the peer does (their lowest is 0.94). The corpus decks' ink is only
# printed: the peer shrinks some of their text to fit differently.
BARS.update({"text": 0.9, "text-corpus": 0.85})
MEAN_CHANNEL_SLACK.update({"text": 2.0, "text-corpus": 2.0})
INK_BARS.update({"text": 0.9})
TEXT_CORPUS_DECKS = [
    "pypptx-txt-font-props.pptx",
    "pypptx-font-color.pptx",
    "pypptx-txt-text-frame.pptx",
    "poi-testPPT.pptx",
]
# ---- Pictures -----------------------------------------------------------------
# Corpus decks with cropped, stretched and tiled pictures, picture backgrounds
# and metafiles; resampling and the peer's own smoothing differ at edges.
BARS.update({"picture-corpus": 0.85})
MEAN_CHANNEL_SLACK.update({"picture-corpus": 3.0})
# Slides whose colour the peer draws otherwise on purpose, with the slack
# they get (their gap when measured, plus 3) and why.
SLIDE_CHANNEL_SLACK = {
    # Gradients of three and four stops (the background of slide 2, the
    # shapes of slides 3 and 4): LibreOffice 7.4 keeps only their first and
    # last colours, so its backgrounds miss the middle stops' blue and pink
    # and its shapes stop at light blue instead of white. The pictures and
    # tiles of these slides line up (structural similarity 0.88 to 0.95).
    ("poi-backgrounds", 2): 19.0,
    ("poi-backgrounds", 3): 10.0,
    ("poi-backgrounds", 4): 16.0,
    # Bevelled SmartArt boxes under a flat camera: we light their faces
    # through the light rig and material ("chilly" on slide 47, "threePt" on
    # poi-60810 slide 13), the peer paints their plain fill.
    ("poi-customGeo", 47): 17.0,
    ("poi-60810", 13): 8.0,
    # SmartArt boxes in three-stop gradients, which the peer ramps between
    # the first and last stops only (as on poi-backgrounds above).
    ("poi-customGeo", 9): 7.0,
    ("poi-customGeo", 10): 9.0,
    ("poi-customGeo", 11): 7.0,
    ("poi-customGeo", 12): 9.0,
    # The peer darkens the picture under the 37 % white boxes of slide 15
    # and shrinks its title to a third (see SLIDE_FLOORS).
    ("poi-customGeo", 15): 14.0,
    # Hyperlinks: ours take the theme's hyperlink colour, the peer keeps
    # some of them (and their bullets) in the text colour.
    ("poi-customGeo", 31): 7.0,
    ("poi-customGeo", 32): 9.0,
    ("poi-customGeo", 34): 7.0,
}
PICTURE_CORPUS_DECKS = [
    "poi-54542_cropped_bitmap.pptx",
    "poi-backgrounds.pptx",
    "pypptx-shp-picture.pptx",
    "poi-bug65228.pptx",
    "poi-ArtisticEffectSample.pptx",
]
# ---- Effects ------------------------------------------------------------------
# Outer and inner shadows on presets with opaque, translucent and no fills:
# blurred edges differ in their falloff, so the bar is that of the outlines.
# Two differences are the peer's: it casts a shadow as dark as an opaque
# fill's under a see-through fill (ours is as see-through as the fill, so
# the slide of 25-75 % transparent fills is 2.5 levels lighter in one
# channel's mean; hence three levels of slack), and it leaves shadows that
# should turn with their shape fixed on the slide (that slide scores 0.969).
# LibreOffice 7.4 draws no inner shadows: on those slides only the fills and
# outlines are compared, and our shadow bands must stay faint enough.
BARS.update({"effects": 0.9})
MEAN_CHANNEL_SLACK.update({"effects": 3.0})
# ---- Tables -------------------------------------------------------------------
# The written table decks (merged cells, borders, fills, a header row and
# banded rows painted cell by cell, text in cells), and corpus decks whose
# tables take their look from table styles, themes and built-in looks.
# The written decks must also put their lines where the peer does; their
# lowest ink share is 0.84, on the slide of text in cells.
BARS.update({"tables": 0.9, "table-corpus": 0.85})
MEAN_CHANNEL_SLACK.update({"tables": 2.0, "table-corpus": 3.0})
INK_BARS.update({"tables": 0.8})
# A corpus deck held to a bar of its own, and why. poi-aptia has nine slides
# and one table: its bulleted slides score 0.71 to 0.84 because the peer
# lacks the bullets' font here and spaces the list lines otherwise; its table
# slide scores 0.71 (0.63 over the table alone) because the peer measures the
# cells' text 4.5 pt shorter, so each body row ends 6 px higher, while the
# grid, the style's fills and lines and the header row line up.
DECK_FLOORS = {"poi-aptia": 0.7138}
TABLE_CORPUS_DECKS = [
    "poi-table-with-theme.pptx",
    "poi-table_test.pptx",
    "pypptx-tbl-cell.pptx",
    "poi-aptia.pptx",
]
# Corpus decks with glows, reflections, soft edges, inner shadows,
# extrusions and bevels. LibreOffice 7.4 draws several of these its own way
# or not at all, so the bar only catches missing or misplaced shapes.
BARS.update({"effects-corpus": 0.75})
MEAN_CHANNEL_SLACK.update({"effects-corpus": 3.0})
# Slides of these decks held below the bar, each with its score when
# measured (its floor is FLOOR_MARGIN under it), and why. None of them is an
# effect drawn otherwise: every shape, shadow, glow and bevel band is where
# the peer puts it.
SLIDE_FLOORS = {
    # Titles and bodies with a stored autofit scale: the peer works out a
    # scale of its own (the titles of slides 5, 34 and 15 come out at a
    # third of their size) and wraps the bodies at other words.
    ("poi-customGeo", 5): 0.6399,
    ("poi-customGeo", 34): 0.6411,
    # Bodies stored at 92.5 % with 10 % less line spacing, which the peer
    # sets smaller again, so its lines wrap at other words.
    ("poi-60810", 10): 0.6695,
    ("poi-60810", 18): 0.6779,
    # Tables and lists of small text (8 to 16 pt, so 10 to 21 px high): the
    # peer sets the table cells in another face and spaces list lines up to
    # 3 px further apart or closer together; the grids and boxes line up.
    ("poi-customGeo", 28): 0.6755,
    ("poi-customGeo", 30): 0.6930,
    ("poi-customGeo", 32): 0.7012,
    ("poi-customGeo", 38): 0.7379,
    ("poi-60810", 9): 0.7264,
    ("poi-60810", 16): 0.7422,
    ("poi-60810", 19): 0.7360,
}
EFFECTS_CORPUS_DECKS = [
    "poi-60810.pptx",
    "poi-customGeo.pptx",
]
# ---- Charts ------------------------------------------------------------------
# Written chart decks (explicit series colours, no legend) and chart decks of
# the shared corpus; both hold axis labels and legends of small text set
# apart by a pixel or two.
BARS.update({"charts": 0.8, "chart-corpus": 0.8})
# The mean colour follows the plot's size and the value axis' range, which
# the peer works out otherwise (its pies fill the frame, its stacked bars of
# sums up to 15 run on 0..16 where ours run on 0..20; its bubbles are sized),
# so the colours of bars and slices are held to their shares instead.
MEAN_CHANNEL_SLACK.update({"charts": 15.0, "chart-corpus": 15.0})
# Largest gap, in percentage points, between the share of the coloured
# pixels a series (or slice) colour takes in our picture and in the peer's,
# on the written slides that list their colours (bars and pies).
COLOUR_SHARE_SLACK = 3.0
# Six small charts a slide (about 290 x 230 px at 960) with 18 pt axis
# text: the peer fits its axis labels and plots otherwise, so the text and
# the plots' edges fall elsewhere (lowest scores 0.74, 0.68 and 0.71). The
# file hides slide 1's date labels (a label position of "none"), which
# charts here always label; half its areas are 3-D, drawn here flat, and the
# peer paints them opaque and in depth where ours take 0.85 opacity (a
# channel gap of 40.3, plus 3). Slide 2's bars sit in plots the peer makes
# up to a third larger; slide 3's lines run on value axes of other steps.
SLIDE_FLOORS.update({
    ("pypptx-cht-chart-type", 1): 0.7396,
    ("pypptx-cht-chart-type", 2): 0.6824,
    ("pypptx-cht-chart-type", 3): 0.7102,
})
SLIDE_CHANNEL_SLACK.update({("pypptx-cht-chart-type", 1): 43.3})
CHART_CORPUS_DECKS = [
    "pypptx-cht-chart-type.pptx",
    "pypptx-cht-datalabels.pptx",
    "poi-radar-chart.pptx",
    "poi-scatter-chart.pptx",
]
# ---- The whole corpus ---------------------------------------------------------
# Every deck of the shared corpus that is a package (the fuzzer findings of
# corpus_non_packages.txt are not), each shown slide held to the bar, and the
# mean over all of them to WHOLE_CORPUS_MEAN. Slides below the bar are listed
# in SLIDE_FLOORS with the reason, which is LibreOffice's drawing each time.
BARS.update({"whole-corpus": 0.75})
# Text, pictures and charts of every kind: the mean colour is left to the
# sets above, which hold it per kind.
MEAN_CHANNEL_SLACK.update({"whole-corpus": 255.0})
# The mean was 0.8876 when measured (0.912 without the slides listed
# below as the peer's faults), short of the 0.92 sought: the rest is text
# set a pixel or two apart and the charts of OUR_FAULTS. It is held here so
# that it cannot fall; raise it as the drawing improves.
# Where the text comes apart, measured on the peer's PDF of a test deck:
# in some decks the peer puts a text box's first baseline 1.0 x the size
# below its top and lines 1.2 x the size apart whatever the face, where we
# put it 1.2 x the size x the face's ascent share below (0.936 for Carlito);
# and it lays glyphs out with advances hinted at 600 dpi, so that 18 pt
# Liberation Sans runs 0.25 % narrower than its shaped advances. Drawing
# either way here moved the mean by +0.0013 and -0.0008, better in some
# decks and worse in as many others: the peer is not consistent about it.
WHOLE_CORPUS_MEAN = 0.8876 - 0.01
# Decks LibreOffice does not turn into a PDF of one page a shown slide, and why.
WHOLE_CORPUS_SKIPPED = {}
# Slides below the bar through faults of our drawing in parts this
# comparison does not own (charts, pictures), each with its score when
# measured and the fault: held there like a listed floor so that they
# cannot get worse, and printed as ours until the fault is mended.
OUR_FAULTS = {
    # Charts of an Office 2007 deck. Slide 5's single series names no
    # colour variation, which we take as varied (the format's default) and
    # the peer as one colour, and the peer draws its bars as 3-D boxes.
    # Slide 7's peer also draws, across the chart, the master decoration
    # that the slide hides, and bar outlines and dark gridlines we leave
    # out; on slides 8 and 16 the peer wraps long category names on several
    # lines where we turn them, and lines its legend's entries up on one edge.
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 5): (0.5230, "one series in varied colours; 3-D bars drawn flat"),
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 7): (0.4780, "bar outlines; hidden decoration drawn by the peer"),
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 8): (0.6930, "bold category names turned, not wrapped"),
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 16): (0.7303, "category names turned, not wrapped"),
    # A textured chart space: the peer's value axis steps by 1 where ours
    # steps by 0.5, so the gridlines and labels fall elsewhere.
    ("poi-chart-texture-bg", 1): (0.7467, "value axis steps"),
}
# Whole-corpus slides LibreOffice draws wrongly, with their scores when
# measured. Runs ask for a black outer text shadow (3 pt blur and distance)
# that the peer leaves out, and it drops the Wingdings bullets or, where
# fontconfig's rules give it a face without their characters, draws
# missing-glyph boxes for them (Wingdings is not on this machine; we draw
# them through the symbol font mapping).
SLIDE_FLOORS.update({
    ("poi-45541_Header", 6): 0.7406,
    ("poi-45545_Comment", 6): 0.7406,
    ("poi-at.pzp.www_uploads_media_PP_Scheinecker-jdk6error", 10): 0.7146,
    ("poi-pptx2svg", 1): 0.6055,
    # A title with a grey outer text shadow, which the peer leaves out, over
    # nine body lines of 24 pt at 90 % spacing that the peer sets from the
    # face's ascent and descent rather than 1.2 times the size: each of its
    # lines sits 1.25 px higher than the one before it does on ours.
    ("poi-alterman_security", 2): 0.7299,
})
# A text box in Palatino Linotype, which is not on this machine: we set it
# in our book-face substitute (Liberation Serif, the first of them here),
# the peer in P052, Palatino's metric clone, which fontconfig's rules pick:
# its letters are wider, so its lines look larger and wrap at other words.
SLIDE_FLOORS.update({("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 3): 0.6016})
# Text in faces this machine lacks (Verdana and Tahoma, Lucida Sans
# Unicode, Corbel): we set it in our substitutes for them (Inter, DejaVu
# Sans, Inter), the peer in Noto Sans, which fontconfig's rules pick for
# each; the faces' letters are of other widths, so lines wrap at other
# words.
DECK_FLOORS.update({"poi-au.asn.aes.www_conferences_2011_presentations_Fri_20Room4Level4_20930_20Maloney": 0.5695})
SLIDE_FLOORS.update({
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 6): 0.5703,
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 34): 0.5796,
    ("poi-keyframes", 12): 0.7497,
    ("poi-keyframes", 28): 0.7432,
    # Stored autofit (fontScale 77.5 % or 92.5 %, lnSpcReduction 20 %) that
    # the peer works out anew, so its text is set at other sizes.
    ("poi-bug62513", 8): 0.6558,
    ("poi-bug62513", 9): 0.6189,
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 17): 0.5767,
    # The title slide's swoosh picture over the background, which the peer
    # paints dark grey where it is light blue.
    ("poi-aascu.org_workarea_downloadasset.aspx_id=5864", 1): 0.7481,
    # A video: the peer draws its own black player frame with controls.
    ("poi-keyframes", 26): 0.6257,
    # Hebrew paragraphs in table cells, which the peer sets in another face
    # and wraps at other words; the grids and fills line up.
    ("poi-stress021", 16): 0.6682,
    ("poi-stress021", 17): 0.6197,
    ("poi-stress021", 22): 0.7235,
    ("poi-stress021", 34): 0.6980,
    ("poi-stress021", 38): 0.6711,
    ("poi-stress021", 41): 0.6067,
    # Tables of 8 to 10 pt text whose words and grids line up; the score is
    # lowered by glyph edges a pixel apart, not by a fault on either side.
    ("poi-aascu.org_hbcu_leadershipsummit_cooper_", 13): 0.7311,
    ("poi-aascu.org_hbcu_leadershipsummit_cooper_", 14): 0.6933,
    ("poi-aascu.org_hbcu_leadershipsummit_cooper_", 15): 0.7073,
    ("poi-aascu.org_hbcu_leadershipsummit_cooper_", 16): 0.7462,
    ("poi-bug62513", 12): 0.7301,
    # Likewise, with the peer's bullets drawn smaller.
    ("poi-alterman_security", 11): 0.7200,
})
# A slide or deck held below its set's bar keeps the score it was measured
# at: its floor sits this far under that score, so a slide that gets worse
# fails. Runs of the same build give the same pictures; the margin covers
# LibreOffice's own drift between runs.
FLOOR_MARGIN = 0.01


def floor_of(name, number, set_bar):
    """The bar a slide is held to, and whether that is a listed floor."""
    if (name, number) in SLIDE_FLOORS:
        return SLIDE_FLOORS[(name, number)] - FLOOR_MARGIN, True
    if (name, number) in OUR_FAULTS:
        return OUR_FAULTS[(name, number)][0] - FLOOR_MARGIN, True
    if name in DECK_FLOORS:
        return DECK_FLOORS[name] - FLOOR_MARGIN, True
    return set_bar, False


def stale_floors(name, scores, set_bar):
    """Faults for the floors of a deck whose slides no longer need them:
    `scores` maps each compared slide's number to its score."""
    faults = [f"{name} slide {number}: SSIM {score:.4f} reaches the set's bar {set_bar}:"
              " remove its entry from SLIDE_FLOORS"
              for number, score in sorted(scores.items()) if (name, number) in SLIDE_FLOORS and score >= set_bar]
    faults += [f"{name} slide {number}: SSIM {score:.4f} reaches the set's bar {set_bar}:"
               " remove its entry from OUR_FAULTS"
               for number, score in sorted(scores.items()) if (name, number) in OUR_FAULTS and score >= set_bar]
    if name in DECK_FLOORS and scores and min(scores.values()) >= set_bar:
        faults.append(f"{name}: every slide reaches the set's bar {set_bar} (lowest {min(scores.values()):.4f}):"
                      " remove its entry from DECK_FLOORS")
    return faults


# Sets read from the shared corpus rather than written by render_decks.mjs.
CORPUS_SETS = {"corpus": CORPUS_DECKS, "text-corpus": TEXT_CORPUS_DECKS, "picture-corpus": PICTURE_CORPUS_DECKS,
               "table-corpus": TABLE_CORPUS_DECKS, "effects-corpus": EFFECTS_CORPUS_DECKS,
               "chart-corpus": CHART_CORPUS_DECKS, "whole-corpus": None}
# The least mean similarity of a set's slides, where a set has one.
SET_MEANS = {"whole-corpus": WHOLE_CORPUS_MEAN}


def font_config(work):
    """A fonts.conf of the font folders and the system's standard rules."""
    folders = "\n".join(f"  <dir>{d}</dir>" for d in FONT_FOLDERS if os.path.isdir(d))
    names = sorted(os.listdir(FONT_RULES)) if os.path.isdir(FONT_RULES) else []
    rules = "".join(f"  <include>{os.path.join(FONT_RULES, name)}</include>\n" for name in names
                    if name.endswith(".conf") and name not in LOCAL_FONT_RULES)
    path = os.path.join(work, "fonts.conf")
    with open(path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n'
                  f"{folders}\n{rules}  <cachedir>{os.path.join(work, 'fontconfig-cache')}</cachedir>\n</fontconfig>\n")
    return path


def font_environment():
    """The environment that makes the rasteriser read FONT_FOLDERS alone."""
    return dict(os.environ, PLOTWRIGHT_FONT_DIRS=":".join(FONT_FOLDERS))


def libreoffice_pdfs(decks, work):
    """soffice turns every deck into a PDF: one run for all of them, and one
    more for each deck whose name less its extension an earlier deck has (a
    .pptx and a .ppsx of one deck), since a run names the PDFs so and the
    later one would take the earlier one's place."""
    env = dict(os.environ, FONTCONFIG_FILE=font_config(work))
    runs = []
    for deck in decks:
        stem = os.path.splitext(os.path.basename(deck))[0]
        run = next((r for r in runs if stem not in r), None)
        if run is None:
            run = {}
            runs.append(run)
        run[stem] = deck
    pdfs = {}
    for number, run in enumerate(runs):
        out = os.path.join(work, "pdf" if number == 0 else f"pdf-{number}")
        os.makedirs(out, exist_ok=True)
        peers.soffice_convert("pdf", out, run.values(), work, env=env)
        pdfs.update({deck: os.path.join(out, stem + ".pdf") for stem, deck in run.items()})
    return pdfs


def pdf_pages(pdf, width, out):
    """The PDF's pages as PPM files `width` pixels wide, in page order.
    pdftoppm spends four fifths of its time compressing when it writes PNG
    files, and a PPM file is read without a decoder."""
    os.makedirs(out, exist_ok=True)
    subprocess.run(["pdftoppm", "-scale-to-x", str(width), "-scale-to-y", "-1", pdf, os.path.join(out, "page")],
                   check=True, timeout=300)
    pages = [f for f in os.listdir(out) if re.fullmatch(r"page-\d+\.ppm", f)]
    pages.sort(key=lambda f: int(re.search(r"\d+", f).group()))
    return [os.path.join(out, f) for f in pages]


def our_pictures(tool, deck, width, out):
    """(slide number, PNG path) of each shown slide, and the hidden numbers."""
    run = subprocess.run([tool, "render", deck, "--width", str(width), "--out", out], capture_output=True, text=True,
                         timeout=300, env=font_environment())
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
    """One row per shown slide: number, similarity, largest channel-mean gap,
    and the ink found and placed (ink.ink_match)."""
    name = os.path.splitext(os.path.basename(deck["file"]))[0]
    # Folders named with the extension: two decks may share the rest.
    folder = os.path.basename(deck["file"])
    shown, hidden = our_pictures(tool, deck["file"], width, os.path.join(work, "ours", folder))
    faults = []
    # The written decks say which slides they hide; a corpus deck does not.
    if deck.get("slides") is not None:
        expected_hidden = [i + 1 for i, s in enumerate(deck["slides"]) if s["hidden"]]
        if hidden != expected_hidden:
            faults.append(f"{name}: hidden slides {hidden}, the deck hides {expected_hidden}")
    pages = pdf_pages(pdf, width, os.path.join(work, "libreoffice", folder))
    # A deck without slides: the peer's PDF holds one empty page.
    if not shown and not hidden and len(pages) == 1:
        return [], faults
    if len(pages) != len(shown):
        faults.append(f"{name}: LibreOffice made {len(pages)} pages of {len(shown)} shown slides")
        return [], faults
    rows = []
    # Our pictures are read a batch at a time (ssim.each_rgb): one
    # ImageMagick run for each picture would cost more than the decoding.
    for (number, ours), theirs, our_pixels in zip(shown, pages, ssim.each_rgb([png for _, png in shown])):
        a, b = ssim.common_crop(our_pixels.astype(np.float64), ssim.read_ppm_file(theirs))
        score = ssim.ssim(a @ ssim.LUMA, b @ ssim.LUMA)
        gap = float(np.abs(a.mean(axis=(0, 1)) - b.mean(axis=(0, 1))).max())
        colours = slide_colours(deck, number)
        share_gap = None
        if colours:
            ours_shares, their_shares = ink.colour_shares(a, colours), ink.colour_shares(b, colours)
            share_gap = 100 * max(abs(x - y) for x, y in zip(ours_shares, their_shares))
        rows.append((number, score, gap, *ink.ink_match(a, b), share_gap, ours, theirs))
    return rows, faults


def keep_pair(failures, name, number, ours, theirs):
    """Leaves a failing slide's two pictures in the failures folder."""
    if failures:
        os.makedirs(failures, exist_ok=True)
        shutil.copyfile(ours, os.path.join(failures, f"{name}-{number}-ours.png"))
        subprocess.run(["convert", theirs, os.path.join(failures, f"{name}-{number}-libreoffice.png")], check=True)


def written_decks(node_dir, work):
    """The decks render_decks.mjs writes, as it lists them."""
    made = subprocess.run(["node", "render_decks.mjs", os.path.join(work, "decks")], cwd=node_dir,
                          check=True, capture_output=True, text=True, timeout=300)
    return json.loads(made.stdout)["decks"]


def corpus_decks(corpus_dir, deck_set="corpus"):
    """The set's corpus decks; one missing from disk fails the run, naming it."""
    found = []
    if CORPUS_SETS[deck_set] is None:
        names = sorted(name for name in os.listdir(corpus_dir)
                       if name.lower().endswith((".pptx", ".pptm", ".ppsx", ".potx"))
                       and not peers.known_non_package(name) and name not in WHOLE_CORPUS_SKIPPED)
    else:
        names = CORPUS_SETS[deck_set]
    for name in names:
        path = os.path.join(corpus_dir, name)
        if not os.path.isfile(path):
            raise SystemExit(f"FAIL: the corpus deck {name} of the set {deck_set} is not in {corpus_dir}")
        found.append({"file": path, "set": deck_set, "slides": None})
    return found


def slide_colours(deck, number):
    """The colours render_decks.mjs lists for slide `number` (bars and pies), or none."""
    slides = deck.get("slides")
    if slides and 0 < number <= len(slides):
        return slides[number - 1].get("colors")
    return None


def slide_title(deck, number):
    """The title render_decks.mjs gives slide `number`, or an empty text."""
    slides = deck.get("slides")
    if slides and 0 < number <= len(slides):
        return slides[number - 1].get("title", "")
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--node-dir", required=True)
    parser.add_argument("--corpus-dir", help="the shared corpus's pptx folder")
    parser.add_argument("--sets", help="comma-separated deck sets to compare (default: all)")
    parser.add_argument("--width", type=int, default=960)
    parser.add_argument("--keep", help="work in this folder and leave the pictures there")
    parser.add_argument("--failures", help="leave the two pictures of each failing slide in this folder")
    args = parser.parse_args()

    sets = args.sets.split(",") if args.sets else list(BARS)
    unknown = [name for name in sets if name not in BARS]
    if unknown:
        parser.error(f"unknown deck sets: {', '.join(unknown)}")
    written_sets = [name for name in sets if name not in CORPUS_SETS]
    peers.need("soffice", "pdftoppm", "convert", "node", *(["pptxgenjs"] if written_sets else []),
               *(["corpus/pptx"] if any(name in CORPUS_SETS for name in sets) else []))

    work = args.keep or tempfile.mkdtemp(prefix="render-peer-")
    try:
        decks = []
        if written_sets:
            decks += [d for d in written_decks(args.node_dir, work) if d["set"] in written_sets]
        for deck_set in CORPUS_SETS:
            if deck_set in sets and args.corpus_dir:
                decks += corpus_decks(args.corpus_dir, deck_set)
        if not decks:
            print("FAIL: no deck to compare")
            return 1
        pdfs = libreoffice_pdfs([d["file"] for d in decks], work)
        faults = []
        scores = {deck_set: [] for deck_set in sets}
        print(f"{'deck':<34} {'slide':>5} {'SSIM':>8} {'mean gap':>8} {'found':>6} {'placed':>6}")
        for deck in decks:
            try:
                rows, deck_faults = compare_deck(deck, args.tool, pdfs[deck["file"]], args.width, work)
            except (RuntimeError, subprocess.CalledProcessError) as error:
                rows, deck_faults = [], [f"{os.path.basename(deck['file'])}: {error}"]
            faults += deck_faults
            name = os.path.splitext(os.path.basename(deck["file"]))[0]
            set_bar = BARS[deck["set"]]
            ink_bar = INK_BARS.get(deck["set"])
            for number, score, gap, found, placed, share_gap, ours, theirs in rows:
                faults_before = len(faults)
                bar, listed = floor_of(name, number, set_bar)
                slack = SLIDE_CHANNEL_SLACK.get((name, number), MEAN_CHANNEL_SLACK[deck["set"]])
                scores[deck["set"]].append(score)
                flag = ""
                if score < bar:
                    flag = f"  below {bar}"
                    faults.append(f"{name} slide {number}: SSIM {score:.4f} < {bar}")
                if gap > slack:
                    flag += "  colour"
                    faults.append(f"{name} slide {number}: a channel's mean is {gap:.1f} levels off (slack {slack})")
                if ink_bar is not None and min(found, placed) < ink_bar:
                    flag += "  ink"
                    faults.append(f"{name} slide {number}: ink found {found:.3f}, placed {placed:.3f} < {ink_bar}")
                if share_gap is not None and share_gap > COLOUR_SHARE_SLACK:
                    flag += "  shares"
                    faults.append(f"{name} slide {number}: a colour's share is {share_gap:.1f} points off"
                                  f" (slack {COLOUR_SHARE_SLACK})")
                if share_gap is not None:
                    flag += f"  shares within {share_gap:.1f} points"
                if listed:
                    flag += f"  (listed floor {bar:.2f})"
                if (name, number) in OUR_FAULTS:
                    flag += f"  (our fault: {OUR_FAULTS[(name, number)][1]})"
                title = slide_title(deck, number)
                print(f"{name:<34} {number:>5} {score:8.4f} {gap:8.2f} {found:6.3f} {placed:6.3f}{flag}"
                      + (f"  [{title}]" if title else ""))
                if len(faults) > faults_before:
                    keep_pair(args.failures, name, number, ours, theirs)
            faults += stale_floors(name, {row[0]: row[1] for row in rows}, set_bar)
        for deck_set, values in scores.items():
            if values:
                print(f"{deck_set}: {len(values)} slides, SSIM lowest {min(values):.4f}, mean {np.mean(values):.4f}")
                if deck_set in SET_MEANS and np.mean(values) < SET_MEANS[deck_set]:
                    faults.append(f"{deck_set}: mean SSIM {np.mean(values):.4f} < {SET_MEANS[deck_set]}")
        for fault in faults:
            print("FAULT:", fault)
        return 1 if faults else 0
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
