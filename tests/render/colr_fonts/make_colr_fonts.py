#!/usr/bin/env python3
"""Builds the colour-glyph test fonts with fontTools.

colr0.ttf holds layer lists (table version 0), colr1.ttf paint graphs
(version 1); colrvar.ttf and colrvar_map.ttf variable paint graphs over a
weight axis 400..700 (the second reaching its deltas through a delta-set
index map, its deltas stored in reverse order). Every colour glyph is reached through the character map at a
private-use code point, so the tests name glyphs by character; the code
points are listed beside each glyph below and in the tests. Units per em
are 1000 in both fonts.

Usage: make_colr_fonts.py OUTPUT_DIR
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import otTables as ot
from fontTools.varLib import builder as varbuilder

UPEM = 1000


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def ring(cx, cy, r):
    # A contour of off-curve points only: eight quadratic arcs.
    pen = TTGlyphPen(None)
    pts = [(cx + r, cy), (cx + r, cy + r), (cx, cy + r), (cx - r, cy + r), (cx - r, cy), (cx - r, cy - r),
           (cx, cy - r), (cx + r, cy - r)]
    pen.qCurveTo(*pts, None)
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


# Shapes the colour glyphs draw with.
SHAPES = {
    "square": rect(0, 0, 1000, 1000),
    "small": rect(0, 0, 200, 200),
    "left": rect(0, 0, 600, 1000),
    "right": rect(400, 0, 1000, 1000),
    "band": rect(300, 300, 700, 700),
    "disc": ring(500, 500, 350),
    "corner": rect(100, 600, 400, 900),
}


def build(path, family, colour_glyphs, palettes, clip_boxes=None, edit=None, variations=None):
    """colour_glyphs: list of (name, code point, COLR definition)."""
    names = [".notdef"] + list(SHAPES) + [name for name, _, _ in colour_glyphs]
    glyphs = {".notdef": rect(50, 0, 450, 700)}
    glyphs.update(SHAPES)
    for name, _, _ in colour_glyphs:
        # The plain outline a caller falls back on.
        glyphs[name] = rect(100, 100, 900, 900)
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({cp: name for name, cp, _ in colour_glyphs})
    fb.setupGlyf(glyphs)
    # Left side bearings equal to each outline's xMin, or readers that place
    # outlines by their bearing would move them.
    glyf = fb.font["glyf"]
    fb.setupHorizontalMetrics({n: (1000, getattr(glyf[n], "xMin", 0)) for n in names})
    fb.setupHorizontalHeader(ascent=900, descent=-100)
    fb.setupNameTable({"familyName": family, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
    fb.setupPost()
    fb.setupCPAL(palettes)
    store, index_map = None, None
    if variations:
        fb.setupFvar([("wght", 400, 400, 700, "Weight")], [])
        store, index_map = variations
    fb.setupCOLR({name: definition for name, _, definition in colour_glyphs}, clipBoxes=clip_boxes,
                 varStore=store, varIndexMap=index_map)
    if edit:
        edit(fb.font)
    fb.save(path)


# Palette entries as (r, g, b, a) fractions.
PALETTE = [
    (1.0, 0.0, 0.0, 1.0),          # 0 red
    (0.0, 0.0, 1.0, 1.0),          # 1 blue
    (0.0, 200 / 255, 100 / 255, 128 / 255),   # 2 green, half covering
    (1.0, 160 / 255, 40 / 255, 192 / 255),    # 3 orange, three quarters covering
    (1.0, 1.0, 0.0, 1.0),          # 4 yellow
]


def solid(index, alpha=1.0):
    return {"Format": ot.PaintFormat.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


def glyph(shape, paint):
    return {"Format": ot.PaintFormat.PaintGlyph, "Glyph": shape, "Paint": paint}


def layers(*paints):
    return {"Format": ot.PaintFormat.PaintColrLayers, "Layers": list(paints)}


def colr_glyph(name):
    return {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": name}


def line(stops, extend="pad"):
    return {"Extend": extend,
            "ColorStop": [{"StopOffset": o, "PaletteIndex": i, "Alpha": a} for o, i, a in stops]}


RED_BLUE = [(0.0, 0, 1.0), (1.0, 1, 1.0)]


def version0():
    return [
        # Red square, half-covering orange disc, foreground corner on top.
        ("stack", 0xE000, [("square", 0), ("disc", 3), ("corner", 0xFFFF)]),
        # Blue band over green disc.
        ("pair", 0xE001, [("disc", 2), ("band", 1)]),
    ]


def version1():
    out = []
    add = lambda name, cp, paint: out.append((name, cp, paint))
    # Solid brushes.
    add("solid_half", 0xE010, glyph("square", solid(0, 0.5)))
    add("foreground_half", 0xE011, glyph("square", solid(0xFFFF, 0.5)))
    add("beyond_palette", 0xE012, glyph("square", solid(40, 1.0)))
    # Gradients over the whole square.
    add("linear", 0xE020, glyph("square", {
        "Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": line(RED_BLUE),
        "x0": 100, "y0": 0, "x1": 900, "y1": 0, "x2": 100, "y2": 1000}))
    # p2 off the perpendicular: the colour runs along the normal of p0-p2.
    add("linear_slanted", 0xE021, glyph("square", {
        "Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": line(RED_BLUE),
        "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 500, "y2": 1000}))
    add("linear_repeat", 0xE022, glyph("square", {
        "Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": line(RED_BLUE, "repeat"),
        "x0": 0, "y0": 0, "x1": 250, "y1": 0, "x2": 0, "y2": 1000}))
    add("linear_reflect", 0xE023, glyph("square", {
        "Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": line(RED_BLUE, "reflect"),
        "x0": 0, "y0": 0, "x1": 250, "y1": 0, "x2": 0, "y2": 1000}))
    add("radial", 0xE024, glyph("square", {
        "Format": ot.PaintFormat.PaintRadialGradient, "ColorLine": line(RED_BLUE),
        "x0": 500, "y0": 500, "r0": 100, "x1": 500, "y1": 500, "r1": 500}))
    add("sweep", 0xE025, glyph("square", {
        "Format": ot.PaintFormat.PaintSweepGradient, "ColorLine": line(RED_BLUE),
        "centerX": 500, "centerY": 500, "startAngle": 0, "endAngle": 360}))
    add("sweep_part", 0xE026, glyph("square", {
        "Format": ot.PaintFormat.PaintSweepGradient, "ColorLine": line(RED_BLUE),
        "centerX": 500, "centerY": 500, "startAngle": 90, "endAngle": 270}))
    # Transforms of the small square, solid red.
    small = glyph("small", solid(0))
    add("translate", 0xE030, {"Format": ot.PaintFormat.PaintTranslate, "Paint": small, "dx": 500, "dy": 300})
    add("scale", 0xE031, {"Format": ot.PaintFormat.PaintScale, "Paint": small, "scaleX": 1.5, "scaleY": 1.75})
    add("scale_centre", 0xE032, {"Format": ot.PaintFormat.PaintScaleAroundCenter, "Paint": small,
                                 "scaleX": 1.5, "scaleY": 0.5, "centerX": 200, "centerY": 200})
    add("rotate", 0xE033, {"Format": ot.PaintFormat.PaintRotate, "Paint": small, "angle": 45})
    add("rotate_centre", 0xE034, {"Format": ot.PaintFormat.PaintRotateAroundCenter, "Paint": small,
                                  "angle": 90, "centerX": 200, "centerY": 0})
    add("skew", 0xE035, {"Format": ot.PaintFormat.PaintSkew, "Paint": small, "xSkewAngle": 30, "ySkewAngle": 0})
    add("skew_y", 0xE036, {"Format": ot.PaintFormat.PaintSkewAroundCenter, "Paint": small,
                           "xSkewAngle": 0, "ySkewAngle": 20, "centerX": 100, "centerY": 100})
    add("affine", 0xE037, {"Format": ot.PaintFormat.PaintTransform, "Paint": small, "Transform": {
        "xx": 1.5, "yx": 0.5, "xy": -0.5, "yy": 1.0, "dx": 400, "dy": 200}})
    # A transform applied to a gradient brush moves the brush with it.
    add("translated_linear", 0xE038, {"Format": ot.PaintFormat.PaintTranslate, "dx": 300, "dy": 0,
                                      "Paint": glyph("small", {
                                          "Format": ot.PaintFormat.PaintLinearGradient,
                                          "ColorLine": line(RED_BLUE),
                                          "x0": 0, "y0": 0, "x1": 200, "y1": 0, "x2": 0, "y2": 200})})
    # Clip box smaller than what is painted.
    add("clipped", 0xE040, glyph("square", solid(1)))
    # Composite modes: orange source over a green backdrop, overlapping in
    # the middle.
    for mode in range(28):
        add(f"mode{mode}", 0xE100 + mode, {
            "Format": ot.PaintFormat.PaintComposite, "CompositeMode": mode,
            "SourcePaint": glyph("right", solid(3)), "BackdropPaint": glyph("left", solid(2))})
    # Graphs that refer back to themselves: the branch is skipped, the rest painted.
    add("self_ref", 0xE200, layers(glyph("small", solid(0)), colr_glyph("self_ref"), glyph("band", solid(1))))
    add("ping", 0xE201, layers(glyph("small", solid(0)), colr_glyph("pong")))
    add("pong", 0xE202, layers(colr_glyph("ping"), glyph("band", solid(1))))
    # A layer list that holds itself (made by editing the built table).
    add("layer_loop", 0xE203, layers(glyph("small", solid(0)), glyph("corner", solid(4)), glyph("band", solid(1))))
    # Graphs that grow: each level paints the next glyph twice.
    levels = 16
    for i in range(levels):
        nxt = glyph("small", solid(0)) if i == levels - 1 else colr_glyph(f"grow{i + 1}")
        add(f"grow{i}", 0xE300 + i, layers(nxt, nxt if i == levels - 1 else colr_glyph(f"grow{i + 1}")))
    # 70 nested clips: 64 of the whole square, then the small square.
    nested = solid(1)
    for depth in range(70):
        nested = glyph("small" if depth < 6 else "square", nested)
    add("nested", 0xE400, nested)
    return out


# Deltas at weight 700 (normalised 1.0) by variation index: a solid's
# alpha (+0.6 in 2.14 units), a translation's dx (+400) and dy, and a
# clip box's xMin, yMin, xMax (+300), yMax.
VAR_DELTAS = [round(0.6 * 16384), 400, 0, 0, 0, 300, 0]


def variable():
    return [
        ("var_solid", 0xE500, glyph("square", {"Format": ot.PaintFormat.PaintVarSolid, "PaletteIndex": 0,
                                                "Alpha": 0.2, "VarIndexBase": 0})),
        ("var_translate", 0xE501, {"Format": ot.PaintFormat.PaintVarTranslate, "Paint": glyph("small", solid(0)),
                                   "dx": 100, "dy": 100, "VarIndexBase": 1}),
        ("var_clip", 0xE502, glyph("square", solid(1))),
    ]


def variation_store(mapped):
    regions = varbuilder.buildVarRegionList([{"wght": (0, 1.0, 1.0)}], ["wght"])
    rows = [[d] for d in VAR_DELTAS]
    if not mapped:
        return varbuilder.buildVarStore(regions, [varbuilder.buildVarData([0], rows, optimize=False)]), None
    last = len(rows) - 1
    store = varbuilder.buildVarStore(regions, [varbuilder.buildVarData([0], rows[::-1], optimize=False)])
    return store, varbuilder.buildDeltaSetIndexMap([last - i for i in range(len(rows))])


def loop_layer_list(font):
    """Turns the first layer of "layer_loop" into the layer list itself."""
    colr = font["COLR"].table
    for record in colr.BaseGlyphList.BaseGlyphPaintRecord:
        if record.BaseGlyph == "layer_loop":
            root = record.Paint
            loop = ot.Paint()
            loop.Format = int(ot.PaintFormat.PaintColrLayers)
            loop.FirstLayerIndex = root.FirstLayerIndex
            loop.NumLayers = root.NumLayers
            colr.LayerList.Paint[root.FirstLayerIndex] = loop
            return
    raise SystemExit("layer_loop not found")


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    build(os.path.join(out_dir, "colr0.ttf"), "Colr Zero", version0(), [PALETTE])
    build(os.path.join(out_dir, "colr1.ttf"), "Colr One", version1(), [PALETTE],
          clip_boxes={"clipped": (200, 200, 600, 500)}, edit=loop_layer_list)
    for name, mapped in (("colrvar.ttf", False), ("colrvar_map.ttf", True)):
        build(os.path.join(out_dir, name), "Colr Var", variable(), [PALETTE],
              clip_boxes={"var_clip": (200, 200, 400, 500, 3)}, variations=variation_store(mapped))


if __name__ == "__main__":
    main()
