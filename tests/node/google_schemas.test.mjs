// Every Google body this project keeps or writes, checked against Google's
// own published typings with the TypeScript compiler. A fixture named
// "<name>.<ns>.<Type>.json" becomes `const v: <ns>.Schema$<Type> = <json>;`,
// so a misspelt or misplaced member is an excess-property error; a type
// ending in "[]" ("<name>.slides_v1.Request[].json") declares a list of them.
// The fake's fixtures are always checked; the bodies the client writes are
// checked too when GOOGLE_BODIES_DIR names an existing folder, and the
// Slides requests the compiler's tables produced when GOOGLE_REQUESTS_DIR
// does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixturesDir = path.join(here, '..', 'support', 'google_fixtures');
const tsc = path.join(here, 'node_modules', '.bin', 'tsc');
const packages = { slides_v1: '@googleapis/slides', docs_v1: '@googleapis/docs', drive_v3: '@googleapis/drive' };
const bodyName = /^(.+)\.([a-z]+_v\d+)\.([A-Z][A-Za-z0-9]*(?:\[\])?)\.json$/;

function bodiesIn(dir) {
  return fs.readdirSync(dir)
    .filter((name) => name.endsWith('.json'))
    .sort()
    .map((name) => {
      const match = bodyName.exec(name);
      assert.ok(match, `${name} in ${dir} is not named <name>.<ns>.<Type>.json or <name>.<ns>.<Type>[].json`);
      assert.ok(packages[match[2]], `${name}: no typings known for the namespace ${match[2]}`);
      const text = fs.readFileSync(path.join(dir, name), 'utf8');
      return { label: path.join(dir, name), ns: match[2], type: match[3], value: JSON.parse(text) };
    });
}

// One module that declares every body with its schema type; `lines` maps a
// line of the module to the body declared there, for readable errors.
function typescriptOf(bodies) {
  const used = [...new Set(bodies.map((body) => body.ns))];
  const out = used.map((ns) => `import type { ${ns} } from '${packages[ns]}';`);
  const lines = new Map();
  bodies.forEach((body, i) => {
    lines.set(out.length + 1, body.label);
    out.push(`export const v${i}: ${body.ns}.Schema$${body.type} = ${JSON.stringify(body.value)};`);
  });
  return { text: `${out.join('\n')}\n`, lines };
}

