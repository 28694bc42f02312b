// Every Google body this project keeps or writes, checked against Google's
// own published typings with the TypeScript compiler. A fixture named
// "<name>.<ns>.<Type>.json" becomes `const v: <ns>.Schema$<Type> = <json>;`,
// so a misspelt or misplaced member is an excess-property error; a type
// ending in "[]" ("<name>.slides_v1.Request[].json") declares a list of them.
// The fake's fixtures are always checked; so are the bodies the client writes
// (GOOGLE_BODIES_DIR, filled by GoogleBodies.dump) and the requests the
// compiler's tables and the heads' tests produced (GOOGLE_REQUESTS_DIR,
// filled by the GoogleRequests.* dumps): both folders must be there and hold
// what those dumps write. The typings see an enum member as any string, so
// every request is also walked against the enum table the fake of Google
// checks (tests/support/google_enums.json, copied from Google's discovery
// documents).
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

// Google's enum values and address limits per API, and where each sits in a
// request; read as the fake reads them (tests/support/fake_google_enums.cpp).
const enumTable = JSON.parse(fs.readFileSync(path.join(here, '..', 'support', 'google_enums.json'), 'utf8'));

// The requests a body holds, each with the path it sits at in the body.
function requestsOf(body) {
  const batches = (value, at) => (Array.isArray(value?.requests) ? value.requests.map((r, i) => ({ request: r, at: `${at}requests[${i}]` })) : []);
  if (body.type === 'Request[]') return body.value.map((r, i) => ({ request: r, at: `[${i}]` }));
  if (/^BatchUpdate[A-Za-z]+Request$/.test(body.type)) return batches(body.value, '');
  if (/^BatchUpdate[A-Za-z]+Request\[\]$/.test(body.type)) return body.value.flatMap((b, i) => batches(b, `[${i}].`));
  return [];
}

// Every value at `steps` under `value` ("a.b[].c": b's items one by one),
// with its path.
function reached(value, steps, at) {
  if (steps.length === 0) return value === undefined || value === null ? [] : [{ value, at }];
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return [];
  const [step, ...rest] = steps;
  const list = step.endsWith('[]');
  const key = list ? step.slice(0, -2) : step;
  if (!(key in value)) return [];
  if (!list) return reached(value[key], rest, `${at}.${key}`);
  if (!Array.isArray(value[key])) return [];
  return value[key].flatMap((item, i) => reached(item, rest, `${at}.${key}[${i}]`));
}

// What Google's parser would refuse in a body's requests, one line each,
// naming the body and the member's path.
function valueProblems(body) {
  const rules = enumTable[body.ns];
  if (!rules) return [];
  const problems = [];
  for (const { request, at } of requestsOf(body)) {
    const [kind] = Object.keys(request ?? {});
    const own = (rulePath) => rulePath.startsWith(`${kind}.`);
    for (const [rulePath, name] of Object.entries(rules.requests).filter(([p]) => own(p))) {
      const values = rules.enums[name];
      const settable = rules.settable[rulePath];
      for (const hit of reached(request, rulePath.split('.'), at)) {
        if (!values.includes(hit.value)) {
          problems.push(`${body.label}: ${hit.at} is ${JSON.stringify(hit.value)}, not one of Google's ${name} values`);
        } else if (settable && !settable.includes(hit.value)) {
          problems.push(`${body.label}: ${hit.at} is ${JSON.stringify(hit.value)}; a request can set only ${settable.join(', ')}`);
        }
      }
    }
    for (const [rulePath, bytes] of Object.entries(rules.url_limits).filter(([p]) => own(p))) {
      for (const hit of reached(request, rulePath.split('.'), at)) {
        const length = Buffer.byteLength(String(hit.value));
        if (length > bytes) problems.push(`${body.label}: ${hit.at} is ${length} bytes; Google takes at most ${bytes}`);
      }
    }
  }
  return problems;
}

