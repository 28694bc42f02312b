#!/usr/bin/env python3
"""Writes small decks and pictures that ask a reader for far more than
their size: parts named again and again, floods of empty elements, nested
group scaling, and picture headers that claim huge pixel counts. Each file
is a few hundred kilobytes at most (one bitmap is 5 MB); what it asks for is gigabytes.

usage: hostile_inputs.py OUT_DIR      writes every fixture, prints their names
   or: import hostile_inputs; hostile_inputs.write_all(out_dir)

Decks: repeated_slide.pptx, repeated_text_slide.pptx,
repeated_smartart_slide.pptx, repeated_chart_slide.pptx,
repeated_object_slide.pptx, repeated_extension_slide.pptx,
repeated_timing_slide.pptx, repeated_master.pptx,
paragraph_flood.pptx, stacked_text_boxes.pptx, nested_group_scale.pptx, blurred_shapes.pptx,
dashed_shapes.pptx, linked_pictures.pptx, long_text.pptx, dense_radar.pptx.
Pictures:
{png,jpeg,gif,tiff,webp,bmp}_{over,max}.* whose header claims just over
40,000,000 pixels (over) or 65,535 x 65,535 (max); dib_{over,max}.dib, a
bitmap as metafile records carry it (the one over 40,000,000 pixels holds
all its rows, 5 MB); and the EMF pictures
emf_dib_* (a StretchDIBits record of that bitmap), emf_plus_* (an EMF+ raw
bitmap object) and emf_plus_jpeg_* (an EMF+ object holding the JPEG).
"""
import os
import struct
import sys
import zipfile
import zlib

NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PKG_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
TYPES = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Override PartName="/ppt/presentation.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
         '</Types>')

# Pixel counts the picture headers claim.
EXACT_OVER = (754717, 53)    # 40,000,001
OVER_BUDGET = (8001, 5000)   # 40,005,000, for sides of 16 bits
LARGEST = (65535, 65535)


def rels(*items, external=()):
    """Relationships to parts, then to the addresses of `external`."""
    body = "".join('<Relationship Id="%s" Type="%s%s" Target="%s"/>' % (rid, REL, kind, target)
                   for rid, kind, target in items)
    body += "".join('<Relationship Id="%s" Type="%s%s" Target="%s" TargetMode="External"/>' % (rid, REL, kind, target)
                    for rid, kind, target in external)
    return '<Relationships xmlns="%s">%s</Relationships>' % (PKG_RELS, body)


def tree(shapes):
    return ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr/>%s</p:spTree></p:cSld>' % shapes)


