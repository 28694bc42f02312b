#!/usr/bin/env python3
"""Writes a ZIP archive that a test describes, with Python's zipfile.

    make_zip.py OUT.zip < LAYOUT_JSON

The layout, read from standard input, is {"entries": [ENTRY, ...]}; each ENTRY has
  "name":    the entry name, stored as given ("{}" is replaced by the
             number of the copy when "count" is given);
  "text":    the content as UTF-8 text, or
  "zeros":   that many zero bytes, written in chunks so the archive's maker
             never holds them all;
  "pad_to":  with "text": spaces after the text up to that many bytes;
  "count":   how many copies of the entry to write (default 1);
  "stored":  true to store instead of deflating;
  "declare": a declared uncompressed size to write over the true one in
             both the local header and the central directory, the way a
             hostile archive lies about itself.
The layout may also hold "aliases": [{"name": NAME, "of": INDEX}, ...]:
directory records added at the end that point at the data of entry INDEX
under another name, so one stored bomb counts many times.
"""
import json
import warnings
import struct
import sys
import zipfile

CHUNK = 1 << 20


def write_entry(archive, name, entry):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
    if "zeros" in entry or "pad_to" in entry:
        head = entry.get("text", "").encode("utf-8")
        fill = b" " if "pad_to" in entry else b"\0"
        left = entry["pad_to"] - len(head) if "pad_to" in entry else entry["zeros"]
        with archive.open(info, "w") as out:
            out.write(head)
            block = fill * min(CHUNK, left)
            while left > 0:
                out.write(block[: min(CHUNK, left)])
                left -= min(CHUNK, left)
    else:
        archive.writestr(info, entry.get("text", "").encode("utf-8"))


def central_records(data):
    eocd = data.rfind(b"PK\x05\x06")
    count, _, offset = struct.unpack_from("<HII", data, eocd + 10)
    at = offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        (local,) = struct.unpack_from("<I", data, at + 42)
        yield at, local
        at += 46 + name_len + extra_len + comment_len


def patch_declared_sizes(path, declared):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for index, (central, local) in enumerate(central_records(data)):
        size = declared.get(index)
        if size is None:
            continue
        struct.pack_into("<I", data, central + 24, size)
        struct.pack_into("<I", data, local + 22, size)
    with open(path, "wb") as f:
        f.write(data)


def add_aliases(path, aliases):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    eocd = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", data, eocd + 10)
    records = []
    for at, _ in central_records(data):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        records.append(bytes(data[at : at + 46 + name_len + extra_len + comment_len]))
    added = b""
    for alias in aliases:
        record = records[alias["of"]]
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", record, 28)
        name = alias["name"].encode("utf-8")
        fixed = bytearray(record[:46])
        struct.pack_into("<H", fixed, 28, len(name))
        added += bytes(fixed) + name + record[46 + name_len :]
    tail = bytearray(data[eocd:])
    struct.pack_into("<HHI", tail, 8, count + len(aliases), count + len(aliases), size + len(added))
    with open(path, "wb") as f:
        f.write(data[: offset + size] + added + tail)


def main():
    warnings.simplefilter("ignore")  # repeated names are what some tests want
    out, layout = sys.argv[1], json.load(sys.stdin)
    declared = {}
    index = 0
    with zipfile.ZipFile(out, "w") as archive:
        for entry in layout["entries"]:
            count = entry.get("count")
            for copy in range(count if count is not None else 1):
                name = entry["name"].replace("{}", str(copy)) if count is not None else entry["name"]
                write_entry(archive, name, entry)
                if "declare" in entry:
                    declared[index] = entry["declare"]
                index += 1
    if declared:
        patch_declared_sizes(out, declared)
    if layout.get("aliases"):
        add_aliases(out, layout["aliases"])


if __name__ == "__main__":
    main()
