// Writes a deck with pptxgenjs, a .pptx writer nobody here wrote, for the
// C++ tests of the slide editor: `node pptxgenjs_deck.mjs OUT.pptx`.
//
// The deck has one slide master with a title and a body placeholder, two
// sections, speaker notes, a picture, a table, a native chart and bulleted
// text. On standard output the script prints, as JSON, what it placed: the
// sections with the slides they hold, and per slide the shapes with their
// names, frames in inches and texts, so a test can compare what the editor
// reads against what the writer was told, not against a copy of our reading.
import { writeFile } from 'node:fs/promises';
import PptxGenJS from 'pptxgenjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node pptxgenjs_deck.mjs OUT.pptx');
  process.exit(2);
}

// A 16 x 12 red PNG.
const RED_PNG =
  'image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAAFUlEQVR42mM4oaFBEmIY1TCqATsCALRr0gFFOljnAAAAAElFTkSuQmCC';

const MASTER = 'HUB_TITLE_AND_BODY';
const TITLE_FRAME = { x: 0.5, y: 0.25, w: 9.0, h: 1.0 };
const BODY_FRAME = { x: 0.5, y: 1.5, w: 9.0, h: 3.5 };

const pptx = new PptxGenJS();
pptx.layout = 'LAYOUT_16x9'; // 10 in by 5.625 in
pptx.defineSlideMaster({
  title: MASTER,
  background: { color: 'FFFFFF' },
  objects: [
    { placeholder: { options: { name: 'title', type: 'title', ...TITLE_FRAME }, text: '' } },
    { placeholder: { options: { name: 'body', type: 'body', ...BODY_FRAME }, text: '' } },
  ],
});

const manifest = { layout: { width_in: 10, height_in: 5.625 }, master: MASTER, sections: [], slides: [] };

function section(title) {
  pptx.addSection({ title });
  manifest.sections.push({ title, slides: [] });
}

// Every slide carries its own title text, so a page of a PDF made from the
// deck tells which slide it shows.
function slide(sectionTitle, title) {
  const s = pptx.addSlide({ masterName: MASTER, sectionTitle });
  s.addText(title, { placeholder: 'title' });
  const entry = { number: manifest.slides.length + 1, title, shapes: [] };
  manifest.slides.push(entry);
  manifest.sections.at(-1).slides.push(entry.number);
  return { s, entry };
}

function placed(entry, name, frame, text) {
  entry.shapes.push({ name, ...frame, ...(text === undefined ? {} : { text }) });
}

section('Opening');
{
  const { s, entry } = slide('Opening', 'Quarterly review');
  const bullets = ['Revenue grew', 'Costs held', 'Hiring paused'];
  s.addText(
    bullets.map((text) => ({ text, options: { bullet: true } })),
    { placeholder: 'body' },
  );
  s.addNotes('Open with the revenue figure.');
  entry.notes = 'Open with the revenue figure.';
  entry.bullets = bullets;
}
{
  const { s, entry } = slide('Opening', 'Team picture');
  const frame = { x: 1.0, y: 1.5, w: 2.0, h: 1.5 };
  s.addImage({ data: RED_PNG, ...frame, altText: 'A red square', objectName: 'Red picture' });
  placed(entry, 'Red picture', frame);
  const caption = { x: 4.0, y: 1.5, w: 4.5, h: 0.75 };
  s.addText('Caption beside the picture', { ...caption, objectName: 'Caption', fontSize: 14 });
  placed(entry, 'Caption', caption, 'Caption beside the picture');
}

section('Figures');
{
  const { s, entry } = slide('Figures', 'Table of regions');
  const frame = { x: 0.5, y: 1.5, w: 6.0, h: 1.5 };
  s.addTable(
    [
      ['Region', 'Sales'],
      ['North', '12'],
      ['South', '9'],
    ],
    { ...frame, colW: [3.0, 3.0], objectName: 'Regions table' },
  );
  placed(entry, 'Regions table', frame);
}
{
  const { s, entry } = slide('Figures', 'Chart of sales');
  const frame = { x: 1.0, y: 1.25, w: 6.0, h: 4.0 };
  s.addChart(
    pptx.ChartType.bar,
    [{ name: 'Sales', labels: ['North', 'South', 'East'], values: [12, 9, 7] }],
    { ...frame, objectName: 'Sales chart' },
  );
  placed(entry, 'Sales chart', frame);
}

const bytes = await pptx.write({ outputType: 'nodebuffer' });
await writeFile(out, bytes);
process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
