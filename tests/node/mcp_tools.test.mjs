// The chart tools as an agent uses them: the official MCP client starts
// `quenda --mcp` in an isolated home, signed in against a fake service; the
// first call that needs the Hub launches the real one, whose chart windows
// are played by the chart page stand-in. What the tools write is checked by
// programs we did not write: pngcheck for the PNG and its "prIv" chunk,
// Node's zlib for the chart data inside it, xmllint for the SVG.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { hubsOfHome } from './adapter_hubs.mjs';
import { startAdapterClient } from './adapter_client.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

let adapter;
let home;
let client;

async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
  return { ...result, text };
}

function line(text, key) {
  return text.match(new RegExp(`^${key}: (.*)$`, 'm'))?.[1];
}

// The JSON report of a read op, without the elapsed time the pipeline adds.
function report(text) {
  const { duration_ms: _, ...rest } = JSON.parse(text);
  return rest;
}

// The chart data a chart PNG carries: its first "prIv" chunk, a version
// byte 1 and a zlib stream of the JSON.
function chartDataInPng(bytes) {
  let at = 8;
  while (at + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'prIv') {
      const data = bytes.subarray(at + 8, at + 8 + length);
      assert.equal(data[0], 1, 'the chart data is stored compressed');
      return JSON.parse(inflateSync(data.subarray(1)).toString('utf8'));
    }
    at += 12 + length;
  }
  return undefined;
}

