#!/usr/bin/python3
"""Writes the seeds of the chart_marks fuzz target: small decks whose
pictures carry chart data in their tags, their PNG, both or neither, and a
few broken shapes of them. Run it again only to change them; every archive
is dated 1980-01-01, so the output is the same each time."""
import base64
import pathlib
import struct
import warnings
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent / "chart_marks" / "seeds"
DATE = (1980, 1, 1, 0, 0, 0)
warnings.simplefilter("ignore")  # zipfile warns of the duplicate name one seed is made of

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
SLIDE = R + "/slide"
IMAGE = R + "/image"
TAGS = R + "/tags"

PAYLOAD = b"\x01" + zlib.compress(b'{"chartType":"bar","seriesData":[["","Q1"],["S",1]]}')


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(chart):
    header = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
    data = chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x00\x00"))
    extra = chunk(b"prIv", PAYLOAD) if chart else b""
    return b"\x89PNG\r\n\x1a\n" + header + extra + data + chunk(b"IEND", b"")


def pic(shape_id, rid, tags_rid=None):
    tags = f'<p:custDataLst><p:tags r:id="{tags_rid}"/></p:custDataLst>' if tags_rid else ""
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{shape_id}" name="Chart {shape_id}"/><p:cNvPicPr/><p:nvPr>{tags}</p:nvPr>'
            f'</p:nvPicPr><p:blipFill><a:blip r:embed="{rid}"/><a:stretch/></p:blipFill><p:spPr/></p:pic>')


def tag_list():
    value = base64.b64encode(PAYLOAD).decode()
    return (f'<p:tagLst xmlns:p="{P}"><p:tag name="PLOTWRIGHT" val="1"/>'
            f'<p:tag name="PLOTWRIGHTPAYLOAD" val="{value}"/><p:tag name="PLOTWRIGHTID" val="c1"/></p:tagLst>').encode()


def deck(name, slide_entries, extra=(), compression=zipfile.ZIP_DEFLATED):
    """slide_entries: per slide (slide id, shapes xml, slide rels xml)."""
    ids = "".join(f'<p:sldId id="{sid}" r:id="rId{n + 1}"/>' for n, (sid, _, _) in enumerate(slide_entries))
    rels = "".join(f'<Relationship Id="rId{n + 1}" Type="{SLIDE}" Target="slides/slide{n + 1}.xml"/>'
                   for n in range(len(slide_entries)))
    entries = [
        ("[Content_Types].xml", b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'),
        ("ppt/presentation.xml", f'<p:presentation xmlns:p="{P}" xmlns:r="{R}"><p:sldIdLst>{ids}</p:sldIdLst></p:presentation>'.encode()),
        ("ppt/_rels/presentation.xml.rels", f'<Relationships xmlns="{RELS}">{rels}</Relationships>'.encode()),
    ]
    for n, (_, shapes, slide_rels) in enumerate(slide_entries):
        entries.append((f"ppt/slides/slide{n + 1}.xml",
                        f'<p:sld xmlns:p="{P}" xmlns:a="{A}" xmlns:r="{R}"><p:cSld><p:spTree>{shapes}</p:spTree></p:cSld></p:sld>'.encode()))
        entries.append((f"ppt/slides/_rels/slide{n + 1}.xml.rels", f'<Relationships xmlns="{RELS}">{slide_rels}</Relationships>'.encode()))
    entries.extend(extra)
    with zipfile.ZipFile(HERE / name, "w", compression) as archive:
        for entry, data in entries:
            archive.writestr(zipfile.ZipInfo(entry, DATE), data, compress_type=compression)


def rel(rid, kind, target):
    return f'<Relationship Id="{rid}" Type="{kind}" Target="{target}"/>'


HERE.mkdir(parents=True, exist_ok=True)
both = (256, pic(4, "rId1", "rId2") + pic(5, "rId3"),
        rel("rId1", IMAGE, "../media/chart.png") + rel("rId2", TAGS, "../tags/tag1.xml") + rel("rId3", IMAGE, "../media/plain.png"))
media = [("ppt/media/chart.png", png(True)), ("ppt/media/plain.png", png(False)), ("ppt/tags/tag1.xml", tag_list())]
deck("deck-tags-and-png.pptx", [both, (257, pic(6, "rId1"), rel("rId1", IMAGE, "../media/chart.png"))], media)
deck("deck-stored.pptx", [both], media, zipfile.ZIP_STORED)
deck("deck-missing-media.pptx", [both], [("ppt/tags/tag1.xml", tag_list())])
deck("deck-unused-media.pptx", [both], media + [("ppt/media/unused.png", b"\0" * 4096)])
deck("deck-duplicate-slide.pptx", [both], media + [("ppt/slides/slide1.xml", b"<p:sld/>")])
(HERE / "not-a-zip.pptx").write_bytes(b"PK\x03\x04 not really")
