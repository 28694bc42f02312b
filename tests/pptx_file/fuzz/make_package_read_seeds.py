#!/usr/bin/python3
"""Writes the seeds of the package_read fuzz target: small archives in the
shapes real decks and broken files take. Run it again only to change them;
every archive is dated 1980-01-01, so the output is the same each time."""
import io
import pathlib
import struct
import warnings
import zipfile

HERE = pathlib.Path(__file__).resolve().parent / "package_read" / "seeds"
DATE = (1980, 1, 1, 0, 0, 0)
warnings.simplefilter("ignore")  # zipfile warns of the duplicate name one seed is made of

CONTENT_TYPES = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    b'<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    b'<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
    b'<Override PartName="/ppt/presentation.xml" '
    b'ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/>'
    b"</Types>"
)
ROOT_RELS = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    b'Target="ppt/presentation.xml"/></Relationships>'
)
PRESENTATION = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
    b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    b'<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst></p:presentation>'
)
PRESENTATION_RELS = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    b'<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" '
    b'Target="slides/slide1.xml"/></Relationships>'
)
SLIDE = (
    b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    b'<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
    b'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree/></p:cSld></p:sld>'
)
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c6360000002000005ff0cf2e90000000049454e44ae426082"
)
DECK = [
    ("[Content_Types].xml", CONTENT_TYPES),
    ("_rels/.rels", ROOT_RELS),
    ("ppt/presentation.xml", PRESENTATION),
    ("ppt/_rels/presentation.xml.rels", PRESENTATION_RELS),
    ("ppt/slides/slide1.xml", SLIDE),
    ("ppt/media/image1.png", PNG),
]


def archive(entries, compression=zipfile.ZIP_DEFLATED, zip64=False):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = compression
            if zip64:
                with z.open(info, "w", force_zip64=True) as f:
                    f.write(data)
            else:
                z.writestr(info, data)
    return out.getvalue()


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek back in: it then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def with_data_descriptors(entries):
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            with z.open(zipfile.ZipInfo(name, DATE), "w") as f:
                f.write(data)
    return bytes(sink.data)


def cp437_names():
    # zipfile sets the UTF-8 flag only for names outside ASCII that code page
    # 437 cannot say; this one it writes in code page 437, unflagged.
    return archive(DECK + [("ppt/media/caf\u00e9.png", PNG), ("ppt/notes/\u4e2d\u6587.xml", SLIDE)])


def bad_crc():
    data = bytearray(archive(DECK, zipfile.ZIP_STORED))
    at = data.index(b"<p:sldIdLst>")
    data[at + 1] ^= 0x20
    return bytes(data)


def declares_huge_sizes():
    # Every entry's headers claim 512 MiB unpacked; the data is a few bytes.
    data = bytearray(archive(DECK))
    huge = struct.pack("<I", 512 << 20)
    for sig, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(sig)
        while at >= 0:
            data[at + offset : at + offset + 4] = huge
            at = data.find(sig, at + 4)
    return bytes(data)


SEEDS = {
    "deck-deflated.zip": archive(DECK),
    "deck-stored.zip": archive(DECK, zipfile.ZIP_STORED),
    "deck-zip64.zip": archive(DECK, zip64=True),
    "deck-data-descriptors.zip": with_data_descriptors(DECK),
    "deck-with-folders.zip": archive([("ppt/", b""), ("ppt\\media\\", b"")] + DECK),
    "deck-named-in-cp437-and-utf8.zip": cp437_names(),
    "deck-bad-crc.zip": bad_crc(),
    "deck-declares-huge-sizes.zip": declares_huge_sizes(),
    "no-presentation.zip": archive([e for e in DECK if e[0] != "ppt/presentation.xml"]),
    "duplicate-names.zip": archive(DECK + [("ppt/slides/slide1.xml", b"<later/>")]),
    "empty.zip": archive([]),
}

if __name__ == "__main__":
    HERE.mkdir(parents=True, exist_ok=True)
    for name, data in SEEDS.items():
        (HERE / name).write_bytes(data)
