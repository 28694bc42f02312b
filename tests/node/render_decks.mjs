// Writes the decks that the slide pictures are compared on with LibreOffice,
// made by pptxgenjs (a .pptx writer nobody here wrote):
//
//   node render_decks.mjs OUT_DIR
//
// Two sets in several slide sizes (16:9, 4:3, the wide 13.33 x 7.5 in and a
// portrait page):
// - "backgrounds": every slide is a solid background colour and nothing else;
// - "shapes": solid-filled rectangles and ellipses without outlines on a
//   solid background, some overlapping, one of them turned.
// - "text": text boxes in three font families with weights, slants,
//   underlines, colours, highlights, outlines, glows, shadows, bullets and
//   alignments (two slide sizes).
// Three sets of geometry and outlines, without text (render_shape_decks.mjs):
// - "presets": every preset of pptxgenjs's ShapeType list in a grid, solid
//   fills (some translucent), every other one outlined, and overlapping
//   translucent fills (16:9);
// - "paths": custom geometry from points: lines, cubic and quadratic curves,
//   arcs, open and closed paths, several subpaths, turned and flipped (16:9
//   and portrait);
// - "lines": every dash type at several widths, the five arrowhead types at
//   the head, the tail and both ends, connectors flipped every way, turned and
//   flipped presets, translucent lines (16:9 and portrait).
// One set of shape effects (render_effect_decks.mjs):
// - "effects": outer shadows turning with their shape or fixed on the slide,
//   and inner shadows, on several presets with opaque, translucent and no
//   fills and with outlines (16:9).
// One set of tables, without a table style (render_table_decks.mjs):
// - "tables": merged cells, cell borders, cell fills, a header row and banded
//   rows painted cell by cell, and text in cells (16:9 and 4:3).
// One set of charts (render_chart_decks.mjs):
// - "charts": clustered, stacked and percent columns and bars, lines with
//   markers, areas, pie, doughnut, scatter, bubble and radar, in explicit
//   series colours without legends (16:9).
// Every deck also holds one hidden slide in a colour no shown slide uses, so
// that a picture set that does not skip it no longer lines up.
//
// On standard output the script prints, as JSON, the decks it wrote: file,
// set, slide size in inches and per slide whether it is hidden and its
// background colour (and for the geometry sets its title).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import PptxGenJS from 'pptxgenjs';
import { chartSets } from './render_chart_decks.mjs';
import { effectSets } from './render_effect_decks.mjs';
import { emojiSets } from './render_emoji_decks.mjs';
import { geometrySets } from './render_shape_decks.mjs';
import { tableSets } from './render_table_decks.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node render_decks.mjs OUT_DIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });

const SIZES = [
  { name: '16x9', width: 10, height: 5.625 },
  { name: '4x3', width: 10, height: 7.5 },
  { name: 'wide', width: 13.333, height: 7.5 },
  { name: 'portrait', width: 7.5, height: 10 },
];
const BACKGROUNDS = ['FFFFFF', '000000', 'FF0000', '00B050', '1F4E79', 'FFC000', '7F7F7F', 'C8A2C8'];
const HIDDEN_COLOUR = 'FF00FF';

// The shapes of one slide in fractions of the slide's width and height, so
// that every size gets the same picture.
const SHAPE_SLIDES = [
  {
    background: 'FFFFFF',
    shapes: [
      { kind: 'rect', x: 0.1, y: 0.1, w: 0.35, h: 0.3, fill: 'C00000' },
      { kind: 'ellipse', x: 0.55, y: 0.15, w: 0.3, h: 0.5, fill: '0070C0' },
      { kind: 'rect', x: 0.2, y: 0.55, w: 0.6, h: 0.3, fill: '00B050' },
    ],
  },
  {
    background: '1F1F1F',
    shapes: [
      { kind: 'ellipse', x: 0.05, y: 0.05, w: 0.9, h: 0.9, fill: 'FFC000' },
      { kind: 'ellipse', x: 0.3, y: 0.3, w: 0.4, h: 0.4, fill: '7030A0' },
    ],
  },
  {
    background: 'DDEBF7',
    shapes: [
      { kind: 'rect', x: 0.3, y: 0.25, w: 0.4, h: 0.5, fill: 'ED7D31', rotate: 30 },
      { kind: 'rect', x: 0, y: 0, w: 0.2, h: 0.2, fill: '404040' },
      { kind: 'rect', x: 0.8, y: 0.8, w: 0.2, h: 0.2, fill: '404040' },
    ],
  },
  {
    background: 'FFFFFF',
    // Overlapping tiles: the later one covers the earlier.
    shapes: [0, 1, 2, 3, 4].map((i) => ({
      kind: i % 2 ? 'ellipse' : 'rect',
      x: 0.05 + i * 0.15,
      y: 0.1 + i * 0.1,
      w: 0.3,
      h: 0.35,
      fill: ['FF0000', '00FF00', '0000FF', 'FFFF00', '00FFFF'][i],
    })),
  },
];

