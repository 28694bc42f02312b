// Decks written by pptxgenjs, a .pptx writer nobody here wrote, against the
// Hub's slide map:
//     node slide_map_decks.mjs --slide-map PATH/slide_map_json [--keep DIR]
//
// Each deck is written to a fresh folder (or DIR) beside NAME.expected.json,
// this script's own list of what it told the writer: per slide its number,
// layout (the master's title; pptxgenjs calls a slide without one
// "DEFAULT"), title, text boxes (name, placeholder type, text) and the count
// of pictures and charts. The slide map of every deck must equal that list.
import { execFile } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { isDeepStrictEqual } from 'node:util';
import PptxGenJS from 'pptxgenjs';

const run = promisify(execFile);

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}
const tool = option('--slide-map');
if (!tool) {
  console.error('usage: node slide_map_decks.mjs --slide-map PATH/slide_map_json [--keep DIR]');
  process.exit(2);
}

// A 16 x 12 red PNG.
const RED_PNG =
  'image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAAFUlEQVR42mM4oaFBEmIY1TCqATsCALRr0gFFOljnAAAAAElFTkSuQmCC';
const TITLE_FRAME = { x: 0.5, y: 0.2, w: 9, h: 0.8 };
const BODY_FRAME = { x: 0.5, y: 1.2, w: 9, h: 3.8 };
// pptxgenjs names every placeholder it fills "Text 0", whatever objectName says.
const PLACEHOLDER_NAME = 'Text 0';
const BAR_DATA = [{ name: 'Sales', labels: ['Q1', 'Q2', 'Q3'], values: [3, 5, 4] }];

// One deck and the list of what was placed on it.
class Deck {
  constructor(name) {
    this.name = name;
    this.pptx = new PptxGenJS();
    this.pptx.layout = 'LAYOUT_16x9';
    this.expected = [];
  }

  master(title, placeholders) {
    const objects = placeholders.map(([name, type, frame]) => ({
      placeholder: { options: { name, type, ...frame }, text: '' },
    }));
    this.pptx.defineSlideMaster({ title, background: { color: 'FFFFFF' }, objects });
  }

  // A slide on a master (or none) whose title the caller states.
  slide(master, title) {
    const s = this.pptx.addSlide(master ? { masterName: master } : undefined);
    const entry = {
      images_and_charts: 0,
      layout: master ?? 'DEFAULT',
      number: this.expected.length + 1,
      text_boxes: [],
      title,
    };
    this.expected.push(entry);
    return { s, entry };
  }
}

// Text placed with pptxgenjs and the text box the map should list for it;
// `listed` false for a box that falls past the first twelve.
function text({ s, entry }, content, options, box, listed = true) {
  s.addText(content, options);
  if (listed) entry.text_boxes.push(box);
}

function image({ s, entry }, frame) {
  s.addImage({ data: RED_PNG, ...frame });
  entry.images_and_charts += 1;
}

function chart({ s, entry }, type, frame) {
  s.addChart(type, BAR_DATA, frame);
  entry.images_and_charts += 1;
}

