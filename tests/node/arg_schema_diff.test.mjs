// The argument validator against ajv, a JSON Schema validator nobody here
// wrote. For each tool schema (the representative fixtures, and the catalog as
// `quenda --mcp` lists it) a table of calls is built: the named edge cases,
// a valid call and systematic mutations of it at every depth. ajv and the
// validator (through the mcp_arg_check program) judge every call.
//
// The validator knowingly enforces less than JSON Schema. `enforced()` below
// writes down exactly what it enforces, as a schema ajv can run; every call
// must get the same verdict from the validator as from ajv on that schema,
// and the validator's reason must be one of ajv's. So any disagreement with
// ajv on the full schema must come from one of these gaps:
//   - null counts as missing for a required name;
//   - maxLength, minLength, maxItems, pattern and uniqueItems are not checked;
//   - list elements of a plain type (string, number, integer, boolean) are
//     checked for that type only, so their enum and bounds are not; elements
//     whose schema is anything else but an object schema with `properties`
//     or of type "object" (a type list, "array", "null") are not checked;
//   - below the top level, `required` and unknown keys count only beside an
//     object `properties`; `additionalProperties` counts only as false;
//   - the top level checks only that the arguments are an object, its
//     unknown names, `required` and its `properties`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const checker = process.env.MCP_ARG_CHECK;
const quenda = process.env.QUENDA_BINARY;
assert.ok(checker, 'MCP_ARG_CHECK names the mcp_arg_check executable');
assert.ok(quenda, 'QUENDA_BINARY names the quenda executable');

const fixtures = JSON.parse(readFileSync(new URL('../mcp/fixtures/arg_schemas.json', import.meta.url), 'utf8'));

const TYPE_NAMES = new Set(['string', 'number', 'integer', 'boolean', 'array', 'object', 'null']);
const PLAIN_ITEM_TYPES = new Set(['string', 'number', 'integer', 'boolean']);
// Every keyword the catalog may use. A schema with another one fails the
// check: what the validator makes of it has to be decided and written here.
const KNOWN_KEYWORDS = new Set([
  'type', 'properties', 'required', 'additionalProperties', 'items', 'minItems', 'maxItems', 'uniqueItems',
  'enum', 'minimum', 'maximum', 'minLength', 'maxLength', 'pattern', 'description',
]);

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const has = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
const byteOrder = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

function checkKeywords(schema, where) {
  for (const key of Object.keys(schema)) {
    assert.ok(KNOWN_KEYWORDS.has(key), `${where}: keyword "${key}" is not modelled by this check`);
  }
}

// ---- What the validator enforces, as a schema ---------------------------------

function enforcedValue(schema, where) {
  if (!isObject(schema)) return {};
  checkKeywords(schema, where);
  const out = {};
  if (typeof schema.type === 'string') {
    if (TYPE_NAMES.has(schema.type)) out.type = schema.type;
  } else if (Array.isArray(schema.type)) {
    const names = schema.type.filter((t) => typeof t === 'string');
    if (names.length === 0) out.not = {};
    else if (names.every((t) => TYPE_NAMES.has(t))) out.type = names;
  }
  if (Array.isArray(schema.enum)) out.enum = schema.enum;
  if (Number.isInteger(schema.minItems) && schema.minItems >= 0) out.minItems = schema.minItems;
  if (has(schema, 'items')) {
    const items = schema.items;
    const itemType = isObject(items) ? items.type : undefined;
    if (PLAIN_ITEM_TYPES.has(itemType)) out.items = { type: itemType };
    else if (isObject(items) && has(items, 'properties')) out.items = enforcedValue(items, `${where}/items`);
    else if (itemType === 'object') out.items = { type: 'object' };
  }
  if (typeof schema.minimum === 'number') out.minimum = schema.minimum;
  if (typeof schema.maximum === 'number') out.maximum = schema.maximum;
  if (isObject(schema.properties)) {
    out.properties = enforcedProperties(schema.properties, where);
    if (schema.additionalProperties === false) out.additionalProperties = false;
    if (Array.isArray(schema.required)) out.required = schema.required.filter((r) => typeof r === 'string');
  }
  return out;
}

