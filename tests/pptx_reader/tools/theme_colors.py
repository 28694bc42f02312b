"""Lists the theme parts of every deck in a folder with the scheme colours
that Python's own XML reader sees written as srgbClr, or as sysClr with a
lastClr. One line per theme part: deck, part name, the part's bytes in
base64, then slot=RRGGBB pairs separated by commas."""
import base64
import os
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

SLOTS = ["dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3",
         "accent4", "accent5", "accent6", "hlink", "folHlink"]
COLOUR_ELEMENTS = {"srgbClr", "schemeClr", "prstClr", "sysClr", "hslClr", "scrgbClr"}
HEX6 = re.compile(r"^[0-9A-Fa-f]{6}$")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def first_child(element, name):
    return next((c for c in element if local(c.tag) == name), None)


def expected_colours(root):
    elements = first_child(root, "themeElements")
    scheme = first_child(elements, "clrScheme") if elements is not None else None
    if scheme is None:
        return []
    found = []
    for slot in SLOTS:
        holder = first_child(scheme, slot)
        if holder is None:
            continue
        colour = next((c for c in holder if local(c.tag) in COLOUR_ELEMENTS), None)
        if colour is None:
            continue
        kind = local(colour.tag)
        value = colour.get("val") if kind == "srgbClr" else colour.get("lastClr") if kind == "sysClr" else None
        if value is not None and HEX6.match(value):
            found.append(f"{slot}={value.upper()}")
    return found


def main(folder):
    for deck in sorted(os.listdir(folder)):
        try:
            archive = zipfile.ZipFile(os.path.join(folder, deck))
            names = archive.namelist()
        except Exception:
            continue
        for name in names:
            if not re.fullmatch(r"/?ppt/theme/[^/]+\.xml", name, re.IGNORECASE):
                continue
            try:
                data = archive.read(name)
                root = ET.fromstring(data)
            except Exception:
                continue
            if local(root.tag) != "theme":
                continue
            encoded = base64.b64encode(data).decode()
            print(f"{deck}\t{name}\t{encoded}\t{','.join(expected_colours(root))}")


if __name__ == "__main__":
    main(sys.argv[1])
