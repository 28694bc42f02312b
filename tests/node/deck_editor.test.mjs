// The hub window's native deck editor end to end: the official MCP client
// starts `quenda --mcp` in an isolated home, and the Hub it launches with
// --silent-boot answers the editor relay itself (no editor script). A copy of
// a real deck is inspected, opened, edited through file_call and drawn; what
// was written is read back by LibreOffice and xmllint, programs we did not
// write. A second home with an editor script shows that the script still
// plays the editor when one is given.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv from 'ajv';
import JSZip from 'jszip';
import { startAdapterClient } from './adapter_client.mjs';
import { missing, need, shared, sofficeConvert } from '../support/peers.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

const here = dirname(fileURLToPath(import.meta.url));
const corpusDeck = join(shared('corpus/pptx'), 'poi-testPPT.pptx');

const deckTools = [
  'inspect_presentation', 'inspect_slide', 'list_commands', 'run_command', 'batch', 'set_text', 'add_slide',
  'go_to_slide', 'render_slide', 'list_charts', 'get_chart', 'insert_chart', 'update_chart',
];
const newTitle = 'Northern region grows';
const lineChart = {
  type: 'line',
  categories: ['Q1', 'Q2', 'Q3'],
  series: [{ name: 'North', values: [1, 2, 3] }, { name: 'South', values: [3, 2, 1] }],
};
const newSeries = [{ name: 'North', values: [12, 18, 27] }, { name: 'South', values: [9, 7, 4] }];

let adapter;
let folder;
let deck;
// The deck editor's input schemas by tool name, compiled by ajv.
const validators = new Map();

async function callOn(client, name, args = {}) {
  const started = performance.now();
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const elapsed = performance.now() - started;
  const text = result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
  const images = result.content.filter((part) => part.type === 'image');
  return { ...result, text, images, elapsed };
}

const call = (name, args) => callOn(adapter.client, name, args);

// One deck editor tool through file_call, its arguments first checked
// against the schema file_tools gave for it.
async function fileCall(tool, args) {
  const valid = validators.get(tool);
  assert.ok(valid, `file_tools listed no ${tool}`);
  assert.ok(valid(args), `${tool} ${JSON.stringify(args)}: ${JSON.stringify(valid.errors)}`);
  return call('file_call', { file_path: deck, tool, args });
}

// The value of the first line "key: value" of a reply.
function line(text, key) {
  const found = text.split('\n').find((entry) => entry.startsWith(`${key}: `));
  return found?.slice(key.length + 2);
}

// Width and height of a PNG, from its header.
function pngSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  assert.equal(bytes.subarray(0, 8).toString('hex'), '89504e470d0a1a0a', 'a PNG signature');
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

before(async () => {
  if (missing('corpus/pptx')) return;
  adapter = await startAdapterClient(binary, 'deck-editor', {
    prepare(at) {
      folder = join(at, 'decks');
      mkdirSync(folder);
      deck = join(folder, 'quarterly.pptx');
      copyFileSync(corpusDeck, deck);
      writeFileSync(join(folder, 'notes.docx'), 'a document the editor never opens');
      writeFileSync(join(folder, 'sales.xlsx'), 'a workbook the editor never opens');
    },
  });
  // The first call launches the Hub; the timings below are of a running one.
  const projects = await call('list_projects');
  assert.ok(!projects.isError, projects.text);
});

after(async () => {
  await adapter?.stop();
});

test('inspect_presentation on a local deck answers the inspection lines at once', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  let fastest = Infinity;
  let inspected;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    inspected = await call('inspect_presentation', { file_path: deck });
    assert.ok(!inspected.isError, inspected.text);
    fastest = Math.min(fastest, inspected.elapsed);
  }
  assert.equal(line(inspected.text, 'file_path'), deck);
  assert.equal(line(inspected.text, 'slide_size_px'), '960.0 x 720.0 (3 slides)');
  assert.match(inspected.text, /^layouts: 1 "Title Slide", 2 "Title and Content"/m);
  assert.match(inspected.text, /^slide 3 \(id 258, layout "Title and Content"\)$/m);
  assert.match(inspected.text, /^ {2}#2 "Title 1" placeholder \[ctrTitle\] x 72\.0 y 223\.7 w 816\.0 h 154\.3/m);
  assert.match(inspected.text, /^ {6}Attachment Test$/m);
  assert.match(inspected.text, /^note: inspect_presentation on a local file now runs in Hub's editor\./m);
  assert.ok(fastest < 1000, `the fastest of three inspections took ${fastest.toFixed(0)} ms`);
});

