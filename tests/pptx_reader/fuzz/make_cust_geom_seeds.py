#!/usr/bin/env python3
"""Writes the seeds of the pptx_cust_geom fuzz target: a few preset shapes of
the DrawingML preset definitions rewritten as custGeom elements (the tests
also read these to compare the reader with the geometry library's presets),
and a few custGeom elements of real decks.

  tests/pptx_reader/fuzz/make_cust_geom_seeds.py SHARED_DIR
SHARED_DIR holds ecma/presetShapeDefinitions.xml and corpus/pptx."""
import pathlib
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
PRESETS = ["rightArrow", "star5", "roundRect", "heart", "wave", "flowChartTerminator", "hexagon", "smileyFace", "moon", "pie", "chord", "teardrop", "blockArc",
           "plaque", "donut", "mathPlus", "leftRightArrow"]
# deck: (seed name, how many of its custGeom elements)
DECKS = {"poi-customGeo.pptx": ("customGeo", 3),
         "poi-at.pzp.www_uploads_media_PP_Scheinecker-jdk6error.pptx": ("jdk6error", 2),
         "poi-ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx": ("refactor", 2)}


def preset_seed(element):
    out = ET.Element(f"{{{A}}}custGeom")
    for child in element:
        out.append(child)
    ET.register_namespace("a", A)
    return ET.tostring(out, encoding="unicode") + "\n"


def main():
    shared = pathlib.Path(sys.argv[1])
    seeds = pathlib.Path(__file__).parent / "pptx_cust_geom" / "seeds"
    seeds.mkdir(parents=True, exist_ok=True)
    root = ET.parse(shared / "ecma" / "presetShapeDefinitions.xml").getroot()
    for name in PRESETS:
        (seeds / f"preset_{name}.xml").write_text(preset_seed(root.find(name)))
    for deck, (stem, wanted) in DECKS.items():
        found = 0
        with zipfile.ZipFile(shared / "corpus" / "pptx" / deck) as z:
            for part in sorted(n for n in z.namelist() if re.fullmatch(r"ppt/slides/slide\d+\.xml", n)):
                text = z.read(part).decode("utf-8")
                for match in re.finditer(r"<a:custGeom>.*?</a:custGeom>", text, re.S):
                    fragment = match.group(0).replace("<a:custGeom>", f'<a:custGeom xmlns:a="{A}">', 1)
                    (seeds / f"deck_{stem}_{found}.xml").write_text(fragment + "\n")
                    found += 1
                    if found == wanted:
                        break
                if found == wanted:
                    break


if __name__ == "__main__":
    main()