def deck(path, presentation_lists, master_shapes="", slides=(), master_count=1, slide_rels=(), parts=None,
         slide_tail="", slide_links=()):
    """A deck of one master (named `master_count` times), one layout and the
    given slide parts; `presentation_lists` goes into the presentation part
    after the master list (the slide list, sizes). Each slide's relationships
    are its layout's, `slide_rels` and the external `slide_links`, and
    `slide_tail` follows its cSld; `parts` maps more part names to their
    text."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("_rels/.rels", rels(("rId1", "officeDocument", "ppt/presentation.xml")))
        pres_rels = [("rIdM", "slideMaster", "slideMasters/slideMaster1.xml")]
        pres_rels += [("rIdS%d" % (i + 1), "slide", "slides/slide%d.xml" % (i + 1)) for i in range(len(slides))]
        z.writestr("ppt/_rels/presentation.xml.rels", rels(*pres_rels))
        masters = "".join('<p:sldMasterId id="%d" r:id="rIdM"/>' % (2147483648 + i) for i in range(master_count))
        z.writestr("ppt/presentation.xml",
                   '<p:presentation %s><p:sldMasterIdLst>%s</p:sldMasterIdLst>%s</p:presentation>'
                   % (NS, masters, presentation_lists))
        z.writestr("ppt/slideMasters/slideMaster1.xml",
                   '<p:sldMaster %s>%s<p:sldLayoutIdLst><p:sldLayoutId id="2147490000" r:id="rId1"/>'
                   '</p:sldLayoutIdLst></p:sldMaster>' % (NS, tree(master_shapes)))
        z.writestr("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                   rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")))
        z.writestr("ppt/slideLayouts/slideLayout1.xml", '<p:sldLayout %s>%s</p:sldLayout>' % (NS, tree("")))
        for i, shapes in enumerate(slides):
            z.writestr("ppt/slides/slide%d.xml" % (i + 1), '<p:sld %s>%s%s</p:sld>' % (NS, tree(shapes), slide_tail))
            z.writestr("ppt/slides/_rels/slide%d.xml.rels" % (i + 1),
                       rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"), *slide_rels,
                            external=slide_links))
        for name, text in (parts or {}).items():
            z.writestr(name, text)


def slide_list(count, rid="rIdS1"):
    return "<p:sldIdLst>%s</p:sldIdLst>" % "".join('<p:sldId id="%d" r:id="%s"/>' % (256 + i, rid)
                                                  for i in range(count))


def repeated_slide(path):
    """One slide of 20,006 empty shapes listed 10,000 times."""
    deck(path, slide_list(10000), slides=["<p:sp/>" * 20006])


def repeated_text_slide(path):
    """One slide of one shape of 200,000 empty paragraphs listed 10,000
    times: the budget is spent by the second listing, and the tree of
    200,000 elements must not be walked again for each of the others."""
    shape = '<p:sp><p:txBody><a:bodyPr/>%s</p:txBody></p:sp>' % ("<a:p/>" * 200000)
    deck(path, slide_list(10000), slides=[shape])


DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram"
DSP = "http://schemas.microsoft.com/office/drawing/2008/diagram"


def repeated_smartart_slide(path):
    """One slide holding a SmartArt frame listed 10,000 times. The frame's
    data model holds 20,000 points that are not in its outline and its drawing
    one small shape, so every listing builds little while the two parts it
    names are 1 MB of markup: they must be read once, not once a listing."""
    frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="Diagram"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="%s"><dgm:relIds xmlns:dgm="%s" r:dm="rId2" r:lo="rId3" r:qs="rId4" '
             'r:cs="rId5"/></a:graphicData></a:graphic></p:graphicFrame>' % (DGM, DGM))
    points = "".join('<dgm:pt modelId="{%08d-0000-0000-0000-000000000000}" type="pres"/>' % i for i in range(20000))
    data = ('<dgm:dataModel xmlns:dgm="%s" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
            '<dgm:ptLst><dgm:pt modelId="{0}" type="doc"/>%s</dgm:ptLst><dgm:cxnLst/><dgm:bg/><dgm:whole/>'
            '<dgm:extLst><a:ext uri="http://schemas.microsoft.com/office/drawing/2008/diagram">'
            '<dsp:dataModelExt xmlns:dsp="%s" relId="rId6" minVer="http://schemas.openxmlformats.org/drawingml/2006/diagram"/>'
            '</a:ext></dgm:extLst></dgm:dataModel>' % (DGM, points, DSP))
    drawing = ('<dsp:drawing xmlns:dsp="%s" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
               '<dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>'
               '<dsp:sp modelId="{1}"><dsp:nvSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvSpPr/></dsp:nvSpPr><dsp:spPr>'
               '<a:xfrm><a:off x="0" y="0"/><a:ext cx="100" cy="100"/></a:xfrm><a:prstGeom prst="rect"/></dsp:spPr>'
               '</dsp:sp></dsp:spTree></dsp:drawing>' % DSP)
    empty = '<dgm:x xmlns:dgm="%s"/>' % DGM
    deck(path, slide_list(10000), slides=[frame],
         slide_rels=[("rId2", "diagramData", "../diagrams/data1.xml"),
                     ("rId3", "diagramLayout", "../diagrams/layout1.xml"),
                     ("rId4", "diagramQuickStyle", "../diagrams/quickStyle1.xml"),
                     ("rId5", "diagramColors", "../diagrams/colors1.xml"),
                     ("rId6", "diagramDrawing", "../diagrams/drawing1.xml")],
         parts={"ppt/diagrams/data1.xml": data, "ppt/diagrams/drawing1.xml": drawing,
                "ppt/diagrams/layout1.xml": empty, "ppt/diagrams/quickStyle1.xml": empty,
                "ppt/diagrams/colors1.xml": empty})


CHART = "http://schemas.openxmlformats.org/drawingml/2006/chart"


def repeated_chart_slide(path):
    """One slide holding a chart listed 10,000 times, the chart part 1 MB of
    markup around a single value. Every frame keeps the part's text with its
    chart, so the budget pays for a few hundred listings' charts; the part is
    read once, not once a listing."""
    frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="Chart"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="%s"><c:chart xmlns:c="%s" r:id="rId2"/></a:graphicData></a:graphic>'
             '</p:graphicFrame>' % (CHART, CHART))
    chart = ('<c:chartSpace xmlns:c="%s"><c:chart><c:plotArea><c:barChart><c:barDir val="col"/><c:ser><c:idx val="0"/>'
             '<c:order val="0"/><c:val><c:numLit><c:ptCount val="1"/><c:pt idx="0"><c:v>3</c:v></c:pt></c:numLit></c:val>'
             '</c:ser></c:barChart></c:plotArea></c:chart><c:extLst>%s</c:extLst></c:chartSpace>'
             % (CHART, '<c:ext uri="x"/>' * 65000))
    deck(path, slide_list(10000), slides=[frame], slide_rels=[("rId2", "chart", "../charts/chart1.xml")],
         parts={"ppt/charts/chart1.xml": chart})


def dense_radar(path):
    """One radar chart of a single series of 100,000 values (0.4 MB of deck):
    its spokes lie a hundredth of a pixel apart at the rim, and stroked one by
    one, with the series' polygon joined at every point, they cost each scan
    line of the plot as many edges as there are spokes."""
    frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="Chart"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="457200" y="457200"/><a:ext cx="8229600" cy="5943600"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="%s"><c:chart xmlns:c="%s" r:id="rId2"/></a:graphicData></a:graphic>'
             '</p:graphicFrame>' % (CHART, CHART))
    count = 100000
    points = "".join('<c:pt idx="%d"><c:v>%d</c:v></c:pt>' % (i, i * 7919 % 101) for i in range(count))
    chart = ('<c:chartSpace xmlns:c="%s"><c:chart><c:plotArea><c:radarChart><c:radarStyle val="marker"/><c:ser>'
             '<c:idx val="0"/><c:order val="0"/><c:val><c:numLit><c:ptCount val="%d"/>%s</c:numLit></c:val></c:ser>'
             '</c:radarChart><c:valAx><c:majorGridlines/></c:valAx></c:plotArea></c:chart></c:chartSpace>'
             % (CHART, count, points))
    deck(path, slide_list(1) + '<p:sldSz cx="9144000" cy="6858000"/>', slides=[frame],
         slide_rels=[("rId2", "chart", "../charts/chart1.xml")], parts={"ppt/charts/chart1.xml": chart})


def repeated_object_slide(path):
    """One slide holding an embedded object listed 10,000 times, the object's
    part with 12,000 relationships of its own (1.6 MB): whether it has any is
    read once, not once a listing."""
    frame = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="Object"/><p:cNvGraphicFramePr/><p:nvPr/>'
             '</p:nvGraphicFramePr><p:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/></p:xfrm>'
             '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">'
             '<p:oleObj r:id="rId2" progId="Package"/></a:graphicData></a:graphic></p:graphicFrame>')
    own = rels(*[("rId%d" % i, "image", "../media/x%d.png" % i) for i in range(12000)])
    deck(path, slide_list(10000), slides=[frame], slide_rels=[("rId2", "oleObject", "../embeddings/oleObject1.bin")],
         parts={"ppt/embeddings/oleObject1.bin": "x", "ppt/embeddings/_rels/oleObject1.bin.rels": own})


def repeated_extension_slide(path):
    """One slide with an extension list of 200,000 empty elements (1.2 MB)
    listed 10,000 times: every listing keeps a copy, paid for by the budget,
    and the list is written out once, not once a listing."""
    deck(path, slide_list(10000), slides=[""],
         slide_tail='<p:extLst><p:ext uri="{x}">%s</p:ext></p:extLst>' % ("<a:b/>" * 200000))


def repeated_timing_slide(path):
    """One slide whose timing holds 200,000 elements no reader takes (1.6 MB)
    listed 10,000 times: every listing walks them and builds nothing, so only
    the budget for slide markup walked stops the listings' walks."""
    deck(path, slide_list(10000), slides=[""],
         slide_tail="<p:timing><p:tnLst>%s</p:tnLst></p:timing>" % ("<p:foo/>" * 200000))


