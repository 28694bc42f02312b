// A Google Docs document end to end, against a running `quenda --silent-boot`
// (isolated home, the chart page stand-in in its windows) whose Google and
// service are the fake_google process: the document is inspected, written
// to in one commit (text, formatting and its chart re-rendered), inspected
// again, and shown in the presentation view, through the agents' routes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { agentRequest } from './agent_request.mjs';
import { startSilentHub } from './silent_hub.mjs';

const binary = process.env.QUENDA_BINARY;
const fakeBinary = process.env.FAKE_GOOGLE_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');
assert.ok(fakeBinary, 'FAKE_GOOGLE_BINARY names the fake_google executable');

const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'support', 'google_fixtures');
const docId = '1hubDocFixtureZ9y8X7w6V5u4T3s2R1q0PoNm';
const docUrl = `https://docs.google.com/document/d/${docId}/edit`;
const chartRef = `gdocs:${docId}/kix.chart1`;
const session = 'docs-head-session';

const chart = {
  type: 'clusteredBar',
  title: 'Revenue',
  categories: ['Q1', 'Q2', 'Q3'],
  series: [{ name: 'Sales', values: [3, 5, 8] }],
  canvas: { width: 640, height: 360 },
};

// ---- a chart PNG: a 4 x 4 picture whose "prIv" chunk carries the chart
// (version byte 1, then the zlib stream of its JSON)

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

function chartPng(chartData) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(4, 0);
  header.writeUInt32BE(4, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const rows = Buffer.concat(Array.from({ length: 4 }, () => Buffer.from([0, ...Array(16).fill(200)])));
  const payload = Buffer.concat([Buffer.from([1]), deflateSync(Buffer.from(JSON.stringify(chartData)))]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('prIv', payload), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---- the world

let work;
let fake;
let hub;
let base;
let mcpToken;

function agent(method, path, body) {
  return agentRequest(base, mcpToken, method, path, body);
}

async function startFake(folder) {
  const child = spawn(fakeBinary, ['--fixtures', folder, '--session-token', session], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => { throw new Error(`fake_google exited with ${code} before its port`); }),
  ]);
  return { child, origin: `http://127.0.0.1:${line.trim()}` };
}

async function fakeRequests() {
  return (await fetch(`${fake.origin}/__fake/requests`)).json();
}

// The document as the fake holds it, read the way the Hub reads it: with a
// token the service's broker hands out for it.
async function storedDocument() {
  const granted = await fetch(`${fake.origin}/api/google/access-token`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ documentId: docId }),
  });
  assert.equal(granted.status, 200);
  const { access_token: token } = await granted.json();
  const read = await fetch(`${fake.origin}/v1/documents/${docId}`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(read.status, 200);
  return read.json();
}

// Every text run of the body, tables included, in order.
function textRuns(content, runs = []) {
  for (const element of content ?? []) {
    for (const part of element.paragraph?.elements ?? []) if (part.textRun) runs.push(part.textRun);
    for (const row of element.table?.tableRows ?? []) for (const cell of row.tableCells ?? []) textRuns(cell.content, runs);
    textRuns(element.tableOfContents?.content, runs);
  }
  return runs;
}

before(async () => {
  // The fixture document, its Drive record, and a chart in its one picture.
  work = mkdtempSync(join(tmpdir(), 'docs-head-e2e-'));
  mkdirSync(join(work, 'content'));
  for (const name of ['doc.docs_v1.Document.json', 'doc_file.drive_v3.File.json']) {
    copyFileSync(join(fixtures, name), join(work, name));
  }
  writeFileSync(join(work, 'content', 'chart-1.png'), chartPng(chart));
  fake = await startFake(work);
  hub = await startSilentHub(binary, 'docs-head', {
    env: { PLOTWRIGHT_SESSION_TOKEN: session, PLOTWRIGHT_EVAL_GOOGLE_URL: fake.origin },
    forward: fake.origin,
  });
  ({ base, token: mcpToken } = hub);
});

