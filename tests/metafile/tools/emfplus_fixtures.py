#!/usr/bin/env python3
"""Writes EMF pictures that draw through EMF+ records, for the tests, the
peer comparison with LibreOffice, the fuzz seeds and the benchmark.

    emfplus_fixtures.py OUTDIR             the small fixtures, one picture each
    emfplus_fixtures.py OUTDIR --large     also the large ones (budget, nesting)
    emfplus_fixtures.py OUTDIR --seeds DIR also each picture's EMF+ records alone
    emfplus_fixtures.py --bench FILE [--groups N]  the benchmark picture

Every picture is 200 x 200 device pixels (a reference device of 4 pixels a
millimetre, frame 0..5000 hundredths of a millimetre) and EMF+ only unless
its name says dual. PNG and JPEG payloads come from ImageMagick.
"""
import argparse
import math
import os
import struct
import subprocess
import sys

CONVERT = '/usr/bin/convert-im6.q16'
VERSION = 0xDBC01002

# ---- EMF+ records ----


def pad4(b):
    return b + b'\0' * (-len(b) % 4)


def rec(rtype, flags=0, data=b''):
    data = pad4(data)
    return struct.pack('<HHII', rtype, flags, 12 + len(data), len(data)) + data


def header(dual=False, dpi=96):
    return rec(0x4001, 1 if dual else 0, struct.pack('<IIII', VERSION, 0, dpi, dpi))


def eof():
    return rec(0x4002)


def getdc():
    return rec(0x4004)


def f32s(*v):
    return struct.pack('<%df' % len(v), *v)


def u32s(*v):
    return struct.pack('<%dI' % len(v), *v)


