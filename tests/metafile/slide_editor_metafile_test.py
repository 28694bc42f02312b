#!/usr/bin/env python3
"""`slide-editor metafile`: a picture's size and items as JSON, its drawing
as PNG (checked by pngcheck and read back here), a hatch fill drawn in its
tile's average colour when a tile pixel is under 1.5 device pixels, and a
clear message with a non-zero exit for every file it cannot read and every
bad request.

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


def png_pixels(path):
    """Width, height and the rows of (red, green, blue) pixels of an 8-bit
    RGB or RGBA PNG as Cairo writes them."""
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
    rows = []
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
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def png_size_and_ink(path):
    """Width, height and the number of pixels that are not white."""
    width, height, rows = png_pixels(path)
    return width, height, sum(1 for row in rows for p in row if min(p) < 250)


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


def wmf_record(function, *words):
    """A WMF record: size in words, function, 16-bit parameters."""
    params = b''.join(struct.pack('<h' if w < 0 else '<H', w) for w in words)
    return struct.pack('<IH', 3 + len(params) // 2, function) + params


def placeable_wmf(side, records):
    """A placeable WMF of side x side units at 1440 an inch, the records and
    META_EOF."""
    key = struct.pack('<IHhhhhHI', 0x9AC6CDD7, 0, 0, 0, side, side, 1440, 0)
    checksum = 0
    for (word,) in struct.iter_unpack('<H', key):
        checksum ^= word
    body = b''.join(records) + wmf_record(0x0000)
    header = struct.pack('<HHHIHIH', 1, 9, 0x0300, 9 + len(body) // 2, 2,
                         max(len(r) // 2 for r in records), 0)
    return key + struct.pack('<H', checksum) + header + body


def colorref(r, g, b):
    return [r | g << 8, b]


class MetafileHatch(unittest.TestCase):
    """A rectangle filled by an 8 x 8 cross hatch, red lines on an opaque blue
    background, drawn at several sizes of a tile pixel."""
    RED, BLUE = (255, 0, 0), (0, 0, 255)
    SIDE = 3000  # units; 150 points

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        records = [
            wmf_record(0x0102, 2),                          # SETBKMODE OPAQUE
            wmf_record(0x0201, *colorref(*self.BLUE)),      # SETBKCOLOR
            wmf_record(0x02FA, 5, 0, 0, 0, 0),              # CREATEPENINDIRECT PS_NULL: object 0
            wmf_record(0x02FC, 2, *colorref(*self.RED), 4),  # CREATEBRUSHINDIRECT BS_HATCHED HS_CROSS: object 1
            wmf_record(0x012D, 0),                          # SELECTOBJECT
            wmf_record(0x012D, 1),
            wmf_record(0x041B, 2700, 2700, 300, 300),       # RECTANGLE bottom, right, top, left
        ]
        self.wmf = os.path.join(self.dir, 'hatch.wmf')
        with open(self.wmf, 'wb') as f:
            f.write(placeable_wmf(self.SIDE, records))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def tile_pixel_points(self):
        done = run(self.wmf)
        self.assertEqual(done.returncode, 0, done.stderr)
        picture = json.loads(done.stdout)
        self.assertAlmostEqual(picture['width'], 150, places=3)
        tiles = [item['tile'] for item in picture['items'] if item['kind'] == 'tile']
        self.assertEqual(len(tiles), 1, 'the rectangle is one tiled fill')
        self.assertEqual((tiles[0]['width'], tiles[0]['height']), (8, 8))
        self.assertEqual(tiles[0]['pixel_size'][0], tiles[0]['pixel_size'][1])
        return tiles[0]['pixel_size'][0]

    def inner_pixels(self, px_per_tile_pixel):
        """The pixels well inside the rectangle, drawn so that a tile pixel
        covers `px_per_tile_pixel` device pixels."""
        side = round(150 * px_per_tile_pixel / self.tile_pixel_points())
        out = os.path.join(self.dir, 'hatch.png')
        done = run(self.wmf, '--png', out, '--size', str(side), str(side))
        self.assertEqual(done.returncode, 0, done.stderr)
        _, _, rows = png_pixels(out)
        inner = range(side // 10 + 2, side * 9 // 10 - 2)  # the rectangle is 10% to 90% of each side
        return [rows[y][x] for y in inner for x in inner]

    def test_tiles_too_small_to_show_fill_with_their_average(self):
        # 15 of the 64 tile pixels (a row and a column) are red, 49 blue;
        # integer means, as the rasteriser takes them.
        average = (15 * 255 // 64, 0, 49 * 255 // 64)
        for scale in (0.5, 1.0, 1.4):
            with self.subTest(px_per_tile_pixel=scale):
                pixels = self.inner_pixels(scale)
                self.assertTrue(pixels)
                worst = max(max(abs(a - b) for a, b in zip(p, average)) for p in pixels)
                self.assertLessEqual(worst, 8, f'inner pixels within 8 levels of {average}')

    def test_tiles_large_enough_show_their_lines(self):
        for scale in (1.6, 3.0):
            with self.subTest(px_per_tile_pixel=scale):
                pixels = self.inner_pixels(scale)
                self.assertEqual(set(pixels), {self.RED, self.BLUE}, 'each pixel one tile pixel, sampled whole')


class MetafileDoubleByteText(unittest.TestCase):
    """TEXTOUT under a font of a double-byte character set lists the
    characters its code page gives the byte pairs."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def text_under(self, charset, data):
        # CREATEFONTINDIRECT: height, width, escapement, orientation, weight;
        # italic, underline, strike-out, character set; four more bytes; face.
        font = (struct.pack('<hhhhH', -200, 0, 0, 0, 400) + bytes([0, 0, 0, charset, 0, 0, 0, 0]) +
                b'SimSun\0\0')
        padded = data + b'\0' * (len(data) % 2)
        records = [
            struct.pack('<IH', 3 + len(font) // 2, 0x02FB) + font,
            wmf_record(0x012D, 0),  # SELECTOBJECT
            struct.pack('<IHH', 3 + (2 + len(padded) + 4) // 2, 0x0521, len(data)) + padded +
            struct.pack('<hh', 500, 100),  # TEXTOUT: the string, then y and x
        ]
        path = os.path.join(self.dir, 'text.wmf')
        with open(path, 'wb') as f:
            f.write(placeable_wmf(1440, records))
        done = run(path)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return [item['text'] for item in json.loads(done.stdout)['items'] if item['kind'] == 'text']

    def test_pairs_decode_through_their_code_page(self):
        cases = [
            (134, b'\xb7\xd6', '\u5206'),        # GB2312
            (128, b'\x95\xaaA', '\u5206A'),      # Shift-JIS, then ASCII
            (136, b'\xa4\xc0', '\u5206'),        # Big5
            (129, b'\xc7\xd1', '\ud55c'),        # Hangul
            (134, b'\xff\xff', '\ufffd'),        # a pair GB2312 refuses
        ]
        for charset, data, want in cases:
            with self.subTest(charset=charset, data=data):
                self.assertEqual(self.text_under(charset, data), [want])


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
        # A FIFO nobody writes into is refused at once, not waited on.
        fifo = os.path.join(self.dir, 'fifo.emf')
        os.mkfifo(fifo)
        done = subprocess.run([TOOL, 'metafile', fifo], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertIn('cannot read ' + fifo, done.stderr.decode())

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
