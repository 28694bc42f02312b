#!/usr/bin/env python3
"""Prints, as one JSON list, what other programs read from font files: one
entry per face the font library should find, in face order.

    reference_faces.py FILE...

Names come from fontTools' name table (English entry, else another), faces
from collection members and fvar named instances (an instance whose name is
empty or repeats an earlier one in any ASCII case is dropped); the numbers
come from ttx's XML dump of head, hhea, OS/2 and post, unchanged. Turning
them into the library's metrics (fallbacks included) is the test's job.
"""

import io
import json
import logging
import sys
import xml.etree.ElementTree as ET

from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection


def face_count(path):
    with open(path, "rb") as f:
        if f.read(4) == b"ttcf":
            return len(TTCollection(path, lazy=True).fonts)
    return 1


def debug_name(font, name_id):
    if "name" not in font:
        return None
    text = font["name"].getDebugName(name_id)
    return text if text else None


def ttx_numbers(font):
    """The raw values of the metric tables as ttx dumps them: the same XML
    writer `ttx -t head -t hhea -t OS/2 -t post` runs, called in this
    process so that a family of 18 files takes a second, not twenty."""
    dump = io.StringIO()
    font.saveXML(dump, tables=[t for t in ("head", "hhea", "OS/2", "post") if t in font.reader])
    root = ET.fromstring(dump.getvalue())
    values = {}
    for table in root:
        for field in table:
            if "value" in field.attrib:
                values[f"{table.tag}.{field.tag}"] = field.attrib["value"]
    numbers = {}
    wanted = {
        "head.unitsPerEm": "units_per_em", "head.macStyle": "mac_style",
        "hhea.ascent": "hhea_ascent", "hhea.descent": "hhea_descent",
        "OS_2.version": "os2_version", "OS_2.usWeightClass": "weight_class", "OS_2.fsSelection": "fs_selection",
        "OS_2.usWinAscent": "win_ascent", "OS_2.usWinDescent": "win_descent",
        "OS_2.sTypoAscender": "typo_ascender", "OS_2.sTypoDescender": "typo_descender",
        "OS_2.yStrikeoutSize": "strikeout_size", "OS_2.yStrikeoutPosition": "strikeout_position",
        "post.underlinePosition": "underline_position", "post.underlineThickness": "underline_thickness",
    }
    for key, name in wanted.items():
        if key in values:
            text = values[key].replace(" ", "")
            # Bit fields are dumped as binary digits, the rest as numbers.
            numbers[name] = int(text, 2) if name in ("mac_style", "fs_selection") else int(float(text))
    return numbers


def faces(path):
    out = []
    for index in range(face_count(path)):
        font = TTFont(path, fontNumber=index, lazy=True)
        family = debug_name(font, 16) or debug_name(font, 1)
        if not family:
            continue
        style = debug_name(font, 17) or debug_name(font, 2) or "Regular"
        tables = sorted(font.reader.keys())
        numbers = ttx_numbers(font)
        base = {"path": path, "index": index, "family": family, "tables": tables, **numbers}
        if "OS/2" in font.reader:
            base["os2_length"] = font.reader.tables["OS/2"].length
        legacy = debug_name(font, 1)
        if legacy and legacy.lower() != family.lower():
            base["legacy_family"] = legacy
            base["legacy_style"] = debug_name(font, 2) or "Regular"
        instances = []
        if "fvar" in font:
            fvar = font["fvar"]
            seen = set()
            for instance in fvar.instances:
                name = debug_name(font, instance.subfamilyNameID)
                if not name or name.lower() in seen:
                    continue
                seen.add(name.lower())
                coords = [[axis.axisTag, instance.coordinates.get(axis.axisTag, axis.defaultValue)]
                          for axis in fvar.axes]
                instances.append((name, coords))
        if instances:
            for name, coords in instances:
                out.append({**base, "style": name, "coords": coords})
        else:
            out.append({**base, "style": style, "coords": []})
    return out


def main():
    # Odd time stamps and the like are fontTools' warnings, not facts.
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    print(json.dumps([face for path in sys.argv[1:] for face in faces(path)]))


if __name__ == "__main__":
    main()
