// The geometry sets of render_decks.mjs: preset shapes, custom geometry from
// points and outlines (dash types, arrowheads, connectors, turns and flips),
// none of them with text. Each set lists the slide sizes it is written in and
// its slides; a slide is a title, a background and a function that adds its
// shapes to a pptxgenjs slide of a size in inches. Positions are worked out
// from the slide size so that every size gets the same picture, stretched.
import PptxGenJS from 'pptxgenjs';

const PALETTE = ['C00000', '0070C0', '00B050', 'FFC000', '7030A0', 'ED7D31', '2E75B6', 'A9D18E'];
const INK = '203864';
const DASH_TYPES = ['solid', 'dash', 'dashDot', 'lgDash', 'lgDashDot', 'lgDashDotDot', 'sysDash', 'sysDot'];
const ARROW_TYPES = ['triangle', 'stealth', 'diamond', 'oval', 'arrow'];

// Every preset but custom geometry, in the order of pptxgenjs's list.
const PRESETS = [...new Set(Object.values(new PptxGenJS().ShapeType))].filter((name) => name !== 'custGeom');
// Presets that are (mostly) open paths: without an outline they show little.
const OPEN_PRESETS = new Set([
  'line', 'lineInv', 'arc', 'leftBracket', 'rightBracket', 'leftBrace', 'rightBrace', 'bracketPair', 'bracePair',
  'callout1', 'callout2', 'callout3', 'accentCallout1', 'accentCallout2', 'accentCallout3',
]);
const PRESETS_PER_SLIDE = 24;
const GRID = { columns: 6, rows: 4 };

// The box of cell `i` of a columns x rows grid over the slide, shrunk by
// `inset` of the cell on every side.
export function cell(size, grid, i, inset = 0.15) {
  const cw = size.width / grid.columns;
  const ch = size.height / grid.rows;
  const col = i % grid.columns;
  const row = Math.floor(i / grid.columns);
  return { x: (col + inset) * cw, y: (row + inset) * ch, w: (1 - 2 * inset) * cw, h: (1 - 2 * inset) * ch };
}

function presetSlide(first) {
  const names = PRESETS.slice(first, first + PRESETS_PER_SLIDE);
  return {
    title: `presets ${names[0]} .. ${names[names.length - 1]}`,
    background: first % (2 * PRESETS_PER_SLIDE) ? 'F2F2F2' : 'FFFFFF',
    add(pptx, slide, size) {
      names.forEach((name, i) => {
        const n = first + i;
        const outlined = n % 2 === 0 || OPEN_PRESETS.has(name);
        slide.addShape(name, {
          // Inset a little more than the grid's so that callout tails and
          // the shapes that reach past their box stay clear of neighbours.
          ...cell(size, GRID, i, 0.2),
          fill: { color: PALETTE[n % PALETTE.length], ...(n % 3 === 1 ? { transparency: 45 } : {}) },
          line: outlined ? { color: INK, width: 1.5 } : { type: 'none' },
        });
      });
    },
  };
}

// Full-width stripes, one per colour, `top` + i x `step` down the slide and
// `height` high (fractions of the slide's height): what translucent paint
// shows through.
function stripes(slide, size, colours, top, step, height) {
  colours.forEach((color, i) => {
    slide.addShape('rect', {
      x: 0, y: size.height * (top + i * step), w: size.width, h: size.height * height, fill: { color },
      line: { type: 'none' },
    });
  });
}

