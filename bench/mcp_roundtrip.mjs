// Round trips of MCP tool calls, measured from one official SDK client in one
// run: our adapter (`quenda --mcp`, forwarding to a running Hub) beside the
// reference server of the MCP project (`mcp-server-everything stdio`).
//
//   node bench/mcp_roundtrip.mjs <path to quenda> [calls]
//
// Packages come from tests/node (scripts/install-deps.sh installs them). The
// Hub runs in an isolated home, signed in against a fake service on loopback.
// Printed: median and p99 per tool, and the ratios the README records:
//   describe_chart_types (answered by the adapter) / everything's echo
//   wait_for_chart_ready on a ready hidden window (one Hub request) / echo
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const here = dirname(fileURLToPath(import.meta.url));
const packages = createRequire(join(here, '../tests/node/package.json'));
const load = (name) => import(pathToFileURL(packages.resolve(name)).href);
const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/client/stdio.js');
const everything = join(here, '../tests/node/node_modules/.bin/mcp-server-everything');

const binary = process.argv[2];
const calls = Number(process.argv[3] ?? 1000);
const warmUp = 100;
if (!binary || !existsSync(binary)) {
  console.error('usage: node bench/mcp_roundtrip.mjs <path to quenda> [calls]');
  process.exit(2);
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

async function measure(label, call) {
  for (let i = 0; i < warmUp; i += 1) await call();
  const times = [];
  for (let i = 0; i < calls; i += 1) {
    const start = process.hrtime.bigint();
    const result = await call();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (result.isError) throw new Error(`${label} failed: ${JSON.stringify(result.content)}`);
  }
  times.sort((a, b) => a - b);
  const row = { label, median_ms: percentile(times, 50), p99_ms: percentile(times, 99) };
  console.log(`${label.padEnd(44)} median ${row.median_ms.toFixed(3)} ms   p99 ${row.p99_ms.toFixed(3)} ms`);
  return row;
}

const home = mkdtempSync(join(tmpdir(), 'quenda-roundtrip-'));
const service = createServer((request, response) => {
  response.writeHead(request.url === '/api/validate-token' ? 200 : 404, { 'Content-Type': 'application/json' });
  response.end('{}');
});
await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
const env = {
  ...process.env,
  PLOTWRIGHT_EVAL: '1',
  PLOTWRIGHT_HOME: home,
  HOME: join(home, 'user'),
  PLOTWRIGHT_SESSION_TOKEN: 'roundtrip-session',
  PLOTWRIGHT_URL: `http://127.0.0.1:${service.address().port}`,
};
delete env.PLOTWRIGHT_MCP_REQUIRE_AUTH;
delete env.PLOTWRIGHT_MCP_DEBUG;

const hub = spawn(binary, ['--silent-boot'], { env, stdio: ['ignore', 'ignore', 'ignore'] });
const clients = [];
let chartRef;
try {
  for (let i = 0; i < 200 && !(existsSync(join(home, 'mcp-port')) && readFileSync(join(home, 'mcp-port'), 'utf8').trim()); i += 1) {
    await sleep(50);
  }
  const ours = new Client({ name: 'quenda-roundtrip', version: '1.0.0' });
  const reference = new Client({ name: 'quenda-roundtrip', version: '1.0.0' });
  clients.push(ours, reference);
  await ours.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'inherit' }));
  await reference.connect(new StdioClientTransport({ command: everything, args: ['stdio'], stderr: 'pipe' }));

  const created = await ours.callTool({
    name: 'create_chart',
    arguments: { type: 'clusteredBar', categories: ['A', 'B', 'C'], series: [{ name: 'S', values: [1, 2, 3] }] },
  });
  chartRef = created.content[0].text.match(/^chart_ref: (.+)$/m)?.[1];
  if (created.isError || !chartRef) throw new Error(`create_chart failed: ${created.content[0].text}`);

  const echo = await measure('everything: echo', () => reference.callTool({ name: 'echo', arguments: { message: 'hi' } }));
  const describe = await measure('quenda: describe_chart_types', () => ours.callTool({ name: 'describe_chart_types', arguments: {} }));
  const ready = await measure('quenda: wait_for_chart_ready (ready window)',
    () => ours.callTool({ name: 'wait_for_chart_ready', arguments: { chart_ref: chartRef } }));
  console.log(`describe_chart_types / echo: median ${(describe.median_ms / echo.median_ms).toFixed(2)}x, ` +
              `p99 ${(describe.p99_ms / echo.p99_ms).toFixed(2)}x (target within 1.5x)`);
  console.log(`wait_for_chart_ready / echo: median ${(ready.median_ms / echo.median_ms).toFixed(2)}x, ` +
              `p99 ${(ready.p99_ms / echo.p99_ms).toFixed(2)}x (target within 2.5x)`);
} finally {
  // An unsaved chart would make the Hub ask before quitting: close it first.
  if (chartRef) await clients[0]?.callTool({ name: 'close_chart', arguments: { chart_ref: chartRef } }).catch(() => {});
  await Promise.all(clients.map((client) => client.close().catch(() => {})));
  hub.kill('SIGTERM');
  const ended = await Promise.race([
    new Promise((resolve) => (hub.exitCode !== null ? resolve(true) : hub.once('exit', () => resolve(true)))),
    sleep(10000).then(() => false),
  ]);
  if (!ended) hub.kill('SIGKILL');
  service.close();
  rmSync(home, { recursive: true, force: true });
}
