#!/usr/bin/python3
"""Writes the seeds of the document_families and font_names fuzz targets.

  /usr/bin/python3 tests/document_fonts/fuzz/make_seeds.py

document_families: a .docx written by python-docx and the .odt and .rtf
LibreOffice makes of it, each behind the byte that chooses its reader (0
.docx, 1 .odt, 2 .rtf), and a small .rtf font table.
font_names: the smallest font Debian's fonts-noto-core installs, the same
font with a naming table of records on the Unicode, Macintosh and Windows
platforms, and a collection of two fonts.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import docx
from docx.enum.style import WD_STYLE_TYPE

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILIES = os.path.join(HERE, "document_families", "seeds")
NAMES = os.path.join(HERE, "font_names", "seeds")
NOTO = "/usr/share/fonts/truetype/noto"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def documents(scratch):
    source = os.path.join(scratch, "fonts.docx")
    document = docx.Document()
    document.styles["Normal"].font.name = "Liberation Serif"
    style = document.styles.add_style("Carlito Text", WD_STYLE_TYPE.PARAGRAPH)
    style.font.name = "Carlito"
    document.add_paragraph("Body text.")
    document.add_paragraph("Carlito text.", style="Carlito Text")
    document.save(source)
    profile = "-env:UserInstallation=file://" + os.path.join(scratch, "profile")
    for kind in ("odt", "rtf"):
        subprocess.run(["soffice", profile, "--headless", "--convert-to", kind, "--outdir", scratch, source],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for selector, kind in enumerate(("docx", "odt", "rtf")):
        with open(os.path.join(scratch, "fonts." + kind), "rb") as f:
            write(os.path.join(FAMILIES, "libreoffice." + kind if kind != "docx" else "python-docx.docx"),
                  bytes([selector]) + f.read())
    write(os.path.join(FAMILIES, "font-table.rtf"),
          b"\x02{\\rtf1{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1 \xe9t\xe9;}}}")


def tables(font):
    count = struct.unpack(">H", font[4:6])[0]
    return [(12 + 16 * i, font[12 + 16 * i:16 + 16 * i]) for i in range(count)]


def with_names(font, records):
    storage = b""
    body = b""
    for platform, encoding, language, name_id, text in records:
        body += struct.pack(">6H", platform, encoding, language, name_id, len(text), len(storage))
        storage += text
    table = struct.pack(">3H", 0, len(records), 6 + 12 * len(records)) + body + storage
    out = bytearray(font + b"\0" * (-len(font) % 4))
    offset = len(out)
    out += table
    for at, tag in tables(font):
        if tag == b"name":
            struct.pack_into(">2I", out, at + 8, offset, len(table))
    return bytes(out)


def collection(fonts):
    out = bytearray(b"ttcf" + struct.pack(">2I", 0x00010000, len(fonts)) + b"\0" * 4 * len(fonts))
    for index, font in enumerate(fonts):
        out += b"\0" * (-len(out) % 4)
        base = len(out)
        struct.pack_into(">I", out, 12 + 4 * index, base)
        out += font
        for at, _ in tables(font):
            old = struct.unpack_from(">I", out, base + at + 8)[0]
            struct.pack_into(">I", out, base + at + 8, old + base)
    return bytes(out)


def fonts():
    with open(os.path.join(NOTO, "NotoSansLycian-Regular.ttf"), "rb") as f:
        lycian = f.read()
    with open(os.path.join(NOTO, "NotoSansLydian-Regular.ttf"), "rb") as f:
        lydian = f.read()
    write(os.path.join(NAMES, "lycian.ttf"), lycian)
    named = with_names(lycian, [
        (0, 3, 0, 16, "Unicode Family".encode("utf-16-be")),
        (1, 0, 0, 1, "Caf\u00e9 Mac".encode("mac_roman")),
        (3, 1, 0x409, 1, "Windows \U0001D400".encode("utf-16-be")),
        (3, 1, 0x409, 16, b"\xd8\x00odd"),
    ])
    write(os.path.join(NAMES, "three-platforms.ttf"), named)
    write(os.path.join(NAMES, "two-faces.ttc"), collection([lycian, lydian]))


def main():
    for folder in (FAMILIES, NAMES):
        os.makedirs(folder, exist_ok=True)
    scratch = tempfile.mkdtemp()
    try:
        documents(scratch)
        fonts()
    finally:
        shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
