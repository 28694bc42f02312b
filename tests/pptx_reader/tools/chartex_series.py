#!/usr/bin/env python3
"""Reads chartex parts with xml.etree, independently of the C++ reader, and
prints per part its categories and, for every visible series, its name and
values. Texts are hex-encoded UTF-8 so any character survives a line.

    chartex_series.py PART.xml ...

Lines (tab-separated): FILE C hex,hex,...   and   FILE S namehex v,v,...
where a value is Python's repr of the number or "_" when absent.
"""
import math
import re
import sys
import xml.etree.ElementTree as ET

DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\Z")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def kids(el, name):
    return [c for c in el if local(c.tag) == name]


def first(el, name):
    found = kids(el, name) if el is not None else []
    return found[0] if found else None


def level_texts(lvl):
    count = int(lvl.get("ptCount", "0") or 0)
    texts = [""] * max(count, 0)
    for pt in kids(lvl, "pt"):
        idx = int(pt.get("idx", "0"))
        while len(texts) <= idx:
            texts.append("")
        texts[idx] = "".join(pt.itertext())
    return texts


def number(text):
    text = text.strip()
    if not DECIMAL.match(text):
        return None
    value = float(text)
    return value if math.isfinite(value) else None


def blocks_of(root):
    blocks = {}
    for data in kids(first(root, "chartData"), "data"):
        cats, dims = [], {}
        for dim in data:
            lvl = first(dim, "lvl")
            if lvl is None:
                continue
            kind = dim.get("type", "")
            if kind == "cat" or (local(dim.tag) == "strDim" and not cats):
                cats = level_texts(lvl)
            elif local(dim.tag) == "numDim":
                dims[kind] = [number(t) for t in level_texts(lvl)]
        blocks[data.get("id", "0")] = (cats, dims)
    return blocks


def main():
    for path in sys.argv[1:]:
        name = path.rsplit("/", 1)[-1]
        root = ET.parse(path).getroot()
        blocks = blocks_of(root)
        region = root.find(".//{*}plotAreaRegion")
        categories = None
        for series in kids(region, "series"):
            if series.get("layoutId") == "paretoLine" or series.get("hidden") in ("1", "true", "on"):
                continue
            data_id = first(series, "dataId")
            cats, dims = blocks[data_id.get("val", "0") if data_id is not None else "0"]
            if not categories:
                categories = cats
            values = next((dims[t] for t in ("val", "size", "colorVal") if t in dims), [])
            tx = first(series, "tx")
            v = tx.find(".//{*}v") if tx is not None else None
            title = "".join(v.itertext()) if v is not None else ""
            shown = ",".join("_" if x is None else repr(x) for x in values)
            print(f"{name}\tS\t{title.encode().hex()}\t{shown}")
        print(f"{name}\tC\t" + ",".join(c.encode().hex() for c in categories or []))


if __name__ == "__main__":
    main()
