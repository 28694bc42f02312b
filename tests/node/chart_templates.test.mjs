// A chart template named by an agent: a silent Hub runs in an isolated home
// whose "chart-templates.json" holds "Default 1" and "Q3"; the official MCP
// client starts `quenda --mcp` for the same home, and create_chart naming
// "Q3" asks the Hub for Q3's style and builds the chart with it; what the
// chart carries is read back through get_chart_data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { stopHubsOfHome } from './adapter_hubs.mjs';
import { startSilentHub } from './silent_hub.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

const DEFAULT_STYLE = { 'title.size': 20 };
const Q3_STYLE = { 'chart.background': '#102030', 'legend.position': 'bottomCenter', palette: ['#112233', '#445566'] };

let hub;
let client;

function textOf(result) {
  return result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
}

// The style a new chart was built with, as the chart's data keeps it.
async function styleOfNewChart(args) {
  const created = await client.callTool({ name: 'create_chart', arguments: args });
  assert.equal(created.isError, false, textOf(created));
  const chartRef = textOf(created).match(/^chart_ref: (.*)$/m)?.[1];
  assert.ok(chartRef, textOf(created));
  const read = await client.callTool({ name: 'get_chart_data', arguments: { chart_ref: chartRef } });
  assert.equal(read.isError, false, textOf(read));
  return JSON.parse(textOf(read)).chart_data.userStyle;
}

const DATA = { type: 'clusteredBar', title: 'Revenue', categories: ['Q1', 'Q2'], series: [{ name: 'EMEA', values: [1, 2] }] };

// The store is read afresh on every lookup, so it can be written once the
// Hub runs.
before(async () => {
  hub = await startSilentHub(binary, 'chart-templates');
  const store = {
    version: 1,
    default_id: 'd1',
    seeded: true,
    templates: [
      { id: 'd1', name: 'Default 1', builtin: false, style: DEFAULT_STYLE, shared: false, version: 0 },
      { id: 'q3', name: 'Q3', builtin: false, style: Q3_STYLE, shared: false, version: 0 },
    ],
    owner_id: null,
    dirty_ids: [],
    deleted_ids: [],
  };
  mkdirSync(join(hub.home, 'app-data'), { recursive: true });
  writeFileSync(join(hub.home, 'app-data', 'chart-templates.json'), JSON.stringify(store, null, 2));
  client = new Client({ name: 'quenda-chart-templates-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env: hub.env, stderr: 'inherit' }));
});

// The charts made here are unsaved, so the Hub asks before it quits; it is
// ended after a while, as the adapter's Hubs are.
after(async () => {
  await client?.close();
  if (hub) await stopHubsOfHome(hub.home);
  await hub?.stop();
});

test('a chart naming "Q3" in any case is built with Q3\'s style', async () => {
  assert.deepEqual(await styleOfNewChart({ ...DATA, chart_template: 'Q3' }), Q3_STYLE);
  assert.deepEqual(await styleOfNewChart({ ...DATA, chart_template: ' q3 ' }), Q3_STYLE);
});

test('a chart naming no template takes the first one', async () => {
  assert.deepEqual(await styleOfNewChart(DATA), DEFAULT_STYLE);
});

test('an unknown template fails the call with the names there are', async () => {
  const failed = await client.callTool({ name: 'create_chart', arguments: { ...DATA, chart_template: 'X' } });
  assert.equal(failed.isError, true);
  assert.match(textOf(failed), /No chart template "X"\. Hub has "Default 1", "Q3"\./);
});