function layoutsDeck() {
  const deck = new Deck('layouts');
  deck.master('Title and Body', [
    ['title', 'title', TITLE_FRAME],
    ['body', 'body', BODY_FRAME],
  ]);
  deck.master('Picture Page', [['title', 'title', TITLE_FRAME]]);

  const first = deck.slide('Title and Body', 'Quarterly review');
  // The body comes first in the shape tree; the title placeholder still wins.
  text(first, [{ text: 'Revenue up', options: { breakLine: true } }, { text: 'Costs down' }],
    { placeholder: 'body', objectName: 'Body 2' },
    { name: PLACEHOLDER_NAME, placeholder: 'BODY', text: 'Revenue up / Costs down' });
  text(first, 'Quarterly review', { placeholder: 'title', objectName: 'Title 1' },
    { name: PLACEHOLDER_NAME, placeholder: 'TITLE', text: 'Quarterly review' });

  const gallery = deck.slide('Picture Page', 'Gallery');
  text(gallery, 'Gallery', { placeholder: 'title', objectName: 'Title 1' },
    { name: PLACEHOLDER_NAME, placeholder: 'TITLE', text: 'Gallery' });
  image(gallery, { x: 0.5, y: 1.2, w: 2, h: 1.5 });
  image(gallery, { x: 3, y: 1.2, w: 2, h: 1.5 });
  chart(gallery, deck.pptx.ChartType.bar, { x: 5.5, y: 1.2, w: 4, h: 3 });

  const agenda = deck.slide(null, 'Agenda');
  text(agenda, 'Agenda', { x: 1, y: 1, w: 4, h: 1, objectName: 'Agenda box' },
    { name: 'Agenda box', placeholder: '', text: 'Agenda' });

  const pictures = deck.slide(null, '');
  image(pictures, { x: 1, y: 1, w: 2, h: 1.5 });
  image(pictures, { x: 4, y: 1, w: 2, h: 1.5 });
  // A shape without text is no text box and gives no title.
  pictures.s.addShape(deck.pptx.ShapeType.rect, { x: 7, y: 1, w: 1, h: 1, fill: { color: '3366CC' } });

  const again = deck.slide('Title and Body', 'Second section');
  text(again, 'Second section', { placeholder: 'title', objectName: 'Title 1' },
    { name: PLACEHOLDER_NAME, placeholder: 'TITLE', text: 'Second section' });
  return deck;
}

function textsDeck() {
  const deck = new Deck('texts');
  deck.master('Title Only', [['title', 'title', TITLE_FRAME]]);

  // Fifteen boxes: the map lists twelve, and the title placeholder placed
  // last still gives the title.
  const many = deck.slide('Title Only', 'Late title');
  for (let i = 1; i <= 14; i += 1) {
    const name = `Note ${i}`;
    text(many, `text ${i}`, { x: 0.2 + (i % 5) * 1.9, y: 1 + Math.floor(i / 5), w: 1.8, h: 0.5, objectName: name },
      { name, placeholder: '', text: `text ${i}` }, i <= 12);
  }
  text(many, 'Late title', { placeholder: 'title', objectName: 'Title 1' }, null, false);

  const names = deck.slide(null, 'Quarterly sales rose in all regions we serve');
  text(names, 'Quarterly sales rose in all regions we serve', { x: 0.5, y: 0.5, w: 9, h: 0.6, objectName: 'TextBox 5' },
    { name: '“Quarterly sales rose in all…”', placeholder: '', text: 'Quarterly sales rose in all regions we serve' });
  text(names, 'Kept name', { x: 0.5, y: 1.2, w: 4, h: 0.6, objectName: 'TextBox' },
    { name: 'TextBox', placeholder: '', text: 'Kept name' });
  text(names, 'Q1', { x: 0.5, y: 1.9, w: 4, h: 0.6, objectName: 'Text Box 12' },
    { name: '“Q1”', placeholder: '', text: 'Q1' });
  const long = 'abcdefghij'.repeat(20);
  text(names, long, { x: 0.5, y: 2.6, w: 9, h: 0.6, objectName: 'Long' },
    { name: 'Long', placeholder: '', text: long.slice(0, 160) });
  const wide = 'Überblick – ½ € ✓ '.repeat(12).trim();
  text(names, wide, { x: 0.5, y: 3.3, w: 9, h: 0.6, objectName: 'Rectangle 3' },
    { name: `“${[...wide].slice(0, 28).join('').trimEnd()}…”`, placeholder: '', text: [...wide].slice(0, 160).join('') });
  text(names, 'R&D <plan> "quoted" \'single\'', { x: 0.5, y: 4, w: 9, h: 0.6, objectName: 'R&D <box>' },
    // pptxgenjs escapes object names twice (R&amp;amp;D); the map decodes once.
    { name: 'R&amp;D &lt;box&gt;', placeholder: '', text: 'R&D <plan> "quoted" \'single\'' });

  const breaks = deck.slide(null, 'Line one Line two');
  text(breaks, [{ text: 'Line one' }, { text: 'Line two', options: { softBreakBefore: true } }],
    { x: 0.5, y: 0.5, w: 9, h: 1, objectName: 'Soft break' },
    { name: 'Soft break', placeholder: '', text: 'Line one Line two' });
  text(breaks, [
    { text: 'Q1', options: { breakLine: true } },
    { text: ' ', options: { breakLine: true } },
    { text: 'Q2' },
  ], { x: 0.5, y: 2, w: 9, h: 1.5, objectName: 'Paragraphs' },
  { name: 'Paragraphs', placeholder: '', text: 'Q1 / Q2' });
  return deck;
}

