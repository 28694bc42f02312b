// inspect_presentation of a Google Slides deck through the official MCP
// client and `quenda --mcp`, against curl POSTing the tool's own request body
// to the Hub's "/mcp/file/inspect" (bench/inspect_presentation_timing.sh
// builds the programs, writes the fixtures and runs this).
//
//   node bench/inspect_presentation_timing.mjs <quenda> <fake_google> <fixtures> <deck id> [calls]
//
// The fake serves the fixtures as Google and as the service; `quenda
// --silent-boot` runs in an isolated home signed in against it, and the
// adapter finds that Hub through the home's port file. Both sides warm up
// first; then each makes `calls` calls (50 by default), in turns, and the
// medians are compared. Prints one line per side, the ratio, and a last line
// of JSON for the script; exits 1 when a call fails.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Client, StdioClientTransport, curlPostMs, median } from './mcp_timing.mjs';
const { startFakeGoogle } = await import('../tests/node/fake_google_process.mjs');
const { startSilentHub } = await import('../tests/node/silent_hub.mjs');

const [binary, fakeBinary, fixtures, deckId, callsText] = process.argv.slice(2);
const calls = Number(callsText ?? 50);
const warmUp = 5;
const session = 'timing-session';
if (!binary || !existsSync(binary) || !fakeBinary || !existsSync(fakeBinary) || !fixtures || !deckId || !(calls > 0)) {
  console.error('usage: node bench/inspect_presentation_timing.mjs <quenda> <fake_google> <fixtures> <deck id> [calls]');
  process.exit(2);
}
const args = { presentation_url: `gslides:${deckId}` };
// What the tool sends for these arguments: the presentation target object,
// every slide, no pictures.
const body = JSON.stringify({ file_path: null, preview_ref: null, presentation_url: args.presentation_url, slides: [], thumbnails: false });

let lines = 0;
async function toolMs(client) {
  const start = process.hrtime.bigint();
  const result = await client.callTool({ name: 'inspect_presentation', arguments: args }, undefined, { timeout: 120000 });
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  const text = result.content.find((part) => part.type === 'text')?.text ?? '';
  if (result.isError) throw new Error(`inspect_presentation failed: ${text.slice(0, 400)}`);
  lines = text.split('\n').length;
  return elapsed;
}

const fake = await startFakeGoogle(fakeBinary, fixtures, session);
const google = { PLOTWRIGHT_SESSION_TOKEN: session, PLOTWRIGHT_URL: fake.origin, PLOTWRIGHT_EVAL_GOOGLE_URL: fake.origin };
let hub;
let client;
try {
  hub = await startSilentHub(binary, 'inspect-timing', { env: google });
  const { port } = new URL(hub.base);
  const env = { ...process.env, PLOTWRIGHT_EVAL: '1', PLOTWRIGHT_HOME: hub.home, HOME: join(hub.home, 'user'), ...google };
  for (const name of ['PLOTWRIGHT_MCP_REQUIRE_AUTH', 'PLOTWRIGHT_MCP_DEBUG', 'PLOTWRIGHT_HUB_URL']) delete env[name];
  client = new Client({ name: 'inspect-presentation-timing', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'inherit' }));
  const api = { port, token: hub.token };

  for (let i = 0; i < warmUp; i += 1) {
    await toolMs(client);
    curlPostMs(api, '/mcp/file/inspect', body);
  }
  // Interleaved, so that a slow spell of the machine or the fake hits both.
  const tool = [];
  const raw = [];
  for (let i = 0; i < calls; i += 1) {
    tool.push(await toolMs(client));
    raw.push(curlPostMs(api, '/mcp/file/inspect', body));
  }
  const figures = { tool_ms: median(tool), curl_ms: median(raw), calls, lines };
  figures.ratio = figures.tool_ms / figures.curl_ms;
  console.log(`inspect_presentation through the SDK client: median ${figures.tool_ms.toFixed(1)} ms (${lines} lines)`);
  console.log(`curl POST /mcp/file/inspect:                 median ${figures.curl_ms.toFixed(1)} ms`);
  console.log(`ratio ${figures.ratio.toFixed(3)} (target within 1.25x)`);
  console.log(JSON.stringify(figures));
} finally {
  await client?.close();
  await hub?.stop();
  await fake.stop();
}
