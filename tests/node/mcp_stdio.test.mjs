// The official MCP TypeScript client drives `quenda --mcp` over its standard
// streams, as an AI client does, with an isolated Hub home.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

let home;
let client;

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'quenda-mcp-'));
  const env = { ...process.env, PLOTWRIGHT_EVAL: '1', PLOTWRIGHT_HOME: home, HOME: join(home, 'user') };
  delete env.PLOTWRIGHT_MCP_MODE;
  // The production channel, whatever the caller's.
  delete env.PLOTWRIGHT_ENV;
  delete env.PLOTWRIGHT_HUB_ENV;
  client = new Client({ name: 'quenda-node-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' }));
});

after(async () => {
  await client?.close();
  rmSync(home, { recursive: true, force: true });
});

test('initialize names the server and its capabilities', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'quenda', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { resources: {}, tools: {} });
  const instructions = client.getInstructions();
  assert.match(instructions, /quenda --mcp/);
  assert.doesNotMatch(instructions, /Plotwright Hub/);
});

test('lists the tools of this build, the public ones on this channel', async () => {
  const { tools } = await client.listTools();
  // catalog.test.mjs checks the whole list on both channels.
  const names = tools.map((t) => t.name);
  assert.deepEqual(names.slice(0, 3), ['list_charts', 'get_active_chart', 'wait_for_chart_ready']);
  assert.ok(names.includes('close_file'));
  for (const hidden of ['list_open_presentations', 'place_chart', 'explain_label_placement']) {
    assert.ok(!names.includes(hidden), hidden);
  }
});

test('lists the six guides and reads one', async () => {
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), [
    'plotwright://guide/recipes',
    'plotwright://guide/workflow',
    'plotwright://guide/chart-types',
    'plotwright://guide/troubleshooting',
    'plotwright://guide/tool-contract',
    'plotwright://guide/capabilities',
  ]);
  assert.equal(resources[4].name, 'Quenda MCP tool contract');
  const { contents } = await client.readResource({ uri: 'plotwright://guide/troubleshooting' });
  assert.equal(contents.length, 1);
  assert.equal(contents[0].mimeType, 'text/markdown');
  assert.match(contents[0].text, /^# Troubleshooting/);
  assert.match(contents[0].text, /~\/\.quenda\/mcp-port/);
});

test('an unknown resource is a protocol error', async () => {
  await assert.rejects(client.readResource({ uri: 'plotwright://guide/nope' }), /Unknown resource: plotwright:\/\/guide\/nope/);
});

test('a tool that does not exist answers a result with isError', async () => {
  const unknown = await client.callTool({ name: 'no_such_tool', arguments: {} });
  assert.equal(unknown.isError, true);
  assert.equal(unknown.content.length, 1);
  assert.match(unknown.content[0].text, /^Unknown tool: no_such_tool\nduration_ms: \d+$/);
  // Developer tools are refused before anything else, so without the time.
  const developer = await client.callTool({ name: 'read_file', arguments: { path: '/etc/hostname' } });
  assert.equal(developer.isError, true);
  assert.deepEqual(developer.content, [{ type: 'text', text: 'Unknown tool: read_file' }]);
});

test('a request holding half of a surrogate pair is answered, not left waiting', async () => {
  // JavaScript's slice cuts an emoji between its halves; JSON.stringify
  // then writes the half alone as an escape.
  const cut = `no_such_${'\u{1F600}'.slice(0, 1)}`;
  const answered = await client.callTool({ name: cut, arguments: { note: cut } }, undefined, { timeout: 10000 });
  assert.equal(answered.isError, true);
  assert.match(answered.content[0].text, /^Unknown tool: no_such_\uFFFD\nduration_ms: \d+$/);
});

test('answers ping', async () => {
  assert.deepEqual(await client.ping(), {});
});
