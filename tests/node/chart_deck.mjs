// Writes a deck with one chart of each kind pptxgenjs makes, one slide each,
// in this order: bar, 3-D bar, line, area, pie, doughnut, scatter, bubble,
// radar. `node chart_deck.mjs OUT.pptx`
import PptxGenJS from 'pptxgenjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node chart_deck.mjs OUT.pptx');
  process.exit(2);
}

const pptx = new PptxGenJS();
const labels = ['North', 'South', 'East'];
const two = [
  { name: 'Sales', labels, values: [1.5, 2, 3.25] },
  { name: 'Costs', labels, values: [4, -5, 6] },
];
// pptxgenjs writes into the options it is given, so each chart gets its own.
const place = () => ({ x: 0.5, y: 0.5, w: 6, h: 4 });
for (const type of ['bar', 'bar3D', 'line', 'area', 'pie', 'doughnut', 'radar']) {
  const data = type === 'pie' || type === 'doughnut' ? two.slice(0, 1) : two;
  if (type === 'radar') {
    pptx.addSlide().addChart(pptx.charts.RADAR, data, place());
  } else {
    pptx.addSlide().addChart(type, data, place());
  }
}
// The first entry holds the x values, the others the y values.
const xy = [
  { name: 'X', values: [1, 2, 4] },
  { name: 'Heights', values: [10, 20, 15] },
];
pptx.addSlide().addChart(pptx.charts.SCATTER, xy, place());
const bubbles = [
  { name: 'X', values: [1, 2, 4] },
  { name: 'Sizes', values: [7, 8, 9], sizes: [3, 5, 2] },
];
pptx.addSlide().addChart(pptx.charts.BUBBLE, bubbles, place());
await pptx.writeFile({ fileName: out });
