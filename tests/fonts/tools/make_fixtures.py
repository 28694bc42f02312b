#!/usr/bin/env python3
"""Writes the odd test fonts the font library's tests read, into OUT_DIR.

    make_fixtures.py OUT_DIR

Each font is small, built from scratch with fontTools' FontBuilder, and odd in
one way the font library must survive or treat specially. The output is the
same bytes on every run (fixed time stamps), so the build only redoes it when
this script changes.

  variable.ttf          "Fixture Variable": a wght axis 100..900 (default 400)
                        with glyph deltas; named instances Regular (400),
                        Bold (700) and bold (650), the last a case-only
                        duplicate of Bold
  win-ascent-zero.ttf   "Fixture Win Zero": OS/2 usWinAscent 0
  tall-win.ttf          "Fixture Tall Win": usWinAscent + usWinDescent 1.6 em
  wide-underline.ttf    "Fixture Wide Underline": a 0.4-em underline
  carets.ttf            "Fixture Carets": four contiguous ligatures (GDEF
                        coverage format 2), carets stored out of order in
                        formats 1, 2 and 3, GSUB liga to reach them
  carets-sparse.ttf     "Fixture Carets Sparse": two ligatures apart (coverage
                        format 1), carets out of order
  bitmap-only.ttf       "Fixture Bitmap": EBLC/EBDT strikes and no outlines
  collection-300.ttc    300 fonts "Fixture Member 001" .. "Fixture Member 300"
  wingdings.ttf         "Wingdings": a symbol character map (3,0) over
                        U+F020..U+F0FF, U+F0A7 a small square
  names-no-english.ttf  family name only in French, so the English-or-first
                        rule takes that entry
"""

import sys
from pathlib import Path

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables import otTables
from fontTools.ttLib.tables.TupleVariation import TupleVariation
from fontTools.ttLib.ttCollection import TTCollection

UPM = 1000
# 2024-01-01 in the font epoch (seconds since 1904): fixed so runs agree.
FIXED_TIME = 3786825600


# ---------------------------------------------------------------- outlines