after(async () => {
  await hub?.stop();
  if (fake) {
    fake.child.stdin.end();
    await once(fake.child, 'exit');
  }
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a document: inspected, written in one commit with text, formatting and its chart, and inspected again', async () => {
  const first = await agent('POST', '/mcp/gdocs/inspect', { document_url: docUrl });
  assert.equal(first.status, 200, first.text);
  assert.equal(first.json.title, 'Field report');
  assert.equal(first.json.preview_ref, `gdocs:${docId}`);
  assert.equal(first.json.paragraphs[0].text, 'Field report');
  const sales = first.json.paragraphs.find((p) => p.text.startsWith('Sales rose'));
  assert.ok(sales, first.text);
  const [picture] = first.json.images;
  assert.equal(picture.kind, 'plotwright_chart', first.text);
  assert.equal(picture.chart_ref, chartRef);
  assert.equal(picture.title, 'Revenue');

  // "Sales" of the second paragraph in bold, a word before the title, and
  // the chart re-rendered with a new title.
  const edits = [
    { op: 'insert_text', index: 1, text: 'Draft: ' },
    { op: 'format_text', start_index: sales.start_index, end_index: sales.start_index + 5, bold: true },
    { chart_ref: chartRef, ops: [{ op: 'edit', args: { title: 'Edited in the document' } }] },
  ];
  const committed = await agent('POST', '/mcp/gdocs/commit', { preview_ref: `gdocs:${docId}`, edits });
  assert.equal(committed.status, 200, committed.text);
  assert.equal(committed.json.written, true, committed.text);
  assert.deepEqual(committed.json.edits.map((e) => e.status), ['applied', 'applied', 'applied'], committed.text);
  const chartEntry = committed.json.edits[2];
  assert.equal(chartEntry.verified, true, committed.text);
  assert.match(chartEntry.chart_ref, new RegExp(`^gdocs:${docId}/`));
  assert.ok(chartEntry.ops.includes('edit: applied'), committed.text);
  // One batch, guarded by the revision the inspection saw.
  const batches = (await fakeRequests()).filter((r) => r.method === 'POST' && r.target.endsWith(':batchUpdate'));
  assert.equal(batches.length, 1);
  assert.equal(JSON.parse(batches[0].body).writeControl.requiredRevisionId, first.json.revision_id);

  const again = await agent('POST', '/mcp/gdocs/inspect', { preview_ref: `gdocs:${docId}` });
  assert.equal(again.status, 200, again.text);
  assert.equal(again.json.paragraphs[0].text, 'Draft: Field report');
  assert.notEqual(again.json.revision_id, first.json.revision_id);
  const [rendered] = again.json.images;
  assert.equal(rendered.kind, 'plotwright_chart', again.text);
  assert.equal(rendered.title, 'Edited in the document');
  assert.equal(rendered.chart_ref, chartEntry.chart_ref);
  // The formatting is in the document: the run that now holds "Sales" is bold.
  const bold = textRuns((await storedDocument()).body.content).filter((run) => run.textStyle?.bold === true);
  assert.deepEqual(bold.map((run) => run.content), ['Sales'], JSON.stringify(bold));
});

test('a document is shown in the presentation view under its reference before a local file', async () => {
  const shown = await agent('POST', '/mcp/presentation_preview', { document_url: docId, file_path: '/tmp/ignored.pptx' });
  assert.equal(shown.status, 200, shown.text);
  assert.deepEqual(shown.json, {
    document_url: docUrl, preview_ref: `gdocs:${docId}`, reused: false, title: 'Field report',
  });
  const missing = await agent('POST', '/mcp/presentation_preview', { document_url: 'gdocs:1missingDocZz9y8X7w6V5u4T3s2R1' });
  assert.equal(missing.status, 404, missing.text);
});