test('inspect_presentation with slides adds one inspect_slide section per slide', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  const inspected = await call('inspect_presentation', { file_path: deck, slides: [1, 2] });
  assert.ok(!inspected.isError, inspected.text);
  const sections = inspected.text.split('\n\n');
  // The whole deck, then slide 1 and slide 2 each with its picture, then the note.
  assert.equal(sections.length, 4, inspected.text);
  assert.match(sections[0], /^file_path: /);
  const pictures = [];
  for (const [at, section] of [sections[1], sections[2]].entries()) {
    assert.match(section, new RegExp(`^slide ${at + 1} \\(id ${256 + at}, layout "`), section);
    pictures.push(line(section, 'picture'));
  }
  assert.deepEqual(pictures, ['slide 1 (index 0), 960 px wide', 'slide 2 (index 1), 960 px wide']);
  assert.match(sections[2], /tika content parsing/);
  assert.match(sections[3], /^note: inspect_presentation on a local file now runs in Hub's editor\./);
});

test('open_file on a document or a workbook is refused at once with what Linux lacks', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  const cases = [
    { file: 'notes.docx', text: 'Hub on Linux has no document editor yet: use update_presentation with document_url '
      + 'for Google Docs, or edit the .docx in another program.' },
    { file: 'sales.xlsx', text: 'Hub on Linux has no workbook editor yet: edit the .xlsx in another program.' },
  ];
  for (const { file, text } of cases) {
    const opened = await call('open_file', { file_path: join(folder, file) });
    assert.equal(opened.isError, true, opened.text);
    assert.equal(opened.text.split('\n')[0], text);
    assert.ok(opened.elapsed < 1000, `${file} took ${opened.elapsed.toFixed(0)} ms`);
  }
});

test('open_file and file_tools give the 13 deck tools, each schema compiling in ajv strict mode', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  const opened = await call('open_file', { file_path: deck });
  assert.ok(!opened.isError, opened.text);
  assert.equal(opened.text.split('\n')[0], `opened ${deck}: 3 slides`);
  assert.equal(line(opened.text, 'tools'), deckTools.join(', '));
  assert.equal(line(opened.text, 'kind'), 'deck');

  const listed = await call('file_tools', { file_path: deck });
  assert.ok(!listed.isError, listed.text);
  const tools = JSON.parse(listed.text.slice(0, listed.text.lastIndexOf(']') + 1));
  assert.deepEqual(tools.map((entry) => entry.function.name), deckTools);
  for (const { type, function: fn } of tools) {
    assert.equal(type, 'function');
    assert.ok(fn.description.length > 0, fn.name);
    const ajv = new Ajv({ strict: true, allowUnionTypes: true });
    assert.doesNotThrow(() => validators.set(fn.name, ajv.compile(fn.parameters)), fn.name);
  }
  // The schemas refuse what the tools refuse.
  assert.equal(validators.get('render_slide')({ width: 8 }), false);
  assert.equal(validators.get('set_text')({ text: 'no shape named' }), false);
  assert.equal(validators.get('batch')({ calls: [{ tool: 'render_slide' }] }), false);
});

