// The preset shapes' silhouettes against LibreOffice's: a deck written by
// pptxgenjs (a writer nobody here wrote) holds every catalogue preset but
// textBox and the lines, filled black without outline, in a 4 x 2 in and a
// 2 x 4 in box at the default adjust values, one shape a slide. LibreOffice
// turns it into a PDF, pdftoppm into 144 dpi pictures, and `slide-editor
// preset --png` draws the same preset and box on the same pixel grid; the
// IoU of the two silhouettes (a pixel counts when it is not white, so
// lightened and darkened subpaths count) must reach 0.95, except for the
// presets this system draws as its own construction, which are listed but
// not held to it.
//
//   node preset_silhouettes.mjs --slide-editor PATH [--presets a,b,...]
//                               [--markdown] [--work DIR]
//
// Exits 0 when every held preset reaches the bar, 1 when one does not or the
// deck is not what was asked for, 2 on bad arguments and 77 (skipped, or 1 with HUB_REQUIRE_PEERS=1) when
// soffice, pdftoppm or unzip is missing.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { needOrExit } from '../support/peers.mjs';

const BAR = 0.95;
const DPI = 144;
const PX_PER_PT = DPI / 72;
const SLIDE_IN = 8; // room round the box for callout tails that reach outside it
const BOXES = [
  { label: '4 × 2 in', w: 4, h: 2 },
  { label: '2 × 4 in', w: 2, h: 4 },
];
// A pixel is not white when one of its channels is below this, so that the
// lightest variant of the tool's fill (channels down to 143) and of
// LibreOffice's black counts. Both renderers antialias, but pdftoppm also
// tints the pixel row just outside a left or top edge that lies on a pixel
// boundary by an eighth (223), where Cairo leaves it white: on the thin
// shapes (corner tabs, callout rims) that rim alone costs several hundredths
// of IoU. Pixels lighter than 3/16 coverage are therefore white here.
const NOT_WHITE_BELOW = 208;
// Drawn as this system's own construction rather than as the DrawingML
// definitions have them: listed with their IoU, not held to the bar.
const OWN_CONSTRUCTION = new Set([
  'ribbon', 'ribbon2', 'verticalScroll', 'horizontalScroll', 'cloudCallout', 'bracePair', 'gear6', 'gear9',
  'funnel', 'curvedRightArrow', 'curvedLeftArrow', 'curvedUpArrow', 'curvedDownArrow', 'circularArrow',
  'leftCircularArrow', 'leftRightCircularArrow', 'swooshArrow', 'leftRightRibbon',
]);

function parseArgs(argv) {
  const args = { presets: null, markdown: false, work: null, slideEditor: null };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--markdown') args.markdown = true;
    else if (a === '--slide-editor' && i + 1 < argv.length) args.slideEditor = argv[++i];
    else if (a === '--presets' && i + 1 < argv.length) args.presets = argv[++i].split(',').filter(Boolean);
    else if (a === '--work' && i + 1 < argv.length) args.work = argv[++i];
    else {
      console.error(`preset_silhouettes: unknown argument ${a}`);
      process.exit(2);
    }
  }
  if (!args.slideEditor) {
    console.error('usage: node preset_silhouettes.mjs --slide-editor PATH [--presets a,b,...] [--markdown] [--work DIR]');
    process.exit(2);
  }
  return args;
}


// The presets under test, in catalogue order, with their groups.
function choosePresets(slideEditor, only) {
  const rows = JSON.parse(execFileSync(slideEditor, ['presets'], { encoding: 'utf8' }));
  const eligible = rows.filter((r) => r.name !== 'textBox' && r.group !== 'Lines');
  if (!only) return eligible;
  const byName = new Map(eligible.map((r) => [r.name, r]));
  const unknown = only.filter((n) => !byName.has(n));
  if (unknown.length) {
    console.error(`preset_silhouettes: not among the presets under test: ${unknown.join(', ')}`);
    process.exit(2);
  }
  return eligible.filter((r) => only.includes(r.name));
}

// pptxgenjs's ShapeType values are the DrawingML names, with one slip:
// foldedCorner is spelt folderCorner there, so a name it lacks is passed
// as it is (pptxgenjs writes the name it is given into prst).
function pptxShape(pptx, name) {
  return Object.hasOwn(pptx.ShapeType, name) ? pptx.ShapeType[name] : name;
}