function enforcedProperties(properties, where) {
  return Object.fromEntries(
    Object.entries(properties).map(([name, sub]) => [name, enforcedValue(sub, `${where}/properties/${name}`)]));
}

function enforced(schema) {
  const out = { type: 'object' };
  if (!isObject(schema)) return out;
  checkKeywords(schema, '');
  if (isObject(schema.properties)) {
    out.properties = enforcedProperties(schema.properties, '');
    if (schema.additionalProperties === false) out.additionalProperties = false;
  }
  if (Array.isArray(schema.required)) out.required = schema.required.filter((r) => typeof r === 'string');
  return out;
}

// The call as ajv sees it under the enforced schema: null arguments are no
// arguments, and a required name given null is not given.
function nullsAsMissing(schema, value) {
  if (Array.isArray(value)) {
    return schema.items ? value.map((element) => nullsAsMissing(schema.items, element)) : value;
  }
  if (!isObject(value)) return value;
  const out = { ...value };
  for (const name of schema.required ?? []) {
    if (has(out, name) && out[name] === null) delete out[name];
  }
  if (schema.properties) {
    for (const name of Object.keys(out)) {
      if (has(schema.properties, name)) out[name] = nullsAsMissing(schema.properties[name], out[name]);
    }
  }
  return out;
}

// ---- Reasons ------------------------------------------------------------------

// ajv's instance path written the validator's way: "series[1].name".
function ourPath(instancePath, data) {
  if (instancePath === '') return '';
  let path = '';
  let current = data;
  for (const raw of instancePath.split('/').slice(1)) {
    const segment = raw.replace(/~1/g, '/').replace(/~0/g, '~');
    if (Array.isArray(current)) path += `[${segment}]`;
    else path += path === '' ? segment : `.${segment}`;
    current = current?.[segment];
  }
  return path;
}

function ajvReason(error, data) {
  const path = ourPath(error.instancePath, data);
  switch (error.keyword) {
    case 'required': return { keyword: 'required', path, key: error.params.missingProperty };
    case 'additionalProperties': return { keyword: 'additionalProperties', path, key: error.params.additionalProperty };
    case 'not': return { keyword: 'type', path };
    default: return { keyword: error.keyword, path };
  }
}

// The validator's message read back into the same shape, with the parts of
// the message that follow from the schema checked on the way.
function messageReason(message, tool, schema) {
  const prefix = `[${tool}] `;
  assert.ok(message.startsWith(prefix), `message names the tool: ${message}`);
  const text = message.slice(prefix.length);
  const sortedNames = (properties) => Object.keys(properties ?? {}).sort(byteOrder).join(', ');
  let m;
  if ((m = /^arguments must be a JSON object, received [a-z ]+\.$/.exec(text))) return { keyword: 'type', path: '' };
  if ((m = /^unknown argument "(.*?)"\.(.*) Accepted arguments: (.*)\.$/.exec(text))) {
    assert.equal(m[3], sortedNames(schema.properties), `accepted arguments in byte order: ${message}`);
    return { keyword: 'additionalProperties', path: '', key: m[1] };
  }
  if ((m = /^missing required argument "(.*?)"\.(.*) Required: (.*)\.$/.exec(text))) {
    assert.equal(m[3], schema.required.filter((r) => typeof r === 'string').join(', '), message);
    return { keyword: 'required', path: '', key: m[1] };
  }
  if ((m = /^unknown key "([^"]*)\.([^."]*)"\.(.*) Accepted keys: (.*)\.$/.exec(text))) {
    return { keyword: 'additionalProperties', path: m[1], key: m[2] };
  }
  if ((m = /^"(.*?)" is missing required key "(.*?)"\./.exec(text))) return { keyword: 'required', path: m[1], key: m[2] };
  if ((m = /^argument "(.*?)" must be >= /.exec(text))) return { keyword: 'minimum', path: m[1] };
  if ((m = /^argument "(.*?)" must be <= /.exec(text))) return { keyword: 'maximum', path: m[1] };
  if ((m = /^argument "(.*?)" must be /.exec(text))) return { keyword: 'type', path: m[1] };
  if ((m = /^argument "(.*?)" has unsupported value /.exec(text))) return { keyword: 'enum', path: m[1] };
  if ((m = /^argument "(.*?)" needs at least \d+ entr(y|ies), received \d+\.$/.exec(text))) {
    return { keyword: 'minItems', path: m[1] };
  }
  assert.fail(`unrecognised message: ${message}`);
}

