// Writes a deck with pptxgenjs for the importer's check against a writer
// nobody here wrote: `node import_deck.mjs OUT.pptx`. On standard output it
// prints, as JSON, what it was told to write — sections, notes, links, the
// table's grid and spans, the picture and the chart's series — so the test
// compares the import with the writer's instructions, not with our reading.
import { writeFile } from 'node:fs/promises';
import PptxGenJS from 'pptxgenjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node import_deck.mjs OUT.pptx');
  process.exit(2);
}

// A 16 x 12 red PNG.
const RED_PNG =
  'image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAAFUlEQVR42mM4oaFBEmIY1TCqATsCALRr0gFFOljnAAAAAElFTkSuQmCC';
const URL = 'https://example.com/report';

const pptx = new PptxGenJS();
pptx.layout = 'LAYOUT_16x9';
const manifest = { sections: [], slides: [] };

function slide(section, notes) {
  if (manifest.sections.at(-1)?.title !== section) {
    pptx.addSection({ title: section });
    manifest.sections.push({ title: section, slides: [] });
  }
  const s = pptx.addSlide({ sectionTitle: section });
  manifest.slides.push({ notes });
  manifest.sections.at(-1).slides.push(manifest.slides.length);
  s.addNotes(notes);
  return s;
}

{
  const s = slide('Opening', 'Start with the links.');
  s.addText(
    [
      { text: 'Read the report', options: { hyperlink: { url: URL, tooltip: 'The full report' } } },
      { text: ' or ', options: {} },
      { text: 'see the figures', options: { hyperlink: { slide: 2 } } },
    ],
    { x: 0.5, y: 0.5, w: 8, h: 1, objectName: 'Links' },
  );
  manifest.links = [
    { text: 'Read the report', kind: 'link', target: URL, tooltip: 'The full report' },
    { text: 'see the figures', kind: 'slide', slide_number: 2 },
  ];
}
{
  const s = slide('Figures', 'The table and the picture.');
  const rows = [
    [{ text: 'Region and sales', options: { colspan: 2 } }, { text: 'Note' }],
    [{ text: 'North' }, { text: '12' }, { text: 'steady' }],
  ];
  const colW = [2.0, 1.5, 3.0];
  s.addTable(rows, { x: 0.5, y: 0.5, w: 6.5, colW, objectName: 'Regions' });
  manifest.table = {
    grid_in: colW,
    rows: [['Region and sales', '', 'Note'], ['North', '12', 'steady']],
    spans: [[2, 1, 1], [1, 1, 1]],
  };
  s.addImage({ data: RED_PNG, x: 1, y: 3, w: 2, h: 1.5, objectName: 'Red picture' });
  manifest.picture = { name: 'Red picture', type: 'image/png', size: Buffer.from(RED_PNG.split(',')[1], 'base64').length };
}
{
  const s = slide('Figures', 'The chart.');
  const data = [
    { name: 'Sales', labels: ['North', 'South', 'East'], values: [12, 9, 7] },
    { name: 'Costs', labels: ['North', 'South', 'East'], values: [5, 6.5, 4] },
  ];
  s.addChart(pptx.ChartType.bar, data, { x: 1, y: 1, w: 6, h: 4, objectName: 'Sales chart' });
  manifest.series = data.map(({ name, values }) => ({ name, values }));
}

const bytes = await pptx.write({ outputType: 'nodebuffer' });
await writeFile(out, bytes);
process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
