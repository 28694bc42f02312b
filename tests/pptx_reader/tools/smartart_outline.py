#!/usr/bin/env python3
"""Lists the SmartArt outlines of one .pptx, read with zipfile and xml.etree.

For every slide part that holds a SmartArt frame (a relIds element), in
document order, one line per frame:
    F <slide part> <frame index> <layout id hex> <style id hex> <colour id hex>
then one line per node of its outline:
    N <level> <assistant 0|1> <text hex> <title hex>
The layout id is the layout part's uniqueId, else the doc point's loTypeId.
"""
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}Relationship"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def local(tag):
    return tag.rsplit("}", 1)[-1]


def kids(el, name):
    return [c for c in el if local(c.tag) == name]


def first(el, name):
    found = kids(el, name)
    return found[0] if found else None


def hexed(text):
    return (text or "").encode("utf-8").hex() or "-"


def rels_of(z, part):
    folder, base = posixpath.split(part)
    path = posixpath.join(folder, "_rels", base + ".rels")
    try:
        root = ET.fromstring(z.read(path))
    except (KeyError, ET.ParseError):
        return {}
    out = {}
    for rel in root.iter(RELS):
        if rel.get("TargetMode") == "External":
            continue
        out.setdefault(rel.get("Id"), posixpath.normpath(posixpath.join(folder, rel.get("Target"))))
    return out


def node_text(pt):
    t = first(pt, "t")
    if t is None:
        return ""
    texts = []
    for p in kids(t, "p"):
        s = "".join(e.text or "" for e in p.iter() if local(e.tag) == "t" and e is not p)
        if s.strip():
            texts.append(s)
    return " ".join(texts)


def outline(dm):
    pt_lst = first(dm, "ptLst")
    if pt_lst is None:
        return None, []
    root, doc_pt, nodes, titles = None, None, {}, {}
    for pt in kids(pt_lst, "pt")[:8000]:
        mid = pt.get("modelId")
        if mid is None:
            continue
        kind = pt.get("type", "node")
        if kind == "doc" and root is None:
            root, doc_pt = mid, pt
        elif kind in ("node", "asst"):
            old = nodes.get(mid, {"asst": False})
            nodes[mid] = {"text": node_text(pt), "asst": old["asst"] or kind == "asst"}
        elif kind == "pres":
            pr = first(pt, "prSet")
            if pr is None:
                continue
            name, assoc = pr.get("presName", ""), pr.get("presAssocID")
            title = node_text(pt)
            if len(name) > 8 and name.startswith("titleText") and assoc is not None and title:
                titles[assoc] = title
    if root is None:
        return None, []
    children = {}
    cxn_lst = first(dm, "cxnLst")
    for cxn in (kids(cxn_lst, "cxn")[:8000] if cxn_lst is not None else []):
        if cxn.get("type", "parOf") != "parOf" or cxn.get("destId") not in nodes or cxn.get("srcId") is None:
            continue
        try:
            order = int(cxn.get("srcOrd", "0"))
        except ValueError:
            order = 0
        children.setdefault(cxn.get("srcId"), []).append((order, cxn.get("destId")))
    listed, out = set(), []

    def visit(parent, depth):
        for _, child in sorted(children.get(parent, []), key=lambda c: c[0]):
            if len(out) >= 2000 or child in listed:
                continue
            listed.add(child)
            out.append((min(depth, 8), nodes[child]["asst"], nodes[child]["text"], titles.get(child, "")))
            visit(child, depth + 1)

    sys.setrecursionlimit(10000)
    visit(root, 0)
    return doc_pt, out


def main(deck):
    z = zipfile.ZipFile(deck)
    names = set(z.namelist())
    slides = sorted(n for n in names if n.startswith("ppt/slides/slide") and n.endswith(".xml"))
    for slide in slides:
        try:
            root = ET.fromstring(z.read(slide))
        except ET.ParseError:
            continue
        rels = rels_of(z, slide)
        for index, rel_ids in enumerate(e for e in root.iter() if local(e.tag) == "relIds"):
            dm_part = rels.get(rel_ids.get("{%s}dm" % R_NS))
            if dm_part not in names:
                continue
            dm = ET.fromstring(z.read(dm_part))
            doc_pt, nodes = outline(dm)
            if not nodes:
                continue
            pr = first(doc_pt, "prSet") if doc_pt is not None else None
            pr = pr if pr is not None else ET.Element("prSet")
            layout_id = ""
            lo_part = rels.get(rel_ids.get("{%s}lo" % R_NS))
            if lo_part in names:
                layout_id = ET.fromstring(z.read(lo_part)).get("uniqueId", "")
            if not layout_id:
                layout_id = pr.get("loTypeId", "")
            print("F", slide, index, hexed(layout_id), hexed(pr.get("qsTypeId")), hexed(pr.get("csTypeId")))
            for level, asst, text, title in nodes:
                print("N", level, int(asst), hexed(text), hexed(title))


if __name__ == "__main__":
    main(sys.argv[1])