// ---- Calls ----------------------------------------------------------------------

// A number written as the text given, so that 3.0 reaches the validator as
// 3.0 (JavaScript would write 3).
class Raw {
  constructor(text) { this.text = text; }
  toJSON() { return `\u0000raw:${this.text}`; }
}
const serialise = (value) => JSON.stringify(value).replace(/"\\u0000raw:([^"]*)"/g, '$1');

const typesOf = (schema) => (typeof schema.type === 'string' ? [schema.type] : Array.isArray(schema.type) ? schema.type : []);
const STRING_CANDIDATES = ['text', '#1F77B4', '1f77b4', 'transparent', 'ab', 'a', 'ada@example.com'];

// A value that the full schema accepts; `full` fills every property, else
// only the required ones.
function sample(schema, full, loose) {
  if (!isObject(schema)) return 'any';
  if (Array.isArray(schema.enum) && schema.enum.length > 0) return schema.enum[0];
  const type = typesOf(schema).find((t) => t !== 'null') ?? (schema.properties ? 'object' : 'string');
  switch (type) {
    case 'object': {
      const out = {};
      for (const [name, sub] of Object.entries(schema.properties ?? {})) {
        if (full || (schema.required ?? []).includes(name)) out[name] = sample(sub, full, loose);
      }
      return out;
    }
    case 'array': {
      const count = Math.min(Math.max(schema.minItems ?? 0, 2), schema.maxItems ?? Infinity);
      const items = schema.items ?? {};
      const out = [];
      for (let i = 0; i < count; i++) {
        const entry = Array.isArray(items.enum) ? items.enum[i % items.enum.length] : sample(items, full, loose);
        out.push(typeof entry === 'string' && schema.uniqueItems && !items.enum ? `${entry}${i}` : entry);
      }
      return out;
    }
    case 'string': {
      const { type: _, description: __, ...limits } = schema;
      const fits = loose.compile({ type: 'string', ...limits });
      const found = STRING_CANDIDATES.find((c) => fits(c));
      return found ?? 'text';
    }
    case 'integer':
    case 'number': {
      const low = schema.minimum;
      const high = schema.maximum;
      const n = low !== undefined && high !== undefined ? (low + high) / 2 : low !== undefined ? low + 1 : high !== undefined ? high - 1 : 2;
      return type === 'integer' ? Math.ceil(n) : n;
    }
    case 'boolean': return true;
    default: return null;
  }
}

const REMOVE = Symbol('remove');

function replaced(root, path, value) {
  if (path.length === 0) return value;
  const copy = structuredClone(root);
  let parent = copy;
  for (const segment of path.slice(0, -1)) parent = parent[segment];
  const last = path[path.length - 1];
  if (value === REMOVE) {
    if (Array.isArray(parent)) parent.splice(last, 1); else delete parent[last];
  } else {
    parent[last] = value;
  }
  return copy;
}

const WRONG_KINDS = [null, true, 7, 2.5, new Raw('3.0'), 'text', [], {}];

