// SIGTERM to a Hub holding agents' charts: nobody can answer the quit dialog,
// and an agent's chart is never saved, so the Hub keeps each chart as a PNG
// in a folder it logs, then ends with exit code 0. The official MCP client
// makes the charts through `quenda --mcp`; Node's zlib reads the chart data
// out of the PNGs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { chartDataInPng } from './chart_png_bytes.mjs';
import { isolatedEnv } from './silent_hub.mjs';
import { waitFor } from './wait_for.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

// A Hub of its own home, the test's child so its exit code can be read; its
// standard error is kept for the log lines.
async function startHub(name) {
  const home = mkdtempSync(join(tmpdir(), `quenda-${name}-`));
  const service = createServer((request, response) => {
    response.writeHead(request.url === '/api/validate-token' ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end('{}');
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  const env = isolatedEnv(home, name, service);
  for (const variable of ['PLOTWRIGHT_MCP_REQUIRE_AUTH', 'PLOTWRIGHT_MCP_NO_AUTOLAUNCH', 'PLOTWRIGHT_ENV', 'PLOTWRIGHT_HUB_ENV']) {
    delete env[variable];
  }
  const hub = spawn(binary, ['--silent-boot'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  hub.stderr.on('data', (chunk) => {
    log += chunk;
    process.stderr.write(chunk);
  });
  const exited = new Promise((resolve) => hub.once('exit', (code, signal) => resolve({ code, signal })));
  const cleanUp = async () => {
    if (hub.exitCode === null && hub.signalCode === null) {
      hub.kill('SIGKILL');
      await exited;
    }
    service.close();
    rmSync(home, { recursive: true, force: true });
  };
  const portFile = join(home, 'mcp-port');
  await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 'the port file');
  return { home, env, hub, exited, log: () => log, cleanUp };
}

// The official client on `quenda --mcp` in the Hub's home.
async function connect(env, name) {
  const client = new Client({ name, version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'inherit' }));
  return client;
}

async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
  assert.equal(result.isError, false, `${name}: ${text}`);
  return text;
}

function line(text, key) {
  return text.match(new RegExp(`^${key}: (.*)$`, 'm'))?.[1];
}

// The exit, or a failure when it takes longer than `limit` ms.
async function exitWithin(exited, limit) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`the Hub was still running ${limit} ms after SIGTERM`)), limit);
  });
  try {
    return await Promise.race([exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

test('SIGTERM keeps every unsaved chart as a PNG in the folder it logs, then exits 0', async () => {
  const hub = await startHub('quit-signal');
  let client;
  try {
    client = await connect(hub.env, 'quit-signal');
    const charts = [
      {
        type: 'clusteredBar',
        title: 'Revenue by region',
        categories: ['Q1', 'Q2', 'Q3'],
        series: [{ name: 'EMEA', values: [12, 15, 14] }],
      },
      // A young cohort whose values stop at the last age it has reached.
      {
        recipe: 'cohort-retention',
        title: 'Retention by cohort',
        categories: ['M0', 'M1', 'M2', 'M3'],
        series: [
          { name: 'Q1 2025', values: [100, 81, 72, 66] },
          { name: 'Q2 2025', values: [100, 84] },
        ],
      },
    ];
    const expected = [];
    for (const chart of charts) {
      const ref = line(await call(client, 'create_chart', chart), 'chart_ref');
      assert.match(ref ?? '', /^chart-/);
      const data = JSON.parse(await call(client, 'get_chart_data', { chart_ref: ref })).chart_data;
      expected.push(data);
    }
    assert.deepEqual(expected[1].series.at(-1).values, [100, 84], 'the short cohort is drawn as given');

    const sent = Date.now();
    hub.hub.kill('SIGTERM');
    const { code, signal } = await exitWithin(hub.exited, 10000);
    assert.equal(signal, null);
    assert.equal(code, 0, hub.log());
    assert.ok(Date.now() - sent < 10000);

    const kept = hub.log().match(/kept (\d+) unsaved charts in (.*)$/m);
    assert.ok(kept, `no "kept" line in:\n${hub.log()}`);
    assert.equal(kept[1], '2');
    const folder = kept[2];
    assert.equal(folder.startsWith(join(hub.home, 'exports', 'recovered-')), true, folder);
    assert.doesNotMatch(hub.log(), /was not saved/);
    const saved = readdirSync(folder)
      .filter((name) => name.endsWith('.png'))
      .map((name) => chartDataInPng(readFileSync(join(folder, name))));
    assert.equal(saved.length, 2);
    const byTitle = (a, b) => String(a.title).localeCompare(String(b.title));
    assert.deepEqual(saved.sort(byTitle), expected.sort(byTitle));
  } finally {
    await client?.close().catch(() => {});
    await hub.cleanUp();
  }
});

test('SIGTERM without a chart ends the Hub at once with exit code 0 and keeps nothing', async () => {
  const hub = await startHub('quit-signal-empty');
  try {
    hub.hub.kill('SIGTERM');
    const { code, signal } = await exitWithin(hub.exited, 3000);
    assert.equal(signal, null);
    assert.equal(code, 0, hub.log());
    assert.doesNotMatch(hub.log(), /kept \d+ unsaved charts/);
    assert.equal(existsSync(join(hub.home, 'exports')), false, 'no recovered folder is made');
  } finally {
    await hub.cleanUp();
  }
});
