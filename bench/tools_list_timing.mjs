// tools/list through the official MCP client: our adapter (`quenda --mcp`,
// which answers the list itself, no Hub needed) beside the MCP project's
// reference server (`mcp-server-everything stdio`), in one run, calls in
// turns. The two lists differ in size, so the figure compared is the median
// time per kilobyte of answer; target: ours within 1.2x of the reference's.
//
//   node bench/tools_list_timing.mjs <path to quenda> [calls]
//
// Prints one line per server and, last, one JSON line with the figures.
// The exit status is 0 when the target is met.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Client, StdioClientTransport, median } from './mcp_timing.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const everything = join(here, '../tests/node/node_modules/.bin/mcp-server-everything');
const binary = process.argv[2];
const calls = Number(process.argv[3] ?? 500);
const warmUp = 50;
if (!binary || !existsSync(binary)) {
  console.error('usage: node bench/tools_list_timing.mjs <path to quenda> [calls]');
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'quenda-tools-list-'));
const env = { ...process.env, PLOTWRIGHT_HOME: home, HOME: join(home, 'user'), PLOTWRIGHT_MCP_NO_AUTOLAUNCH: '1' };
delete env.PLOTWRIGHT_MCP_DEBUG;
delete env.PLOTWRIGHT_ENV;
delete env.PLOTWRIGHT_HUB_ENV;

const servers = [
  { label: 'quenda --mcp', command: binary, args: ['--mcp'], env },
  { label: 'server-everything', command: everything, args: ['stdio'] },
];
try {
  for (const server of servers) {
    server.client = new Client({ name: 'quenda-tools-list', version: '1.0.0' });
    await server.client.connect(new StdioClientTransport({
      command: server.command, args: server.args, env: server.env, stderr: 'pipe',
    }));
    const answer = await server.client.listTools();
    server.tools = answer.tools.length;
    server.kilobytes = Buffer.byteLength(JSON.stringify(answer)) / 1024;
    server.times = [];
  }
  for (let i = 0; i < warmUp + calls; i += 1) {
    for (const server of servers) {
      const start = process.hrtime.bigint();
      await server.client.listTools();
      if (i >= warmUp) server.times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
  }
  for (const server of servers) {
    server.median_ms = median(server.times);
    server.ms_per_kb = server.median_ms / server.kilobytes;
    console.log(`${server.label.padEnd(18)} ${String(server.tools).padStart(3)} tools, ` +
      `${server.kilobytes.toFixed(1)} KB: median ${server.median_ms.toFixed(3)} ms, ` +
      `${(server.ms_per_kb * 1000).toFixed(1)} us/KB`);
  }
  const [ours, reference] = servers;
  const ratio = ours.ms_per_kb / reference.ms_per_kb;
  console.log(JSON.stringify({
    calls, tools: ours.tools, kb: ours.kilobytes, median_ms: ours.median_ms,
    reference_tools: reference.tools, reference_kb: reference.kilobytes, reference_median_ms: reference.median_ms,
    ratio_per_kb: ratio,
  }));
  console.log(`tools/list per KB of answer: ${ratio.toFixed(2)}x the reference (target <= 1.2x) ` +
    `${ratio <= 1.2 ? 'PASS' : 'FAIL'}`);
  process.exitCode = ratio <= 1.2 ? 0 : 1;
} finally {
  await Promise.all(servers.map((server) => server.client?.close().catch(() => {})));
  rmSync(home, { recursive: true, force: true });
}
