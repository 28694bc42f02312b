#!/usr/bin/env python3
"""`slide-editor metafile`: a picture's size and items as JSON, its drawing
as PNG (checked by pngcheck and read back here), and a clear message with a
non-zero exit for every file it cannot read and every bad request.

    slide_editor_metafile_test.py SLIDE_EDITOR CORPUS_FOLDER
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = None
CORPUS = None


def run(*args):
    return subprocess.run([TOOL, 'metafile', *args], capture_output=True)


def png_size_and_ink(path):
    """Width, height and the number of pixels that are not white, of an
    8-bit RGB or RGBA PNG as Cairo writes them."""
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
    assert depth == 8 and colour in (2, 6)
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    ink = 0
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        ink += sum(1 for x in range(width) if min(line[x * bpp:x * bpp + 3]) < 250)
        prev = line
    return width, height, ink


def numbers(value):
    if isinstance(value, list):
        for v in value:
            yield from numbers(v)
    elif isinstance(value, dict):
        for v in value.values():
            yield from numbers(v)
    elif isinstance(value, (int, float)) and not isinstance(value, bool):
        yield value


class MetafileJson(unittest.TestCase):
    def picture(self, name):
        done = run(os.path.join(CORPUS, name))
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_sizes_and_item_kinds(self):
        cases = [
            # A placeable WMF: its box of 1243 x 493 at 600 units an inch, in points.
            ('pypptx-CVS_LOGO.WMF', 149.16, 59.16, {'shape'}),
            ('poi-santa.wmf', 135.72, 145.584, {'shape'}),
            # A placeable WMF with text runs beside its shapes.
            ('poi-64716_image1.wmf', 46.0505, 31.0315, {'text', 'shape'}),
        ]
        for name, width, height, kinds in cases:
            with self.subTest(name=name):
                p = self.picture(name)
                self.assertAlmostEqual(p['width'], width, places=3)
                self.assertAlmostEqual(p['height'], height, places=3)
                self.assertTrue(p['items'])
                self.assertTrue(kinds <= {item['kind'] for item in p['items']}, {item['kind'] for item in p['items']})
                for item in p['items']:
                    self.assertIn(item['kind'], ('shape', 'bitmap', 'tile', 'text'))
                    if item['kind'] in ('shape', 'tile'):
                        self.assertIn(item['path'][0][0], ('move', 'line', 'cubic'))
                        for cmd in item['path']:
                            self.assertEqual(len(cmd), {'move': 3, 'line': 3, 'cubic': 7, 'close': 1}[cmd[0]])
                    self.assertTrue(all(n is not None for n in numbers(item.get('path', []))))

    def test_text_runs_carry_their_font_and_frame(self):
        p = self.picture('poi-64716_image1.wmf')
        texts = [item for item in p['items'] if item['kind'] == 'text']
        self.assertTrue(texts)
        for t in texts:
            self.assertIsInstance(t['text'], str)
            self.assertEqual(len(t['origin']), 2)
            self.assertEqual(len(t['x_axis']), 2)
            self.assertRegex(t['colour'], r'^#[0-9A-F]{8}$')


class MetafilePng(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_png_of_the_given_size_and_of_its_own(self):
        cases = [
            ('pypptx-CVS_LOGO.WMF', ['--size', '300', '120'], (300, 120)),
            ('pypptx-CVS_LOGO.WMF', [], (150, 60)),  # 149.16 x 59.16 points, rounded up
            ('poi-wrench.emf', ['--size', '64', '48'], (64, 48)),
        ]
        for name, extra, size in cases:
            with self.subTest(name=name, extra=extra):
                out = os.path.join(self.dir, 'out.png')
                done = run(os.path.join(CORPUS, name), '--png', out, *extra)
                self.assertEqual(done.returncode, 0, done.stderr)
                report = json.loads(done.stdout)
                self.assertEqual((report['width'], report['height']), size)
                self.assertGreater(report['items'], 0)
                if shutil.which('pngcheck'):
                    self.assertEqual(subprocess.run(['pngcheck', '-q', out]).returncode, 0)
                width, height, ink = png_size_and_ink(out)
                self.assertEqual((width, height), size)
                self.assertGreater(ink, width * height // 20, 'the picture is drawn, not left white')


class MetafileErrors(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, 'wb') as f:
            f.write(data)
        return path

    def test_files_that_give_no_picture(self):
        placeable_key = struct.pack('<I', 0x9AC6CDD7)
        emf_eof_only = (struct.pack('<II', 1, 88) + b'\0' * 32 + struct.pack('<I', 0x464D4520) + b'\0' * 44 +
                        struct.pack('<IIIII', 14, 20, 0, 16, 20))
        cases = [
            ('text.wmf', b'plain text, no picture', 'is not an EMF or WMF picture'),
            ('short.wmf', placeable_key + b'\0' * 9, 'has a WMF header that cannot be read'),
            ('empty.emf', emf_eof_only, 'has no records that could be read'),
        ]
        for name, data, message in cases:
            with self.subTest(name=name):
                path = self.write(name, data)
                done = run(path)
                self.assertEqual(done.returncode, 1)
                self.assertIn(path + ' ' + message, done.stderr.decode())
                self.assertEqual(done.stdout, b'')
        done = run(os.path.join(self.dir, 'missing.emf'))
        self.assertEqual(done.returncode, 1)
        self.assertIn('cannot read', done.stderr.decode())

    def test_bad_requests(self):
        wmf = os.path.join(CORPUS, 'pypptx-CVS_LOGO.WMF')
        out = os.path.join(self.dir, 'x.png')
        cases = [
            ([], 'metafile needs a file'),
            ([wmf, wmf], 'metafile takes one file'),
            ([wmf, '--svg', out], 'unknown option --svg'),
            ([wmf, '--png'], '--png needs a file name'),
            ([wmf, '--size', '10', '10'], '--size goes with --png'),
            ([wmf, '--png', out, '--size', '0', '10'], '--size takes whole numbers'),
            ([wmf, '--png', out, '--size', '40000', '10'], '--size takes whole numbers'),
            ([wmf, '--png', out, '--size', '10'], '--size needs W and H'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())
                self.assertIn('usage:', done.stderr.decode())
        self.assertFalse(os.path.exists(out))


if __name__ == '__main__':
    TOOL, CORPUS = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
