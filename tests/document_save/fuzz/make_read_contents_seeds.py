#!/usr/bin/python3
"""Writes the seeds of the read_contents fuzz target: small Word documents
with and without the kinds of content the editor does not keep, and a few
that are no Word document. Every archive is dated 1980-01-01, so the output
is the same each time."""
import pathlib
import zipfile

HERE = pathlib.Path(__file__).resolve().parent / "read_contents" / "seeds"
DATE = (1980, 1, 1, 0, 0, 0)
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
BODY = f'<w:document xmlns:w="{W}"><w:body><w:p><w:r><w:t>Grüße</w:t></w:r></w:p></w:body></w:document>'.encode()
KINDS = (f'<w:document xmlns:w="{W}"><w:body><wpg:wgp/><w:p><w:pPr><w:pPrChange/></w:pPr></w:p>'
         f'</w:body></w:document>').encode()


def docx(name, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(HERE / name, "w", compression) as archive:
        for entry, data in entries:
            archive.writestr(zipfile.ZipInfo(entry, DATE), data, compress_type=compression)


HERE.mkdir(parents=True, exist_ok=True)
types = ("[Content_Types].xml", b'<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
docx("plain.docx", [types, ("word/document.xml", BODY)])
docx("stored.docx", [types, ("word/document.xml", BODY)], zipfile.ZIP_STORED)
docx("every-kind.docx", [types, ("word/document.xml", KINDS), ("word/charts/chart1.xml", b"<c/>"),
                         ("word/diagrams/data1.xml", b"<d/>"), ("word/embeddings/o.bin", b"\0"), ("word/ink/i.xml", b"<i/>")])
docx("no-document.docx", [types, ("xl/workbook.xml", b"<workbook/>")])
docx("not-utf8.docx", [types, ("word/document.xml", b"<w:document>\xff</w:document>")])
(HERE / "rtf.docx").write_bytes(b"{\\rtf1\\ansi letter}")
