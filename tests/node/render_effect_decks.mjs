// The effect set of render_decks.mjs: outer shadows (turning with their
// shape or fixed on the slide) and inner shadows on several presets, with
// opaque, translucent and no fills and with outlines, none of them with
// text. Slides are laid out like the geometry sets' (a title, a background
// and a function that adds the shapes to a slide of a size in inches).
//
// pptxgenjs writes every shape shadow with rotWithShape="0" and closes an
// inner shadow with </a:outerShdw>; `fixEffects` rewrites the written deck:
// inner shadows are closed properly, and the shadows of shapes not named
// "fixed …" turn with their shape.
import JSZip from 'jszip';
import { cell } from './render_shape_decks.mjs';

const PALETTE = ['C00000', '0070C0', '00B050', 'FFC000', '7030A0', 'ED7D31', '2E75B6', 'A9D18E'];
const SHAPES = ['rect', 'ellipse', 'roundRect', 'triangle', 'star5', 'hexagon', 'rightArrow', 'cloud'];

// Room around each shape for its shadow.
const INSET = 0.2;

// pptxgenjs takes an angle of 0 for none (and writes 270): 360 is the same
// direction and is kept.
function outer(angle, blur, offset, extra = {}) {
  return { type: 'outer', angle: angle % 360 || 359, blur, offset, color: '000000', opacity: 0.5, ...extra };
}

function inner(angle, blur, offset, extra = {}) {
  return { type: 'inner', angle: angle % 360 || 359, blur, offset, color: '000000', opacity: 0.6, ...extra };
}

// Every shape of SHAPES in a 4 x 2 grid with the shadow `shadowOf(i)` and
// the fill `fillOf(i)`.
function shadowGrid(title, background, shadowOf, fillOf, extraOf = () => ({})) {
  return {
    title,
    background,
    add(pptx, slide, size) {
      const grid = { columns: 4, rows: 2 };
      SHAPES.forEach((name, i) => {
        slide.addShape(name, { ...cell(size, grid, i, INSET), ...fillOf(i), shadow: shadowOf(i), ...extraOf(i) });
      });
    },
  };
}

// Turned shapes, each with a shadow at 90 degrees: on the top row the shadow
// turns with the shape, on the bottom row it falls straight down.
const TURNED_SHADOWS = {
  title: 'outer shadows of turned shapes, turning and fixed',
  background: 'FFFFFF',
  add(pptx, slide, size) {
    const grid = { columns: 4, rows: 2 };
    const turns = [0, 30, 90, 150];
    [true, false].forEach((rotateWithShape, row) => {
      turns.forEach((rotate, col) => {
        slide.addShape(SHAPES[(row * 4 + col) % SHAPES.length], {
          ...cell(size, grid, row * grid.columns + col, 0.25),
          fill: { color: PALETTE[col] },
          rotate,
          shadow: outer(90, 4, 12),
          ...(rotateWithShape ? {} : { objectName: `fixed ${col}` }),
        });
      });
    });
  },
};

export async function fixEffects(buffer) {
  const zip = await JSZip.loadAsync(buffer);
  for (const name of Object.keys(zip.files).filter((f) => /^ppt\/slides\/slide\d+\.xml$/.test(f))) {
    let xml = await zip.file(name).async('string');
    xml = xml.replace(/(<a:innerShdw\b(?:(?!<\/a:outerShdw>).)*)<\/a:outerShdw>/gs, '$1</a:innerShdw>');
    xml = xml.replace(/<p:sp>.*?<\/p:sp>/gs, (shape) =>
      (/name="fixed /.test(shape) ? shape : shape.replace('rotWithShape="0"', 'rotWithShape="1"')));
    zip.file(name, xml);
  }
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
}

export const effectSets = [
  {
    set: 'effects',
    sizes: ['16x9'],
    fixup: fixEffects,
    slides: [
      shadowGrid('outer shadows, opaque fills', 'FFFFFF', (i) => outer(45 * i, 2 + 2 * i, 4 + i),
        (i) => ({ fill: { color: PALETTE[i] } })),
      TURNED_SHADOWS,
      shadowGrid('outer shadows, translucent fills and outlines', 'F2F2F2', (i) => outer(60 + 30 * i, 5, 8),
        (i) => ({ fill: { color: PALETTE[i], transparency: 25 * (i % 4) } }),
        (i) => (i % 2 ? { line: { color: '203864', width: 3 } } : {})),
      shadowGrid('outer shadows of outlines without fill', 'FFFFFF', (i) => outer(30 * i, 3, 6),
        () => ({}), (i) => ({ line: { color: PALETTE[i], width: 2 + i } })),
      shadowGrid('inner shadows, opaque fills', 'FFFFFF', (i) => inner(45 * i, 4 + 2 * i, 3 + i),
        (i) => ({ fill: { color: PALETTE[(i + 3) % PALETTE.length] } })),
      shadowGrid('inner shadows, translucent fills and outlines', 'DDEBF7', (i) => inner(90 * i, 8, 6),
        (i) => ({ fill: { color: PALETTE[i], transparency: 20 * (i % 3) } }),
        (i) => (i % 2 ? {} : { line: { color: '404040', width: 2 } })),
    ],
  },
];
