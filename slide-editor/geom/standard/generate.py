#!/usr/bin/env python3
"""Writes presets.h and presets.cpp beside this script from the DrawingML
preset shape definitions (presetShapeDefinitions.xml).

    python3 generate.py [XML] [--check]

XML defaults to ../shared/ecma/presetShapeDefinitions.xml above the
repository. With --check nothing is written; the exit status says whether the
committed files equal a fresh generation (1 when they differ, 77 when the XML
is not there to compare with).

What comes out:
- the adjust defaults of every preset in the file (its avLst values in
  order), which the catalogue uses;
- for the presets the builder draws from the file's own formulas (GENERATED
  below), one function each that evaluates the guides, draws every path of
  the file (fill="none" paths included; the builder picks the ones it uses)
  and returns them with the text rectangle.

The guides are taken as the file writes them, except where OVERRIDES replaces
one: those are the places where the builder's own rules (clamps that do not
tie one value to another, unclamped angles, a text rectangle of its own)
win over the file. Divisions by a guide are guarded against a zero divisor,
square roots against a negative radicand, and arc angles are turned from
the file's visual angles into the ellipse's parametric ones at run time.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_XML = os.path.normpath(os.path.join(HERE, '../../../../shared/ecma/presetShapeDefinitions.xml'))

# The presets drawn from the file's formulas, in the order of the output.
GENERATED = [
    'triangle', 'rtTriangle', 'diamond', 'octagon', 'pie', 'chord', 'teardrop', 'diagStripe', 'plus', 'plaque',
    'blockArc', 'foldedCorner', 'heart', 'lightningBolt', 'sun', 'moon', 'arc', 'bracePair', 'leftBracket',
    'rightBracket', 'leftBrace', 'rightBrace',
    'quadArrow', 'leftRightUpArrow', 'bentArrow', 'uturnArrow', 'leftUpArrow', 'bentUpArrow', 'rightArrowCallout',
    'leftArrowCallout', 'upArrowCallout', 'downArrowCallout',
    'flowChartDocument', 'flowChartMultidocument', 'flowChartPreparation', 'flowChartManualInput',
    'flowChartManualOperation', 'flowChartOffpageConnector', 'flowChartPunchedCard', 'flowChartPunchedTape',
    'flowChartOnlineStorage', 'flowChartDelay', 'flowChartMagneticTape', 'flowChartMagneticDisk',
    'flowChartMagneticDrum', 'flowChartDisplay',
    'irregularSeal1', 'irregularSeal2', 'wave', 'doubleWave',
    'cloud',
]

# Presets whose paths stay in the path's own coordinate frame: the caller
# scales the finished paths (the cloud converts its arcs in its 43200 frame).
UNSCALED = {'cloud'}

# Guides replaced before generation: name -> formula, or name -> a list of
# (name, formula) put in its place. 'rect' replaces the text rectangle.
ADJ_EACH = 'val 100000'
OVERRIDES = {
    # Angles used as given; the pie's sweep gains a turn only when negative.
    'pie': {'stAng': 'val adj1', 'enAng': 'val adj2',
            'swAng': [('nsw1', '+- 0 0 sw1'), ('swAng', '?: nsw1 sw2 sw1')]},
    'chord': {'stAng': 'val adj1', 'enAng': 'val adj2'},
    # Block arrows: each value clamped on its own.
    'quadArrow': {'maxAdj1': 'val 50000', 'maxAdj3': 'val 50000'},
    'leftRightUpArrow': {'maxAdj1': 'val 50000', 'maxAdj3': 'val 50000', 'rect': ('x1', 'y3', 'x6', 'y5')},
    'bentArrow': {'maxAdj1': 'val 50000', 'maxAdj4': 'val 100000'},
    'uturnArrow': {'maxAdj1': 'val 25000', 'maxAdj3': 'val 25000', 'maxAdj4': '*/ bw 100000 ss'},
    'leftUpArrow': {'maxAdj1': 'val 50000', 'maxAdj3': 'val 50000', 'rect': ('l', 't', 'r', 'b')},
    'bentUpArrow': {'rect': ('l', 't', 'r', 'b')},
    # Arrow callouts: every value in 0..100000, the box part at most the
    # length the head leaves.
    'rightArrowCallout': {'maxAdj1': ADJ_EACH, 'maxAdj2': ADJ_EACH, 'maxAdj3': ADJ_EACH, 'maxAdj4': ADJ_EACH,
                          'x2': [('x2a', '*/ w a4 100000'), ('x2', 'min x2a x3')]},
    'leftArrowCallout': {'maxAdj1': ADJ_EACH, 'maxAdj2': ADJ_EACH, 'maxAdj3': ADJ_EACH, 'maxAdj4': ADJ_EACH,
                         'dx2': [('dx2a', '*/ w a4 100000'), ('dx2b', '+- w 0 x1'), ('dx2', 'min dx2a dx2b')]},
    'upArrowCallout': {'maxAdj1': ADJ_EACH, 'maxAdj2': ADJ_EACH, 'maxAdj3': ADJ_EACH, 'maxAdj4': ADJ_EACH,
                       'dy2': [('dy2a', '*/ h a4 100000'), ('dy2b', '+- h 0 y1'), ('dy2', 'min dy2a dy2b')]},
    'downArrowCallout': {'maxAdj1': ADJ_EACH, 'maxAdj2': ADJ_EACH, 'maxAdj3': ADJ_EACH, 'maxAdj4': ADJ_EACH,
                         'y2': [('y2a', '*/ h a4 100000'), ('y2', 'min y2a y3')]},
    # Braces: the top arc's height has its own limit and never passes h/4.
    'leftBrace': {'maxAdj1': '*/ 25000 h ss', 'y1': [('y1a', '*/ ss a1 100000'), ('y1', 'min y1a hd4')]},
    'rightBrace': {'maxAdj1': '*/ 25000 h ss', 'y1': [('y1a', '*/ ss a1 100000'), ('y1', 'min y1a hd4')]},
}

BUILTIN_CONSTANTS = {'cd2': 10800000, 'cd4': 5400000, 'cd8': 2700000, '3cd4': 16200000, '3cd8': 8100000,
                     '5cd8': 13500000, '7cd8': 18900000}

CPP_KEYWORDS = {'and', 'or', 'not', 'if', 'else', 'for', 'int', 'do', 'new', 'delete', 'case', 'default', 'this',
                'auto', 'char', 'long', 'short', 'float', 'double', 'return', 'const', 'static', 'union', 'enum',
                'struct', 'class', 'try', 'catch', 'throw', 'true', 'false', 'void', 'bool', 'break', 'continue',
                'goto', 'signed', 'unsigned', 'sizeof', 'switch', 'while', 'xor', 'export', 'extern', 'inline'}
# Names the generated functions use themselves.
RESERVED = {'adjust', 'w', 'h', 's', 'pb', 'sx', 'sy', 'std', 'detail', 'Point', 'PathFill'}


def local(tag):
    return tag.split('}')[-1]


def fmt_number(text):
    value = float(text)
    if value == int(value):
        return '%d.0' % int(value)
    return repr(value)


class Generator:
    def __init__(self, shape):
        self.shape = shape
        self.name = local(shape.tag)
        self.lines = []
        self.defined = set()
        self.adjusts = {}
        self.overrides = OVERRIDES.get(self.name, {})
        self.used_overrides = set()

    def ident(self, name):
        if not re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', name) or name in CPP_KEYWORDS or name in RESERVED:
            return 'g_' + name
        return name

    def is_literal(self, token):
        return re.match(r'^-?[0-9]+(\.[0-9]+)?$', token) is not None

    def ref(self, token):
        """A C++ expression for a formula argument or a path coordinate."""
        if self.is_literal(token):
            return fmt_number(token)
        if token in ('w', 'h'):
            return token
        if token in self.defined:
            return self.ident(token)
        if token in BUILTIN_CONSTANTS:
            return fmt_number(str(BUILTIN_CONSTANTS[token]))
        raise SystemExit('%s: unknown name %s' % (self.name, token))

    def builtins(self, tokens):
        """Defines the standard's box guides the shape uses, before its own."""
        simple = [('l', '0.0'), ('t', '0.0'), ('r', 'w'), ('b', 'h'), ('hc', 'w / 2'), ('vc', 'h / 2'),
                  ('ss', 'std::min(w, h)'), ('ls', 'std::max(w, h)')]
        wanted = set(tokens)
        if any(re.match(r'^ssd[0-9]+$', t) for t in wanted):
            wanted.add('ss')
        for name, expr in simple:
            if name in wanted:
                self.emit('const double %s = %s;' % (name, expr))
                self.defined.add(name)
        for token in sorted(wanted):
            m = re.match(r'^(wd|hd|ssd)([0-9]+)$', token)
            if m:
                base = {'wd': 'w', 'hd': 'h', 'ssd': 'ss'}[m.group(1)]
                self.emit('const double %s = %s / %s;' % (token, base, fmt_number(m.group(2))))
                self.defined.add(token)

    def arg(self, token):
        return self.ref(token)

    def divisor(self, token):
        if self.is_literal(token) and float(token) != 0:
            return None
        return self.arg(token)

    def formula(self, fmla):
        op, *args = fmla.split()
        a = [self.arg(x) for x in args]
        if op == 'val':
            return a[0]
        if op == '*/':
            d = self.divisor(args[2])
            return '%s * %s / %s' % (a[0], a[1], a[2]) if d is None else 'detail::muldiv(%s, %s, %s)' % tuple(a)
        if op == '+-':
            if args[2] == '0':
                return '%s + %s' % (a[0], a[1])
            if args[1] == '0':
                return '%s - %s' % (a[0], a[2])
            return '%s + %s - %s' % tuple(a)
        if op == '+/':
            d = self.divisor(args[2])
            return '(%s + %s) / %s' % tuple(a) if d is None else 'detail::adddiv(%s, %s, %s)' % tuple(a)
        if op == '?:':
            return '%s > 0 ? %s : %s' % tuple(a)
        if op == 'abs':
            return 'std::fabs(%s)' % a[0]
        if op == 'sqrt':
            return 'detail::root(%s)' % a[0]
        if op in ('max', 'min'):
            return 'std::f%s(%s, %s)' % (op, a[0], a[1])
        names = {'at2': 'at2', 'cat2': 'cat2', 'sat2': 'sat2', 'cos': 'cos60k', 'sin': 'sin60k', 'tan': 'tan60k',
                 'mod': 'mod', 'pin': 'pin'}
        if op in names:
            return 'detail::%s(%s)' % (names[op], ', '.join(a))
        raise SystemExit('%s: unknown operator %s' % (self.name, op))

    def emit(self, line):
        self.lines.append('  ' + line)

    def guide(self, name, fmla):
        expr = self.formula(fmla)
        self.emit('const double %s = %s;' % (self.ident(name), expr))
        self.defined.add(name)

    def guide_list(self):
        """The shape's guides in order as (name, formula), overrides applied."""
        guides = [(gd.get('name'), gd.get('fmla')) for gd in stretch_guides(self.shape)]
        gl = self.shape.find(NS + 'gdLst')
        for gd in gl if gl is not None else []:
            name = gd.get('name')
            replacement = self.overrides.get(name)
            if replacement is None:
                guides.append((name, gd.get('fmla')))
                continue
            self.used_overrides.add(name)
            if isinstance(replacement, str):
                guides.append((name, replacement))
            else:
                guides += replacement
        return guides

    def drawn_names(self):
        """The names the paths and the text rectangle read."""
        found = []
        for el in self.shape.find(NS + 'pathLst').iter():
            found += [v for k, v in el.attrib.items() if k in ('x', 'y', 'wR', 'hR', 'stAng', 'swAng')]
        found += list(self.text_sides())
        return found

    def text_sides(self):
        sides = self.overrides.get('rect')
        if sides is not None:
            self.used_overrides.add('rect')
            return sides
        rect = self.shape.find(NS + 'rect')
        return (rect.get('l'), rect.get('t'), rect.get('r'), rect.get('b'))

    def generate(self):
        guides = self.guide_list()
        # Only the guides the drawing needs, directly or through others.
        needed = set(self.drawn_names())
        for name, fmla in reversed(guides):
            if name in needed:
                needed.update(fmla.split()[1:])
        guides = [(n, f) for n, f in guides if n in needed]
        adjusts = [(i, gd.get('name')) for i, gd in enumerate(adjust_guides(self.shape)) if gd.get('name') in needed]
        tokens = [t for _, f in guides for t in f.split()[1:]] + self.drawn_names()
        self.builtins([t for t in tokens if t not in {n for n, _ in guides} and t not in {n for _, n in adjusts}
                       and not self.is_literal(t)])
        for i, name in adjusts:
            self.emit('const double %s = adjust(%d);' % (self.ident(name), i))
            self.defined.add(name)
        for name, fmla in guides:
            self.guide(name, fmla)
        self.emit('StdShape s;')
        for path in self.shape.find(NS + 'pathLst'):
            self.path(path)
        self.emit('s.text = {%s};' % ', '.join(self.arg(x) for x in self.text_sides()))
        self.emit('return s;')
        unused = set(self.overrides) - self.used_overrides
        if unused:
            raise SystemExit('%s: overrides for missing guides %s' % (self.name, sorted(unused)))
        clash = {n for n, _ in guides} & {'l', 't', 'r', 'b', 'hc', 'vc', 'ss', 'ls', 'w', 'h'}
        if clash:
            raise SystemExit('%s: guides shadow box names %s' % (self.name, sorted(clash)))
        return self.lines

    def path(self, path):
        fill = path.get('fill', 'norm')
        stroke = path.get('stroke', 'true') != 'false'
        pw, ph = path.get('w'), path.get('h')
        scaled = pw is not None and self.name not in UNSCALED
        self.emit('{')
        if scaled:
            self.emit('  const double sx = w / %s, sy = h / %s;' % (fmt_number(pw), fmt_number(ph)))

        def x(tok):
            return '%s * sx' % self.arg(tok) if scaled else self.arg(tok)

        def y(tok):
            return '%s * sy' % self.arg(tok) if scaled else self.arg(tok)

        def pt(p):
            return '{%s, %s}' % (x(p.get('x')), y(p.get('y')))

        body = []
        self.emit('  Pb pb;')
        for cmd in path:
            kind = local(cmd.tag)
            pts = [pt(p) for p in cmd]
            if kind == 'moveTo':
                body.append('pb.move_to(%s);' % pts[0])
            elif kind == 'lnTo':
                body.append('pb.line_to(%s);' % pts[0])
            elif kind == 'quadBezTo':
                body.append('pb.quad_to(%s, %s);' % tuple(pts))
            elif kind == 'cubicBezTo':
                body.append('pb.cubic_to(%s, %s, %s);' % tuple(pts))
            elif kind == 'arcTo':
                body.append('detail::arc_to(pb, %s, %s, %s, %s);' % (
                    x(cmd.get('wR')), y(cmd.get('hR')), self.arg(cmd.get('stAng')), self.arg(cmd.get('swAng'))))
            elif kind == 'close':
                body.append('pb.close();')
            else:
                raise SystemExit('%s: unknown path command %s' % (self.name, kind))
        for line in body:
            self.emit('  ' + line)
        self.emit('  s.paths.push_back({pb.take(), PathFill::%s, %s});' % (fill, 'true' if stroke else 'false'))
        self.emit('}')


