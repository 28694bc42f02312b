// The tool catalog as agents get it: the official MCP client lists it
// through `quenda --mcp` on both channels, ajv compiles every schema in
// strict mode and judges the argument cases the tools document, and jq
// reads the raw answer's objects as already sorted.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Ajv from 'ajv';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');
const profileBinary = process.env.GSLIDES_PROFILE_BINARY;
const recipeBinary = process.env.RECIPE_EXAMPLES_BINARY;

const BUILT_IN = [
  'list_charts', 'get_active_chart', 'list_open_presentations', 'wait_for_chart_ready', 'export_chart_png',
  'export_chart_svg', 'get_chart_state', 'get_chart_data', 'set_chart_data', 'get_chart_layout',
  'explain_label_placement', 'render_chart_preview', 'save_chart', 'save_chart_as', 'place_chart', 'close_chart',
  'create_chart', 'apply_chart_ops', 'check_chart', 'create_and_export_chart_png', 'edit_chart', 'format_numbers',
  'set_chart_furniture', 'configure_axes', 'apply_house_style', 'style_series', 'setup_chart_type',
  'manage_annotations', 'manage_axis_breaks', 'manage_text_boxes', 'set_layout', 'describe_chart_types', 'get_recipe',
  'update_presentation', 'inspect_presentation', 'create_presentation', 'open_presentation_preview', 'open_file',
  'create_file', 'file_tools', 'file_call', 'list_projects', 'save_file', 'close_file',
];
const GENERATED = [
  'get_project_settings', 'set_project_goal', 'rename_project', 'list_colleagues', 'add_member', 'set_member_role',
  'remove_member', 'transfer_ownership', 'leave_project', 'set_project_chart_defaults', 'remove_chart_defaults',
  'list_templates_outside_project', 'add_template', 'add_template_from_link', 'remove_template',
  'add_powerpoint_template', 'replace_powerpoint_template', 'read_template_guide', 'read_example_deck',
  'write_template_guide', 'show_project_page',
  'list_files', 'read_csv', 'list_templates', 'copy_google_deck',
  'get_project_context', 'read_markdown', 'find_in_markdown', 'edit_markdown', 'write_markdown',
];
// Not public: the production channel does not list them.
const HIDDEN = new Set(['list_open_presentations', 'place_chart', 'explain_label_placement']);

// The generated tool set compiled into this build; until it lands its lists
// are empty and the catalog holds the built-in tools alone.
const here = dirname(fileURLToPath(import.meta.url));
const generatedSet = JSON.parse(readFileSync(join(here, '../../src/mcp/data/generated_tools.json'), 'utf8'));

let home;
const clients = [];

function environment(channel) {
  const env = { ...process.env, PLOTWRIGHT_EVAL: '1', PLOTWRIGHT_HOME: home, HOME: join(home, 'user') };
  delete env.PLOTWRIGHT_MCP_MODE;
  delete env.PLOTWRIGHT_HUB_ENV;
  if (channel) env.PLOTWRIGHT_ENV = channel;
  else delete env.PLOTWRIGHT_ENV;
  return env;
}

async function listed(channel) {
  const client = new Client({ name: 'quenda-catalog-test', version: '1.0.0' });
  clients.push(client);
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env: environment(channel), stderr: 'pipe' }));
  return (await client.listTools()).tools;
}

let production;
let acceptance;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'quenda-catalog-'));
  production = await listed(undefined);
  acceptance = await listed('acceptance');
});

after(async () => {
  await Promise.all(clients.map((client) => client.close()));
  rmSync(home, { recursive: true, force: true });
});

test('the production channel lists 71 tools in catalog order', () => {
  const expected = [...BUILT_IN.filter((name) => !HIDDEN.has(name)), ...GENERATED];
  assert.equal(expected.length, 71);
  assert.deepEqual(production.map((t) => t.name), expected);
});

test('the acceptance channel lists all 74', () => {
  assert.deepEqual(acceptance.map((t) => t.name), [...BUILT_IN, ...GENERATED]);
});