def repeated_master(path):
    """One master of 2,002 shapes named by 1,000 master entries, one slide."""
    deck(path, slide_list(1), master_shapes="<p:sp/>" * 2002, slides=[""], master_count=1000)


def blurred_shapes(path):
    """One slide of 200 small squares, each with a glow and a shadow whose
    radius is the largest the format holds (a 3 kB slide): each blur spreads
    over thousands of pixels past the canvas, so only the picture's budget
    for blurring keeps drawing the slide to a second."""
    effects = ('<a:effectLst><a:glow rad="2147483647"><a:srgbClr val="00FF00"/></a:glow>'
               '<a:outerShdw blurRad="2147483647" dist="0"><a:srgbClr val="000000"/></a:outerShdw></a:effectLst>')
    shapes = "".join(
        '<p:sp><p:nvSpPr><p:cNvPr id="%d" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
        '<a:xfrm><a:off x="%d" y="%d"/><a:ext cx="100000" cy="100000"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>'
        '%s</p:spPr></p:sp>' % (i + 2, (i * 7919) % 9000000, (i * 104729) % 6000000, effects) for i in range(200))
    deck(path, slide_list(1) + '<p:sldSz cx="9144000" cy="6858000"/>', slides=[shapes])


def dashed_shapes(path):
    """One slide of 300 full-slide rectangles, each outlined with the longest
    dash pattern the reader keeps (64 dashes, each 1/100,000 of the line's
    width; a 6 kB deck): every outline stretches to tens of thousands of
    dashes, so only the picture's budget for dashes keeps drawing the slide
    to a second."""
    dashes = '<a:ds d="1" sp="1"/>' * 64
    shapes = "".join(
        '<p:sp><p:nvSpPr><p:cNvPr id="%d" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
        '<a:xfrm><a:off x="0" y="0"/><a:ext cx="9144000" cy="6858000"/></a:xfrm>'
        '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:ln w="12700"><a:solidFill>'
        '<a:srgbClr val="000000"/></a:solidFill><a:custDash>%s</a:custDash></a:ln></p:spPr></p:sp>'
        % (i + 2, dashes) for i in range(300))
    deck(path, slide_list(1) + '<p:sldSz cx="9144000" cy="6858000"/>', slides=[shapes])