// Every mutation of one value in place (`path` into `root`), and of the
// values below it.
function mutations(schema, value, root, path, out) {
  const at = (v) => out.push({ args: replaced(root, path, v), path });
  if (!isObject(schema)) return;
  for (const wrong of WRONG_KINDS) at(wrong);
  if (Array.isArray(schema.enum)) {
    for (const entry of schema.enum.filter((e) => typeof e === 'string')) {
      at(`${entry}x`);
      at(entry.toUpperCase());
      if (entry.length > 1) at(entry.slice(0, -1));
    }
    at('zz-not-listed');
  }
  const types = typesOf(schema);
  if (types.includes('number') || types.includes('integer')) {
    for (const bound of [schema.minimum, schema.maximum]) {
      if (bound === undefined) continue;
      for (const delta of [-1, -0.5, 0, 0.5, 1]) at(bound + delta);
    }
    at(3.5);
    at(new Raw('4.0'));
    at(new Raw('1e21'));
    at(-1);
  }
  if (types.includes('string')) {
    at('');
    at('x'.repeat((schema.maxLength ?? 40) + 1));
    at('not a colour');
  }
  if (types.includes('array') || Array.isArray(value)) {
    const entries = Array.isArray(value) ? value : [];
    at([]);
    if (schema.minItems > 0) at(entries.slice(0, schema.minItems - 1));
    if (entries.length > 0) {
      at(entries.concat(Array(Math.max((schema.maxItems ?? 0) + 1 - entries.length, 1)).fill(entries[0])));
      at([entries[0], entries[0]]);
      for (const wrong of ['text', 7, 2.5, null, {}, true]) at([...entries, wrong]);
      mutations(schema.items, entries[0], root, [...path, 0], out);
      mutations(schema.items, entries[entries.length - 1], root, [...path, entries.length - 1], out);
    }
  }
  if (types.includes('object') || isObject(value)) {
    const given = isObject(value) ? value : {};
    at({ ...given, zzUnknown: 1 });
    at({ ...given, zzUnknownNull: null });
    const names = Object.keys(schema.properties ?? {}).sort(byteOrder);
    if (names.length > 0) {
      const upper = names[0].toUpperCase();
      if (!names.includes(upper)) at({ ...given, [upper]: given[names[0]] ?? 1 });
    }
    for (const name of schema.required ?? []) {
      at(replaced(given, [name], REMOVE));
      at({ ...given, [name]: null });
      const { [name]: moved, ...rest } = given;
      at({ ...rest, [`${name}_x`]: moved ?? 1 });
    }
    for (const name of names) {
      if (has(given, name)) mutations(schema.properties[name], given[name], root, [...path, name], out);
    }
  }
}

// The named cases of the validator's contract, for the fixture tools.
const EDGE_CASES = [
  ['check_chart', null],
  ['check_chart', { chart_ref: null }],
  ['check_chart', { chartRef: 'c1' }],
  ['check_chart', { chart_ref: 'c1', ChartRef: 'c1' }],
  ['create_chart', { legend: true }],
  ['create_chart', { labels: true, legendPosition: 'top' }],
  ['create_chart', { type: 'bar' }],
  ['create_chart', { type: 'clusteredColumn' }],
  ['create_chart', { type: 'ba' }],
  ['create_chart', { recipe: 'pl-bridge' }],
  ['create_chart', { series: [] }],
  ['create_chart', { series: [{ name: 'a', values: [1, 'x'] }] }],
  ['create_chart', { number_formats: [{}] }, true],
  ['create_chart', { furniture: { anything: 1 } }, true],
  ['create_chart', { setup: { chart_ref: 'c' } }],
  ['create_chart', { text_boxes: [{ text: 'x' }] }],
  ['create_chart', { aspect_ratio: true }],
  ['export_chart_png', { chart_ref: 'c', scale_factor: new Raw('3.0') }],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 3.5 }],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 0 }],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 9 }],
  ['export_chart_png', { chart_ref: 'c', dimensions: { width: 1, depth: 2 } }],
  ['style_series', { chart_ref: 'c', series: [] }],
  ['style_series', { chart_ref: 'c', series: [{ index: -1 }] }],
  ['style_series', { chart_ref: 'c', series: [{ categoryColors: [{ category: 2 }] }] }],
  ['setup_chart_type', { chart_ref: 'c', type: 'pie' }],
  ['setup_chart_type', { chart_ref: 'c', waterfall: { totals: [4] } }],
  ['setup_chart_type', { chart_ref: 'c', pie: { explode: ['Revenue', 2, true] } }],
  ['setup_chart_type', { chart_ref: 'c', pie: { scaleFactor: 0.09 } }],
  ['apply_house_style', { chart_ref: 'c', title: { fontSize: 100 } }],
  ['apply_house_style', { chart_ref: 'c', palette: [] }],
  ['apply_house_style', { chart_ref: 'c', palette: Array(13).fill('red') }],
  ['set_chart_furniture', { chart_ref: 'c', dataLabels: 'yes' }],
  ['set_chart_furniture', { chart_ref: 'c', title: 'T' }],
  ['set_chart_furniture', { chart_ref: 'c', sizeKey: { legnd: true } }],
  ['set_chart_furniture', { chart_ref: 'c', sizeKey: { values: [-1, 'x'] } }],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelParts: ['absolute', 'absolute', 'pie'] }],
  ['set_chart_furniture', { chart_ref: 'c', legendStyle: { frame: null, entryGap: null } }],
  ['configure_axes', { chart_ref: 'c', axes: [{ target: 'left', min: 'x' }], yAxisMin: null }],
  ['configure_axes', { chart_ref: 'c', axes: [{ gridlineStyle: 'x'.repeat(17) }] }],
  ['inspect_presentation', { slides: [0, 'x'] }],
  ['update_presentation', { edits: [{ ops: [1] }] }],
  ['update_presentation', { edits: [{ ops: [{ anything: 1 }] }] }],
  ['read_csv', { file_path: '' }],
  ['list_charts', { limit: 0, other: 1 }],
  ['list_charts', 'text'],
];

