#!/usr/bin/env python3
"""`slide-editor preset`: the built geometry as JSON, its filled subpaths as
SVG (read back with xml.etree) and PNG (checked by pngcheck and decoded
here), and a clear message with a non-zero exit for every bad request.

    slide_editor_preset_test.py SLIDE_EDITOR
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

TOOL = None
SVG = '{http://www.w3.org/2000/svg}'


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True)


def preset_json(*args):
    done = run('preset', *args)
    if done.returncode != 0:
        raise AssertionError('slide-editor preset %s failed: %s' % (' '.join(args), done.stderr))
    return json.loads(done.stdout)


def numbers(value):
    """Every number in a JSON value, None standing for null."""
    if isinstance(value, list):
        for v in value:
            yield from numbers(v)
    elif isinstance(value, dict):
        for v in value.values():
            yield from numbers(v)
    elif value is None or (isinstance(value, (int, float)) and not isinstance(value, bool)):
        yield value


def read_png(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    assert depth == 8 and colour in (2, 6), 'PNG of depth %d, colour type %d' % (depth, colour)
    ch = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * ch
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, src = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        out = bytearray(stride)
        for x in range(stride):
            a = out[x - ch] if x >= ch else 0
            b = prev[x]
            c = prev[x - ch] if x >= ch else 0
            if kind == 0:
                pred = 0
            elif kind == 1:
                pred = a
            elif kind == 2:
                pred = b
            elif kind == 3:
                pred = (a + b) >> 1
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
            out[x] = (src[x] + pred) & 0xff
        rows.append([tuple(out[i * ch:i * ch + 3]) for i in range(width)])
        prev = out
    return width, height, rows


WHITE = (255, 255, 255)


class PresetJson(unittest.TestCase):
    def test_prints_the_geometry_fields_in_order(self):
        g = preset_json('roundRect', '200', '100')
        self.assertEqual(list(g), ['subpaths', 'handles', 'sites', 'text'])
        (sub,) = g['subpaths']
        self.assertEqual(list(sub), ['path', 'stroke', 'even_odd', 'fill'])
        self.assertEqual((sub['stroke'], sub['even_odd'], sub['fill']), (True, False, 'norm'))
        # Corners of radius ss x 16667 / 100000, each a cubic.
        self.assertEqual(sub['path'][0], ['move', 16.667, 0])
        self.assertEqual([el[0] for el in sub['path']].count('cubic'), 4)
        self.assertEqual(sub['path'][-1], ['close'])
        self.assertEqual(g['handles'], [{'pos': [16.667, 0], 'base': [0, 0], 'dx': 0.001, 'dy': 0, 'index': 0,
                                         'min': 0, 'max': 50000}])
        self.assertEqual(g['sites'], [[100, 0], [0, 50], [100, 100], [200, 50]])
        self.assertAlmostEqual(g['text'][0], 0.29289 * 16.667, places=6)

    def test_passes_adjust_values_and_defaults_the_rest(self):
        cases = [
            # (arguments, check)
            (['roundRect', '200', '100', '0'], lambda g: self.assertNotIn(
                'cubic', [el[0] for el in g['subpaths'][0]['path']])),
            (['bentConnector3', '200', '100', '-20000'], lambda g: self.assertEqual(g['handles'][0]['pos'], [-40, 50])),
            (['snip2SameRect', '200', '100', '60000', '60000'], lambda g: self.assertEqual(g['text'], [25, 25, 175, 75])),
            (['line', '0', '0'], lambda g: self.assertEqual(
                (g['subpaths'][0]['path'], g['subpaths'][0]['fill'], g['sites']),
                ([['move', 0, 0], ['line', 0, 0]], 'none', [[0, 0], [0, 0]]))),
        ]
        for args, check in cases:
            with self.subTest(args=args):
                check(preset_json(*args))

    def test_hostile_adjust_values_still_give_finite_numbers(self):
        for args in (['wedgeRectCallout', '100', '100', '1e308', 'nan'],
                     ['borderCallout1', '7e14', '1', '-1e300', 'inf', '1e308', '-inf'],
                     ['curvedConnector3', '1', '1', '1e308']):
            with self.subTest(args=args):
                g = preset_json(*args)
                self.assertTrue(all(v is not None and math.isfinite(v) for v in numbers(g)))


class PresetErrors(unittest.TestCase):
    CASES = [
        # (arguments, exit code, text the message holds)
        (['preset', 'Rect', '10', '10'], 1, 'unknown preset "Rect"'),
        (['preset', 'star9', '10', '10'], 1, 'unknown preset "star9"'),
        (['preset', 'rect', 'ten', '10'], 2, 'W must be a finite number, not "ten"'),
        (['preset', 'rect', '10', 'nan'], 2, 'H must be a finite number, not "nan"'),
        (['preset', 'rect', '10', '1e999'], 2, 'H must be a finite number'),
        (['preset', 'roundRect', '10', '10', '5000x'], 2, 'adjust value 1 must be a number, not "5000x"'),
        (['preset', 'rect', '10'], 2, 'preset needs NAME, W and H'),
        (['preset', 'rect', '10', '10', '--png'], 2, '--png needs a value'),
        (['preset', 'rect', '10', '10', '--svg', 'a.svg', '--png', 'a.png'], 2, 'give --svg or --png, not both'),
        (['preset', 'rect', '10', '10', '--png', 'a.png', '--png', 'b.png'], 2, '--png is given twice'),
        (['preset', 'rect', '10', '10', '--png', 'a.png', '--scale', '0'], 2, '--scale must be a positive number'),
        (['preset', 'rect', '10', '10', '--png', 'a.png', '--scale', 'inf'], 2, '--scale must be a positive number'),
        (['preset', 'rect', '10', '10', '--svg', 'a.svg', '--scale', '2'], 2, '--scale goes with --png'),
        (['preset', 'rect', '10', '10', '--pdf', 'a.pdf'], 2, 'unknown option --pdf'),
        (['preset', 'rect', '1e6', '1e6', '--png', 'a.png'], 1,
         'the picture would be 1e+06 by 1e+06 pixels; a PNG side may be at most 32767'),
        (['preset', 'rect', '10', '10', '--png', 'no/such/folder/a.png'], 1, 'cannot write no/such/folder/a.png'),
        (['preset', 'rect', '10', '10', '--svg', 'no/such/folder/a.svg'], 1, 'cannot write no/such/folder/a.svg'),
        (['draw'], 2, 'unknown command "draw"'),
        ([], 2, 'no command given'),
    ]

    def test_bad_requests_say_what_is_wrong(self):
        with tempfile.TemporaryDirectory() as work:
            for args, code, message in self.CASES:
                with self.subTest(args=args):
                    done = subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=work)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertIn('slide-editor: ' + message, done.stderr)
                    self.assertEqual(done.stdout, '')
            self.assertEqual(os.listdir(work), [])


class PresetPictures(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.work)

    def draw(self, *args):
        return preset_json(*args)

    def svg_paths(self, name, w, h):
        file = os.path.join(self.work, name + '.svg')
        placed = self.draw(name, str(w), str(h), '--svg', file)
        root = ET.parse(file).getroot()
        self.assertEqual(root.tag, SVG + 'svg')
        return placed, root, root.findall(SVG + 'path')

    def test_svg_draws_the_filled_subpaths_only(self):
        cases = [
            # (preset, drawn subpaths, fill rules)
            ('can', 2, ['nonzero', 'nonzero']),       # the body and its lightened top
            ('smileyFace', 2, ['nonzero', 'nonzero']),  # face and darkened eyes; the mouth is a line
            ('donut', 1, ['evenodd']),
            ('line', 0, []),
            ('callout1', 1, ['nonzero']),             # the box; the leader line is not filled
        ]
        for name, count, rules in cases:
            with self.subTest(preset=name):
                _, _, paths = self.svg_paths(name, 100, 100)
                self.assertEqual(len(paths), count)
                self.assertEqual([p.get('fill-rule') for p in paths], rules)
                self.assertTrue(all(p.get('d').startswith('M ') for p in paths))

    def test_svg_shades_lightened_subpaths(self):
        _, _, paths = self.svg_paths('can', 100, 100)
        body, top = (p.get('fill') for p in paths)
        self.assertNotEqual(body, top)
        self.assertGreater(int(top[1:3], 16), int(body[1:3], 16))

    def test_svg_picture_reaches_a_tail_outside_the_box(self):
        # The tail tip sits at (hc - 20833 w / 1e5, vc + 62500 h / 1e5) = (29.17, 112.5).
        placed, root, _ = self.svg_paths('wedgeRectCallout', 100, 100)
        self.assertEqual(root.get('viewBox').split()[:3], ['0', '0', '100'])
        self.assertAlmostEqual(float(root.get('viewBox').split()[3]), 112.5)
        self.assertEqual(placed['box'], [0, 0, 100, 100])
        self.assertAlmostEqual(placed['height'], 112.5)

    def test_png_is_a_valid_picture_on_the_box_grid(self):
        file = os.path.join(self.work, 'callout.png')
        placed = self.draw('wedgeRectCallout', '100', '50', '--png', file, '--scale', '2')
        if shutil.which('pngcheck'):
            check = subprocess.run(['pngcheck', file], capture_output=True, text=True)
            self.assertEqual(check.returncode, 0, check.stdout)
        width, height, rows = read_png(file)
        # The tail tip lies at y = 56.25, 112.5 pixels down.
        self.assertEqual((width, height), (200, 113))
        self.assertEqual(placed, {'file': file, 'width': 200, 'height': 113, 'box': [0, 0, 200, 100]})
        self.assertNotEqual(rows[105][62], WHITE)  # inside the tail, below the box
        self.assertEqual(rows[105][150], WHITE)

    def test_png_box_lands_on_whole_pixels_when_the_drawing_reaches_left_and_up(self):
        # A tail may reach above and left of the box: the box then starts
        # inside the picture, at a whole pixel.
        file = os.path.join(self.work, 'wedge.png')
        placed = self.draw('wedgeRectCallout', '100', '100', '-80000', '-90000', '--png', file, '--scale', '1.5')
        x0, y0 = placed['box'][:2]
        self.assertEqual((x0, y0), (int(x0), int(y0)))
        self.assertGreater(x0, 0)
        self.assertGreater(y0, 0)
        width, height, rows = read_png(file)
        self.assertEqual((width, height), (placed['width'], placed['height']))
        # The tip at (-30, -40) box units is the picture's top-left corner;
        # its top-right corner lies above the box, outside the tail.
        self.assertEqual((x0, y0), (45, 60))
        self.assertNotEqual(rows[1][1], WHITE)
        self.assertEqual(rows[1][width - 2], WHITE)
        self.assertNotEqual(rows[int(y0) + 75][int(x0) + 75], WHITE)

    def test_png_fills_even_odd_holes(self):
        file = os.path.join(self.work, 'donut.png')
        self.draw('donut', '100', '100', '--png', file)
        _, _, rows = read_png(file)
        self.assertEqual(rows[50][50], WHITE)
        self.assertNotEqual(rows[50][5], WHITE)

    def test_png_of_an_empty_box_is_one_white_pixel(self):
        file = os.path.join(self.work, 'empty.png')
        placed = self.draw('rect', '0', '0', '--png', file)
        self.assertEqual((placed['width'], placed['height'], placed['box']), (1, 1, [0, 0, 0, 0]))
        self.assertEqual(read_png(file)[2], [[WHITE]])


if __name__ == '__main__':
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
