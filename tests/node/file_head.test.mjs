// Charts in a local deck end to end, against a running `quenda --silent-boot`
// (isolated home, the chart page stand-in in its windows): a deck that
// pptxgenjs writes is listed, a chart is inserted in a dry run and for real,
// LibreOffice converts the written deck, and the chart's session is edited,
// saved and closed through the agents' routes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agentRequest } from './agent_request.mjs';
import { startSilentHub } from './silent_hub.mjs';
import { sofficeConvert } from '../support/peers.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

let home;
let hub;
let base;
let mcpToken;
let deck;
let editorDir;

function agent(method, path, body) {
  return agentRequest(base, mcpToken, method, path, body);
}

const chart = {
  type: 'clusteredBar',
  title: 'Regional sales',
  categories: ['North', 'South', 'East'],
  series: [{ name: 'Sales', values: [12, 9, 7] }],
  canvas: { width: 800, height: 450 },
};

function insertOnSlide(slide) {
  return { slide, ops: [{ op: 'insert_chart', chart_data: chart, name: 'Inserted chart', x: 96, y: 96, width: 480, height: 270 }] };
}

before(async () => {
  // The hub window's editor, played by the stand-in, takes every request.
  editorDir = mkdtempSync(join(tmpdir(), 'quenda-file-head-editor-'));
  const script = join(editorDir, 'editor.json');
  writeFileSync(script, JSON.stringify({ otherwise: { reply: { ok: true, text: 'opened' } } }));
  hub = await startSilentHub(binary, 'file-head', { env: { PLOTWRIGHT_EVAL_EDITOR_SCRIPT: script } });
  ({ home, base, token: mcpToken } = hub);
  mkdirSync(join(home, 'decks'));
  deck = join(home, 'decks', 'review.pptx');
  execFileSync(process.execPath, ['pptxgenjs_deck.mjs', deck], { stdio: ['ignore', 'ignore', 'inherit'] });
});

after(async () => {
  await hub?.stop();
  if (editorDir) rmSync(editorDir, { recursive: true, force: true });
});

async function sessions() {
  const listed = await agent('GET', '/mcp/file/sessions');
  assert.equal(listed.status, 200, listed.text);
  return listed.json;
}

test('a pptxgenjs deck: listed, committed dry and for real, edited, saved and closed', async () => {
  const listed = await agent('POST', '/mcp/file/charts', { file_path: deck });
  assert.equal(listed.status, 200, listed.text);
  assert.equal(listed.json.file_name, 'review.pptx');
  assert.equal(listed.json.pictures, 1, 'the red picture');
  assert.equal(listed.json.charts, 0);
  assert.equal(listed.json.items[0].name, 'Red picture');
  assert.equal(listed.json.items[0].payload, 'none');
  const previewRef = listed.json.preview_ref;
  assert.match(previewRef, /^pptx-file:[0-9a-f]{10}$/);

  // A dry run leaves the file as it was and shows the render.
  const before = { bytes: readFileSync(deck), mtime: statSync(deck).mtimeMs };
  const dry = await agent('POST', '/mcp/file/commit', { file_path: deck, slide_edits: [insertOnSlide(3)], dry_run: true });
  assert.equal(dry.status, 200, dry.text);
  assert.equal(dry.json.written, false);
  assert.equal(dry.json.shown, undefined);
  assert.equal(dry.json.charts.length, 1, dry.text);
  assert.equal(dry.json.charts[0].status, 'rendered');
  execFileSync('pngcheck', [dry.json.charts[0].preview_png]);
  rmSync(dry.json.charts[0].preview_png);
  assert.deepEqual(readFileSync(deck), before.bytes);
  assert.equal(statSync(deck).mtimeMs, before.mtime);

  // The real commit, verified by reading the file back.
  const real = await agent('POST', '/mcp/file/commit', { preview_ref: previewRef, slide_edits: [insertOnSlide(3)] });
  assert.equal(real.status, 200, real.text);
  assert.equal(real.json.written, true);
  assert.equal(real.json.shown, 'workspace', 'the written file opens in the editor');
  const report = real.json.charts[0];
  assert.equal(report.status, 'written');
  assert.equal(report.verified, true);
  assert.equal(report.payload, 'tags+png');
  assert.equal(report.title, 'Regional sales');
  assert.deepEqual(real.json.slides_changed, [3]);
  assert.deepEqual((await sessions()).sessions, [], 'no session outlives the commit');

  // LibreOffice reads what was written.
  const out = join(home, 'pdf');
  sofficeConvert('pdf', out, [deck], home, { timeout: 120000 });
  assert.ok(statSync(join(out, 'review.pdf')).size > 0);

  // The new chart is a chart of the deck now: edit it in its session.
  const chartRef = report.chart_ref;
  const op = await agent('POST', '/mcp/op', { window_label: chartRef, op: 'edit', args: { title: 'Sales by region' } });
  assert.equal(op.status, 200, op.text);
  assert.equal(op.json.status, 'unwritten');
  assert.equal(op.json.surface, 'pptx_file');
  let open = await sessions();
  assert.deepEqual(open.sessions, [{ chart_ref: chartRef, file_path: deck, unwritten_changes: true }]);
  assert.deepEqual(open.google_slides, { open_in_chrome: [], sessions: [] });

  const saved = await agent('POST', '/mcp/save', { window_label: chartRef });
  assert.equal(saved.status, 200, saved.text);
  assert.equal(saved.json.status, 'written');
  assert.equal(saved.json.surface, 'pptx_file');
  assert.equal(saved.json.result.charts[0].verified, true);
  open = await sessions();
  assert.deepEqual(open.sessions, [{ chart_ref: chartRef, file_path: deck, unwritten_changes: false }]);
  const relisted = await agent('POST', '/mcp/file/charts', { preview_ref: previewRef });
  const item = relisted.json.items.find((entry) => entry.chart_ref === chartRef);
  assert.equal(item.title, 'Sales by region');
  assert.equal(item.editing, true);
  assert.equal(item.unwritten_changes, false);

  const closed = await agent('POST', '/mcp/close', { window_label: chartRef });
  assert.equal(closed.status, 200, closed.text);
  assert.deepEqual(closed.json, { discarded_session: true, ok: true, surface: 'pptx_file' });
  assert.deepEqual((await sessions()).sessions, []);
});

test('a renderer the head opened is gone after a commit', async () => {
  const listed = await agent('POST', '/mcp/file/charts', { file_path: deck });
  const target = listed.json.items.find((entry) => entry.editable);
  assert.ok(target, listed.text);
  const loaded = await agent('POST', '/mcp/file/load', { chart_ref: target.chart_ref, chart_data: { ...chart, title: 'Loaded' } });
  assert.equal(loaded.status, 200, loaded.text);
  const renderer = loaded.json.renderer;
  assert.match(renderer, /^chart-file-/);
  const committed = await agent('POST', '/mcp/file/commit', { file_path: deck, chart_refs: [target.chart_ref] });
  assert.equal(committed.status, 200, committed.text);
  assert.equal(committed.json.charts[0].verified, true);
  // A window that is gone has no chart data left in the Hub's tables.
  const gone = await agent('GET', `/mcp/get?window_label=${encodeURIComponent(renderer)}`);
  assert.equal(gone.status, 200, gone.text);
  assert.equal(gone.json.chart_data, null, 'the renderer window still exists');
  assert.deepEqual((await sessions()).sessions, []);
});