def linked_pictures(path):
    """Two slides of the same 19,000 small pictures, each picture linking an
    address of its own outside the package (a 570 kB deck): a reader that
    finds a picture's relationship, or the media item of its address, by
    walking those it already has takes minutes over it, and a picture
    drawn in a layer the size of the slide clears gigabytes."""
    count = 19000
    pictures = "".join(
        '<p:pic><p:nvPicPr><p:cNvPr id="%d" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
        '<p:blipFill><a:blip r:link="rIdL%d"/></p:blipFill><p:spPr><a:xfrm><a:off x="%d" y="0"/>'
        '<a:ext cx="12700" cy="12700"/></a:xfrm></p:spPr></p:pic>' % (i + 2, i, i * 400) for i in range(count))
    listing = "<p:sldIdLst>%s</p:sldIdLst>" % "".join('<p:sldId id="%d" r:id="rIdS%d"/>' % (256 + i, i + 1)
                                                      for i in range(2))
    deck(path, listing + '<p:sldSz cx="9144000" cy="6858000"/>', slides=[pictures] * 2,
         slide_links=[("rIdL%d" % i, "image", "http://example.com/%d.png" % i) for i in range(count)])


def paragraph_flood(path):
    """Three shapes of 100,000 empty paragraphs each."""
    shape = '<p:sp><p:txBody><a:bodyPr/>%s</p:txBody></p:sp>' % ("<a:p/>" * 100000)
    deck(path, slide_list(1), slides=[shape * 3])


def long_text(path):
    """One text box holding one word of 150,000 letters, 1 kB of deck: each
    letter laid out costs about a kilobyte."""
    shape = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="word"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
             '<a:xfrm><a:off x="914400" y="914400"/><a:ext cx="2743200" cy="914400"/></a:xfrm>'
             '<a:prstGeom prst="rect"/></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>%s</a:t></a:r></a:p>'
             '</p:txBody></p:sp>' % ("a" * 150000))
    deck(path, slide_list(1) + '<p:sldSz cx="9144000" cy="6858000"/>', slides=[shape])


def stacked_text_boxes(path):
    """One slide of 100,000 small text boxes stacked on one spot: every pair
    of them overlaps, five billion pairs, from a deck of a few hundred
    kilobytes."""
    box = ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="b"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
           '<a:xfrm><a:off x="914400" y="914400"/><a:ext cx="914400" cy="457200"/></a:xfrm></p:spPr>'
           '<p:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>')
    deck(path, slide_list(1), slides=["".join(box % (i + 2) for i in range(100000))])