// Translucent fills over stripes and over each other, at several amounts.
const TRANSLUCENT_FILLS = {
  title: 'translucent fills',
  background: 'FFF2CC',
  add(pptx, slide, size) {
    const W = size.width;
    const H = size.height;
    stripes(slide, size, ['000000', '1F4E79', 'C00000', '00B050'], 1 / 16, 1 / 4, 1 / 8);
    [10, 30, 50, 70, 90].forEach((t, i) => {
      slide.addShape('ellipse', {
        x: W * (0.03 + i * 0.13), y: H * 0.1, w: W * 0.2, h: H * 0.45,
        fill: { color: PALETTE[i], transparency: t }, line: { type: 'none' },
      });
    });
    slide.addShape('roundRect', {
      x: W * 0.7, y: H * 0.08, w: W * 0.27, h: H * 0.5, rectRadius: 0.3,
      fill: { color: '7030A0', transparency: 60 }, line: { color: '000000', width: 3, transparency: 50 },
    });
    slide.addShape('triangle', {
      x: W * 0.15, y: H * 0.5, w: W * 0.4, h: H * 0.45,
      fill: { color: 'FFFFFF', transparency: 35 }, line: { type: 'none' },
    });
    slide.addShape('star5', {
      x: W * 0.5, y: H * 0.45, w: W * 0.3, h: H * 0.5,
      fill: { color: '00B0F0', transparency: 50 }, line: { color: 'C00000', width: 2, transparency: 70 },
    });
  },
};

// Points given in fractions of the box, turned into inches of a w x h box.
// Arc radii scale with the box too (wR by w, hR by h).
function points(list, w, h) {
  return list.map((p) => {
    if (p.close) return { close: true };
    const at = { x: p.x * w, y: p.y * h };
    if (p.moveTo) at.moveTo = true;
    if (p.cubic) {
      const [x1, y1, x2, y2] = p.cubic;
      at.curve = { type: 'cubic', x1: x1 * w, y1: y1 * h, x2: x2 * w, y2: y2 * h };
    } else if (p.quad) {
      at.curve = { type: 'quadratic', x1: p.quad[0] * w, y1: p.quad[1] * h };
    } else if (p.arc) {
      const [wR, hR, stAng, swAng] = p.arc;
      at.curve = { type: 'arc', wR: wR * w, hR: hR * h, stAng, swAng };
    }
    return at;
  });
}

function star(tips, inner) {
  const out = [];
  for (let i = 0; i < 2 * tips; ++i) {
    const r = i % 2 ? inner : 0.5;
    const a = (Math.PI * i) / tips - Math.PI / 2;
    out.push({ x: 0.5 + r * Math.cos(a), y: 0.5 + r * Math.sin(a) });
  }
  return [...out, { close: true }];
}