def argb(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


def obj(oid, otype, body, piece=None):
    """An object record; `piece` (total, bytes) makes a continued piece."""
    flags = oid | (otype << 8)
    if piece is not None:
        total, chunk = piece
        return rec(0x4008, flags | 0x8000, u32s(total) + chunk)
    return rec(0x4008, flags, body)


def continued(oid, otype, body, pieces=3):
    """One object over `pieces` records: all but the last carry 0x8000."""
    n = max(1, len(body) // pieces)
    chunks = [body[i * n:(i + 1) * n] for i in range(pieces - 1)] + [body[(pieces - 1) * n:]]
    out = b''.join(obj(oid, otype, None, (len(body), c)) for c in chunks[:-1])
    # The last piece goes without the continuation flag and without a total.
    return out + rec(0x4008, oid | (otype << 8), chunks[-1])


# Objects (type 1 brush, 2 pen, 3 path, 4 region, 5 image, 6 font, 7 string format).

def solid(colour):
    return u32s(VERSION, 0, colour)


def hatch(style, fore, back):
    return u32s(VERSION, 1, style, fore, back)


def linear(rect, start, end, wrap=0, preset=None, matrix=None):
    flags = (0x0002 if matrix else 0) | (0x0004 if preset else 0)
    body = u32s(VERSION, 4, flags, wrap) + f32s(*rect) + u32s(start, end, 0, 0)
    if matrix:
        body += f32s(*matrix)
    if preset:
        body += u32s(len(preset)) + f32s(*[p for p, _ in preset]) + u32s(*[c for _, c in preset])
    return body


def path_gradient(centre_colour, centre, surround, boundary):
    body = u32s(VERSION, 3, 0, 0, centre_colour) + f32s(*centre) + u32s(1, surround)
    body += u32s(len(boundary)) + f32s(*[v for p in boundary for v in p])
    return body


def texture(image_body, wrap=0):
    return u32s(VERSION, 2, 0, wrap) + image_body


def pen(width, brush_body, dashes=None, matrix=None):
    flags = (0x0001 if matrix else 0) | (0x0100 if dashes else 0)
    body = u32s(VERSION, 0, flags, 0) + f32s(width)
    if matrix:
        body += f32s(*matrix)
    if dashes:
        body += u32s(len(dashes)) + f32s(*dashes)
    return body + brush_body


def path_obj(points, types):
    body = u32s(VERSION, len(points), 0) + f32s(*[v for p in points for v in p]) + bytes(types)
    return pad4(body)


def region_rect(x, y, w, h):
    return u32s(0x10000000) + f32s(x, y, w, h)


def region(node, count=0):
    return u32s(VERSION, count) + node


def region_pair(kind, left, right):
    return u32s(kind) + left + right


def bitmap_raw(width, height, stride, pixel_format, pixels, palette=None):
    body = u32s(VERSION, 1) + struct.pack('<IIiII', width, height, stride, pixel_format, 0)
    if palette is not None:
        body += u32s(0, len(palette), *palette)
    return body + pixels


def bitmap_compressed(data):
    return u32s(VERSION, 1) + struct.pack('<IIiII', 0, 0, 0, 0x0026200A, 1) + data


def metafile_image(emf_bytes):
    return u32s(VERSION, 2, 3, len(emf_bytes)) + emf_bytes


def font(family, em, unit=2, style=0):
    name = family.encode('utf-16-le')
    return u32s(VERSION) + f32s(em) + u32s(unit, style, 0, len(family)) + name


def string_format(flags=0, align=0, line_align=0):
    return u32s(VERSION, flags, 0, align, line_align) + b'\0' * 40


# Drawing records.

def rects_data(rects):
    return f32s(*[v for r in rects for v in r])


def points_data(points):
    return f32s(*[v for p in points for v in p])


def fill_rects(brush, rects, literal=True):
    return rec(0x400A, 0x8000 if literal else 0, u32s(brush, len(rects)) + rects_data(rects))


def draw_rects(pen_id, rects):
    return rec(0x400B, pen_id, u32s(len(rects)) + rects_data(rects))


def fill_polygon(brush, points, literal=True):
    return rec(0x400C, 0x8000 if literal else 0, u32s(brush, len(points)) + points_data(points))


def draw_lines(pen_id, points, closed=False):
    return rec(0x400D, pen_id | (0x2000 if closed else 0), u32s(len(points)) + points_data(points))


def fill_ellipse(brush, rect, literal=True):
    return rec(0x400E, 0x8000 if literal else 0, u32s(brush) + f32s(*rect))


def draw_ellipse(pen_id, rect):
    return rec(0x400F, pen_id, f32s(*rect))


def fill_pie(brush, start, sweep, rect, literal=True):
    return rec(0x4010, 0x8000 if literal else 0, u32s(brush) + f32s(start, sweep, *rect))


def draw_pie(pen_id, start, sweep, rect):
    return rec(0x4011, pen_id, f32s(start, sweep, *rect))


def draw_arc(pen_id, start, sweep, rect):
    return rec(0x4012, pen_id, f32s(start, sweep, *rect))


def fill_region(brush, region_id, literal=True):
    return rec(0x4013, region_id | (0x8000 if literal else 0), u32s(brush))


def fill_path(brush, path_id, literal=True):
    return rec(0x4014, path_id | (0x8000 if literal else 0), u32s(brush))


def draw_path(pen_id, path_id):
    return rec(0x4015, path_id, u32s(pen_id))


def fill_closed_curve(brush, tension, points, literal=True):
    return rec(0x4016, 0x8000 if literal else 0, u32s(brush) + f32s(tension) + u32s(len(points)) + points_data(points))


def draw_closed_curve(pen_id, tension, points):
    return rec(0x4017, pen_id, f32s(tension) + u32s(len(points)) + points_data(points))


def draw_curve(pen_id, tension, offset, segments, points):
    return rec(0x4018, pen_id, f32s(tension) + u32s(offset, segments, len(points)) + points_data(points))


def draw_beziers(pen_id, points):
    return rec(0x4019, pen_id, u32s(len(points)) + points_data(points))


def draw_image(image_id, src, dest, unit=2):
    return rec(0x401A, image_id, u32s(0, unit) + f32s(*src) + f32s(*dest))


def draw_image_points(image_id, src, points, unit=2):
    return rec(0x401B, image_id, u32s(0, unit) + f32s(*src) + u32s(3) + points_data(points))


def draw_string(font_id, brush, fmt, text, layout, literal=True):
    units = text.encode('utf-16-le')
    return rec(0x401C, font_id | (0x8000 if literal else 0),
               u32s(brush, fmt, len(units) // 2) + f32s(*layout) + units)


def draw_driver_string(font_id, brush, glyphs, positions, options=0x0001, literal=True):
    data = u32s(brush, options, 0, len(glyphs)) + struct.pack('<%dH' % len(glyphs), *glyphs) + points_data(positions)
    return rec(0x4036, font_id | (0x8000 if literal else 0), data)


def save(index):
    return rec(0x4025, 0, u32s(index))


def restore(index):
    return rec(0x4026, 0, u32s(index))


def begin_container(index):
    return rec(0x4028, 0, u32s(index))


def end_container(index):
    return rec(0x4029, 0, u32s(index))


def set_world(m):
    return rec(0x402A, 0, f32s(*m))


def reset_world():
    return rec(0x402B)


def multiply_world(m, after=False):
    return rec(0x402C, 0x2000 if after else 0, f32s(*m))


def translate(dx, dy, after=False):
    return rec(0x402D, 0x2000 if after else 0, f32s(dx, dy))


def scale(sx, sy, after=False):
    return rec(0x402E, 0x2000 if after else 0, f32s(sx, sy))


def rotate(degrees, after=False):
    return rec(0x402F, 0x2000 if after else 0, f32s(degrees))


def page_transform(unit, page_scale):
    return rec(0x4030, unit, f32s(page_scale))


def reset_clip():
    return rec(0x4031)


def clip_rect(rect, mode=0):
    return rec(0x4032, mode << 8, f32s(*rect))


def clip_path(path_id, mode=0):
    return rec(0x4033, path_id | (mode << 8))


def clip_region(region_id, mode=0):
    return rec(0x4034, region_id | (mode << 8))


def offset_clip(dx, dy):
    return rec(0x4035, 0, f32s(dx, dy))


def clear(colour):
    return rec(0x4009, 0, u32s(colour))


# ---- EMF ----

def emf_record(rtype, body):
    body = pad4(body)
    return struct.pack('<II', rtype, 8 + len(body)) + body


def emf_comment(plus_records):
    data = struct.pack('<I', 0x2B464D45) + plus_records
    return emf_record(70, struct.pack('<I', len(data)) + data)


def emf(plus_records, side=200, emf_body=b'', per_comment=65000):
    """A picture of `side` x `side` device pixels: the EMF+ records (a list,
    grouped into comments of at most `per_comment` bytes), then `emf_body`."""
    comments = []
    chunk = b''
    for r in plus_records:
        if chunk and len(chunk) + len(r) > per_comment:
            comments.append(emf_comment(chunk))
            chunk = b''
        chunk += r
    if chunk:
        comments.append(emf_comment(chunk))
    body = b''.join(comments) + emf_body
    records = len(comments) + 2 + emf_body_count(emf_body)
    frame = side * 25  # hundredths of a millimetre at 4 px/mm
    tail = emf_record(14, u32s(0, 16, 20))
    size = 108 + len(body) + len(tail)
    head = struct.pack('<II4i4iIIIIHHIII2i2iIII2i', 1, 108, 0, 0, side - 1, side - 1, 0, 0, frame, frame,
                       0x464D4520, 0x10000, size, records, 1, 0, 0, 0, 0, 1000, 1000, 250, 250, 0, 0, 0,
                       250000, 250000)
    return head + body + tail


def emf_body_count(body):
    n, off = 0, 0
    while off + 8 <= len(body):
        size = struct.unpack_from('<I', body, off + 4)[0]
        if size < 8:
            break
        n, off = n + 1, off + size
    return n


def emf_rectangle(l, t, r, b):
    return emf_record(43, struct.pack('<4i', l, t, r, b))


def emf_select_stock(n):
    return emf_record(37, u32s(0x80000000 | n))


# ---- Payloads ----

def magick(args, fmt):
    args = args + ['-strip', '-define', 'png:exclude-chunk=date,time']
    return subprocess.run([CONVERT] + args + [fmt + ':-'], check=True, capture_output=True).stdout


def png_square(side, colour):
    return magick(['-size', '%dx%d' % (side, side), 'xc:' + colour], 'png')


def jpeg_gradient(w, h):
    return magick(['-size', '%dx%d' % (w, h), 'gradient:blue-yellow'], 'jpeg')


# ---- Fixtures ----

RED = argb(255, 220, 30, 30)
BLUE = argb(255, 30, 60, 200)
GREEN = argb(255, 30, 160, 60)
BLACK = argb(255, 0, 0, 0)


def polygon_picture(side=100, colour=GREEN):
    return emf([header(), fill_polygon(colour, [(10, 10), (90, 20), (50, 90)]), eof()], side)


def nested(levels):
    """A picture nesting `levels` metafile images, the innermost drawing a
    triangle; each level draws its image over its whole frame."""
    inner = polygon_picture()
    for _ in range(levels - 1):
        inner = emf([header(), obj(0, 5, metafile_image(inner)), draw_image(0, (0, 0, 100, 100), (0, 0, 100, 100)),
                     eof()], 100)
    return emf([header(), obj(0, 5, metafile_image(inner)), draw_image(0, (0, 0, 100, 100), (20, 20, 160, 160)),
                eof()])


def small_fixtures():
    star = [(100, 10), (121, 75), (190, 75), (135, 115), (155, 185), (100, 145), (45, 185), (65, 115), (10, 75),
            (79, 75)]
    # A path: a closed quadrilateral, then an open Bezier curve.
    path_points = [(20, 20), (180, 20), (180, 90), (20, 90), (20, 120), (80, 200), (120, 60), (180, 180)]
    path_types = [0, 1, 1, 0x81, 0, 3, 3, 3]
    raw_pixels = bytes([0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255])  # BGRA 2 x 2
    fx = {
        # Fills and strokes LibreOffice can be compared with.
        'plus-solid-fills': [header(), fill_rects(RED, [(10, 10, 80, 60), (110, 10, 80, 60)]),
                             fill_polygon(BLUE, star), eof()],
        'plus-linear-gradient': [header(), obj(0, 1, linear((20, 20, 160, 160), RED, BLUE)),
                                 fill_rects(0, [(20, 20, 160, 160)], literal=False), eof()],
        'plus-path-gradient': [header(), obj(0, 1, path_gradient(argb(255, 255, 255, 0), (100, 100), BLUE,
                                                                 [(20, 20), (180, 20), (180, 180), (20, 180)])),
                               fill_ellipse(0, (20, 20, 160, 160), literal=False), eof()],
        'plus-paths': [header(), obj(0, 3, path_obj(path_points, path_types)), obj(1, 2, pen(4, solid(BLACK))),
                       fill_path(GREEN, 0), draw_path(1, 0), eof()],
        'plus-ellipses': [header(), fill_ellipse(RED, (10, 40, 120, 80)), obj(0, 2, pen(6, solid(BLUE))),
                          draw_ellipse(0, (80, 20, 100, 160)), eof()],
        'plus-pen-lines': [header(), obj(0, 2, pen(5, solid(BLACK))), obj(1, 2, pen(9, solid(RED))),
                           draw_lines(0, [(10, 10), (190, 40), (30, 120)]),
                           draw_lines(1, [(40, 150), (160, 150), (100, 190)], closed=True),
                           draw_rects(0, [(120, 80, 60, 40)]), eof()],
        'plus-clip-rects': [header(), clip_rect((20, 20, 120, 120)), clip_rect((60, 60, 120, 120), 1),
                            fill_rects(RED, [(0, 0, 200, 200)]), reset_clip(),
                            fill_rects(BLUE, [(150, 10, 40, 40)]), eof()],
        'plus-png-image': [header(), obj(0, 5, bitmap_compressed(png_square(50, 'rgb(200,40,40)'))),
                           draw_image(0, (0, 0, 50, 50), (30, 40, 140, 100)), eof()],
        # The rest: what the table tests and the fuzz seeds cover.
        'plus-shapes': [header(), obj(0, 2, pen(2, solid(BLACK))),
                        fill_pie(RED, 0, 120, (10, 10, 80, 80)), draw_pie(0, 200, 90, (110, 10, 80, 80)),
                        draw_arc(0, 30, 720, (10, 110, 80, 80)),
                        fill_closed_curve(GREEN, 0.5, [(110, 110), (190, 120), (150, 190)]),
                        draw_closed_curve(0, 0.5, [(120, 120), (180, 130), (140, 180)]),
                        draw_curve(0, 0.5, 0, 3, [(10, 100), (60, 150), (110, 100), (160, 150)]),
                        draw_beziers(0, [(10, 190), (60, 150), (140, 230), (190, 190)]),
                        draw_image_points(1, (0, 0, 1, 1), [(0, 0), (1, 0), (0, 1)]), eof()],
        'plus-brushes': [header(), obj(0, 1, hatch(5, BLACK, argb(255, 255, 255, 200))),
                         obj(1, 1, linear((0, 0, 100, 10), RED, BLUE, wrap=4,
                                          preset=[(1, BLUE), (0, RED), (0.5, GREEN)], matrix=(0, 1, -1, 0, 100, 0))),
                         obj(2, 1, texture(bitmap_raw(2, 2, 8, 0x0026200A, raw_pixels))),
                         obj(3, 2, pen(3, linear((0, 0, 10, 10), RED, BLUE), dashes=[2, 1], matrix=(1, 0, 0, 1, 0, 0))),
                         obj(4, 2, pen(3, hatch(1, GREEN, BLACK))),
                         fill_rects(0, [(10, 10, 80, 80)], literal=False),
                         fill_rects(1, [(110, 10, 80, 80)], literal=False),
                         fill_rects(2, [(10, 110, 80, 80)], literal=False),
                         draw_rects(3, [(110, 110, 80, 80)]), draw_lines(4, [(100, 100), (190, 190)]), eof()],
        'plus-regions': [header(),
                         obj(0, 4, region(region_pair(1, region_rect(10, 10, 120, 120), region_rect(60, 60, 120, 120)))),
                         obj(1, 4, region(region_pair(2, region_rect(10, 10, 20, 20), region_rect(160, 160, 20, 20)))),
                         obj(2, 4, region(region_pair(3, region_rect(0, 0, 50, 50), u32s(0x10000003)))),
                         obj(3, 4, region(u32s(0x10000002))),
                         obj(4, 3, path_obj([(0, 0), (200, 0), (100, 200)], [0, 1, 0x81])),
                         fill_region(RED, 0), clip_region(1, 0), clip_region(0, 1), clip_region(2, 2),
                         clip_region(3, 3), clip_region(0, 4), clip_region(0, 5), clip_path(4, 1), offset_clip(5, 5),
                         fill_rects(BLUE, [(0, 0, 200, 200)]), eof()],
        'plus-continued-object': [header()] + [continued(7, 1, solid(GREEN))] + [
            fill_rects(7, [(40, 40, 120, 120)], literal=False), eof()],
        'plus-save-restore': [header(), save(1), translate(50, 0), begin_container(2), rotate(30), scale(0.5, 0.5),
                              fill_rects(RED, [(0, 0, 100, 100)]), end_container(2),
                              fill_rects(GREEN, [(0, 120, 50, 50)]), restore(1), multiply_world((1, 0, 0, 1, 0, 10),
                                                                                               after=True),
                              set_world((1, 0, 0, 1, 5, 5)), fill_rects(BLUE, [(0, 0, 20, 20)]), reset_world(), eof()],
        'plus-page-units': [header(dpi=96), clear(argb(255, 240, 240, 240)), page_transform(6, 1.0),
                            fill_rects(RED, [(5, 5, 20, 20)]), page_transform(3, 2.0),
                            fill_rects(BLUE, [(40, 40, 20, 20)]), page_transform(4, 0.5),
                            fill_rects(GREEN, [(3, 0.5, 0.5, 0.5)]), page_transform(5, 1.0), page_transform(2, 1.0),
                            eof()],
        'plus-strings': [header(), obj(0, 6, font('Arial', 20, unit=2, style=1)),
                         obj(1, 7, string_format(0x1000, 1, 1)),
                         draw_string(0, BLACK, 1, 'Hello world', (10, 10, 180, 60)),
                         draw_string(0, BLUE, 9, 'Wrapped line of text\r\nand a second', (10, 80, 100, 100)),
                         draw_driver_string(0, RED, [43, 72, 79, 79, 82], [(20, 190), (34, 190), (45, 190), (50, 190),
                                                                           (55, 190)], options=0),
                         draw_driver_string(0, GREEN, [ord(c) for c in 'Hi'], [(150, 190), (165, 190)]), eof()],
        'plus-raw-bitmaps': [header(),
                             obj(0, 5, bitmap_raw(2, 2, 8, 0x0026200A, raw_pixels)),
                             obj(1, 5, bitmap_raw(2, 2, -8, 0x00022009, raw_pixels)),
                             obj(2, 5, bitmap_raw(4, 2, 4, 0x00021006, bytes(range(16)))),
                             obj(3, 5, bitmap_raw(4, 2, 4, 0x00021005, bytes(range(16)))),
                             obj(4, 5, bitmap_raw(2, 2, 8, 0x000E200B, bytes([10, 20, 30, 128] * 4))),
                             obj(5, 5, bitmap_raw(8, 2, 4, 0x00030101, bytes([0xA5, 0, 0, 0, 0x5A, 0, 0, 0]),
                                                  palette=[RED, BLUE])),
                             obj(6, 5, bitmap_raw(2, 2, 4, 0x00030402, bytes([0xF0, 0, 0, 0, 0x0F, 0, 0, 0]),
                                                  palette=[BLACK] * 15 + [GREEN])),
                             obj(7, 5, bitmap_raw(2, 2, 4, 0x00030803, bytes([0, 1, 0, 0, 1, 0, 0, 0]),
                                                  palette=[RED, BLUE])),
                             obj(8, 5, bitmap_raw(2, 2, 8, 0x00021808, bytes([0, 0, 255] * 4) + bytes(4))),
                             obj(9, 5, bitmap_compressed(jpeg_gradient(40, 20)))]
        + [draw_image(i, (0, 0, 2, 2), (10 + 45 * (i % 4), 10 + 45 * (i // 4), 40, 40)) for i in range(10)] + [eof()],
        'plus-before-header': [fill_rects(RED, [(0, 0, 100, 100)]), header(), fill_rects(BLUE, [(100, 100, 100, 100)]),
                               eof()],
    }
    out = {name: emf(records) for name, records in fx.items()}
    # A dual picture: its EMF+ records are ignored and its EMF records draw.
    out['plus-dual'] = emf([header(dual=True), fill_rects(RED, [(0, 0, 200, 200)]), getdc(), eof()],
                           emf_body=emf_select_stock(4) + emf_rectangle(50, 50, 150, 150))
    for levels in range(1, 5):
        out['plus-nested-%d' % levels] = nested(levels)
    return out


def budget_picture():
    """Two 5,000 x 5,000 one-bit bitmaps (100,000,000 bytes each decoded):
    the second passes the 160,000,000-byte budget."""
    side = 5000
    stride = side // 8
    pixels = bytes([0x55]) * (stride * side)
    image = bitmap_raw(side, side, stride, 0x00030101, pixels, palette=[RED, BLUE])
    return emf([header(), obj(0, 5, image), obj(1, 5, image), draw_image(0, (0, 0, side, side), (0, 0, 100, 200)),
                draw_image(1, (0, 0, side, side), (100, 0, 100, 200)), eof()])


def nesting_picture():
    """64 image objects, each a picture that replays one small polygon
    picture until its own display list would be full (200,000 items)."""
    polygons = emf([header()] + [fill_polygon(argb(255, i % 256, 80, 160), [(i % 90, 0), (i % 90 + 10, 5),
                                                                           (i % 90, 10)]) for i in range(1000)]
                   + [eof()], 100)
    replay = emf([header(), obj(0, 5, metafile_image(polygons))]
                 + [draw_image(0, (0, 0, 100, 100), (k % 10 * 10, k // 10 % 10 * 10, 10, 10)) for k in range(201)]
                 + [eof()], 100)
    body = metafile_image(replay)
    records = [header()]
    for i in range(64):
        records.append(continued(i, 5, body, pieces=max(2, len(body) // 30000 + 1)))
    records += [draw_image(i, (0, 0, 100, 100), (i % 8 * 25, i // 8 * 25, 25, 25)) for i in range(64)] + [eof()]
    return emf(records)


def hidden_replay_picture():
    """A 200,000-item picture replayed 1,000 times under a clip that shows
    nothing."""
    rects = [(k % 400 * 0.5, k // 400 % 400 * 0.5, 0.4, 0.4) for k in range(50000)]
    inner = emf([header()] + [fill_rects(argb(255, 0, 0, 200 + i), rects) for i in range(4)] + [eof()])
    records = [header(), obj(0, 5, metafile_image(inner)), clip_rect((10, 10, 0, 50))]
    records += [draw_image(0, (0, 0, 200, 200), (0, 0, 200, 200))] * 1000 + [eof()]
    return emf(records)


def bench_picture(groups):
    """`groups` groups of drawing records: solid fills, strokes, polygons,
    transforms and clip changes, with a gradient fill every 80th group.
    Gives the picture and its count of EMF+ records."""
    records = [header(), obj(0, 2, pen(1.5, solid(BLACK))), obj(1, 2, pen(3, solid(BLUE))),
               obj(2, 1, linear((0, 0, 200, 200), RED, BLUE)),
               obj(3, 1, path_gradient(GREEN, (100, 100), RED, [(0, 0), (200, 0), (200, 200), (0, 200)]))]
    for g in range(groups):
        x, y = g * 7 % 180, g * 13 % 180
        records.append(fill_rects(argb(255, g % 256, 90, 200), [(x, y, 15, 10)]))
        records.append(draw_lines(g % 2, [(x, y), (x + 12, y + 20), (x + 20, y + 4)]))
        records.append(fill_polygon(GREEN, [(x, y), (x + 10, y + 2), (x + 6, y + 12), (x - 2, y + 9)]))
        records.append(fill_ellipse(RED, (x, y, 12, 8)))
        if g % 80 == 0:
            records.append(fill_ellipse(2 + g // 80 % 2, (x, y, 30, 30), literal=False))
        if g % 10 == 0:
            records += [save(1), translate(3, 2), rotate(g % 360), clip_rect((x, y, 60, 60), 1)]
        if g % 10 == 9:
            records += [restore(1), reset_clip()]
    records.append(eof())
    return emf(records), len(records)


def plus_part(picture):
    """The EMF+ records of a picture's comments, joined: the bytes the
    interpreter gets."""
    out, off = b'', 108
    while off + 8 <= len(picture):
        rtype, size = struct.unpack_from('<II', picture, off)
        if rtype == 70 and struct.unpack_from('<I', picture, off + 12)[0] == 0x2B464D45:
            length = struct.unpack_from('<I', picture, off + 8)[0]
            out += picture[off + 16:off + 12 + length]
        off += size
    return out


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('outdir', nargs='?')
    ap.add_argument('--large', action='store_true')
    ap.add_argument('--seeds')
    ap.add_argument('--bench')
    ap.add_argument('--groups', type=int, default=25000)
    a = ap.parse_args()
    if a.bench:
        data, count = bench_picture(a.groups)
        write(a.bench, data)
        print('{"bytes": %d, "groups": %d, "records": %d}' % (len(data), a.groups, count))
    if not a.outdir:
        return 0
    os.makedirs(a.outdir, exist_ok=True)
    pictures = small_fixtures()
    if a.seeds:
        os.makedirs(a.seeds, exist_ok=True)
        for name, data in pictures.items():
            write(os.path.join(a.seeds, name), plus_part(data))
    if a.large:
        pictures['plus-budget'] = budget_picture()
        pictures['plus-nesting-64'] = nesting_picture()
        pictures['plus-hidden-replay'] = hidden_replay_picture()
    for name, data in pictures.items():
        write(os.path.join(a.outdir, name + '.emf'), data)
    return 0


if __name__ == '__main__':
    sys.exit(main())