// The written bodies of the folders `env` names, and everything wrong with
// them: a folder unset, missing or empty, a kind of body the dumps always
// write missing, a value Google would refuse.
function writtenBodies(env) {
  const problems = [];
  const bodies = [];
  for (const [key, dump] of [['GOOGLE_BODIES_DIR', 'GoogleBodies.dump'], ['GOOGLE_REQUESTS_DIR', 'the GoogleRequests.* dumps']]) {
    const dir = env[key];
    if (!dir) problems.push(`${key} is not set: run this check through ctest, which runs ${dump} first`);
    else if (!fs.existsSync(dir)) problems.push(`${key} names ${dir}, which does not exist: ${dump} did not run`);
    else {
      const found = bodiesIn(dir);
      if (found.length === 0) problems.push(`${key} names ${dir}, which holds no bodies: ${dump} wrote nothing`);
      bodies.push(...found);
    }
  }
  if (env.GOOGLE_REQUESTS_DIR && fs.existsSync(env.GOOGLE_REQUESTS_DIR)) {
    const kept = (ns, type) => bodies.filter((b) => b.label.startsWith(env.GOOGLE_REQUESTS_DIR) && b.ns === ns && b.type === type);
    // The compiler's tables send Slides requests, and the suites that
    // send Docs batch updates keep both the bodies and their requests.
    for (const [ns, type] of [['slides_v1', 'Request[]'], ['docs_v1', 'BatchUpdateDocumentRequest[]'], ['docs_v1', 'Request[]']]) {
      const found = kept(ns, type);
      if (!(found.length > 0 && found.every((b) => b.value.length > 0))) problems.push(`no ${ns} ${type} was kept, or one is empty`);
    }
    // The theme colours of a Slides template: one colour-scheme update per master.
    const schemes = kept('slides_v1', 'BatchUpdatePresentationRequest[]')
      .filter((b) => b.value.some((body) => body.requests?.some((r) => r.updatePageProperties?.pageProperties?.colorScheme)));
    if (schemes.length === 0) problems.push('no colour-scheme batch update was kept');
  }
  for (const body of bodies) problems.push(...valueProblems(body));
  return { bodies, problems };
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
  const written = writtenBodies(process.env);
  assert.deepEqual(written.problems, []);
  bodies.push(...written.bodies);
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

// A pair of scratch folders as the dumps fill them: one body of each kind
// they always write, in the shape the Hub sends it (copies, which a case
// may change; a JSON round trip, so that no two files share a member).
function scratchBodies() {
  return JSON.parse(JSON.stringify({
    bodies: { 'guarded.slides_v1.BatchUpdatePresentationRequest.json': guardedBatch },
    requests: {
      'compile.slides_v1.Request[].json': [
        { updateShapeProperties: { objectId: 'pw_box_0001', shapeProperties: { contentAlignment: 'MIDDLE', autofit: { autofitType: 'NONE' } }, fields: 'contentAlignment,autofit.autofitType' } },
        { createImage: { objectId: 'pw_picture1', url: 'https://bucket.example/chart.png', elementProperties: { pageObjectId: 's1' } } },
      ],
      'commit.docs_v1.BatchUpdateDocumentRequest[].json': [docsBatch],
      'edits.docs_v1.Request[].json': docsBatch.requests,
      'theme.slides_v1.BatchUpdatePresentationRequest[].json': [{
        requests: [{ updatePageProperties: { objectId: 'm1', pageProperties: { colorScheme: { colors: [{ type: 'ACCENT1', color: { red: 1, green: 0, blue: 0 } }] } }, fields: 'colorScheme.colors' } }],
      }],
    },
  }));
}

test('a body Google would refuse, or a folder the dumps left unset or empty, fails the check by name', () => {
  const compile = 'compile.slides_v1.Request[].json';
  const docs = 'commit.docs_v1.BatchUpdateDocumentRequest[].json';
  const longUrl = `https://bucket.example/chart.png?pad=${'x'.repeat(2049 - 'https://bucket.example/chart.png?pad='.length)}`;
  const cases = [
    { name: 'the folders as the dumps fill them', change: () => {}, expected: [] },
    {
      name: 'a content alignment of CENTER',
      change: (f) => { f.requests[compile][0].updateShapeProperties.shapeProperties.contentAlignment = 'CENTER'; },
      expected: [`${compile}: [0].updateShapeProperties.shapeProperties.contentAlignment is "CENTER", not one of Google's ShapeProperties.contentAlignment values`],
    },
    {
      name: 'an autofit Google reports but no request sets',
      change: (f) => { f.requests[compile][0].updateShapeProperties.shapeProperties.autofit.autofitType = 'SHAPE_AUTOFIT'; },
      expected: [`${compile}: [0].updateShapeProperties.shapeProperties.autofit.autofitType is "SHAPE_AUTOFIT"; a request can set only NONE`],
    },
    {
      name: 'a picture address of 2,049 bytes',
      change: (f) => { f.requests[compile][1].createImage.url = longUrl; },
      expected: [`${compile}: [1].createImage.url is 2049 bytes; Google takes at most 2048`],
    },
    {
      name: 'a theme colour type in a list of a batch',
      change: (f) => { f.requests['theme.slides_v1.BatchUpdatePresentationRequest[].json'][0].requests[0].updatePageProperties.pageProperties.colorScheme.colors[0].type = 'ACCENT7'; },
      expected: ['theme.slides_v1.BatchUpdatePresentationRequest[].json: [0].requests[0].updatePageProperties.pageProperties.colorScheme.colors[0].type is "ACCENT7", not one of Google\'s ThemeColorPair.type values'],
    },
    {
      name: 'a Docs size in inches',
      change: (f) => { f.requests[docs][0].requests[2].insertInlineImage.objectSize.width.unit = 'INCH'; },
      expected: [`${docs}: [0].requests[2].insertInlineImage.objectSize.width.unit is "INCH", not one of Google's Dimension.unit values`],
    },
    {
      name: 'an empty requests folder',
      change: (f) => { f.requests = {}; },
      expected: [/^GOOGLE_REQUESTS_DIR names .* which holds no bodies/, /no slides_v1 Request\[\] was kept/, /no docs_v1 BatchUpdateDocumentRequest\[\]/, /no docs_v1 Request\[\]/, /no colour-scheme/],
    },
    {
      name: 'an empty list of Slides requests',
      change: (f) => { f.requests[compile] = []; },
      expected: ['no slides_v1 Request[] was kept, or one is empty'],
    },
    { name: 'a requests folder not set', change: (f, env) => { delete env.GOOGLE_REQUESTS_DIR; }, expected: [/^GOOGLE_REQUESTS_DIR is not set/] },
    { name: 'a bodies folder that is not there', change: (f, env) => { env.GOOGLE_BODIES_DIR += '-gone'; }, expected: [/^GOOGLE_BODIES_DIR names .*-gone, which does not exist/] },
  ];
  for (const c of cases) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'google-written-'));
    try {
      const files = scratchBodies();
      const env = { GOOGLE_BODIES_DIR: path.join(root, 'bodies'), GOOGLE_REQUESTS_DIR: path.join(root, 'requests') };
      c.change(files, env);
      for (const folder of ['bodies', 'requests']) {
        fs.mkdirSync(path.join(root, folder));
        for (const [name, value] of Object.entries(files[folder])) fs.writeFileSync(path.join(root, folder, name), JSON.stringify(value));
      }
      const { problems } = writtenBodies(env);
      // Each problem names the body by its file; compare by file name.
      const shown = problems.map((p) => p.replace(`${root}${path.sep}requests${path.sep}`, ''));
      assert.equal(shown.length, c.expected.length, `${c.name}: ${JSON.stringify(shown)}`);
      c.expected.forEach((want, i) => {
        if (want instanceof RegExp) assert.match(shown[i], want, c.name);
        else assert.equal(shown[i], want, c.name);
      });
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  }
});

test('every place the enum table names holds an enum it lists', () => {
  for (const api of ['slides_v1', 'docs_v1']) {
    const rules = enumTable[api];
    for (const [place, name] of Object.entries(rules.requests)) {
      assert.ok(Array.isArray(rules.enums[name]) && rules.enums[name].length > 0, `${api} ${place}: no enum ${name}`);
    }
    for (const [place, values] of Object.entries(rules.settable)) {
      const listed = rules.enums[rules.requests[place]] ?? [];
      assert.ok(values.every((v) => listed.includes(v)), `${api} ${place}: settable ${values} not among its values`);
    }
  }
});
