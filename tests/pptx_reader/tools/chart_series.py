#!/usr/bin/env python3
"""Lists what every classic chart part of a deck holds, read with zipfile and
xml.etree. For each part: "P name", "C" with the categories (from the first
series that has any), then per series "S" with its name and "V" with its
values. Every text is written as "x" + its UTF-8 bytes in hex, every value
as float.hex or "none", separated by spaces.

usage: chart_series.py DECK.pptx
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

GROUPS = {
    "barChart", "bar3DChart", "lineChart", "line3DChart", "areaChart", "area3DChart",
    "pieChart", "pie3DChart", "ofPieChart", "doughnutChart", "scatterChart", "bubbleChart",
    "radarChart", "stockChart", "surfaceChart", "surface3DChart",
}
DECIMAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def child(el, name):
    for c in el:
        if local(c.tag) == name:
            return c
    return None


def below(el, name):
    for d in el.iter():
        if d is not el and local(d.tag) == name:
            return d
    return None


def full_text(el):
    return "".join(el.itertext()) if el is not None else ""


def texts(el):
    for name in ("strCache", "numCache", "strLit", "numLit"):
        cache = below(el, name)
        if cache is not None:
            count = child(cache, "ptCount")
            out = [""] * max(int(count.get("val", "0")), 0) if count is not None else []
            for pt in cache:
                if local(pt.tag) != "pt":
                    continue
                idx = int(pt.get("idx", "0"))
                while len(out) <= idx:
                    out.append("")
                out[idx] = full_text(child(pt, "v"))
            return out
    multi = below(el, "multiLvlStrCache")
    if multi is not None:
        lvl = child(multi, "lvl")
        return [full_text(child(pt, "v")) for pt in lvl if local(pt.tag) == "pt"] if lvl is not None else []
    v = child(el, "v")
    return [full_text(v)] if v is not None else []


def number(text):
    text = text.strip()
    if not DECIMAL.fullmatch(text):
        return None
    value = float(text)
    return value if value not in (float("inf"), float("-inf")) else None


def hexed(text):
    return "x" + text.encode("utf-8").hex()


def main():
    deck = zipfile.ZipFile(sys.argv[1])
    for name in deck.namelist():
        if not re.fullmatch(r"ppt/charts/chart\d+\.xml", name, re.I):
            continue
        root = ET.fromstring(deck.read(name))
        plot = child(child(root, "chart"), "plotArea")
        series, categories = [], []
        for group in plot:
            if local(group.tag) not in GROUPS:
                continue
            for ser in group:
                if local(ser.tag) != "ser":
                    continue
                tx = child(ser, "tx")
                names = texts(tx) if tx is not None else []
                cat = child(ser, "cat")
                if cat is None:
                    cat = child(ser, "xVal")
                if cat is not None and not categories:
                    categories = texts(cat)
                val = child(ser, "val")
                if val is None:
                    val = child(ser, "yVal")
                values = [number(t) for t in texts(val)] if val is not None else []
                series.append({"name": names[0] if names else "", "values": values})
        print("P", name)
        print(" ".join(["C"] + [hexed(t) for t in categories]))
        for one in series:
            print("S", hexed(one["name"]))
            print(" ".join(["V"] + [v.hex() if v is not None else "none" for v in one["values"]]))


if __name__ == "__main__":
    main()