// Named custom paths in box fractions. An arc's end point is worked out by
// the reader from the radii and angles; pptxgenjs still wants an x and y,
// which it does not write, so they repeat the start.
const PATHS = {
  star: star(7, 0.22),
  triangle: [{ x: 0.5, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }, { close: true }],
  square: [{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 1 }, { x: 0, y: 1 }, { close: true }],
  notchedArrow: [
    { x: 0, y: 0.3 }, { x: 0.6, y: 0.3 }, { x: 0.6, y: 0 }, { x: 1, y: 0.5 }, { x: 0.6, y: 1 }, { x: 0.6, y: 0.7 },
    { x: 0, y: 0.7 }, { x: 0.2, y: 0.5 }, { close: true },
  ],
  zigzag: [0, 1, 2, 3, 4, 5, 6].map((i) => ({ x: i / 6, y: i % 2 ? 0.1 : 0.9 })),
  openFilled: [{ x: 0, y: 0 }, { x: 1, y: 0.2 }, { x: 0.8, y: 1 }, { x: 0.1, y: 0.7 }],
  blob: [
    { x: 0.5, y: 0.2 }, { x: 0.5, y: 1, cubic: [0.9, -0.2, 1.2, 0.6] }, { x: 0.5, y: 0.2, cubic: [-0.2, 0.6, 0.1, -0.2] },
    { close: true },
  ],
  sCurve: [{ x: 0, y: 1 }, { x: 1, y: 0, cubic: [1, 1, 0, 0] }],
  leaf: [{ x: 0, y: 1 }, { x: 1, y: 0, quad: [0, 0] }, { x: 0, y: 1, quad: [1, 1] }, { close: true }],
  wave: [
    { x: 0, y: 0.5 }, { x: 0.25, y: 0.5, quad: [0.125, -0.3] }, { x: 0.5, y: 0.5, quad: [0.375, 1.3] },
    { x: 0.75, y: 0.5, quad: [0.625, -0.3] }, { x: 1, y: 0.5, quad: [0.875, 1.3] },
  ],
  // Centre, a line to the rim's right end, 270 degrees clockwise round to
  // the top and back to the centre: a disc without its upper right quarter.
  pie: [{ x: 0.5, y: 0.5 }, { x: 1, y: 0.5 }, { x: 1, y: 0.5, arc: [0.5, 0.5, 0, 270] }, { close: true }],
  roundedBox: [
    { x: 0.25, y: 0 }, { x: 0.75, y: 0 }, { x: 0.75, y: 0, arc: [0.25, 0.25, 270, 90] }, { x: 1, y: 0.75 },
    { x: 1, y: 0.75, arc: [0.25, 0.25, 0, 90] }, { x: 0.25, y: 1 }, { x: 0.25, y: 1, arc: [0.25, 0.25, 90, 90] },
    { x: 0, y: 0.25 }, { x: 0, y: 0.25, arc: [0.25, 0.25, 180, 90] }, { close: true },
  ],
  halfRing: [{ x: 0, y: 0.5 }, { x: 0, y: 0.5, arc: [0.5, 0.5, 180, 180] }],
  wholeEllipse: [{ x: 1, y: 0.5 }, { x: 1, y: 0.5, arc: [0.5, 0.5, 0, 360] }, { close: true }],
  // An arc turning the other way (negative swing), closed by its chord.
  chord: [{ x: 0.5, y: 1 }, { x: 0.5, y: 1, arc: [0.5, 0.5, 90, -200] }, { close: true }],
  // Disjoint subpaths of one path: two closed squares and an open hook.
  subpaths: [
    { x: 0, y: 0 }, { x: 0.4, y: 0 }, { x: 0.4, y: 0.4 }, { x: 0, y: 0.4 }, { close: true },
    { x: 0.6, y: 0.6, moveTo: true }, { x: 1, y: 0.6 }, { x: 1, y: 1 }, { x: 0.6, y: 1 }, { close: true },
    { x: 0.6, y: 0.05, moveTo: true }, { x: 0.95, y: 0.05 }, { x: 0.95, y: 0.4 },
  ],
  mixed: [
    { x: 0, y: 0.5 }, { x: 0.3, y: 0.5 }, { x: 0.5, y: 0, cubic: [0.3, 0.2, 0.4, 0] },
    { x: 0.5, y: 0, arc: [0.25, 0.5, 180, -90] }, { x: 1, y: 1, quad: [1, 0.2] }, { x: 0, y: 1 }, { close: true },
  ],
};

// A custom shape named in PATHS inside `box`, with a fill or none, an
// outline or none, and any extra options (turn, flips).
function addPath(slide, name, box, { fill, line, ...rest } = {}) {
  slide.addShape('custGeom', {
    ...box,
    points: points(PATHS[name], box.w, box.h),
    fill: fill ? { color: fill.color ?? fill, ...(fill.transparency ? { transparency: fill.transparency } : {}) } : undefined,
    line: line ?? { type: 'none' },
    ...rest,
  });
}

function pathSlide(title, background, grid, entries) {
  return {
    title,
    background,
    add(pptx, slide, size) {
      entries.forEach((entry, i) => {
        if (entry) addPath(slide, entry.name, cell(size, grid, i), entry);
      });
    },
  };
}