// The call cut down to what leads to the value at `path`: elsewhere, objects
// keep only their required members. A mutation deep inside a large call
// needs no copy of the rest of it; the mutations of the top level keep the
// whole call.
function focus(schema, value, path) {
  if (path?.length === 0 || !isObject(schema)) return value;
  if (Array.isArray(value)) {
    return value.map((element, i) => focus(schema.items, element, path?.[0] === i ? path.slice(1) : null));
  }
  if (!isObject(value) || !isObject(schema.properties)) return value;
  const out = {};
  for (const [name, member] of Object.entries(value)) {
    const onPath = path?.[0] === name;
    if (!has(schema.properties, name)) out[name] = member;
    else if (onPath || (schema.required ?? []).includes(name)) {
      out[name] = focus(schema.properties[name], member, onPath ? path.slice(1) : null);
    }
  }
  return out;
}

function callsFor(tool, schema, loose) {
  const calls = [];
  const asObject = { ...schema, type: 'object' };
  for (const full of [true, false]) {
    const valid = sample(schema, full, loose);
    calls.push({ args: valid, mustPass: true });
    for (const wrong of [null, [], 'text', 5, true, {}]) calls.push({ args: wrong });
    const mutated = [];
    mutations(asObject, valid, valid, [], mutated);
    for (const { args, path } of mutated) calls.push({ args: path.length > 1 ? focus(asObject, args, path) : args });
  }
  return calls;
}

// ---- Judging ---------------------------------------------------------------------