test('entries carry a title, hints and texts in the build brand', () => {
  for (const tool of acceptance) {
    assert.equal(tool.annotations.title, tool.title, tool.name);
    assert.equal(tool.annotations.openWorldHint, false, tool.name);
    assert.equal(tool.inputSchema.type, 'object', tool.name);
  }
  const byName = Object.fromEntries(acceptance.map((t) => [t.name, t]));
  assert.equal(byName.export_chart_png.title, 'Export Chart PNG');
  assert.match(byName.save_chart.description, /else ~\/\.quenda\/exports\/\./);
  assert.doesNotMatch(JSON.stringify(acceptance), /Plotwright Hub|~\/\.plotwright\//);
});

test('every input schema compiles with ajv in strict mode', () => {
  for (const tool of acceptance) {
    assert.doesNotThrow(() => new Ajv({ strict: true, allowUnionTypes: true }).compile(tool.inputSchema), tool.name);
  }
});

test('the Google Slides editor profile\'s parameters compile with ajv in strict mode', { skip: !profileBinary && 'GSLIDES_PROFILE_BINARY is not set' }, () => {
  const profile = JSON.parse(execFileSync(profileBinary, { encoding: 'utf8' }));
  assert.deepEqual(profile.tools.map((t) => t.function.name), ['read_slides', 'render_slide', 'edit_slides']);
  for (const { function: fn } of profile.tools) {
    assert.doesNotThrow(() => new Ajv({ strict: true, allowUnionTypes: true }).compile(fn.parameters), fn.name);
  }
});

// The raw tools/list answer, as the adapter writes it to standard output.
function rawToolsList() {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--mcp'], { env: environment('acceptance'), stdio: ['pipe', 'pipe', 'ignore'] });
    let buffered = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffered += chunk;
      for (const line of buffered.split('\n').slice(0, -1)) {
        if (JSON.parse(line).id === 2) {
          child.kill();
          resolve(line);
        }
      }
    });
    child.on('error', reject);
    child.on('exit', () => reject(new Error('quenda --mcp ended before answering tools/list')));
    child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}}\n');
    child.stdin.write('{"jsonrpc":"2.0","id":2,"method":"tools/list"}\n');
  });
}

