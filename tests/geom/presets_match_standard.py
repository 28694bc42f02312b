#!/usr/bin/env python3
"""The catalogue `slide-editor presets` prints against the DrawingML preset
definitions themselves: every row but textBox is a preset of the file with the
same adjust defaults (its avLst values without the hf/vf stretch guides), and
the file's only presets without a row are the five connectors the builder
draws without listing them.

    presets_match_standard.py SLIDE_EDITOR [XML]

Exits 77 (skipped) when the definitions are not beside the repository.
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import peers  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_XML = str(peers.shared('ecma') / 'presetShapeDefinitions.xml')
NS = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
UNLISTED = {'bentConnector4', 'bentConnector5', 'curvedConnector2', 'curvedConnector4', 'curvedConnector5'}


def standard_defaults(xml_path):
    root = ET.parse(xml_path).getroot()
    out = {}
    for shape in root:
        av = shape.find(NS + 'avLst')
        guides = [g for g in (av if av is not None else []) if g.get('name') not in ('hf', 'vf')]
        out[shape.tag] = [float(g.get('fmla').split()[1]) for g in guides]
    return out


def main(argv):
    tool = argv[0]
    xml_path = argv[1] if len(argv) > 1 else DEFAULT_XML
    if len(argv) <= 1:
        peers.need("ecma")
    standard = standard_defaults(xml_path)
    rows = json.loads(subprocess.run([tool, 'presets'], check=True, capture_output=True, text=True).stdout)
    faults = []
    if len(rows) != 183:
        faults.append('%d rows, not 183' % len(rows))
    listed = set()
    for row in rows:
        name = row['name']
        listed.add(name)
        if name == 'textBox':
            if row['adjust_defaults']:
                faults.append('textBox has adjust defaults %s' % row['adjust_defaults'])
            continue
        if name not in standard:
            faults.append('%s is not in the standard' % name)
        elif [float(v) for v in row['adjust_defaults']] != standard[name]:
            faults.append('%s: %s, the standard says %s' % (name, row['adjust_defaults'], standard[name]))
    others = set(standard) - listed
    if others != UNLISTED:
        faults.append('the standard\'s presets without a row are %s' % sorted(others))
    for fault in faults:
        print(fault)
    print('%d rows checked against %d standard presets: %s' % (len(rows), len(standard), 'FAIL' if faults else 'ok'))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