function boxOnSlide(box) {
  return { x: (SLIDE_IN - box.w) / 2, y: (SLIDE_IN - box.h) / 2, w: box.w, h: box.h };
}

async function writeDeck(presets, file) {
  const { default: PptxGenJS } = await import('pptxgenjs');
  const pptx = new PptxGenJS();
  pptx.defineLayout({ name: 'SILHOUETTES', width: SLIDE_IN, height: SLIDE_IN });
  pptx.layout = 'SILHOUETTES';
  const slides = [];
  for (const row of presets) {
    for (const box of BOXES) {
      const s = pptx.addSlide();
      s.background = { color: 'FFFFFF' };
      s.addShape(pptxShape(pptx, row.name), { ...boxOnSlide(box), fill: { color: '000000' }, line: { type: 'none' } });
      slides.push({ preset: row.name, box });
    }
  }
  writeFileSync(file, await pptx.write({ outputType: 'nodebuffer' }));
  return slides;
}

// What pptxgenjs wrote must be what the comparison assumes: one preset
// shape a slide, of the DrawingML name asked for, black, without outline.
function checkDeckXml(deck, slides, work) {
  const dir = join(work, 'xml');
  execFileSync('unzip', ['-q', '-o', deck, 'ppt/slides/*.xml', '-d', dir]);
  const faults = [];
  slides.forEach((slide, i) => {
    const xml = readFileSync(join(dir, 'ppt', 'slides', `slide${i + 1}.xml`), 'utf8');
    const prst = [...xml.matchAll(/<a:prstGeom prst="([^"]*)"/g)].map((m) => m[1]);
    if (prst.length !== 1 || prst[0] !== slide.preset) {
      faults.push(`slide ${i + 1}: prst ${JSON.stringify(prst)}, expected ${slide.preset}`);
    }
    if (!xml.includes('<a:solidFill><a:srgbClr val="000000"/></a:solidFill>')) {
      faults.push(`slide ${i + 1}: the shape is not filled black`);
    }
    const ln = xml.match(/<a:ln\b[^>]*>(.*?)<\/a:ln>/s);
    if (ln && /Fill>|<a:srgbClr/.test(ln[1].replace('<a:noFill/>', ''))) {
      faults.push(`slide ${i + 1}: the shape has an outline`);
    }
  });
  return faults;
}

function renderPages(deck, work) {
  const profile = join(work, 'lo-profile');
  execFileSync('soffice', [`-env:UserInstallation=file://${profile}`, '--headless', '--convert-to', 'pdf', '--outdir',
    work, deck], { stdio: 'ignore', timeout: 600_000 });
  const pdf = deck.replace(/\.pptx$/, '.pdf');
  const pages = join(work, 'pages');
  mkdirSync(pages, { recursive: true });
  execFileSync('pdftoppm', ['-r', String(DPI), '-png', pdf, join(pages, 'page')], { timeout: 600_000 });
  return readdirSync(pages)
    .filter((f) => /^page-\d+\.png$/.test(f))
    .sort((a, b) => Number(a.match(/\d+/)[0]) - Number(b.match(/\d+/)[0]))
    .map((f) => join(pages, f));
}

// An 8-bit, non-interlaced PNG (grey, grey and alpha, RGB or RGBA) as a
// per-pixel "not white" mask, alpha composited over white.
function readMask(file) {
  const bytes = readFileSync(file);
  let pos = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const idat = [];
  while (pos < bytes.length) {
    const length = bytes.readUInt32BE(pos);
    const type = bytes.toString('latin1', pos + 4, pos + 8);
    const data = bytes.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      colourType = data[9];
      if (data[8] !== 8 || data[12] !== 0) throw new Error(`${file}: only 8-bit non-interlaced PNGs are read here`);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colourType];
  if (!channels) throw new Error(`${file}: PNG colour type ${colourType} is not read here`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = up[x];
      const c = x >= channels ? up[x - channels] : 0;
      let pred = 0;
      if (filter === 1) pred = a;
      else if (filter === 2) pred = b;
      else if (filter === 3) pred = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = (src[x] + pred) & 0xff;
    }
  }
  const mask = new Uint8Array(width * height);
  const colour = channels >= 3 ? 3 : 1;
  for (let i = 0; i < width * height; ++i) {
    const px = rows.subarray(i * channels, (i + 1) * channels);
    const alpha = channels === 2 || channels === 4 ? px[channels - 1] / 255 : 1;
    let darkest = 255;
    for (let k = 0; k < colour; ++k) darkest = Math.min(darkest, px[k] * alpha + 255 * (1 - alpha));
    mask[i] = darkest < NOT_WHITE_BELOW ? 1 : 0;
  }
  return { width, height, mask };
}

