#!/usr/bin/env python3
"""Counts what a deck holds, read with zipfile and xml.etree alone, in the
JSON form `slide-editor dump --counts` prints: the number of slides (list
entries whose part exists) and per slide its top-level shapes, the texts of
the text bodies of its shapes (groups and table cells included, SmartArt
left out, document order, line feeds and vertical tabs dropped, empty ones
left out) and the series of the charts it shows.

usage: deck_counts.py DECK.pptx
"""
import json
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

DML = "http://schemas.openxmlformats.org/drawingml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
# Markup-compatibility prefixes whose Choice branches the reader takes.
UNDERSTOOD = {"p14", "p15", "p159", "p188", "p1510", "a14", "a15", "a16", "c14", "cx1"}
SHAPES = {"sp", "grpSp", "pic", "cxnSp", "graphicFrame"}
CHART_GROUPS = {
    "barChart", "bar3DChart", "lineChart", "line3DChart", "areaChart", "area3DChart",
    "pieChart", "pie3DChart", "ofPieChart", "doughnutChart", "scatterChart", "bubbleChart",
    "radarChart", "stockChart", "surfaceChart", "surface3DChart",
}


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def namespace(tag):
    return tag[1:].split("}", 1)[0] if isinstance(tag, str) and tag.startswith("{") else ""


def holds(el, name, uri_end=None):
    for d in el.iter():
        if local(d.tag) == name and (uri_end is None or d.get("uri", "").endswith(uri_end)):
            return True
    return False


def choice_taken(choice):
    tokens = choice.get("Requires", "").split()
    if any(t not in UNDERSTOOD for t in tokens) or any(local(c.tag) == "contentPart" for c in choice):
        return False
    if "cx1" in choice.get("Requires", ""):
        return holds(choice, "graphicData", "/chartex")
    return True


def children(el):
    """The element children with every AlternateContent replaced by the
    children of the branch taken."""
    out = []
    for c in el:
        if namespace(c.tag) == MC and local(c.tag) == "AlternateContent":
            branch = next((b for b in c if local(b.tag) == "Choice" and choice_taken(b)), None)
            if branch is None:
                branch = next((b for b in c if local(b.tag) == "Fallback"), None)
            if branch is not None:
                out.extend(children(branch))
        else:
            out.append(c)
    return out


def body_text(body):
    text = ""
    stack = [body]
    order = []
    while stack:  # document order with the branch choice applied at every level
        el = stack.pop()
        order.append(el)
        stack.extend(reversed(children(el)))
    for el in order:
        if namespace(el.tag) == DML and local(el.tag) == "t":
            text += "".join(el.itertext())
    return text.replace("\n", "").replace("\v", "")


class Deck:
    def __init__(self, path):
        self.zip = zipfile.ZipFile(path)
        self.names = set(self.zip.namelist())

    def xml(self, name):
        return ET.fromstring(self.zip.read(name))

    def rels(self, part):
        folder, base = posixpath.split(part)
        name = posixpath.join(folder, "_rels", base + ".rels")
        if name not in self.names:
            return {}
        out = {}
        for r in self.xml(name):
            if r.get("TargetMode") == "External":
                continue
            target = r.get("Target", "")
            full = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(folder, target))
            out[r.get("Id")] = (r.get("Type", ""), full)
        return out

    def main_part(self):
        for kind, target in self.rels("").values():
            if kind.endswith("/officeDocument") and target in self.names:
                return target
        return "ppt/presentation.xml"


def chart_series(deck, rels, frame):
    count = 0
    for d in frame.iter():
        if local(d.tag) != "chart":
            continue
        rid = d.get("{%s}id" % REL_NS)
        if rid not in rels or rels[rid][1] not in deck.names:
            continue
        root = deck.xml(rels[rid][1])
        for group in root.iter():
            if local(group.tag) in CHART_GROUPS:
                count += sum(1 for s in group if local(s.tag) == "ser")
    return count


def visit(deck, rels, shape, texts, counts):
    name = local(shape.tag)
    if name == "grpSp":
        for c in children(shape):
            if local(c.tag) in SHAPES:
                visit(deck, rels, c, texts, counts)
        return
    if name == "graphicFrame":
        for data in shape.iter():
            if local(data.tag) != "graphicData":
                continue
            uri = data.get("uri", "")
            if uri.endswith("/table"):
                for tc in data.iter():
                    if local(tc.tag) == "tc":
                        body = next((c for c in children(tc) if local(c.tag) == "txBody"), None)
                        if body is not None:
                            texts.append(body_text(body))
            elif uri.endswith("/chart"):
                counts["series"] += chart_series(deck, rels, data)
        return
    body = next((c for c in children(shape) if local(c.tag) == "txBody"), None)
    if body is not None:
        texts.append(body_text(body))


def slide_counts(deck, part):
    rels = deck.rels(part)
    root = deck.xml(part)
    csld = next((c for c in children(root) if local(c.tag) == "cSld"), None)
    shapes = []
    if csld is not None:
        tree = next((c for c in children(csld) if local(c.tag) == "spTree"), None)
        if tree is not None:
            shapes = [c for c in children(tree) if local(c.tag) in SHAPES]
        controls = next((c for c in children(csld) if local(c.tag) == "controls"), None)
        if controls is not None:
            for control in children(controls):
                if local(control.tag) == "control":
                    shapes.extend(p for p in children(control) if local(p.tag) == "pic")
    texts = []
    counts = {"series": 0}
    for shape in shapes:
        visit(deck, rels, shape, texts, counts)
    return {"shapes": len(shapes), "texts": [t for t in texts if t], "series": counts["series"]}


def main():
    deck = Deck(sys.argv[1])
    main = deck.main_part()
    rels = deck.rels(main)
    root = deck.xml(main)
    slides = []
    for lst in root:
        if local(lst.tag) != "sldIdLst":
            continue
        for entry in lst:
            rid = entry.get("{%s}id" % REL_NS)
            if rid in rels and rels[rid][1] in deck.names:
                slides.append(slide_counts(deck, rels[rid][1]))
    print(json.dumps({"slides": len(slides), "per_slide": slides}, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
