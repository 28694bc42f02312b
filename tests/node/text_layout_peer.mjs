// The text layout's line breaks and numbers against LibreOffice's: a deck
// written by pptxgenjs (a writer nobody here wrote) holds left-aligned text
// boxes in Liberation Sans and Carlito at 12 and 24 pt, 100 to 400 pt wide,
// without autofit, and numbered lists in three numbering schemes with start
// values. `slide-editor layout` lays the deck out; LibreOffice turns it into
// a PDF and `pdftotext -bbox-layout` gives back where every word landed.
//
// A box is compared when every line of ours ends at least 3 % short of the
// room it had: nearer the limit, a hair of difference in advances may move a
// word, and neither reading is wrong. Compared boxes must have LibreOffice's
// line count and first word on every line, and a numbered paragraph must
// show LibreOffice's number text.
//
//   node text_layout_peer.mjs --slide-editor PATH [--work DIR] [--verbose]
//
// Exits 0 when every compared box agrees, 1 when one does not (or too few
// boxes could be compared, or the deck is not what was asked for), 2 on bad
// arguments and 77 (skipped, or 1 with HUB_REQUIRE_PEERS=1) when soffice, pdftotext or unzip is missing.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { needOrExit } from '../support/peers.mjs';

const SLIDE_W_IN = 10;
const SLIDE_H_IN = 16;
const BOX_X_IN = 0.5;
const BOX_Y_IN = 0.5;
const BOX_H_IN = 15;
const SHORT_OF_LIMIT = 0.03;


// Short words, so that even a 100 pt box at 24 pt breaks between words;
// a few lines a box, so that most boxes have no line near its limit.
const PROSE = [
  'The old man sat by the sea and saw a red boat come in with the tide.',
  'A cat ran up the hill to get out of the rain, and hid in a shed full of hay.',
  'We met at noon by the old mill and ate bread and figs on the wall.',
  'He had no net and no line, but he was glad to see it all the same.',
  'When the sky was clear the dog went home for tea and a long nap.',
  'Take the long way back through the wood as the light begins to fade.',
];

const LISTS = [
  {
    scheme: 'arabicPeriod',
    start: 1,
    expected: ['1.', '2.', '3.', '4.'],
  },
  {
    scheme: 'alphaLcParenR',
    start: 3,
    expected: ['c)', 'd)', 'e)', 'f)'],
  },
  {
    scheme: 'romanUcPeriod',
    start: 4,
    expected: ['IV.', 'V.', 'VI.', 'VII.'],
  },
];
// A number text at the start of a word of LibreOffice's.
const NUMBER = /^(?:[0-9]+|[a-z]|[IVXLCDM]+)[.)]/;
const LIST_ITEMS = [
  'Fill the pot with cold water',
  'Set it on the stove and wait until it comes to the boil, which takes a few minutes',
  'Add the salt',
  'Put the pasta in and stir it now and then so that it does not stick',
];

function parseArgs(argv) {
  const args = { verbose: false };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--slide-editor' && i + 1 < argv.length) args.slideEditor = argv[++i];
    else if (a === '--work' && i + 1 < argv.length) args.work = argv[++i];
    else if (a === '--verbose') args.verbose = true;
    else {
      console.error(`unknown argument ${a}\nusage: node text_layout_peer.mjs --slide-editor PATH [--work DIR] [--verbose]`);
      process.exit(2);
    }
  }
  if (!args.slideEditor) {
    console.error('usage: node text_layout_peer.mjs --slide-editor PATH [--work DIR] [--verbose]');
    process.exit(2);
  }
  return args;
}


// The boxes: every font, size and width with prose, then the lists.
function plan() {
  const boxes = [];
  let k = 0;
  for (const font of ['Liberation Sans', 'Carlito']) {
    for (const size of [12, 24]) {
      for (const width of [100, 160, 250, 400]) {
        for (let i = 0; i < 3; ++i) boxes.push({ kind: 'prose', font, size, width, text: PROSE[k++ % PROSE.length] });
      }
    }
  }
  for (const font of ['Liberation Sans', 'Carlito']) {
    for (const list of LISTS) boxes.push({ kind: 'list', font, size: 18, width: 300, list });
  }
  return boxes;
}