test('every recipe example is a valid create_and_export_chart_png call', { skip: !recipeBinary && 'RECIPE_EXAMPLES_BINARY is not set' }, () => {
  const examples = JSON.parse(execFileSync(recipeBinary, ['--examples'], { encoding: 'utf8', maxBuffer: 1 << 24 }));
  assert.equal(examples.length, 44);
  const schema = acceptance.find((t) => t.name === 'create_and_export_chart_png').inputSchema;
  const validate = new Ajv({ strict: true, allowUnionTypes: true }).compile(schema);
  const refused = examples.filter((example) => !validate(example))
    .map((example) => `${example.recipe}: ${JSON.stringify(validate.errors)}`);
  assert.deepEqual(refused, []);
});
test('jq -S .result and jq .result print the raw answer alike', async () => {
  const raw = await rawToolsList();
  const sorted = execFileSync('jq', ['-S', '.result'], { input: raw, encoding: 'utf8', maxBuffer: 1 << 26 });
  const asWritten = execFileSync('jq', ['.result'], { input: raw, encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.ok(asWritten.length > 10000);
  assert.equal(asWritten, sorted);
});

// Argument cases the tools document, judged by ajv against the listed
// schemas: [tool, arguments, valid].
const long = (n) => 'x'.repeat(n);
const CASES = [
  ['list_charts', {}, true],
  ['list_charts', { limit: 0 }, false],
  ['list_charts', { limit: 500 }, true],
  ['get_active_chart', { chart_ref: 'chart-1' }, false],
  ['list_open_presentations', {}, true],
  ['wait_for_chart_ready', { timeout_ms: 5 }, false],
  ['wait_for_chart_ready', { chart_ref: 'chart-1', timeout_ms: 0 }, false],
  ['wait_for_chart_ready', { chart_ref: 'chart-1', timeout_ms: 1 }, true],
  ['save_chart', { chart_ref: 'chart-1' }, true],
  ['place_chart', { chart_ref: 'pptx-file:a/1/2' }, true],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 9 }, false],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 0 }, false],
  ['export_chart_png', { chart_ref: 'c', scale_factor: 8, preset: 'board' }, true],
  ['export_chart_png', { chart_ref: 'c', preset: 'poster' }, false],
  ['export_chart_png', { chart_ref: 'c', dimensions: { width: 10, depth: 2 } }, false],
  ['export_chart_png', { chart_ref: 'c', dimensions: { width: 800 } }, true],
  ['render_chart_preview', { chart_ref: 'c', max_edge: 127 }, false],
  ['render_chart_preview', { chart_ref: 'c', max_edge: 2048 }, true],
  ['get_chart_layout', { chart_ref: 'c', grid_cols: 25 }, false],
  ['get_chart_layout', { chart_ref: 'c', grid_cols: 2, grid_rows: 24 }, true],
  ['explain_label_placement', { chart_ref: 'c', top_n: 37 }, false],
  ['explain_label_placement', { chart_ref: 'c', probe_x: 12.5 }, true],
  ['set_chart_data', { chart_ref: 'c', chart_data: { anything: [1] } }, true],
  ['set_chart_data', { chart_ref: 'c', chart_data: '{}' }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ args: {} }] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'check_chart' }] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'set_layout', args: {}, note: 1 }] }, false],
  ['apply_chart_ops', { chart_ref: 'c', ops: [{ tool: 'set_layout', args: { anything: 1 } }] }, true],
  ['apply_chart_ops', { ops: [{ tool: 'edit_chart' }] }, false],
  ['edit_chart', { chart_ref: 'c', type: 'bar' }, false],
  ['edit_chart', { chart_ref: 'c', type: 'clusteredBar', aspect_ratio: 1.5 }, true],
  ['edit_chart', { chart_ref: 'c', aspect_ratio: '16:9', dimensions: { width: 800.5 } }, true],
  ['edit_chart', { chart_ref: 'c', aspect_ratio: true }, false],
  ['edit_chart', { chart_ref: 'c', series: [{ name: 'a' }] }, false],
  ['edit_chart', { chart_ref: 'c', series: [{ name: 'a', values: [1], stack: 1 }] }, false],
  ['create_chart', {}, true],
  ['create_chart', { label: 'x' }, false],
  ['create_chart', { type: 'line', categories: ['a'], series: [], surface: 'pptx' }, true],
  ['create_chart', { style_series: [] }, false],
  ['create_chart', { annotations: [{ kind: 'cagr', startCategory: 0, endCategory: 2 }] }, true],
  ['create_chart', { annotations: [{ chart_ref: 'c' }] }, false],
  ['create_chart', { setup: {}, furniture: { anything: 1 }, number_formats: [{}] }, true],
  ['create_chart', { setup: { chart_ref: 'c' } }, false],
  ['create_chart', { house_style: { title: { fontSize: 100 } } }, true],
  ['create_chart', { axes: [{ target: 'xAxis' }] }, false],
  ['create_and_export_chart_png', { type: 'line', categories: [] }, false],
  ['create_and_export_chart_png', { type: 'line', categories: [], series: [], surface: 'pptx' }, false],
  ['create_and_export_chart_png', { type: 'line', categories: [], series: [], scale_factor: 2.5 }, false],
  ['create_and_export_chart_png', { type: 'line', categories: [], series: [], scale_factor: 2 }, true],
  ['format_numbers', { chart_ref: 'c', decimals: 10 }, true],
  ['format_numbers', { chart_ref: 'c', decimals: 11 }, false],
  ['format_numbers', { chart_ref: 'c', scale: 'k' }, false],
  ['format_numbers', { chart_ref: 'c', format: long(29) }, true],
  ['format_numbers', { chart_ref: 'c', format: long(30) }, false],
  ['set_chart_furniture', { chart_ref: 'c', legendStyle: { entryGap: null, frame: null } }, true],
  ['set_chart_furniture', { chart_ref: 'c', legendStyle: { entryGap: 6.5 } }, false],
  ['set_chart_furniture', { chart_ref: 'c', legendStyle: { frame: { shadow: true } } }, false],
  ['set_chart_furniture', { chart_ref: 'c', sizeKey: { values: null } }, true],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelTexts: [{ series: 'a' }] }, false],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelTexts: [{ text: 'a' }] }, true],
  ['set_chart_furniture', { chart_ref: 'c', dataLabelParts: [] }, false],
  ['set_chart_furniture', { chart_ref: 'c', legendPosition: 'top' }, true],
  ['set_chart_furniture', { chart_ref: 'c', legendPosition: 'center' }, false],
  ['configure_axes', { chart_ref: 'c' }, true],
  ['configure_axes', { chart_ref: 'c', axes: [] }, false],
  ['configure_axes', { chart_ref: 'c', axes: [{ target: 'x', min: null }] }, true],
  ['configure_axes', { chart_ref: 'c', axes: [{ chart_ref: 'c' }] }, false],
  ['configure_axes', { chart_ref: 'c', min: '1' }, false],
  ['configure_axes', { chart_ref: 'c', yAxisMin: 3 }, true],
  ['configure_axes', { chart_ref: 'c', xAxisMin: 3 }, false],
  ['configure_axes', { chart_ref: 'c', axes: [{ gridlineStyle: long(17) }] }, false],
  ['configure_axes', { chart_ref: 'c', gridlineStyle: long(17) }, true],
  ['apply_house_style', { chart_ref: 'c', title: { fontSize: 48, visible: false } }, true],
  ['apply_house_style', { chart_ref: 'c', title: { fontSize: 100 } }, false],
  ['apply_house_style', { chart_ref: 'c', footnote: { visible: true } }, false],
  ['apply_house_style', { chart_ref: 'c', palette: [] }, false],
  ['apply_house_style', { chart_ref: 'c', palette: ['red'] }, false],
  ['apply_house_style', { chart_ref: 'c', palette: ['#003366', '00AA00'] }, true],
  ['style_series', { chart_ref: 'c', series: [] }, false],
  ['style_series', { chart_ref: 'c', series: [{ index: -1 }] }, false],
  ['style_series', { chart_ref: 'c', series: [{ categoryColors: [{ category: 2, color: '#000000' }] }] }, true],
  ['style_series', { chart_ref: 'c', series: [{ categoryColors: [{ category: 'a' }] }] }, false],
  ['style_series', { chart_ref: 'c', series: [{ line: { width: 1, glow: 1 } }] }, false],
  ['setup_chart_type', { chart_ref: 'c', waterfall: { totals: [4] } }, false],
  ['setup_chart_type', { chart_ref: 'c', waterfall: { totals: [{ columnIndex: 4, isTotal: true }] } }, true],
  ['setup_chart_type', { chart_ref: 'c', pie: { scaleFactor: 0.1, size: 1.0, holeSize: 0.95 } }, true],
  ['setup_chart_type', { chart_ref: 'c', pie: { scaleFactor: 0.09 } }, false],
  ['setup_chart_type', { chart_ref: 'c', pie: { innerRadiusRatio: 0.96 } }, false],
  ['setup_chart_type', { chart_ref: 'c', combo: { rightAxisSeries: ['Revenue', 2] } }, true],
  ['setup_chart_type', { chart_ref: 'c', pie: { explode: [true] } }, false],
  ['setup_chart_type', { chart_ref: 'c', type: 'bar' }, false],
  ['manage_annotations', { chart_ref: 'c', action: 'delete' }, false],
  ['manage_annotations', { chart_ref: 'c', action: 'list' }, true],
  ['manage_annotations', { chart_ref: 'c', action: 'add', seriesIndex: 1.5 }, false],
  ['manage_annotations', { chart_ref: 'c', action: 'add', startCategory: 2, width: 1.5 }, true],
  ['manage_annotations', { chart_ref: 'c', action: 'add', startCategory: true }, false],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'list' }, false],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'add', gapPixels: 20, domainStart: 9, domainEnd: 1 }, true],
  ['manage_axis_breaks', { chart_ref: 'c', action: 'add', domainStart: '1' }, false],
  ['manage_text_boxes', { chart_ref: 'c', action: 'add', leftXPercentage: 1.2 }, false],
  ['manage_text_boxes', { chart_ref: 'c', action: 'add', leftXPercentage: 0, topYPercentage: 1 }, true],
  ['manage_text_boxes', { chart_ref: 'c', action: 'add', textAlign: 'justify' }, false],
  ['manage_text_boxes', { chart_ref: 'c', action: 'add', height: 20 }, false],
  ['set_layout', { chart_ref: 'c', canvas: {} }, true],
  ['set_layout', { chart_ref: 'c', marginPreset: { side: 'left' } }, false],
  ['set_layout', { chart_ref: 'c', marginPreset: { side: 'left', amount: 'default' } }, true],
  ['set_layout', { chart_ref: 'c', aspectPreset: '16:10' }, false],
  ['set_layout', { chart_ref: 'c', legendArea: 'bottomCenter', backgroundColor: 'transparent' }, true],
  ['set_layout', { chart_ref: 'c', backgroundColor: 'red' }, false],
  ['update_presentation', {}, false],
  ['update_presentation', { edits: [] }, false],
  ['update_presentation', { edits: [{ slide: 0 }] }, false],
  ['update_presentation', { edits: [{ op: 'set_bullets', kind: 'bullet', start_index: 1, end_index: 'end' }] }, true],
  ['update_presentation', { edits: [{ op: 'rewrite' }] }, false],
  ['update_presentation', { edits: [{ slide_id: 'g1', ops: [{ op: 'set_text' }] }], dry_run: true }, true],
  ['inspect_presentation', { format: 'xml' }, false],
  ['inspect_presentation', { slides: ['2'] }, false],
  ['open_presentation_preview', { slide: 0 }, false],
  ['create_presentation', { folder: '' }, false],
  ['create_presentation', { title: long(201) }, false],
  ['create_presentation', { title: 'Q3', document: true }, true],
  ['create_file', {}, false],
  ['file_call', {}, false],
  ['file_call', { tool: 'read_slides', args: [] }, false],
  ['file_call', { tool: 'read_slides' }, true],
  ['open_file', { file_path: 'a.pptx', presentation_url: 'x' }, true],
  ['open_file', { document_url: 'x' }, false],
  ['list_projects', { project: 'a' }, false],
  ['describe_chart_types', {}, true],
];

test('ajv judges the documented argument cases as the tools do', () => {
  const schemas = Object.fromEntries(acceptance.map((t) => [t.name, t.inputSchema]));
  const ajv = new Ajv({ strict: true, allowUnionTypes: true });
  const wrong = [];
  for (const [tool, args, valid] of CASES) {
    const validate = ajv.compile(schemas[tool]);
    if (validate(args) !== valid) wrong.push(`${tool} ${JSON.stringify(args)} should be ${valid ? 'valid' : 'invalid'}`);
  }
  assert.deepEqual(wrong, []);
});