function chartsDeck() {
  const deck = new Deck('charts');
  deck.master('Chart Page', [['title', 'title', TITLE_FRAME]]);

  const charts = deck.slide('Chart Page', 'Three charts');
  text(charts, 'Three charts', { placeholder: 'title', objectName: 'Title 1' },
    { name: PLACEHOLDER_NAME, placeholder: 'TITLE', text: 'Three charts' });
  chart(charts, deck.pptx.ChartType.bar, { x: 0.3, y: 1.2, w: 3, h: 3 });
  chart(charts, deck.pptx.ChartType.line, { x: 3.4, y: 1.2, w: 3, h: 3 });
  chart(charts, deck.pptx.ChartType.pie, { x: 6.5, y: 1.2, w: 3, h: 3 });

  // A table's cells are not text boxes and it is neither picture nor chart.
  const table = deck.slide('Chart Page', 'Figures');
  text(table, 'Figures', { placeholder: 'title', objectName: 'Title 1' },
    { name: PLACEHOLDER_NAME, placeholder: 'TITLE', text: 'Figures' });
  table.s.addTable([['Region', 'Sales'], ['North', '12'], ['South', '9']], { x: 0.5, y: 1.2, w: 6 });
  image(table, { x: 7, y: 1.2, w: 2, h: 1.5 });
  return deck;
}

async function mapOf(file) {
  const { stdout } = await run(tool, [file, 'peer deck'], { maxBuffer: 16 << 20 });
  return JSON.parse(stdout);
}

const keep = option('--keep');
const dir = keep ?? (await mkdtemp(path.join(tmpdir(), 'slide-map-decks-')));
await mkdir(dir, { recursive: true });
let failures = 0;
try {
  for (const deck of [layoutsDeck(), textsDeck(), chartsDeck()]) {
    const file = path.join(dir, `${deck.name}.pptx`);
    await deck.pptx.writeFile({ fileName: file });
    await writeFile(path.join(dir, `${deck.name}.expected.json`), JSON.stringify(deck.expected, null, 2));
    const map = await mapOf(file);
    if (map.title !== 'peer deck') {
      failures += 1;
      console.error(`${deck.name}: the map's title is ${JSON.stringify(map.title)}`);
    }
    // Slide ids are the writer's to choose; the rest is what was placed.
    const got = map.slides.map(({ key, ...rest }) => rest);
    const keys = map.slides.map(({ key }) => key);
    if (!keys.every((key) => /^[1-9][0-9]*$/.test(key)) || new Set(keys).size !== keys.length) {
      failures += 1;
      console.error(`${deck.name}: slide keys are not distinct ids: ${keys.join(', ')}`);
    }
    if (got.length !== deck.expected.length) {
      failures += 1;
      console.error(`${deck.name}: ${got.length} slides mapped, ${deck.expected.length} written`);
    }
    deck.expected.forEach((want, i) => {
      if (!isDeepStrictEqual(got[i], want)) {
        failures += 1;
        console.error(`${deck.name} slide ${i + 1}:\n  expected ${JSON.stringify(want)}\n  mapped   ${JSON.stringify(got[i])}`);
      }
    });
    console.log(`${deck.name}: ${deck.expected.length} slides compared`);
  }
} finally {
  if (!keep) await rm(dir, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