function pngSize(bytes) {
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

const DATA = {
  type: 'clusteredBar',
  title: 'Revenue by region',
  categories: ['Q1', 'Q2', 'Q3', 'Q4'],
  series: [{ name: 'EMEA', values: [12, 15, 14, 18] }, { name: 'APAC', values: [8, 9, 11, 13] }],
};

before(async () => {
  adapter = await startAdapterClient(binary, 'tools-test');
  ({ home, client } = adapter);
});

after(async () => {
  await adapter?.stop();
});

let chartRef;
let pngPath;

test('the first chart launches the Hub and comes back styled and ready', async () => {
  assert.equal(existsSync(join(home, 'mcp-port')), false, 'no Hub runs yet');
  const created = await call('create_chart', {
    ...DATA,
    house_style: { fontFamily: 'Inter', palette: ['#1F77B4', '#FF7F0E'] },
    style_series: [{ name: 'EMEA', color: '#1F77B4' }],
    axes: [{ target: 'primaryRange', min: 0, title: '$M' }],
    furniture: { legend: true, legendPosition: 'bottomCenter' },
    number_formats: [{ target: 'dataLabels', decimals: 1 }],
  });
  assert.equal(created.isError, false, created.text);
  chartRef = line(created.text, 'chart_ref');
  assert.match(chartRef, /^chart-/);
  assert.equal(line(created.text, 'surface'), 'hubwindow');
  assert.match(created.text, /^styling:$/m);
  for (const step of ['house_style', 'style_series', 'axes', 'furniture', 'number_formats\\[0\\]']) {
    assert.match(created.text, new RegExp(`^  ${step}: applied$`, 'm'));
  }
  assert.equal(line(created.text, 'ready'), 'true');
  assert.equal(hubsOfHome(home).length, 1, 'one Hub was launched');
});

test('a recipe alone builds its worked example', async () => {
  const created = await call('create_chart', { recipe: 'pl-bridge' });
  assert.equal(created.isError, false, created.text);
  assert.equal(line(created.text, 'recipe'), 'pl-bridge');
  assert.match(created.text, /^recipe_data: worked example/m);
  const data = report((await call('get_chart_data', { chart_ref: line(created.text, 'chart_ref') })).text).chart_data;
  assert.equal(data.type, 'waterfall');
  assert.ok(data.categories.length > 2);
});

test('a batch runs its steps in order and stops at the first that fails', async () => {
  const applied = await call('apply_chart_ops', {
    chart_ref: chartRef,
    ops: [
      { tool: 'edit_chart', args: { title: 'Revenue by region, FY25' } },
      { tool: 'set_chart_furniture', args: { dataLabels: true } },
      { tool: 'format_numbers', args: { target: 'all', decimals: 0 } },
    ],
  });
  assert.equal(applied.isError, false, applied.text);
  assert.equal(line(applied.text, 'steps'), '3/3 applied');

  const failed = await call('apply_chart_ops', {
    chart_ref: chartRef,
    ops: [
      { tool: 'edit_chart', args: { subtitle: '$M' } },
      { tool: 'style_series', args: { series: [{ name: 'LATAM', color: '#2CA02C' }] } },
      { tool: 'format_numbers', args: { target: 'all', decimals: 2 } },
    ],
  });
  assert.equal(failed.isError, true);
  assert.equal(line(failed.text, 'steps'), '1/3 applied');
  assert.match(failed.text, /Earlier steps were applied/);
  const data = report((await call('get_chart_data', { chart_ref: chartRef })).text).chart_data;
  assert.equal(data.title, 'Revenue by region, FY25');
  assert.equal(data.subtitle, '$M', 'the step before the failure stays applied');
});

test('an exported PNG carries the chart data and reopens as a chart', async () => {
  pngPath = join(home, 'revenue.png');
  const exported = await call('export_chart_png', { chart_ref: chartRef, preset: 'fpa', file_path: pngPath });
  assert.equal(exported.isError, false, exported.text);
  assert.equal(line(exported.text, 'png_path'), pngPath);
  const checked = execFileSync('pngcheck', ['-v', pngPath], { encoding: 'utf8' });
  assert.match(checked, /chunk prIv/);
  assert.match(checked, /No errors detected/);

  const document = report((await call('get_chart_data', { chart_ref: chartRef })).text).chart_data;
  assert.deepEqual(chartDataInPng(readFileSync(pngPath)), document);

  const reopened = await call('create_chart', { chart_data_path: pngPath });
  assert.equal(reopened.isError, false, reopened.text);
  const again = report((await call('get_chart_data', { chart_ref: line(reopened.text, 'chart_ref') })).text).chart_data;
  assert.equal(again.title, document.title);
  assert.deepEqual(again.categories, document.categories);
  assert.deepEqual(again.series, document.series);
});

test('a preview is an inline PNG within its longest edge', async () => {
  const preview = await client.callTool({ name: 'render_chart_preview', arguments: { chart_ref: chartRef, max_edge: 320 } });
  assert.equal(preview.isError, false);
  const image = preview.content.find((part) => part.type === 'image');
  assert.equal(image.mimeType, 'image/png');
  const size = pngSize(Buffer.from(image.data, 'base64'));
  assert.ok(Math.max(size.width, size.height) <= 320, JSON.stringify(size));
  assert.ok(size.width > 0 && size.height > 0);
});

test('an inline SVG export is well-formed XML', async () => {
  const exported = await call('export_chart_svg', { chart_ref: chartRef, inline: true });
  assert.equal(exported.isError, false, exported.text);
  assert.equal(line(exported.text, 'svg_inline'), 'true');
  const svg = exported.text.slice(exported.text.indexOf('\n---\n') + 5).replace(/\nduration_ms: \d+$/, '');
  const file = join(home, 'inline.svg');
  writeFileSync(file, svg);
  execFileSync('xmllint', ['--noout', file]);
  assert.match(svg, /^<svg /);
});

test('save, save as, export in one call and readiness', async () => {
  const target = join(home, 'saved.png');
  const saved = await call('save_chart', { chart_ref: chartRef, file_path: target });
  assert.equal(saved.isError, false, saved.text);
  assert.equal(line(saved.text, 'png_path'), target);
  assert.ok(chartDataInPng(readFileSync(target)));

  const saveAs = await call('save_chart_as', { chart_ref: chartRef });
  assert.equal(line(saveAs.text, 'status'), 'save-as-triggered');

  const file = join(home, 'one-call.png');
  const made = await call('create_and_export_chart_png', { ...DATA, type: 'line', file_path: file });
  assert.equal(made.isError, false, made.text);
  assert.deepEqual(chartDataInPng(readFileSync(file)).categories, DATA.categories);

  const ready = await call('wait_for_chart_ready', { chart_ref: chartRef });
  assert.equal(ready.isError, false, ready.text);
  assert.equal(line(ready.text, 'status'), 'ready');
});

test('a closed chart leaves the list', async () => {
  const before = await call('list_charts');
  assert.equal(before.isError, false, before.text);
  assert.ok(before.text.includes(`chart_ref: ${chartRef}`), before.text);
  const closed = await call('close_chart', { chart_ref: chartRef });
  assert.equal(line(closed.text, 'status'), 'cancelled');
  const after = await call('list_charts');
  assert.ok(!after.text.includes(chartRef), after.text);
});

test('developer tools are unknown to agents', async () => {
  const developer = await call('read_file', { path: '/etc/passwd' });
  assert.equal(developer.isError, true);
  assert.equal(developer.text, 'Unknown tool: read_file');
});