def rect(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def glyph_notdef(pen):
    rect(pen, 50, 0, 450, 700)
    # Counter drawn the other way round, so the box is hollow.
    pen.moveTo((100, 50))
    pen.lineTo((400, 50))
    pen.lineTo((400, 650))
    pen.lineTo((100, 650))
    pen.closePath()


def glyph_a(pen):
    # Straight strokes and a quadratic bowl: off-curve points that reach
    # outside the on-curve points, so control and tight boxes differ.
    pen.moveTo((40, 0))
    pen.lineTo((270, 700))
    pen.lineTo((350, 700))
    pen.lineTo((580, 0))
    pen.lineTo((490, 0))
    pen.qCurveTo((310, 760), (130, 0))
    pen.closePath()


def glyph_o(pen):
    pen.moveTo((300, -12))
    pen.qCurveTo((40, -12), (40, 350))
    pen.qCurveTo((40, 712), (300, 712))
    pen.qCurveTo((560, 712), (560, 350))
    pen.qCurveTo((560, -12), (300, -12))
    pen.closePath()
    pen.moveTo((300, 60))
    pen.qCurveTo((470, 60), (470, 350))
    pen.qCurveTo((470, 640), (300, 640))
    pen.qCurveTo((130, 640), (130, 350))
    pen.qCurveTo((130, 60), (300, 60))
    pen.closePath()


def glyph_stem(pen):
    rect(pen, 60, 0, 140, 700)


def glyph_bar(pen):
    rect(pen, 50, 250, 550, 330)


def glyph_square(pen):
    rect(pen, 150, 200, 450, 500)


def glyph_lig(width):
    def draw(pen):
        rect(pen, 40, 0, width - 40, 600)

    return draw


def draw_glyphs(drawers):
    glyphs = {}
    for name, draw in drawers.items():
        pen = TTGlyphPen(None)
        if draw is not None:
            draw(pen)
        glyphs[name] = pen.glyph()
    return glyphs


# ------------------------------------------------------------ a plain font


def name_strings(family, style="Regular", typographic=None):
    names = {
        "familyName": family,
        "styleName": style,
        "uniqueFontIdentifier": f"Fixture:{family}-{style}",
        "fullName": f"{family} {style}",
        "psName": f"{family}-{style}".replace(" ", ""),
        "version": "Version 1.000",
    }
    if typographic is not None:
        names["typographicFamily"], names["typographicSubfamily"] = typographic
    return names


def build(family, drawers, cmap, widths=None, style="Regular", os2=None, post=None, hhea=None,
          names=None):
    """A TrueType font of the given glyphs; `drawers` is ordered, .notdef first."""
    order = list(drawers)
    fb = FontBuilder(UPM, isTTF=True)
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    glyphs = draw_glyphs(drawers)
    fb.setupGlyf(glyphs)
    widths = widths or {}
    fb.setupHorizontalMetrics(
        {n: (widths.get(n, 600), getattr(glyphs[n], "xMin", 0)) for n in order})
    fb.setupHorizontalHeader(**{"ascent": 800, "descent": -200, **(hhea or {})})
    fb.setupNameTable(names if names is not None else name_strings(family, style))
    fb.setupOS2(**{
        "sTypoAscender": 800, "sTypoDescender": -200, "sTypoLineGap": 0,
        "usWinAscent": 900, "usWinDescent": 250,
        "sxHeight": 500, "sCapHeight": 700,
        "yStrikeoutSize": 50, "yStrikeoutPosition": 300,
        "usWeightClass": 400, "fsSelection": 0x40, "achVendID": "FIXT",
        **(os2 or {})})
    fb.setupPost(**{"underlinePosition": -100, "underlineThickness": 50, **(post or {})})
    return fb


LATIN = {".notdef": glyph_notdef, "space": None, "A": glyph_a, "O": glyph_o,
         "I": glyph_stem, "hyphen": glyph_bar}
LATIN_CMAP = {0x20: "space", 0x41: "A", 0x4F: "O", 0x49: "I", 0x2D: "hyphen"}


def plain(family, **kwargs):
    return build(family, LATIN, LATIN_CMAP, widths={"space": 250, "I": 200}, **kwargs)


# ------------------------------------------------------------ the fixtures


def variable_font():
    fb = plain("Fixture Variable",
               names=name_strings("Fixture Variable", typographic=("Fixture Variable", "Regular")))
    axes = [("wght", 100, 400, 900, "Weight")]
    fb.setupFvar(axes, [
        {"location": {"wght": 400}, "stylename": "Regular"},
        {"location": {"wght": 700}, "stylename": "Bold"},
        {"location": {"wght": 650}, "stylename": "bold"},
    ])
    glyf = fb.font["glyf"]
    variations = {}
    for name in fb.font.getGlyphOrder():
        glyph = glyf[name]
        if glyph.numberOfContours <= 0:
            continue
        coords, _, _ = glyph.getCoordinates(glyf)
        # Heavier outlines spread to the right and reach higher, by a
        # different amount per point so the box moves unevenly; the thin
        # end shrinks them back. Four phantom points follow the outline.
        heavy = [(int(x * 0.12) + 10, int(y * 0.05)) for x, y in coords] + [(0, 0), (60, 0), (0, 0), (0, 0)]
        light = [(-int(x * 0.06), -int(y * 0.02)) for x, y in coords] + [(0, 0), (-30, 0), (0, 0), (0, 0)]
        variations[name] = [
            TupleVariation({"wght": (0.0, 1.0, 1.0)}, heavy),
            TupleVariation({"wght": (-1.0, -1.0, 0.0)}, light),
        ]
    fb.setupGvar(variations)
    return fb.font


def win_ascent_zero():
    return plain("Fixture Win Zero", os2={"usWinAscent": 0, "usWinDescent": 300},
                 hhea={"ascent": 760, "descent": -240}).font


def tall_win():
    return plain("Fixture Tall Win", os2={"usWinAscent": 1200, "usWinDescent": 400}).font


def wide_underline():
    return plain("Fixture Wide Underline", post={"underlinePosition": -150, "underlineThickness": 400}).font


def caret(value, fmt):
    cv = otTables.CaretValue()
    cv.Format = fmt
    if fmt == 2:
        cv.CaretValuePoint = value
        return cv
    cv.Coordinate = value
    if fmt == 3:
        device = otTables.Device()
        device.StartSize, device.EndSize, device.DeltaFormat = 12, 13, 1
        device.DeltaValue = [1, -1]
        cv.DeviceTable = device
    return cv


def caret_font(family, ligatures, carets):
    """`ligatures` maps ligature glyph → components; `carets` glyph → [(value, format)]."""
    drawers = {".notdef": glyph_notdef, "space": None, "f": glyph_stem, "i": glyph_stem,
               "l": glyph_stem}
    widths = {"space": 250, "f": 300, "i": 250, "l": 250}
    for lig, parts in ligatures.items():
        width = sum(widths[p] for p in parts)
        drawers[lig] = glyph_lig(width)
        widths[lig] = width
    fb = build(family, drawers, {0x20: "space", 0x66: "f", 0x69: "i", 0x6C: "l"}, widths=widths)
    rules = "".join(f"  sub {' '.join(parts)} by {lig};\n"
                    for lig, parts in sorted(ligatures.items(), key=lambda kv: -len(kv[1])))
    addOpenTypeFeaturesFromString(fb.font, f"feature liga {{\n{rules}}} liga;\n")

    gdef = otTables.GDEF()
    gdef.Version = 0x00010000
    gdef.GlyphClassDef = otTables.GlyphClassDef()
    gdef.GlyphClassDef.classDefs = {g: 1 for g in ("f", "i", "l")} | {lig: 2 for lig in ligatures}
    gdef.AttachList = None
    gdef.MarkAttachClassDef = None
    lig_list = otTables.LigCaretList()
    lig_list.Coverage = otTables.Coverage()
    covered = sorted(carets, key=fb.font.getGlyphID)
    lig_list.Coverage.glyphs = covered
    lig_list.LigGlyph = []
    for lig in covered:
        record = otTables.LigGlyph()
        record.CaretValue = [caret(v, f) for v, f in carets[lig]]
        record.CaretCount = len(record.CaretValue)
        lig_list.LigGlyph.append(record)
    lig_list.LigGlyphCount = len(covered)
    gdef.LigCaretList = lig_list
    fb.font["GDEF"] = newTable("GDEF")
    fb.font["GDEF"].table = gdef
    return fb.font


def carets():
    # Four ligatures next to each other in the glyph order: one coverage
    # range (format 2). Caret lists out of order, with a contour-point caret
    # (format 2) that carries no coordinate and a format 3 caret with a
    # device table.
    ligatures = {"f_f": ["f", "f"], "f_i": ["f", "i"], "f_l": ["f", "l"], "f_f_i": ["f", "f", "i"]}
    return caret_font("Fixture Carets", ligatures, {
        "f_f": [(300, 1)],
        "f_i": [(300, 3)],
        "f_l": [(7, 2), (300, 1)],
        "f_f_i": [(600, 1), (-20, 3), (300, 1), (2, 2)],
    })


def carets_sparse():
    # Two ligatures with another glyph between them: glyph ids apart, so the
    # coverage is a glyph array (format 1).
    ligatures = {"f_f": ["f", "f"], "f_i": ["f", "i"], "f_l": ["f", "l"]}
    return caret_font("Fixture Carets Sparse", ligatures, {
        "f_f": [(450, 1), (150, 1)],
        "f_l": [(200, 3), (100, 1)],
    })


LINE_METRICS = """        <sbitLineMetrics direction="{direction}">
          <ascender value="8"/><descender value="-2"/><widthMax value="8"/>
          <caretSlopeNumerator value="1"/><caretSlopeDenominator value="0"/><caretOffset value="0"/>
          <minOriginSB value="0"/><minAdvanceSB value="0"/><maxBeforeBL value="8"/>
          <minAfterBL value="-2"/><pad1 value="0"/><pad2 value="0"/>
        </sbitLineMetrics>
"""

BITMAP = """      <ebdt_bitmap_format_1 name="{name}">
        <SmallGlyphMetrics>
          <height value="8"/><width value="8"/><BearingX value="0"/><BearingY value="8"/><Advance value="8"/>
        </SmallGlyphMetrics>
        <rawimagedata>{rows}</rawimagedata>
      </ebdt_bitmap_format_1>
"""
# 8 × 8 pictures of the two letters, one byte a row.
BITMAP_ROWS = {"A": "18 24 42 42 7e 42 42 42", "B": "7c 42 42 7c 42 42 42 7c"}

EBLC_XML = """<?xml version="1.0" encoding="UTF-8"?>
<ttFont>
  <EBLC>
    <header version="2.0"/>
    <strike index="0">
      <bitmapSizeTable>
{line_metrics}        <colorRef value="0"/>
        <startGlyphIndex value="1"/>
        <endGlyphIndex value="2"/>
        <ppemX value="10"/>
        <ppemY value="10"/>
        <bitDepth value="1"/>
        <flags value="1"/>
      </bitmapSizeTable>
      <eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="1" lastGlyphIndex="2">
        <glyphLoc id="1" name="A"/>
        <glyphLoc id="2" name="B"/>
      </eblc_index_sub_table_1>
    </strike>
  </EBLC>
  <EBDT>
    <header version="2.0"/>
    <strikedata index="0">
{bitmaps}    </strikedata>
  </EBDT>
</ttFont>
"""


def bitmap_only(tmp_dir):
    # FontBuilder knows no bitmap tables: the font starts as outlines, loses
    # glyf and loca, and takes its strikes from a ttx document.
    fb = FontBuilder(UPM, isTTF=True)
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    fb.setupGlyphOrder([".notdef", "A", "B"])
    fb.setupCharacterMap({0x41: "A", 0x42: "B"})
    fb.setupGlyf(draw_glyphs({".notdef": None, "A": None, "B": None}))
    fb.setupHorizontalMetrics({n: (800, 0) for n in (".notdef", "A", "B")})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable(name_strings("Fixture Bitmap"))
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    font = fb.font
    xml = Path(tmp_dir) / "bitmap-only.ttx"
    line_metrics = "".join(LINE_METRICS.format(direction=d) for d in ("hori", "vert"))
    bitmaps = "".join(BITMAP.format(name=n, rows=r) for n, r in BITMAP_ROWS.items())
    xml.write_text(EBLC_XML.replace("{line_metrics}", line_metrics).replace("{bitmaps}", bitmaps))
    font.importXML(str(xml))
    xml.unlink()
    del font["glyf"]
    del font["loca"]
    maxp = font["maxp"]
    maxp.tableVersion = 0x00005000
    for field in list(vars(maxp)):
        if field.startswith("max") and field != "maxp":
            delattr(maxp, field)
    return font


def collection(count):
    fonts = []
    for n in range(1, count + 1):
        fonts.append(plain(f"Fixture Member {n:03d}").font)
    ttc = TTCollection()
    ttc.fonts = fonts
    return ttc


def wingdings():
    drawers = {".notdef": glyph_notdef, "space": None, "square": glyph_square, "bar": glyph_bar}
    # Symbol fonts map their glyphs into U+F020..U+F0FF under the (3,0)
    # encoding; everything but the space, the square and U+F0A8 is blank.
    cmap = {code: "space" for code in range(0xF020, 0xF100)}
    cmap[0xF0A7] = "square"
    cmap[0xF0A8] = "bar"
    fb = FontBuilder(UPM, isTTF=True)
    fb.updateHead(created=FIXED_TIME, modified=FIXED_TIME)
    fb.setupGlyphOrder(list(drawers))
    fb.setupCharacterMap(cmap)
    glyphs = draw_glyphs(drawers)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (800, getattr(glyphs[n], "xMin", 0)) for n in drawers})
    fb.setupHorizontalHeader(ascent=900, descent=-200)
    fb.setupNameTable(name_strings("Wingdings"))
    fb.setupOS2(sTypoAscender=900, sTypoDescender=-200, usWinAscent=900, usWinDescent=200,
                ulCodePageRange1=1 << 31, usFirstCharIndex=0xF020, usLastCharIndex=0xF0FF)
    fb.setupPost()
    # Only the symbol subtable, as in the real font: no Unicode map at all.
    cmap_table = fb.font["cmap"]
    cmap_table.tables = [t for t in cmap_table.tables if t.platformID == 3]
    for subtable in cmap_table.tables:
        subtable.platEncID = 0
    return fb.font


def names_no_english():
    fb = plain("Fixture Placeholder")
    name = fb.font["name"]
    for record in list(name.names):
        if record.nameID == 1:
            name.removeNames(nameID=1)
    name.setName("Police Exemple", 1, 3, 1, 0x040C)  # French
    return fb.font


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    fonts = {
        "variable.ttf": variable_font(),
        "win-ascent-zero.ttf": win_ascent_zero(),
        "tall-win.ttf": tall_win(),
        "wide-underline.ttf": wide_underline(),
        "carets.ttf": carets(),
        "carets-sparse.ttf": carets_sparse(),
        "bitmap-only.ttf": bitmap_only(out),
        "wingdings.ttf": wingdings(),
        "names-no-english.ttf": names_no_english(),
    }
    for file_name, font in fonts.items():
        font.save(str(out / file_name))
    collection(300).save(str(out / "collection-300.ttc"))


if __name__ == "__main__":
    main()