// Compiles each module in a fresh folder that sees this folder's packages.
async function compile(modules) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'google-schemas-'));
  try {
    fs.symlinkSync(path.join(here, 'node_modules'), path.join(dir, 'node_modules'), 'dir');
    const files = Object.entries(modules).map(([name, module]) => {
      fs.writeFileSync(path.join(dir, name), module.text);
      return path.join(dir, name);
    });
    const args = ['--noEmit', '--strict', '--skipLibCheck', '--module', 'node16', '--moduleResolution', 'node16', ...files];
    try {
      await promisify(execFile)(tsc, args, { cwd: dir, maxBuffer: 16 * 1024 * 1024 });
      return { ok: true, errors: [] };
    } catch (failure) {
      if (failure.code === undefined || typeof failure.code !== 'number') throw failure;
      // file(line,col): error TSnnnn: text
      const errors = (failure.stdout || '').split('\n').filter(Boolean).map((line) => {
        const m = /([^/\\(]+)\((\d+),\d+\): error (TS\d+): (.*)$/.exec(line);
        if (!m) return { line };
        return { file: m[1], code: m[3], text: m[4], body: modules[m[1]]?.lines.get(Number(m[2])), line };
      });
      return { ok: false, errors };
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Folders of written bodies named by the environment, when they exist.
function writtenBodies() {
  return ['GOOGLE_BODIES_DIR', 'GOOGLE_REQUESTS_DIR']
    .map((key) => process.env[key])
    .filter((dir) => dir && fs.existsSync(dir))
    .flatMap((dir) => bodiesIn(dir));
}

const newSlide = [{
  createSlide: {
    objectId: 'pw_0123456789abcdef0123',
    insertionIndex: 1,
    slideLayoutReference: { layoutId: 'l_body' },
    placeholderIdMappings: [{ layoutPlaceholderObjectId: 'l_body_t', objectId: 'pw_3210fedcba9876543210' }],
  },
}];

const guardedBatch = {
  requests: [{ deleteObject: { objectId: 's3' } }],
  writeControl: { requiredRevisionId: 'ALm37BWq1kfixtureRev01' },
};

// A Docs batch as the Docs head sends it: positional edits guarded by the
// revision it read.
const docsBatch = {
  requests: [
    { deleteContentRange: { range: { startIndex: 14, endIndex: 20 } } },
    { insertText: { location: { index: 14 }, text: 'Revenue' } },
    { insertInlineImage: { location: { index: 59 }, uri: 'https://bucket.example/chart.png', objectSize: { width: { magnitude: 468, unit: 'PT' } } } },
  ],
  writeControl: { requiredRevisionId: 'ALm37BVfixtureDocRev01' },
};

test('the fake\'s fixtures and the written request bodies match Google\'s typings', async () => {
  const bodies = bodiesIn(fixturesDir);
  assert.ok(bodies.some((b) => b.type === 'Presentation') && bodies.some((b) => b.type === 'Document'));
  const written = writtenBodies();
  // The suites that send Docs batch updates ran before this check and kept
  // both the bodies and their requests.
  if (process.env.GOOGLE_REQUESTS_DIR && fs.existsSync(process.env.GOOGLE_REQUESTS_DIR)) {
    for (const type of ['BatchUpdateDocumentRequest[]', 'Request[]']) {
      const kept = written.filter((b) => b.ns === 'docs_v1' && b.type === type);
      assert.ok(kept.length > 0 && kept.every((b) => b.value.length > 0), `no Docs ${type} was kept`);
    }
    // The theme colours of a Slides template: one colour-scheme update per master.
    const schemes = written.filter((b) => b.ns === 'slides_v1' && b.type === 'BatchUpdatePresentationRequest[]' &&
      b.value.some((body) => body.requests?.some((r) => r.updatePageProperties?.pageProperties?.colorScheme)));
    assert.ok(schemes.length > 0, 'no colour-scheme batch update was kept');
  }
  bodies.push(...written);
  bodies.push({ label: 'guarded Docs batch update', ns: 'docs_v1', type: 'BatchUpdateDocumentRequest', value: docsBatch });
  // The well-spelt twins of the misspelt bodies below pass.
  bodies.push({ label: 'guarded batch update', ns: 'slides_v1', type: 'BatchUpdatePresentationRequest', value: guardedBatch });
  bodies.push({ label: 'new slide requests', ns: 'slides_v1', type: 'Request[]', value: newSlide });

  const result = await compile({ 'bodies.ts': typescriptOf(bodies) });
  assert.ok(result.ok, result.errors.map((e) => `${e.body ?? '?'}: ${e.line}`).join('\n'));
});

test('a misspelt member, also in a list of requests, is refused as an excess property', async () => {
  const deck = JSON.parse(fs.readFileSync(path.join(fixturesDir, 'deck.slides_v1.Presentation.json'), 'utf8'));
  const { pageSize, ...rest } = deck;
  const { insertionIndex, ...slide } = newSlide[0].createSlide;
  const cases = {
    'batch.ts': {
      key: 'requets',
      body: { ns: 'slides_v1', type: 'BatchUpdatePresentationRequest', value: { requets: guardedBatch.requests, writeControl: guardedBatch.writeControl } },
    },
    'deck.ts': { key: 'pageSise', body: { ns: 'slides_v1', type: 'Presentation', value: { pageSise: pageSize, ...rest } } },
    'requests.ts': { key: 'insertionIndx', body: { ns: 'slides_v1', type: 'Request[]', value: [{ createSlide: { insertionIndx: insertionIndex, ...slide } }] } },
    'docs_batch.ts': { key: 'requiredRevison', body: { ns: 'docs_v1', type: 'BatchUpdateDocumentRequest', value: { requests: docsBatch.requests, writeControl: { requiredRevison: 'r1' } } } },
    'theme.ts': { key: 'palette', body: { ns: 'slides_v1', type: 'BatchUpdatePresentationRequest', value: { requests: [{ updatePageProperties: { objectId: 'm1', pageProperties: { palette: { colors: [] } }, fields: 'colorScheme.colors' } }] } } },
    'docs_requests.ts': { key: 'txt', body: { ns: 'docs_v1', type: 'Request[]', value: [{ insertText: { location: { index: 1 }, txt: 'x' } }] } },
  };
  const modules = Object.fromEntries(Object.entries(cases).map(([file, c]) => [file, typescriptOf([{ label: file, ...c.body }])]));

  const result = await compile(modules);
  assert.equal(result.ok, false);
  for (const [file, c] of Object.entries(cases)) {
    const errors = result.errors.filter((e) => e.file === file);
    assert.equal(errors.length, 1, `${file}: ${JSON.stringify(result.errors)}`);
    assert.equal(errors[0].code, 'TS2353');
    assert.match(errors[0].text, new RegExp(`'"?${c.key}"?' does not exist in type`));
  }
});
