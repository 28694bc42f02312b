// The "tables" set of render_decks.mjs: tables written by pptxgenjs with
// merged cells (colspan and rowspan), cell borders of several colours,
// widths and dash types, cell fills, a header row and banded rows painted
// cell by cell, and text in several sizes, alignments and margins. pptxgenjs
// names no table style, so every colour on these slides is the cells' own.
// Each slide is a title, a background and a function that adds its tables to
// a pptxgenjs slide of a size in inches; positions follow the slide size.

const FONT = { fontFace: 'Liberation Sans', fontSize: 14, color: '1F1F1F' };
const GRID_LINE = { type: 'solid', pt: 1, color: '404040' };

// A cell of text with the given options over the defaults.
function cell(text, options = {}) {
  return { text, options: { ...FONT, ...options } };
}

function addTable(slide, size, rows, at, options = {}) {
  slide.addTable(rows, {
    x: at.x * size.width,
    y: at.y * size.height,
    w: at.w * size.width,
    colW: at.columns.map((c) => c * size.width),
    rowH: at.rows.map((r) => r * size.height),
    border: GRID_LINE,
    autoPage: false,
    ...options,
  });
}

const SPANS = {
  title: 'merged cells',
  add(pptx, slide, size) {
    const rows = [
      [cell('Two columns', { colspan: 2, fill: { color: 'DEEBF7' }, align: 'center' }), cell('C'), cell('D')],
      [cell('Two rows', { rowspan: 2, fill: { color: 'FCE4D6' }, valign: 'middle' }), cell('B2'), cell('Block', { colspan: 2, rowspan: 2, fill: { color: 'E2EFDA' }, align: 'center', valign: 'middle' })],
      [cell('B3')],
      [cell('A4'), cell('All but one', { colspan: 3, fill: { color: 'FFF2CC' } })],
    ];
    addTable(slide, size, rows, { x: 0.08, y: 0.1, w: 0.84, columns: [0.21, 0.21, 0.21, 0.21], rows: [0.18, 0.18, 0.18, 0.18] });
  },
};

const BORDERS = {
  title: 'cell borders',
  add(pptx, slide, size) {
    const rows = [];
    const kinds = [
      { type: 'solid', pt: 1, color: 'C00000' },
      { type: 'solid', pt: 4, color: '0070C0' },
      { type: 'dash', pt: 2, color: '00B050' },
      { type: 'solid', pt: 0.5, color: '7030A0' },
      { type: 'none' },
    ];
    for (let r = 0; r < 4; r++) {
      const row = [];
      for (let c = 0; c < 4; c++) {
        const k = kinds[(r + c) % kinds.length];
        row.push(cell(`${r + 1}.${c + 1}`, { border: [k, k, k, k], align: 'center', valign: 'middle' }));
      }
      rows.push(row);
    }
    addTable(slide, size, rows, { x: 0.1, y: 0.12, w: 0.8, columns: [0.2, 0.2, 0.2, 0.2], rows: [0.18, 0.18, 0.18, 0.18] });
  },
};

const FILLS = {
  title: 'cell fills',
  background: 'F2F2F2',
  add(pptx, slide, size) {
    const colours = ['C00000', 'ED7D31', 'FFC000', '00B050', '0070C0', '7030A0', '404040', 'FFFFFF', 'A9D18E'];
    const rows = [0, 1, 2].map((r) => [0, 1, 2].map((c) => {
      const fill = colours[r * 3 + c];
      return cell(fill, { fill: { color: fill }, color: r * 3 + c >= 7 ? '000000' : 'FFFFFF', align: 'center', valign: 'middle' });
    }));
    addTable(slide, size, rows, { x: 0.05, y: 0.1, w: 0.5, columns: [0.16, 0.16, 0.16], rows: [0.25, 0.25, 0.25] });
    // Cells without a fill on a table that has none: the slide shows through.
    const open = [[cell('no fill'), cell('no fill')], [cell('no fill'), cell('filled', { fill: { color: 'DEEBF7' } })]];
    addTable(slide, size, open, { x: 0.6, y: 0.1, w: 0.36, columns: [0.18, 0.18], rows: [0.2, 0.2] });
  },
};

const HEADER_BANDS = {
  title: 'header row and banded rows',
  add(pptx, slide, size) {
    const header = ['Region', 'Q1', 'Q2', 'Q3'].map((t) => cell(t, { fill: { color: '1F4E79' }, color: 'FFFFFF', bold: true }));
    const data = [['North', 12, 15, 19], ['South', 9, 11, 8], ['East', 21, 18, 25], ['West', 7, 13, 14], ['Total', 49, 57, 66]];
    const rows = [header, ...data.map((values, i) => values.map((v, c) => cell(String(v), {
      fill: { color: i % 2 ? 'DDEBF7' : 'BDD7EE' },
      align: c ? 'right' : 'left',
      bold: i === data.length - 1,
      border: [GRID_LINE, { type: 'solid', pt: 1, color: 'FFFFFF' }, GRID_LINE, { type: 'solid', pt: 1, color: 'FFFFFF' }],
    })))];
    addTable(slide, size, rows, { x: 0.1, y: 0.08, w: 0.8, columns: [0.26, 0.18, 0.18, 0.18], rows: Array(6).fill(0.13) });
  },
};

const TEXT = {
  title: 'text in cells',
  add(pptx, slide, size) {
    const rows = [
      [cell('top left', { valign: 'top', align: 'left' }), cell('middle centre', { valign: 'middle', align: 'center' }), cell('bottom right', { valign: 'bottom', align: 'right' })],
      [cell('Large', { fontSize: 28, bold: true }), cell('italic red', { italic: true, color: 'C00000' }), cell('Carlito 16', { fontFace: 'Carlito', fontSize: 16 })],
      [cell('A longer sentence that wraps onto more lines than the row was given, so the row grows to hold it.', { fontSize: 12 }),
        cell('wide margins', { margin: [10, 20, 10, 20] }), cell('first line\nsecond line\nthird line', { fontSize: 12 })],
    ];
    addTable(slide, size, rows, { x: 0.06, y: 0.08, w: 0.88, columns: [0.3, 0.29, 0.29], rows: [0.2, 0.16, 0.1] });
  },
};

export const tableSets = [
  { set: 'tables', sizes: ['16x9', '4x3'], slides: [SPANS, BORDERS, FILLS, HEADER_BANDS, TEXT] },
];