async function writeDeck(boxes, file) {
  const { default: PptxGenJS } = await import('pptxgenjs');
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: 'PEER', width: SLIDE_W_IN, height: SLIDE_H_IN });
  pptx.layout = 'PEER';
  for (const box of boxes) {
    const slide = pptx.addSlide();
    const frame = { x: BOX_X_IN, y: BOX_Y_IN, w: box.width / 72, h: BOX_H_IN };
    const common = { ...frame, fontFace: box.font, fontSize: box.size, align: 'left', valign: 'top', fit: 'none',
      color: '000000' };
    if (box.kind === 'prose') {
      slide.addText(box.text, common);
    } else {
      const bullet = { type: 'number', numberType: box.list.scheme, style: box.list.scheme,
        numberStartAt: box.list.start };
      slide.addText(LIST_ITEMS.map((text) => ({ text, options: { bullet, breakLine: true } })), common);
    }
  }
  writeFileSync(file, await pptx.write({ outputType: 'nodebuffer' }));
}

// What pptxgenjs wrote must be what the comparison assumes.
function checkDeckXml(deck, boxes, work) {
  const dir = join(work, 'xml');
  execFileSync('unzip', ['-q', '-o', deck, 'ppt/slides/*.xml', '-d', dir]);
  const faults = [];
  boxes.forEach((box, i) => {
    const xml = readFileSync(join(dir, 'ppt', 'slides', `slide${i + 1}.xml`), 'utf8');
    if (/Autofit|spAutoFit/.test(xml)) faults.push(`slide ${i + 1}: the box has autofit`);
    if (!xml.includes(`typeface="${box.font}"`)) faults.push(`slide ${i + 1}: the text is not in ${box.font}`);
    if (!xml.includes(`sz="${box.size * 100}"`)) faults.push(`slide ${i + 1}: the text is not ${box.size} pt`);
    if (box.kind === 'list') {
      const nums = [...xml.matchAll(/<a:buAutoNum type="([^"]*)" startAt="([^"]*)"/g)];
      if (nums.length !== LIST_ITEMS.length ||
          nums.some((m) => m[1] !== box.list.scheme || Number(m[2]) !== box.list.start)) {
        faults.push(`slide ${i + 1}: numbering ${JSON.stringify(nums.map((m) => [m[1], m[2]]))}, ` +
          `expected ${box.list.scheme} from ${box.list.start}`);
      }
    }
  });
  return faults;
}

function convertToPdf(deck, work) {
  const profile = join(work, 'lo-profile');
  execFileSync('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir',
    work, deck], { stdio: 'ignore', timeout: 600_000 });
  return deck.replace(/\.pptx$/, '.pdf');
}

function unescapeXml(text) {
  return text.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&#(\d+);/g, (_, d) => String.fromCodePoint(Number(d))).replace(/&amp;/g, '&');
}