def nested_group_scale(path):
    """Groups nested 30 deep, each blowing its child frame up 1e5 times, with a
    preset shape at the bottom: a box of about 1e150 points."""
    inner = ('<p:sp><p:nvSpPr><p:cNvPr id="900" name="deep"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
             '<a:xfrm><a:off x="0" y="0"/><a:ext cx="10" cy="10"/></a:xfrm><a:prstGeom prst="star5"/></p:spPr></p:sp>')
    for depth in range(30):
        inner = ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="%d" name="g"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
                 '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1000000" cy="1000000"/>'
                 '<a:chOff x="0" y="0"/><a:chExt cx="10" cy="10"/></a:xfrm></p:grpSpPr>%s</p:grpSp>'
                 % (100 + depth, inner))
    deck(path, slide_list(1), slides=[inner])


# ---- pictures: headers only, or a header and a few bytes of data ----------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size):
    w, h = size
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)
    # One compressed row of zeros: a decoder that trusted the header would
    # allocate the whole picture before finding the data short.
    idat = zlib.compress(b"\0" * (1 + 4 * min(w, 4096)))
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def jpeg(size):
    w, h = size
    out = b"\xff\xd8"
    out += b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\x01\x00\x48\x00\x48\x00\x00"
    table = bytes(range(1, 65))
    out += b"\xff\xdb" + struct.pack(">H", 67) + b"\x00" + table
    out += b"\xff\xc0" + struct.pack(">HBHHB", 11, 8, h, w, 1) + b"\x01\x11\x00"
    # A DC and an AC table of one code each, then a scan of a few bytes.
    out += b"\xff\xc4" + struct.pack(">H", 20) + b"\x00" + b"\x01" + b"\0" * 15 + b"\x00"
    out += b"\xff\xc4" + struct.pack(">H", 20) + b"\x10" + b"\x01" + b"\0" * 15 + b"\x00"
    out += b"\xff\xda" + struct.pack(">HB", 8, 1) + b"\x01\x00" + b"\x00\x3f\x00"
    out += b"\x00" * 64 + b"\xff\xd9"
    return out


def gif(size):
    w, h = size
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    out += b"\x02\x02\x4c\x01\x00\x3b"
    return out


def tiff(size):
    w, h = size
    entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, 8), (277, 3, 1, 1), (278, 4, 1, h), (279, 4, 1, w * h)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 16) + b"\0" * 8 + ifd


def webp(size):
    w, h = size
    if w <= 16384 and h <= 16384:
        # Lossless, the sides minus one in 14 bits each.
        bits = (w - 1) | ((h - 1) << 14) | (1 << 28)
        body = b"\x2f" + struct.pack("<I", bits) + b"\0" * 8
        chunk = b"VP8L" + struct.pack("<I", len(body)) + body
    else:
        # The extended header states the canvas in 24 bits a side.
        body = b"\0" * 4 + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little")
        chunk = b"VP8X" + struct.pack("<I", len(body)) + body
    return b"RIFF" + struct.pack("<I", 4 + len(chunk)) + b"WEBP" + chunk


def bmp(size):
    w, h = size
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + 16, 0, 0, 14 + len(info))
    return header + info + b"\0" * 16


def dib_rows(size):
    """A one-bit bitmap as metafile records carry it: the header, a
    two-colour table and every row (about 5 MB for 40,000,001 pixels), so
    that only a pixel limit can refuse it; at 65,535 x 65,535 only the
    header and one row."""
    w, h = size
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 1, 0, 0, 2835, 2835, 0, 0) + b"\0\0\0\0\xff\xff\xff\0"
    stride = (w + 31) // 32 * 4
    rows = h if w * h < 50000000 else 1
    return info, b"\0" * (stride * rows)


def dib(size):
    info, bits = dib_rows(size)
    return info + bits


def emf_records(*records):
    """An EMF of 100 x 100 device units holding `records` (each whole,
    type and size included), closed by EMR_EOF."""
    eof = struct.pack("<IIIII", 14, 20, 0, 0, 20)
    body = b"".join(records) + eof
    header = struct.pack("<II4i4iIIIIHHIII4i", 1, 88, 0, 0, 99, 99, 0, 0, 2646, 2646, 0x464D4520, 0x10000,
                         88 + len(body), len(records) + 2, 1, 0, 0, 0, 0, 1024, 768, 320, 240)
    return header + body


def emf_dib(size):
    """EMR_STRETCHDIBITS of the bitmap `dib` writes onto the whole picture."""
    info, bits = dib_rows(size)
    w, h = size
    fixed = 80
    record = struct.pack("<II4i6i4I2I2i", 81, fixed + len(info) + len(bits), 0, 0, 99, 99,
                         0, 0, 0, 0, w, h, fixed, len(info), fixed + len(info), len(bits), 0, 0x00CC0020, 100, 100)
    return emf_records(record + info + bits)