function newDeck(size) {
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: `RENDER_${size.name}`, width: size.width, height: size.height });
  pptx.layout = `RENDER_${size.name}`;
  return pptx;
}

function backgroundSlide(pptx, colour, hidden) {
  const s = pptx.addSlide();
  s.background = { color: colour };
  if (hidden) s.hidden = true;
  return { hidden, background: colour };
}

async function writeBackgrounds(size) {
  const pptx = newDeck(size);
  const plan = [...BACKGROUNDS.slice(0, 3), HIDDEN_COLOUR, ...BACKGROUNDS.slice(3)];
  const slides = plan.map((c) => backgroundSlide(pptx, c, c === HIDDEN_COLOUR));
  return finish(pptx, 'backgrounds', size, slides);
}

async function writeShapes(size) {
  const pptx = newDeck(size);
  const slides = [];
  SHAPE_SLIDES.forEach((plan, i) => {
    if (i === 2) slides.push(backgroundSlide(pptx, HIDDEN_COLOUR, true));
    const s = pptx.addSlide();
    s.background = { color: plan.background };
    for (const shape of plan.shapes) {
      s.addShape(shape.kind === 'rect' ? pptx.ShapeType.rect : pptx.ShapeType.ellipse, {
        x: shape.x * size.width,
        y: shape.y * size.height,
        w: shape.w * size.width,
        h: shape.h * size.height,
        fill: { color: shape.fill },
        line: { type: 'none' },
        ...(shape.rotate ? { rotate: shape.rotate } : {}),
      });
    }
    slides.push({ hidden: false, background: plan.background, shapes: plan.shapes.length });
  });
  return finish(pptx, 'shapes', size, slides);
}

// A deck of one geometry set: each plan is a function that adds its shapes
// to a slide of the given size in inches. The hidden slide comes second.
async function writeGeometry(set, size, plans, fixup) {
  const pptx = newDeck(size);
  const slides = [];
  plans.forEach((plan, i) => {
    if (i === 1) slides.push(backgroundSlide(pptx, HIDDEN_COLOUR, true));
    const s = pptx.addSlide();
    const background = plan.background ?? 'FFFFFF';
    s.background = { color: background };
    plan.add(pptx, s, size);
    slides.push({ hidden: false, background, title: plan.title, ...(plan.colors ? { colors: plan.colors } : {}) });
  });
  return finish(pptx, set, size, slides, fixup);
}

// `fixup`, when given, rewrites the written bytes (what pptxgenjs cannot
// write itself).
async function finish(pptx, set, size, slides, fixup) {
  const file = join(out, `${set}-${size.name}.pptx`);
  const bytes = await pptx.write({ outputType: 'nodebuffer' });
  writeFileSync(file, fixup ? await fixup(bytes) : bytes);
  return { file, set, width_in: size.width, height_in: size.height, slides };
}