const ROW_OF_4 = { columns: 4, rows: 2 };
const PATH_SLIDES = [
  pathSlide('closed and open polylines', 'FFFFFF', ROW_OF_4, [
    { name: 'star', fill: 'FFC000', line: { color: INK, width: 2 } },
    { name: 'triangle', fill: '00B050' },
    { name: 'notchedArrow', fill: '0070C0', line: { color: 'C00000', width: 3 } },
    { name: 'zigzag', line: { color: '7030A0', width: 4 } },
    { name: 'openFilled', fill: 'ED7D31' },
    { name: 'openFilled', fill: 'A9D18E', line: { color: INK, width: 2 } },
    { name: 'star', line: { color: '000000', width: 1 } },
    { name: 'zigzag', line: { color: 'C00000', width: 1, dashType: 'dash' } },
  ]),
  pathSlide('cubic and quadratic curves', 'DDEBF7', ROW_OF_4, [
    { name: 'blob', fill: 'C00000' },
    { name: 'blob', fill: 'FFC000', line: { color: INK, width: 3 } },
    { name: 'sCurve', line: { color: '000000', width: 3 } },
    { name: 'sCurve', fill: '00B050', line: { color: '000000', width: 1 } },
    { name: 'leaf', fill: '00B050', line: { color: '375623', width: 2 } },
    { name: 'wave', line: { color: '0070C0', width: 5 } },
    { name: 'leaf', fill: { color: '7030A0', transparency: 50 } },
    { name: 'mixed', fill: 'ED7D31', line: { color: INK, width: 1.5 } },
  ]),
  pathSlide('arcs', 'FFFFFF', ROW_OF_4, [
    { name: 'pie', fill: '0070C0' },
    { name: 'pie', fill: 'FFC000', line: { color: INK, width: 2 } },
    { name: 'roundedBox', fill: '00B050', line: { color: '000000', width: 2 } },
    { name: 'halfRing', line: { color: 'C00000', width: 4 } },
    { name: 'wholeEllipse', fill: '7030A0' },
    { name: 'chord', fill: 'ED7D31', line: { color: INK, width: 1.5 } },
    { name: 'halfRing', fill: 'A9D18E', line: { color: INK, width: 1 } },
    { name: 'roundedBox', line: { color: '0070C0', width: 3, dashType: 'sysDot' } },
  ]),
  pathSlide('subpaths', 'F2F2F2', { columns: 3, rows: 2 }, [
    { name: 'subpaths', fill: 'C00000' },
    { name: 'subpaths', fill: '0070C0', line: { color: '000000', width: 2 } },
    { name: 'subpaths', line: { color: '00B050', width: 3 } },
    { name: 'mixed', fill: { color: 'FFC000', transparency: 30 }, line: { color: INK, width: 2 } },
    { name: 'star', fill: { color: '00B050', transparency: 60 }, line: { color: INK, width: 1 } },
    { name: 'notchedArrow', fill: '7030A0' },
  ]),
  pathSlide('turned and flipped paths', 'FFFFFF', ROW_OF_4, [
    { name: 'notchedArrow', fill: '0070C0', rotate: 30 },
    { name: 'notchedArrow', fill: '0070C0', flipH: true },
    { name: 'notchedArrow', fill: '0070C0', flipV: true, rotate: 90 },
    { name: 'notchedArrow', fill: '0070C0', flipH: true, flipV: true, line: { color: INK, width: 2 } },
    { name: 'mixed', fill: 'ED7D31', rotate: 200, line: { color: INK, width: 2 } },
    { name: 'mixed', fill: 'ED7D31', flipH: true },
    { name: 'sCurve', line: { color: 'C00000', width: 3 }, rotate: 315 },
    { name: 'pie', fill: { color: '00B050', transparency: 40 }, flipV: true, rotate: 45 },
  ]),
];

// One horizontal line shape from x to x + w at height y.
function addLine(slide, box, line, extra = {}) {
  slide.addShape('line', { x: box.x, y: box.y, w: box.w, h: box.h ?? 0, line, ...extra });
}