function judgeAll(lines) {
  if (lines.length === 0) return [];
  const run = spawnSync(checker, [], { input: lines.join('\n') + '\n', maxBuffer: 1 << 30, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const answers = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(answers.length, lines.length, 'one answer per call');
  return answers;
}

function compare(tools) {
  const strict = new Ajv({ strict: true, allowUnionTypes: true });
  const enforcing = new Ajv({ strict: false, allErrors: true, allowUnionTypes: true });
  const loose = new Ajv({ strict: false, allowUnionTypes: true });
  const cases = [];
  for (const { name, inputSchema } of tools) {
    const full = strict.compile(inputSchema);
    const rules = enforced(inputSchema);
    const ours = enforcing.compile(rules);
    const edge = EDGE_CASES.filter(([tool]) => tool === name).map(([, args, mustPass]) => ({ args, mustPass }));
    for (const call of [...edge, ...callsFor(name, inputSchema, loose)]) {
      const text = serialise(call.args);
      const data = JSON.parse(text);
      cases.push({ tool: name, schema: inputSchema, rules, full, ours, text, data, mustPass: call.mustPass });
    }
  }
  // Each tool's schema goes once, with its first call; the calls after it
  // reuse it.
  const sent = new Set();
  const answers = judgeAll(cases.map((c) => {
    const schema = sent.has(c.tool) ? '' : `"schema":${JSON.stringify(c.schema)},`;
    sent.add(c.tool);
    return `{"tool":${JSON.stringify(c.tool)},${schema}"args":${c.text}}`;
  }));

  const tally = { calls: cases.length, rejectedByAjv: 0, rejectedByUs: 0, gapsExercised: 0, gaps: {} };
  const problems = [];
  cases.forEach((c, i) => {
    const answer = answers[i];
    if (answer.error) {
      problems.push(`${c.tool} ${c.text}: ${answer.error}`);
      return;
    }
    const fullVerdict = c.full(c.data);
    if (c.mustPass && !fullVerdict) problems.push(`${c.tool}: the valid call is not valid: ${c.text}`);
    const seen = nullsAsMissing(c.rules, c.data === null ? {} : c.data);
    const enforcedVerdict = c.ours(seen);
    tally.rejectedByAjv += fullVerdict ? 0 : 1;
    tally.rejectedByUs += answer.ok ? 0 : 1;
    if (fullVerdict !== answer.ok) {
      tally.gapsExercised += 1;
      // Which gap: the keyword that ajv holds against the call and the
      // validator lets pass.
      const first = c.full.errors?.[0];
      const gap = c.data === null ? 'null arguments as none'
        : fullVerdict ? 'null as missing'
        : `${first.keyword} at ${first.schemaPath.includes('/items/') ? 'an element' : 'a value'}`;
      tally.gaps[gap] = (tally.gaps[gap] ?? 0) + 1;
    }
    if (answer.ok !== enforcedVerdict) {
      problems.push(`${c.tool} ${c.text}: validator ${answer.ok ? 'accepts' : `refuses (${answer.message})`}, ` +
                    `ajv ${enforcedVerdict ? 'accepts' : `refuses (${JSON.stringify(c.ours.errors)})`}`);
      return;
    }
    if (answer.ok) return;
    const reason = messageReason(answer.message, c.tool, c.schema);
    const reasons = c.ours.errors.map((e) => ajvReason(e, seen));
    if (!reasons.some((r) => JSON.stringify(r) === JSON.stringify(reason))) {
      problems.push(`${c.tool} ${c.text}: "${answer.message}" is none of ajv's reasons ${JSON.stringify(reasons)}`);
    }
  });
  const shown = problems.slice(0, 20);
  if (problems.length > shown.length) shown.push(`... and ${problems.length - shown.length} more`);
  assert.deepEqual(shown, []);
  return tally;
}

test('the validator agrees with ajv on the fixture schemas, but for its gaps', (t) => {
  const tally = compare(fixtures.tools);
  t.diagnostic(JSON.stringify(tally));
  for (const gap of ['null arguments as none', 'maxLength at a value', 'minLength at a value', 'maxItems at a value',
                     'pattern at a value', 'pattern at an element', 'uniqueItems at a value', 'enum at an element',
                     'minimum at an element', 'type at an element']) {
    assert.ok(tally.gaps[gap] > 0, `some fixture call falls into the gap "${gap}"`);
  }
  assert.ok(tally.rejectedByUs > 0 && tally.rejectedByUs < tally.calls);
});

let home;
let client;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'quenda-argcheck-'));
  const env = {
    ...process.env, PLOTWRIGHT_EVAL: '1', PLOTWRIGHT_HOME: home, HOME: join(home, 'user'), PLOTWRIGHT_ENV: 'acceptance',
  };
  delete env.PLOTWRIGHT_MCP_MODE;
  client = new Client({ name: 'quenda-arg-check', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: quenda, args: ['--mcp'], env, stderr: 'pipe' }));
});

after(async () => {
  await client?.close();
  rmSync(home, { recursive: true, force: true });
});

test('the validator agrees with ajv on every schema of the catalog, but for its gaps', async (t) => {
  const { tools } = await client.listTools();
  const tally = compare(tools.filter((tool) => tool.inputSchema));
  t.diagnostic(`${tools.length} tools: ${JSON.stringify(tally)}`);
});