// ---- "text": laid-out text --------------------------------------------------
// Text boxes in the metric-compatible families (Liberation Sans, Carlito,
// Caladea) at several sizes, with bold, italic, underline, strike-through,
// colours, highlight, outline, glow, shadow, bullets and each alignment, on
// a white slide. Positions are fractions of the slide, sizes in points.
const TEXT_SLIDES = [
  {
    title: 'families and sizes',
    boxes: [
      { y: 0.05, h: 0.28, runs: [{ text: 'Liberation Sans 14 pt, then 28 pt', options: { fontFace: 'Liberation Sans', fontSize: 14 } }, { text: ' Large', options: { fontFace: 'Liberation Sans', fontSize: 28 } }] },
      { y: 0.36, h: 0.28, runs: [{ text: 'Carlito at 20 points: the quick brown fox', options: { fontFace: 'Carlito', fontSize: 20 } }] },
      { y: 0.67, h: 0.28, runs: [{ text: 'Caladea at 32 points', options: { fontFace: 'Caladea', fontSize: 32 } }] },
    ],
  },
  {
    title: 'weights, slants, lines and colours',
    boxes: [
      { y: 0.05, h: 0.2, runs: [{ text: 'Bold ', options: { bold: true } }, { text: 'Italic ', options: { italic: true } }, { text: 'Bold italic', options: { bold: true, italic: true } }] },
      { y: 0.28, h: 0.2, runs: [{ text: 'Underlined', options: { underline: { style: 'sng' } } }, { text: ' and ' }, { text: 'struck through', options: { strike: 'sngStrike' } }] },
      { y: 0.51, h: 0.2, runs: [{ text: 'Red ', options: { color: 'C00000' } }, { text: 'green ', options: { color: '00B050' } }, { text: 'blue', options: { color: '0070C0' } }] },
      { y: 0.74, h: 0.2, runs: [{ text: 'Double underline in Carlito', options: { fontFace: 'Carlito', underline: { style: 'dbl', color: 'FF0000' } } }] },
    ],
  },
  {
    title: 'highlight, outline, glow and shadow',
    boxes: [
      { y: 0.05, h: 0.2, runs: [{ text: 'Highlighted words', options: { highlight: 'FFFF00' } }] },
      { y: 0.28, h: 0.2, runs: [{ text: 'Outlined text', options: { fontSize: 36, bold: true, color: 'FFFFFF', outline: { color: '1F4E79', size: 1 } } }] },
      { y: 0.51, h: 0.2, box: { glow: { size: 6, opacity: 0.6, color: 'FFC000' } }, runs: [{ text: 'Glowing text', options: { fontSize: 32, color: '404040' } }] },
      { y: 0.74, h: 0.2, box: { shadow: { type: 'outer', angle: 45, blur: 3, offset: 3, color: '7F7F7F', opacity: 0.6 } }, runs: [{ text: 'Shadowed text', options: { fontSize: 32, color: '1F4E79' } }] },
    ],
  },
  {
    title: 'bullets and alignments',
    boxes: [
      { y: 0.04, h: 0.3, runs: [{ text: 'First bullet', options: { bullet: true, breakLine: true } }, { text: 'Second bullet', options: { bullet: true, breakLine: true } }, { text: 'Numbered item', options: { bullet: { type: 'number' } } }] },
      { y: 0.38, h: 0.12, box: { align: 'left' }, runs: [{ text: 'Left aligned' }] },
      { y: 0.52, h: 0.12, box: { align: 'center' }, runs: [{ text: 'Centred' }] },
      { y: 0.66, h: 0.12, box: { align: 'right' }, runs: [{ text: 'Right aligned' }] },
      { y: 0.8, h: 0.16, box: { align: 'justify', fontSize: 12 }, runs: [{ text: 'Justified text runs on over more than one line so that the words spread out to both edges of the box.' }] },
    ],
  },
];
const TEXT_SIZES = SIZES.filter((size) => size.name === '16x9' || size.name === '4x3');

async function writeText(size) {
  const pptx = newDeck(size);
  const slides = [];
  TEXT_SLIDES.forEach((plan, i) => {
    if (i === 1) slides.push(backgroundSlide(pptx, HIDDEN_COLOUR, true));
    const s = pptx.addSlide();
    s.background = { color: 'FFFFFF' };
    for (const box of plan.boxes) {
      s.addText(box.runs, {
        x: 0.05 * size.width,
        y: box.y * size.height,
        w: 0.9 * size.width,
        h: box.h * size.height,
        fontFace: 'Liberation Sans',
        fontSize: 20,
        color: '000000',
        valign: 'top',
        ...structuredClone(box.box ?? {}),
      });
    }
    slides.push({ hidden: false, background: 'FFFFFF', title: plan.title });
  });
  return finish(pptx, 'text', size, slides);
}

const decks = [];
for (const size of SIZES) {
  decks.push(await writeBackgrounds(size));
  decks.push(await writeShapes(size));
}
for (const { set, sizes, slides, fixup } of [...geometrySets, ...effectSets, ...tableSets, ...chartSets, ...emojiSets]) {
  for (const size of SIZES.filter((s) => sizes.includes(s.name))) {
    decks.push(await writeGeometry(set, size, slides, fixup));
  }
}
for (const size of TEXT_SIZES) decks.push(await writeText(size));
console.log(JSON.stringify({ decks }, null, 1));