const DASH_WIDTHS = [1, 2.5, 5];
const DASHED_LINES = {
  title: 'dash types at three widths',
  add(pptx, slide, size) {
    const grid = { columns: DASH_WIDTHS.length, rows: DASH_TYPES.length };
    DASH_TYPES.forEach((dashType, row) => {
      DASH_WIDTHS.forEach((width, col) => {
        const box = cell(size, grid, row * grid.columns + col, 0.08);
        addLine(slide, { x: box.x, y: box.y + box.h / 2, w: box.w }, { color: PALETTE[row], width, dashType });
      });
    });
  },
};

// Every dash type round a closed outline: presets in the top row, custom
// paths (whose start and direction the file spells out) in the bottom one.
// Where the dashes fall depends on where a path starts and which way it runs.
// Some presets start elsewhere here than in LibreOffice (an ellipse at its
// rightmost point here, at its leftmost there), which moves their dashes a
// little; roundRect and can start far enough apart to move every dash and
// are left out here (the presets slides draw them).
const DASHED_OUTLINES = {
  title: 'dash types round closed shapes',
  background: 'FBFBFB',
  add(pptx, slide, size) {
    const grid = { columns: DASH_TYPES.length, rows: 2 };
    const presets = ['rect', 'ellipse', 'flowChartDocument', 'triangle', 'hexagon', 'star5', 'octagon', 'diamond'];
    const paths = ['square', 'roundedBox', 'triangle', 'star', 'blob', 'wholeEllipse', 'notchedArrow', 'pie'];
    DASH_TYPES.forEach((dashType, i) => {
      slide.addShape(presets[i], { ...cell(size, grid, i), line: { color: 'C00000', width: 2, dashType } });
      addPath(slide, paths[i], cell(size, grid, grid.columns + i),
        { fill: 'DEEBF7', line: { color: INK, width: 3.5, dashType } });
    });
  },
};

const ARROW_ENDS = [
  { label: 'head', ends: (t) => ({ beginArrowType: t }) },
  { label: 'tail', ends: (t) => ({ endArrowType: t }) },
  { label: 'both', ends: (t) => ({ beginArrowType: t, endArrowType: t }) },
];

// Lines of every arrowhead type and end in a grid. `length` is the share of
// the cell's width a line spans and `slope` its height against its box's;
// heads grow with the line's width, so short wide lines are mostly heads and
// a head drawn wrong or not at all shows in the slide's score.
function arrowSlide(title, width, slope, length) {
  return {
    title,
    add(pptx, slide, size) {
      const grid = { columns: ARROW_ENDS.length, rows: ARROW_TYPES.length };
      ARROW_TYPES.forEach((type, row) => {
        ARROW_ENDS.forEach((end, col) => {
          const box = cell(size, grid, row * grid.columns + col, (1 - length) / 2);
          const h = slope * box.h;
          addLine(slide, { x: box.x, y: box.y + (box.h - h) / 2, w: box.w, h }, {
            color: PALETTE[row + col], width, ...end.ends(type),
          });
        });
      });
    },
  };
}

// Line shapes turned every way by flips, horizontal and vertical ones, the
// inverted line preset, and translucent lines with and without heads.
const CONNECTORS = {
  title: 'connectors',
  background: 'FFFFFF',
  add(pptx, slide, size) {
    const grid = { columns: 4, rows: 3 };
    const flips = [{}, { flipH: true }, { flipV: true }, { flipH: true, flipV: true }];
    flips.forEach((flip, i) => {
      const box = cell(size, grid, i);
      addLine(slide, box, { color: PALETTE[i], width: 2.5, beginArrowType: 'oval', endArrowType: 'triangle' }, flip);
    });
    const vertical = cell(size, grid, 4);
    addLine(slide, { x: vertical.x + vertical.w / 2, y: vertical.y, w: 0, h: vertical.h },
      { color: '000000', width: 3, endArrowType: 'stealth' });
    const horizontal = cell(size, grid, 5);
    addLine(slide, { x: horizontal.x, y: horizontal.y + horizontal.h / 2, w: horizontal.w },
      { color: '000000', width: 3, beginArrowType: 'arrow' }, { flipH: true });
    slide.addShape('lineInv', { ...cell(size, grid, 6), line: { color: '00B050', width: 4, endArrowType: 'diamond' } });
    addLine(slide, cell(size, grid, 7), { color: 'C00000', width: 6, dashType: 'dash', endArrowType: 'arrow' },
      { flipV: true });
    addLine(slide, cell(size, grid, 8), { color: 'C00000', width: 8, transparency: 50, beginArrowType: 'triangle',
      endArrowType: 'oval' });
    addLine(slide, cell(size, grid, 9), { color: '0070C0', width: 8, transparency: 50 }, { flipH: true });
    addLine(slide, cell(size, grid, 10), { color: '7030A0', width: 1, endArrowType: 'triangle' }, { rotate: 30 });
    addLine(slide, cell(size, grid, 11), { color: INK, width: 2, beginArrowType: 'stealth', endArrowType: 'stealth' },
      { rotate: 120, flipH: true });
  },
};

