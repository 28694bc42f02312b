#!/usr/bin/env python3
"""Lists the animation effects of every slide of every deck in a folder, read
with zipfile and xml.etree. A slide is "S deck part"; each effect it shows
follows as "E target class preset subtype start paragraph by_paragraph".

An effect is a cTn with presetClass (nothing inside one counts again), in
document order; its target is the spid of the first spTgt inside it, and
only ids some cNvPr of the slide carries count. Effects of one shape and
group, each naming a paragraph, that the build list builds by paragraph are
one effect. Decks that are no readable archive are left out.

usage: slide_effects.py FOLDER
"""
import os
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

SLIDE = re.compile(r"ppt/slides/slide[0-9]+\.xml")
CLASSES = {"emph": 1, "exit": 2, "path": 3, "mediacall": 4}
STARTS = {"clickEffect": 0, "afterEffect": 2}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def child(el, name):
    for c in el:
        if local(c.tag) == name:
            return c
    return None


def number(text):
    try:
        value = float(text.strip())
    except (AttributeError, ValueError):
        return None
    return value if value == value and abs(value) != float("inf") else None


def clamp_u32(text):
    value = number(text)
    return 0 if value is None else int(min(max(round(value), 0), 4294967295))


def effects_below(el):
    found = []
    for c in el:
        if local(c.tag) == "cTn" and "presetClass" in c.attrib:
            found.append(c)
        else:
            found.extend(effects_below(c))
    return found


def slide_effects(root):
    ids = set()
    for el in root.iter():
        if local(el.tag) == "cNvPr":
            value = number(el.get("id"))
            if value is not None and value == int(value):
                ids.add(int(value))
    timing = child(root, "timing")
    tn_list = child(timing, "tnLst") if timing is not None else None
    if tn_list is None:
        return []
    builds = set()
    bld_list = child(timing, "bldLst")
    for b in bld_list if bld_list is not None else []:
        if local(b.tag) == "bldP" and b.get("build") == "p" and number(b.get("spid")) is not None:
            builds.add((int(number(b.get("spid"))), b.get("grpId", "0")))
    out = []
    for ctn in effects_below(tn_list):
        target = next((e for e in ctn.iter() if e is not ctn and local(e.tag) == "spTgt"), None)
        spid = number(target.get("spid")) if target is not None else None
        if spid is None or spid != int(spid) or int(spid) not in ids:
            continue
        spid = int(spid)
        paragraph = None
        text_el = child(target, "txEl")
        if text_el is not None and child(text_el, "pRg") is not None and "st" in child(text_el, "pRg").attrib:
            paragraph = clamp_u32(child(text_el, "pRg").get("st"))
        key = (spid, ctn.get("grpId", "0"))
        by_paragraph = False
        if paragraph is not None and key in builds:
            if out and out[-1][0] == key and out[-1][1][-1]:
                continue
            by_paragraph, paragraph = True, None
        effect = (spid, CLASSES.get(ctn.get("presetClass"), 0), clamp_u32(ctn.get("presetID")),
                  clamp_u32(ctn.get("presetSubtype")), STARTS.get(ctn.get("nodeType"), 1),
                  "-" if paragraph is None else paragraph, int(by_paragraph))
        out.append((key, effect + (by_paragraph,)))
    return [e[:-1] for _, e in out]


def main(folder):
    for name in sorted(os.listdir(folder)):
        try:
            archive = zipfile.ZipFile(os.path.join(folder, name))
            parts = archive.namelist()
        except Exception:
            continue
        for part in parts:
            if not SLIDE.fullmatch(part):
                continue
            try:
                root = ET.fromstring(archive.read(part))
            except Exception:
                continue
            print("S", name, part)
            for effect in slide_effects(root):
                print("E", *effect)


main(sys.argv[1])