def emf_plus_comment(*records):
    """An EMR_COMMENT holding the EMF+ header record and `records`."""
    def plus(kind, flags, data):
        return struct.pack("<HHII", kind, flags, 12 + len(data), len(data)) + data
    data = struct.pack("<I", 0x2B464D45) + plus(0x4001, 0, struct.pack("<IIII", 0xDBC01002, 0, 96, 96))
    data += b"".join(plus(kind, flags, body) for kind, flags, body in records)
    data += b"\0" * (-len(data) % 4)
    return struct.pack("<III", 70, 12 + len(data), len(data)) + data


def emf_plus_drawn(size, bitmap):
    """An EMF+ image object holding `bitmap` (the Bitmap structure after
    the image header), drawn over the whole picture."""
    w, h = size
    image = struct.pack("<IIii", 0xDBC01002, 1, w, h) + bitmap
    draw = struct.pack("<II4f4f", 0, 2, 0, 0, w, h, 0, 0, 100, 100)
    return emf_records(emf_plus_comment((0x4008, 5 << 8, image), (0x401A, 0, draw)))


def emf_plus(size, pixels=4):
    """An EMF+ raw 32-bit ARGB bitmap whose header claims `size`, followed
    by `pixels` pixels of opaque black."""
    w, h = size
    return emf_plus_drawn(size, struct.pack("<iII", w * 4 % (1 << 31), 0x0026200A, 0) + b"\0\0\0\xff" * pixels)


def emf_plus_jpeg(size):
    """An EMF+ compressed bitmap: the JPEG `jpeg` writes. A metafile's
    source rectangles count the header's pixels, so it is not decoded at a
    reduced scale there."""
    return emf_plus_drawn(size, struct.pack("<iII", 0, 0, 1) + jpeg(size))


PICTURES = {"png": png, "jpeg": jpeg, "gif": gif, "tiff": tiff, "webp": webp, "bmp": bmp, "dib": dib,
            "emf_dib": emf_dib, "emf_plus": emf_plus, "emf_plus_jpeg": emf_plus_jpeg}
EXTENSIONS = {"png": "png", "jpeg": "jpg", "gif": "gif", "tiff": "tif", "webp": "webp", "bmp": "bmp", "dib": "dib",
              "emf_dib": "emf", "emf_plus": "emf", "emf_plus_jpeg": "emf"}
DECKS = {"repeated_slide.pptx": repeated_slide, "repeated_text_slide.pptx": repeated_text_slide,
         "repeated_smartart_slide.pptx": repeated_smartart_slide, "repeated_chart_slide.pptx": repeated_chart_slide,
         "repeated_object_slide.pptx": repeated_object_slide, "repeated_extension_slide.pptx": repeated_extension_slide,
         "repeated_timing_slide.pptx": repeated_timing_slide,
         "repeated_master.pptx": repeated_master, "paragraph_flood.pptx": paragraph_flood,
         "stacked_text_boxes.pptx": stacked_text_boxes,
         "nested_group_scale.pptx": nested_group_scale, "blurred_shapes.pptx": blurred_shapes,
         "dashed_shapes.pptx": dashed_shapes, "linked_pictures.pptx": linked_pictures,
         "long_text.pptx": long_text, "dense_radar.pptx": dense_radar}


def picture_sizes(fmt):
    """The (name suffix, sides) pairs written for a format: 40,000,001 pixels
    where the format's sides can hold 754,717 x 53, else 8,001 x 5,000 (the
    first whole rows past 40,000,000), and the largest 16-bit square."""
    over = EXACT_OVER if fmt in ("png", "tiff", "bmp", "dib", "emf_dib", "emf_plus") else OVER_BUDGET
    return [("over", over), ("max", LARGEST)]


def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    written = []
    for name, make in DECKS.items():
        make(os.path.join(out_dir, name))
        written.append(name)
    for fmt, make in PICTURES.items():
        for suffix, size in picture_sizes(fmt):
            name = "%s_%s.%s" % (fmt, suffix, EXTENSIONS[fmt])
            with open(os.path.join(out_dir, name), "wb") as f:
                f.write(make(size))
            written.append(name)
    return written


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        sys.exit(2)
    for name in write_all(sys.argv[1]):
        print(name)