// Presets that look different under every turn and flip.
const TURNED = {
  title: 'turned and flipped presets',
  background: 'F2F2F2',
  add(pptx, slide, size) {
    const kinds = ['rtTriangle', 'rightArrow', 'pie', 'flowChartManualInput', 'chevron', 'moon'];
    const poses = [{}, { rotate: 30 }, { rotate: 90 }, { flipH: true }, { flipV: true }, { flipH: true, flipV: true, rotate: 150 }];
    const grid = { columns: poses.length, rows: kinds.length };
    kinds.forEach((kind, row) => {
      poses.forEach((pose, col) => {
        slide.addShape(kind, {
          ...cell(size, grid, row * grid.columns + col),
          fill: { color: PALETTE[row] },
          line: { color: INK, width: 1.5 },
          ...pose,
        });
      });
    });
  },
};

// Wide translucent and dashed outlines over stripes: the outline's two
// halves lie over the fill and over the background.
const TRANSLUCENT_OUTLINES = {
  title: 'translucent outlines',
  background: 'FFFFFF',
  add(pptx, slide, size) {
    const W = size.width;
    const H = size.height;
    stripes(slide, size, ['404040', '404040', '404040'], 0.15, 0.3, 0.1);
    const shapes = [
      ['rect', { color: 'C00000', width: 12, transparency: 50 }, 'FFC000'],
      ['ellipse', { color: '0070C0', width: 10, transparency: 30, dashType: 'dash' }, null],
      ['triangle', { color: '00B050', width: 14, transparency: 60 }, 'DEEBF7'],
      ['star5', { color: '7030A0', width: 6, transparency: 40, dashType: 'sysDot' }, 'FFFFFF'],
    ];
    shapes.forEach(([kind, line, fill], i) => {
      slide.addShape(kind, {
        x: W * (0.04 + 0.24 * i), y: H * 0.1, w: W * 0.2, h: H * 0.75,
        fill: fill ? { color: fill } : undefined, line,
      });
    });
  },
};

export const geometrySets = [
  {
    set: 'presets',
    sizes: ['16x9'],
    slides: [
      ...Array.from({ length: Math.ceil(PRESETS.length / PRESETS_PER_SLIDE) }, (_, i) => presetSlide(i * PRESETS_PER_SLIDE)),
      TRANSLUCENT_FILLS,
    ],
  },
  { set: 'paths', sizes: ['16x9', 'portrait'], slides: PATH_SLIDES },
  {
    set: 'lines',
    sizes: ['16x9', 'portrait'],
    slides: [
      DASHED_LINES,
      DASHED_OUTLINES,
      arrowSlide('arrowheads, 2 pt, level', 2, 0, 0.7),
      arrowSlide('arrowheads, 5 pt, sloping', 5, 0.8, 0.7),
      arrowSlide('arrowheads, 1 pt, steep', 1, 1, 0.7),
      arrowSlide('arrowheads, 9 pt, short', 9, 0.3, 0.3),
      CONNECTORS,
      TURNED,
      TRANSLUCENT_OUTLINES,
    ],
  },
];