// Per page the words pdftotext placed, with their boxes in points.
function readWords(pdf) {
  const html = execFileSync('pdftotext', ['-bbox-layout', pdf, '-'], { encoding: 'utf8', maxBuffer: 64 << 20 });
  const pages = [];
  for (const page of html.split(/<page\b/).slice(1)) {
    const words = [];
    for (const m of page.matchAll(
      /<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) {
      words.push({ x0: Number(m[1]), y0: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: unescapeXml(m[5]) });
    }
    pages.push(words);
  }
  return pages;
}

// Words in reading order grouped into lines: a word whose vertical middle
// lies inside the current line's span joins it.
function linesOf(words) {
  const sorted = [...words].sort((a, b) => (a.y0 + a.y1) / 2 - (b.y0 + b.y1) / 2 || a.x0 - b.x0);
  const lines = [];
  for (const w of sorted) {
    const mid = (w.y0 + w.y1) / 2;
    const last = lines.at(-1);
    if (last && mid >= last.y0 && mid <= last.y1) {
      last.words.push(w);
    } else {
      lines.push({ y0: w.y0, y1: w.y1, words: [w] });
    }
  }
  for (const line of lines) line.words.sort((a, b) => a.x0 - b.x0);
  return lines.map((line) => line.words.map((w) => w.text));
}

function runText(run) {
  return run.glyphs.map((g) => (g.length > 3 ? String.fromCodePoint(g[3]) : '')).join('');
}

// Our lines of one laid-out body: words, the paragraph, whether the line
// is near its limit, and the bullet text of a paragraph's first line. A
// line is near its limit when it ends less than 3 % of its room short of
// it, or when the next line's first word, moved up behind it, would pass
// the limit by less than 3 % of the room: either way a hair of difference
// in advances could move a word.
function ourLines(layout) {
  const inner = layout.inner;
  const firstOfPara = new Map();
  layout.para_lines.forEach(([first], p) => firstOfPara.set(first, p));
  const glyphsOf = (line) => layout.runs.filter((r) => !r.bullet && r.para === line.para)
    .flatMap((r) => r.glyphs).filter((g) => Math.abs(g[1] - line.baseline) < 0.01).sort((a, b) => a[0] - b[0]);
  return layout.lines.map((line, i) => {
    const room = inner[2] - line.start;
    const used = line.right - line.start;
    let near = used > (1 - SHORT_OF_LIMIT) * room;
    const next = layout.lines[i + 1];
    if (next && next.para === line.para) {
      const glyphs = glyphsOf(next);
      const space = glyphs.findIndex((g) => g[3] === 0x20);
      const word = (space >= 0 ? glyphs[space][0] : next.right) - next.left;
      const gap = space >= 0 && space + 1 < glyphs.length ? glyphs[space + 1][0] - glyphs[space][0] : 0;
      if (used + gap + word < (1 + SHORT_OF_LIMIT) * room) near = true;
    }
    const words = line.text.split(/\s+/).filter((w) => w.length);
    const entry = { para: line.para, words, near };
    if (firstOfPara.has(i)) {
      const bullet = layout.runs.find((r) => r.bullet && r.para === line.para);
      if (bullet) entry.bullet = bullet.text;
    }
    return entry;
  });
}

// `--slide N` gives slide N of the whole output; numbers the deck does not
// have are refused.
function checkSlideOption(slideEditor, deck, whole) {
  const faults = [];
  const n = Math.min(3, whole.slides.length);
  const one = JSON.parse(execFileSync(slideEditor, ['layout', deck, '--slide', String(n)], { encoding: 'utf8',
    maxBuffer: 64 << 20 }));
  if (one.slides.length !== 1 || JSON.stringify(one.slides[0]) !== JSON.stringify(whole.slides[n - 1])) {
    faults.push(`--slide ${n} is not slide ${n} of the whole layout`);
  }
  for (const [value, status] of [['0', 2], ['x', 2], [String(whole.slides.length + 1), 1]]) {
    const ran = spawnSync(slideEditor, ['layout', deck, '--slide', value], { encoding: 'utf8' });
    if (ran.status !== status || ran.stdout !== '') {
      faults.push(`--slide ${value}: exit ${ran.status} (expected ${status}), output ${JSON.stringify(ran.stdout)}`);
    }
  }
  return faults;
}

function compareBox(box, index, ours, theirs) {
  const faults = [];
  const name = `slide ${index + 1} (${box.kind}, ${box.font} ${box.size} pt, ${box.width} pt)`;
  if (ours.length !== theirs.length) {
    faults.push(`${name}: ${ours.length} lines here, LibreOffice ${theirs.length}\n    here: ` +
      ours.map((l) => l.words.join(' ')).join(' | ') + '\n    LibreOffice: ' + theirs.map((l) => l.join(' ')).join(' | '));
    return faults;
  }
  ours.forEach((line, i) => {
    const words = [...theirs[i]];
    if (line.bullet !== undefined) {
      // pdftotext joins a number to its text when the gap between them is narrow.
      const number = NUMBER.exec(words[0] ?? '')?.[0];
      if (number !== line.bullet) faults.push(`${name} line ${i + 1}: number "${line.bullet}", LibreOffice "${number}"`);
      if (number !== undefined && words[0].length > number.length) words[0] = words[0].slice(number.length);
      else words.shift();
    }
    if ((words[0] ?? '') !== (line.words[0] ?? '')) {
      faults.push(`${name} line ${i + 1}: first word "${line.words[0]}", LibreOffice "${words[0]}"`);
    }
  });
  return faults;
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  needOrExit('soffice', 'pdftotext', 'unzip', 'pptxgenjs');
  const work = args.work ?? mkdtempSync(join(tmpdir(), 'text-layout-peer-'));
  mkdirSync(work, { recursive: true });
  try {
    const boxes = plan();
    const deck = join(work, 'text_boxes.pptx');
    await writeDeck(boxes, deck);
    const deckFaults = checkDeckXml(deck, boxes, work);
    if (deckFaults.length) {
      console.error(`the deck is not what was asked for:\n  ${deckFaults.join('\n  ')}`);
      return 1;
    }
    const laidOut = JSON.parse(execFileSync(args.slideEditor, ['layout', deck], { encoding: 'utf8',
      maxBuffer: 256 << 20 }));
    const toolFaults = checkSlideOption(args.slideEditor, deck, laidOut);
    if (toolFaults.length) {
      console.error(`slide-editor layout --slide:\n  ${toolFaults.join('\n  ')}`);
      return 1;
    }
    const pages = readWords(convertToPdf(deck, work));
    if (pages.length !== boxes.length || laidOut.slides.length !== boxes.length) {
      console.error(`${boxes.length} slides, LibreOffice made ${pages.length} pages, the tool laid out ` +
        `${laidOut.slides.length} slides`);
      return 1;
    }
    const faults = [];
    let compared = 0;
    let listsCompared = 0;
    const wrapped = new Set();
    boxes.forEach((box, i) => {
      const bodies = laidOut.slides[i].bodies;
      if (bodies.length !== 1) {
        faults.push(`slide ${i + 1}: the tool laid out ${bodies.length} bodies, expected 1`);
        return;
      }
      const ours = ourLines(bodies[0].layout);
      const theirs = linesOf(pages[i]);
      const close = ours.filter((l) => l.near);
      if (args.verbose) {
        console.log(`slide ${i + 1} ${box.kind} ${box.font} ${box.size} ${box.width}: ${ours.length} / ` +
          `${theirs.length} lines${close.length ? ' (near the limit)' : ''}`);
      }
      if (box.kind === 'list') {
        // The numbers are held whatever the lines do.
        const numbers = ours.filter((l) => l.bullet !== undefined).map((l) => l.bullet);
        if (JSON.stringify(numbers) !== JSON.stringify(box.list.expected)) {
          faults.push(`slide ${i + 1}: numbers ${JSON.stringify(numbers)}, expected ${JSON.stringify(box.list.expected)}`);
        }
        const theirNumbers = theirs.filter((words) => NUMBER.test(words[0])).map((words) => NUMBER.exec(words[0])[0]);
        if (JSON.stringify(theirNumbers) !== JSON.stringify(numbers)) {
          faults.push(`slide ${i + 1}: numbers ${JSON.stringify(numbers)}, LibreOffice ${JSON.stringify(theirNumbers)}`);
        }
        ++listsCompared;
      }
      if (close.length) return;
      ++compared;
      if (ours.length >= 3) wrapped.add(box.font);
      faults.push(...compareBox(box, i, ours, theirs));
    });
    console.log(`${compared} of ${boxes.length} boxes compared line by line, ${listsCompared} lists by number`);
    // Enough boxes must take part, wrapped ones in both fonts, or the
    // check proves little.
    if (compared * 4 < boxes.length) faults.push(`only ${compared} of ${boxes.length} boxes were clear of their limits`);
    for (const font of ['Liberation Sans', 'Carlito']) {
      if (!wrapped.has(font)) faults.push(`no box in ${font} of three lines or more was clear of its limits`);
    }
    if (faults.length) {
      console.error(faults.join('\n'));
      return 1;
    }
    return 0;
  } finally {
    if (!args.work) rmSync(work, { recursive: true, force: true });
  }
}

process.exitCode = await main();