NS = '{http://schemas.openxmlformats.org/drawingml/2006/main}'


def adjust_guides(shape):
    """The avLst guides that are adjust values (adj, adj1, adj2 ...)."""
    av = shape.find(NS + 'avLst')
    return [g for g in (av if av is not None else []) if g.get('name').startswith('adj')]


def stretch_guides(shape):
    """The avLst guides that are constants of the drawing (hf, vf), not adjusts."""
    av = shape.find(NS + 'avLst')
    return [g for g in (av if av is not None else []) if not g.get('name').startswith('adj')]


HEADER = """// Generated by generate.py from presetShapeDefinitions.xml; do not edit.
"""


def generate(xml_path):
    root = ET.parse(xml_path).getroot()
    shapes = {local(s.tag): s for s in root}
    ns = '{http://schemas.openxmlformats.org/drawingml/2006/main}'

    h = [HEADER, '#pragma once', '', '#include "geom/preset_detail.h"', '', '#include <array>', '',
         'namespace sheetloom_geom::preset::standard {', '',
         '// Every preset\'s adjust defaults in the file, in order.', 'namespace defaults {']
    for name in sorted(shapes):
        values = [g.get('fmla').split()[1] for g in adjust_guides(shapes[name])]
        h.append('inline constexpr std::array<double, %d> %s{%s};' % (
            len(values), name, ', '.join(fmt_number(v) for v in values)))
    h += ['}  // namespace defaults', '',
          '// The file\'s guides, paths and text rectangle of the presets drawn from it.']
    for name in GENERATED:
        h.append('StdShape %s(const AdjLookup& adjust, double w, double h);' % name)
    h += ['', '}  // namespace sheetloom_geom::preset::standard', '']

    c = [HEADER, '#include "geom/standard/presets.h"', '', '#include <cmath>', '',
         'namespace sheetloom_geom::preset::standard {', '']
    for name in GENERATED:
        lines = Generator(shapes[name]).generate()
        uses_adj = any('adjust(' in line for line in lines)
        c.append('StdShape %s(const AdjLookup&%s, double w, double h) {' % (name, ' adjust' if uses_adj else ''))
        c += lines
        c += ['}', '']
    c += ['}  // namespace sheetloom_geom::preset::standard', '']
    return {'presets.h': '\n'.join(h), 'presets.cpp': '\n'.join(c)}


def main(argv):
    check = '--check' in argv
    paths = [a for a in argv if not a.startswith('--')]
    xml_path = paths[0] if paths else DEFAULT_XML
    if not os.path.exists(xml_path):
        print('generate.py: %s is not there; nothing to compare with' % xml_path, file=sys.stderr)
        return 77 if check else 2
    outputs = generate(xml_path)
    differ = []
    for name, text in outputs.items():
        target = os.path.join(HERE, name)
        old = open(target, encoding='utf-8').read() if os.path.exists(target) else None
        if old != text:
            differ.append(name)
            if not check:
                with open(target, 'w', encoding='utf-8') as f:
                    f.write(text)
    if check and differ:
        print('generate.py: %s differ from a fresh generation; run generate.py' % ', '.join(differ), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