test('file_call edits the deck, draws the changed slide, and a failing batch changes nothing', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  assert.equal(validators.size, deckTools.length, 'file_tools ran first');
  const drawnBefore = await fileCall('render_slide', { index: 0 });
  assert.ok(!drawnBefore.isError, drawnBefore.text);

  const titled = await fileCall('set_text', { slide: 1, shape: 'title', text: newTitle });
  assert.ok(!titled.isError, titled.text);
  assert.equal(line(titled.text, 'status'), 'written');
  assert.equal(line(titled.text, 'slides_changed'), '[1]');
  assert.match(titled.text, new RegExp(`^ {6}${newTitle}$`, 'm'));

  const added = await fileCall('add_slide', { layout: 'Title Only' });
  assert.ok(!added.isError, added.text);
  assert.match(added.text, /^edit 1 \(add_slide\): added slide 4 \(id \d+\) on layout "Title Only"$/m);

  const inserted = await fileCall('insert_chart', { slide: 1, chart: lineChart, x: 40, y: 40, width: 400, height: 300 });
  assert.ok(!inserted.isError, inserted.text);
  const written = inserted.text.match(/^chart (pptx-file:[0-9a-f]{10}\/256\/\d+): written \(inserted\), verified true$/m);
  assert.ok(written, inserted.text);
  const chartRef = written[1];

  const updated = await fileCall('update_chart', { chart_ref: chartRef, categories: lineChart.categories, series: newSeries });
  assert.ok(!updated.isError, updated.text);
  assert.match(updated.text, new RegExp(`^chart ${chartRef}: written, verified true$`, 'm'));

  const drawn = await fileCall('render_slide', { index: 0 });
  assert.ok(!drawn.isError, drawn.text);
  assert.equal(drawn.images.length, 1, drawn.text);
  assert.equal(drawn.images[0].mimeType, 'image/png');
  assert.deepEqual(pngSize(drawn.images[0].data), { width: 960, height: 720 });
  assert.notEqual(drawn.images[0].data, drawnBefore.images[0].data, 'the picture shows the changes');
  const small = await fileCall('render_slide', { index: 3, width: 320 });
  assert.deepEqual(pngSize(small.images[0].data), { width: 320, height: 240 });

  // One bad call in a batch, first or last, and the file keeps every byte.
  const bytes = readFileSync(deck);
  const failing = [
    { calls: [{ tool: 'set_text', args: { slide: 2, shape: 'title', text: 'Never written' } },
              { tool: 'set_text', args: { slide: 2, shape: 'No such shape', text: 'x' } }],
      error: /^Nothing was written to .*: edit 2 \(set_text\): .*"No such shape"/ },
    { calls: [{ tool: 'update_chart', args: { chart_ref: chartRef, series: [{ name: 'North', values: ['many'] }] } },
              { tool: 'add_slide', args: {} }],
      error: /^Nothing was written to .*: call 1 \(update_chart\): series\[0\]\.values\[0\] must be a number/ },
  ];
  for (const { calls, error } of failing) {
    const refused = await fileCall('batch', { calls });
    assert.equal(refused.isError, true, refused.text);
    assert.match(refused.text, error);
    assert.ok(readFileSync(deck).equals(bytes), `the deck changed after ${refused.text}`);
  }

  const charts = await fileCall('list_charts', {});
  assert.ok(!charts.isError, charts.text);
  assert.equal(line(charts.text, 'slides'), '4');
  assert.equal(line(charts.text, 'chart_ref'), chartRef);
  assert.equal(line(charts.text, 'chart_type'), 'line');
  assert.deepEqual(JSON.parse(line(charts.text, 'values')), {
    North: { Q1: 12, Q2: 18, Q3: 27 },
    South: { Q1: 9, Q2: 7, Q3: 4 },
  });
});