// IoU of the page's silhouette and the tool's picture placed so that both
// boxes' top-left corners meet.
function iou(page, picture, dx, dy) {
  let both = 0;
  let either = 0;
  for (let y = 0; y < page.height; ++y) {
    for (let x = 0; x < page.width; ++x) {
      const px = x - dx;
      const py = y - dy;
      const ours = px >= 0 && py >= 0 && px < picture.width && py < picture.height ? picture.mask[py * picture.width + px] : 0;
      const theirs = page.mask[y * page.width + x];
      both += ours & theirs;
      either += ours | theirs;
    }
  }
  // What the tool drew off the page counts against it too.
  for (let py = 0; py < picture.height; ++py) {
    for (let px = 0; px < picture.width; ++px) {
      const x = px + dx;
      const y = py + dy;
      if (x < 0 || y < 0 || x >= page.width || y >= page.height) either += picture.mask[py * picture.width + px];
    }
  }
  return either === 0 ? 1 : both / either;
}

function drawOurs(slideEditor, preset, box, file) {
  const w = box.w * 72;
  const h = box.h * 72;
  const out = execFileSync(slideEditor, ['preset', preset, String(w), String(h), '--png', file, '--scale',
    String(PX_PER_PT)], { encoding: 'utf8' });
  return JSON.parse(out).box;
}

function formatTable(results, markdown) {
  const lines = [];
  const iouText = (v) => v.toFixed(3);
  if (markdown) {
    lines.push('| preset | group | 4 × 2 in | 2 × 4 in | held to 0.95 |');
    lines.push('|---|---|---:|---:|---|');
    for (const r of results) {
      lines.push(`| ${r.preset} | ${r.group} | ${r.ious.map(iouText).join(' | ')} | ${r.held ? 'yes' : 'no, own construction'} |`);
    }
  } else {
    for (const r of results) {
      const verdict = !r.held ? 'own construction' : r.ok ? 'ok' : `BELOW ${BAR}`;
      lines.push(`${r.preset.padEnd(28)} ${r.group.padEnd(16)} ${r.ious.map(iouText).join('  ')}  ${verdict}`);
    }
  }
  return lines.join('\n');
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  needOrExit('soffice', 'pdftoppm', 'unzip', 'pptxgenjs');
  const work = args.work ?? mkdtempSync(join(tmpdir(), 'preset-silhouettes-'));
  mkdirSync(work, { recursive: true });
  try {
    const presets = choosePresets(args.slideEditor, args.presets);
    const deck = join(work, 'silhouettes.pptx');
    const slides = await writeDeck(presets, deck);
    const faults = checkDeckXml(deck, slides, work);
    if (faults.length) {
      console.error(`the deck is not what was asked for:\n  ${faults.join('\n  ')}`);
      return 1;
    }
    const pages = renderPages(deck, work);
    if (pages.length !== slides.length) {
      console.error(`LibreOffice made ${pages.length} pages of ${slides.length} slides`);
      return 1;
    }
    const ours = join(work, 'ours.png');
    const results = presets.map((row) => ({ preset: row.name, group: row.group, ious: [] }));
    slides.forEach((slide, i) => {
      const boxPx = drawOurs(args.slideEditor, slide.preset, slide.box, ours);
      const onSlide = boxOnSlide(slide.box);
      const dx = Math.round(onSlide.x * DPI - boxPx[0]);
      const dy = Math.round(onSlide.y * DPI - boxPx[1]);
      results.find((r) => r.preset === slide.preset).ious.push(iou(readMask(pages[i]), readMask(ours), dx, dy));
    });
    for (const r of results) {
      r.held = !OWN_CONSTRUCTION.has(r.preset);
      r.ok = r.ious.every((v) => v >= BAR);
    }
    console.log(formatTable(results, args.markdown));
    const below = results.filter((r) => r.held && !r.ok).map((r) => r.preset);
    if (below.length) {
      console.error(`below IoU ${BAR}: ${below.join(', ')}`);
      return 1;
    }
    return 0;
  } finally {
    if (!args.work) rmSync(work, { recursive: true, force: true });
  }
}

process.exitCode = await main();
