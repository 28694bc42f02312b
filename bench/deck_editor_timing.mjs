// The hub window's native deck editor as an agent reaches it, through the
// official MCP client and `quenda --mcp`, against what it rests on, in one
// run (bench/deck_editor_timing.sh builds the programs and runs this):
//
//   * inspect_presentation of a local 30-slide deck, against curl POSTing
//     {"preview_ref"} of the same deck to the Hub's "/mcp/file/inspect";
//     five calls each to warm up, then `calls` each in turns; medians.
//   * render_slide of each of the 30 slides at 960 px through file_call,
//     against slide_render::png of the same slide in a program of its own
//     (bench/slide_png_timing.cpp), in turns slide by slide; both sides have
//     the deck loaded and slide 1 drawn at 480 px first; totals.
//
//   node bench/deck_editor_timing.mjs <quenda> <slide_png_timing> <deck.pptx> [calls]
//
// The deck is copied to a temporary folder and brought to 30 slides by the
// editor's add_slide when it has fewer. `quenda --silent-boot` runs in an
// isolated home with no editor script, so its own deck editor answers; the
// adapter finds that Hub through the home's port file. Prints one line per
// side, the ratios, and a last line of JSON for the script; exits 1 when a
// call fails.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client, StdioClientTransport, curlPostMs, median } from './mcp_timing.mjs';

const { startSilentHub } = await import('../tests/node/silent_hub.mjs');

const [binary, pngTiming, source, callsText] = process.argv.slice(2);
const calls = Number(callsText ?? 50);
const slideCount = 30;
const width = 960;
const warmUp = 5;
if (!binary || !existsSync(binary) || !pngTiming || !existsSync(pngTiming) || !source || !existsSync(source) || !(calls > 0)) {
  console.error('usage: node bench/deck_editor_timing.mjs <quenda> <slide_png_timing> <deck.pptx> [calls]');
  process.exit(2);
}

const sum = (values) => values.reduce((total, value) => total + value, 0);

function textOf(result) {
  return result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
}

let client;
async function tool(name, args) {
  const start = process.hrtime.bigint();
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: 120000 });
  const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
  if (result.isError) throw new Error(`${name} failed: ${textOf(result).slice(0, 400)}`);
  return { result, elapsed };
}

// The reference picture's own time, as the program measured it.
function pngMs(deck, index) {
  const [ms, bytes] = execFileSync(pngTiming, [deck, String(index), String(width)], { encoding: 'utf8' }).trim().split(' ');
  if (!(Number(bytes) > 0)) throw new Error(`slide_png_timing drew nothing for slide ${index + 1}`);
  return Number(ms);
}

const work = mkdtempSync(join(tmpdir(), 'deck-editor-timing-'));
const deck = join(work, 'deck.pptx');
copyFileSync(source, deck);
let hub;
try {
  hub = await startSilentHub(binary, 'deck-editor-timing');
  const { port } = new URL(hub.base);
  const env = { ...hub.env };
  for (const name of ['PLOTWRIGHT_MCP_REQUIRE_AUTH', 'PLOTWRIGHT_MCP_DEBUG', 'PLOTWRIGHT_HUB_URL', 'PLOTWRIGHT_EVAL_EDITOR_SCRIPT']) {
    delete env[name];
  }
  client = new Client({ name: 'deck-editor-timing', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'inherit' }));

  // ---- the deck: 30 slides
  const opened = textOf((await tool('open_file', { file_path: deck })).result);
  let slides = Number(opened.match(/^opened .*: (\d+) slides?$/m)?.[1]);
  if (!(slides > 0) || slides > slideCount) throw new Error(`the deck must have 1 to ${slideCount} slides: ${opened}`);
  for (; slides < slideCount; slides += 1) await tool('file_call', { file_path: deck, tool: 'add_slide', args: {} });

  // ---- inspect_presentation against /mcp/file/inspect
  const first = textOf((await tool('inspect_presentation', { file_path: deck })).result);
  const previewRef = first.match(/^preview_ref: (\S+)$/m)?.[1];
  if (!previewRef) throw new Error(`no preview_ref in ${first.slice(0, 400)}`);
  if (!first.includes(`(${slideCount} slides)`)) throw new Error(`not a ${slideCount}-slide deck: ${first.slice(0, 400)}`);
  const api = { port, token: hub.token };
  const body = JSON.stringify({ preview_ref: previewRef });
  for (let i = 0; i < warmUp; i += 1) {
    await tool('inspect_presentation', { file_path: deck });
    curlPostMs(api, '/mcp/file/inspect', body);
  }
  // Interleaved, so that a slow spell of the machine hits both.
  const inspected = [];
  const routed = [];
  let lines = 0;
  for (let i = 0; i < calls; i += 1) {
    const { result, elapsed } = await tool('inspect_presentation', { file_path: deck });
    lines = textOf(result).split('\n').length;
    inspected.push(elapsed);
    routed.push(curlPostMs(api, '/mcp/file/inspect', body));
  }

  // ---- render_slide against slide_render::png
  await tool('file_call', { file_path: deck, tool: 'render_slide', args: { index: 0, width: width / 2 } });
  const rendered = [];
  const drawn = [];
  for (let index = 0; index < slideCount; index += 1) {
    drawn.push(pngMs(deck, index));
    const { result, elapsed } = await tool('file_call', { file_path: deck, tool: 'render_slide', args: { index } });
    if (!result.content.some((part) => part.type === 'image' && part.mimeType === 'image/png')) {
      throw new Error(`render_slide gave no picture of slide ${index + 1}`);
    }
    rendered.push(elapsed);
  }

  const figures = {
    slides: slideCount,
    calls,
    lines,
    inspect_ms: median(inspected),
    inspect_route_ms: median(routed),
    render_total_ms: sum(rendered),
    png_total_ms: sum(drawn),
    render_median_ms: median(rendered),
    png_median_ms: median(drawn),
  };
  figures.inspect_ratio = figures.inspect_ms / figures.inspect_route_ms;
  figures.render_ratio = figures.render_total_ms / figures.png_total_ms;
  console.log(`inspect_presentation through the SDK client: median ${figures.inspect_ms.toFixed(1)} ms (${lines} lines)`);
  console.log(`curl POST /mcp/file/inspect (preview_ref):   median ${figures.inspect_route_ms.toFixed(1)} ms`);
  console.log(`ratio ${figures.inspect_ratio.toFixed(3)} (target within 1.5x)`);
  console.log(`render_slide at ${width} px, ${slideCount} slides: total ${figures.render_total_ms.toFixed(1)} ms `
              + `(median ${figures.render_median_ms.toFixed(1)} ms)`);
  console.log(`slide_render::png, the same slides:     total ${figures.png_total_ms.toFixed(1)} ms `
              + `(median ${figures.png_median_ms.toFixed(1)} ms)`);
  console.log(`ratio ${figures.render_ratio.toFixed(3)} (target within 1.2x)`);
  console.log(JSON.stringify(figures));
} finally {
  await client?.close();
  await hub?.stop();
  rmSync(work, { recursive: true, force: true });
}