test('LibreOffice shows the new text of the written deck, and every XML part parses', async (t) => {
  if (!need(t, 'corpus/pptx', 'soffice', 'pdftotext', 'xmllint')) return;
  assert.ok(readFileSync(deck).length > 0);
  const work = mkdtempSync(join(tmpdir(), 'deck-editor-peers-'));
  try {
    const zip = await JSZip.loadAsync(readFileSync(deck));
    const parts = Object.values(zip.files).filter((entry) => !entry.dir && /\.(xml|rels)$/.test(entry.name));
    assert.ok(parts.some((entry) => entry.name === 'ppt/slides/slide4.xml'), 'the added slide has its part');
    const written = [];
    for (const entry of parts) {
      const at = join(work, 'parts', entry.name);
      mkdirSync(dirname(at), { recursive: true });
      writeFileSync(at, await entry.async('nodebuffer'));
      written.push(at);
    }
    execFileSync('xmllint', ['--noout', ...written], { stdio: ['ignore', 'ignore', 'pipe'] });

    sofficeConvert('pdf', work, [deck], work);
    const text = execFileSync('pdftotext', [join(work, 'quarterly.pdf'), '-'], { encoding: 'utf8' });
    // pdftotext ends every page, blank ones too, with a form feed.
    const pages = text.split('\f').slice(0, -1);
    assert.equal(pages.length, 4, text);
    assert.ok(pages[0].includes(newTitle), pages[0]);
    assert.ok(!text.includes('Never written'), text);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('a macro-enabled deck and a template are read and edited like a .pptx, keeping their macros and kind', async (t) => {
  if (!need(t, 'corpus/pptx', 'soffice', 'pdftotext')) return;
  const work = mkdtempSync(join(tmpdir(), 'deck-editor-kinds-'));
  try {
    // A template: the corpus deck under its template content type.
    const template = await JSZip.loadAsync(readFileSync(corpusDeck));
    const types = await template.file('[Content_Types].xml').async('string');
    template.file('[Content_Types].xml', types.replace('presentationml.presentation.main+xml', 'presentationml.template.main+xml'));
    const potx = join(folder, 'brand.potx');
    writeFileSync(potx, await template.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
    const pptm = join(folder, 'macro.pptm');
    copyFileSync(join(shared('corpus/pptx'), 'poi-SimpleMacro.pptm'), pptm);

    const cases = [
      { file: pptm, slides: '960.0 x 720.0 (1 slides)', main: 'presentation.macroEnabled.main+xml', macros: true },
      { file: potx, slides: '960.0 x 720.0 (3 slides)', main: 'presentationml.template.main+xml', macros: false },
    ];
    for (const { file, slides, main, macros } of cases) {
      const before = await JSZip.loadAsync(readFileSync(file));
      const inspected = await call('inspect_presentation', { file_path: file });
      assert.ok(!inspected.isError, inspected.text);
      assert.equal(line(inspected.text, 'slide_size_px'), slides);
      const opened = await call('open_file', { file_path: file });
      assert.ok(!opened.isError, opened.text);
      assert.equal(line(opened.text, 'kind'), 'deck');
      const title = `Edited ${file.slice(-4)}`;
      const titled = await call('file_call', { file_path: file, tool: 'set_text', args: { slide: 1, shape: 'title', text: title } });
      assert.ok(!titled.isError, titled.text);
      assert.equal(line(titled.text, 'status'), 'written');
      const drawn = await call('file_call', { file_path: file, tool: 'render_slide', args: { index: 0, width: 320 } });
      assert.deepEqual(pngSize(drawn.images[0].data), { width: 320, height: 240 });

      const after = await JSZip.loadAsync(readFileSync(file));
      const mainType = (await after.file('[Content_Types].xml').async('string'))
        .match(/<Override PartName="\/ppt\/presentation\.xml" ContentType="([^"]+)"/);
      assert.ok(mainType && mainType[1].endsWith(main), `${file}: ${mainType?.[1]}`);
      if (macros) {
        const kept = await after.file('ppt/vbaProject.bin').async('nodebuffer');
        assert.ok(kept.equals(await before.file('ppt/vbaProject.bin').async('nodebuffer')), 'the macros are kept');
      }
      sofficeConvert('pdf', work, [file], work);
      const pdf = join(work, file.slice(file.lastIndexOf('/') + 1).replace(/\.\w+$/, '.pdf'));
      const text = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' });
      assert.ok(text.split('\f')[0].includes(title), text);
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});

test('an editor script given for the hub window still plays the editor', async (t) => {
  if (!need(t, 'corpus/pptx')) return;
  const scripted = 'scripted: the stand-in answered';
  const other = await startAdapterClient(binary, 'deck-editor-script', {
    prepare(at) {
      mkdirSync(join(at, 'decks'));
      copyFileSync(corpusDeck, join(at, 'decks', 'quarterly.pptx'));
      writeFileSync(join(at, 'editor-script.json'), JSON.stringify({
        answers: [{ action: 'call', tool: 'inspect_presentation', reply: { ok: true, text: scripted } }],
        otherwise: { reply: { ok: false, error: 'not in the script' } },
      }));
    },
    env: (at) => ({ PLOTWRIGHT_EVAL_EDITOR_SCRIPT: join(at, 'editor-script.json') }),
  });
  try {
    const copy = join(other.home, 'decks', 'quarterly.pptx');
    const inspected = await callOn(other.client, 'inspect_presentation', { file_path: copy });
    assert.ok(!inspected.isError, inspected.text);
    assert.equal(inspected.text.split('\n')[0], scripted);
    assert.ok(!inspected.text.includes('slide_size_px'), inspected.text);
    const opened = await callOn(other.client, 'open_file', { file_path: copy });
    assert.equal(opened.isError, true, opened.text);
    assert.equal(opened.text.split('\n')[0], 'not in the script');
  } finally {
    await other.stop();
  }
});
