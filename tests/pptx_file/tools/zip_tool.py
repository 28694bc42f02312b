#!/usr/bin/python3
"""Python's zipfile as the peer of the package tests.

  zip_tool.py make OUT LAYOUT    writes the archive LAYOUT (JSON) describes
  zip_tool.py inspect FILE     prints the entries as Python's zipfile reads them (JSON)

LAYOUT: {"entries": [ENTRY, ...], "declare_size": N, "code_page_names": true}
ENTRY: {"name": text, one of "text": text | "zeros": N | "hex": hex digits,
        "method": "deflated" (default) | "stored" | "bzip2" | "lzma", "count": N,
        "encrypted": true}
An entry with "count" stands for N entries, "{}" in its name numbered 1 to N.
"declare_size" patches every header to claim N bytes unpacked; "encrypted"
sets the entry's encryption flag (its data stays as it is); with
"code_page_names" the UTF-8 flag is cleared, so names are read as code page 437.
Large entries are streamed in 1 MiB pieces and deflated at level 1, so a
512 MiB part of zeros costs about a second and half a megabyte of disk.
"""
import json
import struct
import sys
import zipfile

DATE = (1980, 1, 1, 0, 0, 0)
PIECE = 1 << 20
METHODS = {"deflated": zipfile.ZIP_DEFLATED, "stored": zipfile.ZIP_STORED, "bzip2": zipfile.ZIP_BZIP2,
           "lzma": zipfile.ZIP_LZMA}


def write_entry(z, entry):
    info = zipfile.ZipInfo(entry["name"], DATE)
    info.compress_type = METHODS[entry.get("method", "deflated")]
    # The fastest level: the large parts are zeros, and only their size matters.
    if hasattr(info, "compress_level"):
        info.compress_level = 1
    else:
        info._compresslevel = 1
    if "zeros" in entry:
        left = entry["zeros"]
        info.file_size = left
        with z.open(info, "w") as f:
            zeros = bytes(PIECE)
            while left > 0:
                f.write(zeros[: min(left, PIECE)])
                left -= PIECE
        return
    data = bytes.fromhex(entry["hex"]) if "hex" in entry else entry.get("text", "").encode()
    z.writestr(info, data)


def patch_headers(path, declare_size, code_page_names, encrypted):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    # (signature, offset of the flags, of the uncompressed size, of the name length, of the name)
    for sig, flags_at, size_at, name_length_at, name_at in (
        (b"PK\x03\x04", 6, 22, 26, 30),
        (b"PK\x01\x02", 8, 24, 28, 46),
    ):
        at = data.find(sig)
        while at >= 0:
            name_length = struct.unpack_from("<H", data, at + name_length_at)[0]
            name = bytes(data[at + name_at : at + name_at + name_length]).decode("utf-8", "replace")
            flags = struct.unpack_from("<H", data, at + flags_at)[0]
            if declare_size is not None:
                data[at + size_at : at + size_at + 4] = struct.pack("<I", declare_size)
            if code_page_names:
                flags &= ~0x800
            if name in encrypted:
                flags |= 0x1
            struct.pack_into("<H", data, at + flags_at, flags)
            at = data.find(sig, at + 4)
    with open(path, "wb") as f:
        f.write(data)


def make(out, layout):
    with zipfile.ZipFile(out, "w", allowZip64=True) as z:
        for entry in layout["entries"]:
            for n in range(1, entry.get("count", 1) + 1):
                write_entry(z, dict(entry, name=entry["name"].replace("{}", str(n))))
    encrypted = {e["name"] for e in layout["entries"] if e.get("encrypted")}
    if layout.get("declare_size") is not None or layout.get("code_page_names") or encrypted:
        patch_headers(out, layout.get("declare_size"), layout.get("code_page_names", False), encrypted)


def extra_field_ids(extra):
    ids, at = [], 0
    while at + 4 <= len(extra):
        field, size = struct.unpack_from("<HH", extra, at)
        ids.append(field)
        at += 4 + size
    return ids


def inspect(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        entries = [
            {
                "name": i.filename,
                "method": {0: "stored", 8: "deflated"}.get(i.compress_type, str(i.compress_type)),
                "date_time": list(i.date_time),
                "utf8_flag": bool(i.flag_bits & 0x800),
                "zip64": 1 in extra_field_ids(i.extra),
                "size": i.file_size,
            }
            for i in z.infolist()
        ]
    print(json.dumps({"first_bad_entry": bad, "entries": entries}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], json.loads(sys.argv[3]))
    elif sys.argv[1] == "inspect":
        inspect(sys.argv[2])
    else:
        sys.exit("usage: zip_tool.py make OUT LAYOUT | inspect FILE")
