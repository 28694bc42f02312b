// The "charts" set of render_decks.mjs: one chart a slide, written by
// pptxgenjs with explicit series colours, no legend and every text in
// Liberation Sans: clustered, stacked and percent-stacked columns and bars,
// lines with markers, areas, pie, doughnut, scatter, bubble and radar.
// Slides of bars and pies also list the colours they paint with (`colors`),
// so that the share of the coloured pixels each colour takes can be
// compared.

const FONT = 'Liberation Sans';
const SERIES_COLOURS = ['C00000', '0070C0', '00B050', '7030A0', 'FFC000'];
const LABELS = ['North', 'South', 'East', 'West'];
const SERIES = [
  { name: 'Sales', labels: LABELS, values: [4, 7, 3, 5] },
  { name: 'Costs', labels: LABELS, values: [2, 3, 6, 4] },
  { name: 'Staff', labels: LABELS, values: [5, 1, 2, 6] },
];
const SLICES = [{ name: 'Share', labels: ['Red', 'Blue', 'Green', 'Purple', 'Amber'], values: [40, 25, 15, 12, 8] }];

function chartOptions(size, options = {}) {
  return {
    x: 0.08 * size.width,
    y: 0.08 * size.height,
    w: 0.84 * size.width,
    h: 0.84 * size.height,
    chartColors: SERIES_COLOURS,
    showLegend: false,
    showTitle: false,
    showValue: false,
    showPercent: false,
    showLabel: false,
    catAxisLabelFontFace: FONT,
    valAxisLabelFontFace: FONT,
    dataLabelFontFace: FONT,
    titleFontFace: FONT,
    legendFontFace: FONT,
    // The light major gridlines charts are drawn with when the file does
    // not style them; no gridlines across the category axis.
    valGridLine: { color: 'D9D9D9', size: 0.75 },
    catGridLine: { style: 'none' },
    ...options,
  };
}

// A slide of one chart; `colours` is how many of the series colours it uses
// for the colour share check (none for lines, areas, points and radar).
function chartSlide(title, type, data, options, colours) {
  return {
    title,
    colors: colours ? SERIES_COLOURS.slice(0, colours) : undefined,
    add(pptx, slide, size) {
      slide.addChart(pptx.charts[type], structuredClone(data), chartOptions(size, options));
    },
  };
}

const XY = [
  { name: 'X', values: [1, 2, 3, 5, 8] },
  { name: 'Heights', values: [3, 7, 4, 9, 6] },
  { name: 'Widths', values: [6, 2, 8, 3, 5] },
];
const BUBBLES = [
  { name: 'X', values: [1, 3, 5, 7] },
  { name: 'Sizes', values: [4, 8, 3, 6], sizes: [3, 6, 2, 5] },
];

export const chartSets = [
  {
    set: 'charts',
    sizes: ['16x9'],
    slides: [
      chartSlide('clustered columns', 'BAR', SERIES, { barDir: 'col', barGrouping: 'clustered' }, 3),
      chartSlide('clustered bars', 'BAR', SERIES, { barDir: 'bar', barGrouping: 'clustered' }, 3),
      chartSlide('stacked columns', 'BAR', SERIES, { barDir: 'col', barGrouping: 'stacked' }, 3),
      chartSlide('stacked bars', 'BAR', SERIES, { barDir: 'bar', barGrouping: 'stacked' }, 3),
      chartSlide('percent columns', 'BAR', SERIES, { barDir: 'col', barGrouping: 'percentStacked' }, 3),
      chartSlide('percent bars', 'BAR', SERIES, { barDir: 'bar', barGrouping: 'percentStacked' }, 3),
      chartSlide('lines with markers', 'LINE', SERIES, { lineDataSymbol: 'circle', lineDataSymbolSize: 7 }),
      chartSlide('stacked areas', 'AREA', SERIES, { barGrouping: 'stacked' }),
      chartSlide('pie', 'PIE', SLICES, {}, 5),
      chartSlide('doughnut', 'DOUGHNUT', SLICES, { holeSize: 50 }, 5),
      chartSlide('scatter', 'SCATTER', XY, { lineSize: 0, lineDataSymbolSize: 8 }),
      chartSlide('bubble', 'BUBBLE', BUBBLES, {}),
      chartSlide('radar', 'RADAR', SERIES, { radarStyle: 'marker' }),
    ],
  },
];
