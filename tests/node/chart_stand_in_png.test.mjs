// A chart window's PNG export end to end, against a running
// `quenda --silent-boot` in an isolated home whose chart windows are played
// by the chart page stand-in: an agent creates a clustered bar chart of three
// coloured series and exports it. The PNG is judged by pngcheck, its "prIv"
// chunk by Node's zlib, and its bars by their pixels, decoded here with
// Node's zlib and the PNG row filters.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { agentRequest } from './agent_request.mjs';
import { startSilentHub } from './silent_hub.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

let hub;

function agent(method, path, body) {
  return agentRequest(hub.base, hub.token, method, path, body);
}

const COLOURS = [[0xd6, 0x27, 0x28], [0x2c, 0xa0, 0x2c], [0x1f, 0x77, 0xb4]];
const VALUES = [[30, 10, 20], [15, 25, 5], [20, 30, 12]];
const CHART = {
  type: 'clusteredBar',
  title: 'Revenue by region',
  categories: ['North', 'South', 'East'],
  series: VALUES.map((values, i) => ({ name: `${2023 + i}`, values })),
  colors: ['#d62728', '#2ca02c', '#1f77b4'],
  canvas: { width: 800, height: 450 },
};

function chunksOf(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const chunks = [];
  let at = 8;
  while (at + 12 <= bytes.length) {
    const length = bytes.readUInt32BE(at);
    chunks.push({ type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  assert.equal(at, bytes.length, 'the chunks end with the file');
  return chunks;
}

// 8-bit RGBA pixels of a non-interlaced PNG, every row filter undone.
function rgbaOf(chunks) {
  const header = chunks[0].data;
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  assert.deepEqual([...header.subarray(8)], [8, 6, 0, 0, 0], '8-bit RGBA, not interlaced');
  const raw = inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const stride = width * 4;
  assert.equal(raw.length, (stride + 1) * height);
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const left = x >= 4 ? pixels[y * stride + x - 4] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = x >= 4 && y > 0 ? pixels[(y - 1) * stride + x - 4] : 0;
      const p = left + up - upLeft;
      const paeth = Math.abs(p - left) <= Math.abs(p - up) && Math.abs(p - left) <= Math.abs(p - upLeft)
        ? left : Math.abs(p - up) <= Math.abs(p - upLeft) ? up : upLeft;
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      assert.notEqual(predicted, undefined, `row ${y} names filter ${filter}`);
      pixels[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predicted) & 0xff;
    }
  }
  return { width, height, pixels };
}

// The heights of the bars of one opaque colour, left to right: runs of
// columns holding it (narrow runs such as a legend swatch left out),
// measured from the first to the last pixel of the colour in the middle
// column of the run.
function barHeights({ width, height, pixels }, [r, g, b]) {
  const is = (x, y) => {
    const i = (y * width + x) * 4;
    return pixels[i] === r && pixels[i + 1] === g && pixels[i + 2] === b && pixels[i + 3] === 255;
  };
  const runs = [];
  for (let x = 0; x < width; ++x) {
    let holds = false;
    for (let y = 0; y < height && !holds; ++y) holds = is(x, y);
    if (!holds) continue;
    if (runs.length && runs.at(-1).to === x) runs.at(-1).to = x + 1;
    else runs.push({ from: x, to: x + 1 });
  }
  const widest = Math.max(0, ...runs.map((run) => run.to - run.from));
  return runs.filter((run) => (run.to - run.from) * 10 >= widest * 6).map((run) => {
    const x = (run.from + run.to) >> 1;
    let first = -1;
    let last = -1;
    for (let y = 0; y < height; ++y) {
      if (!is(x, y)) continue;
      if (first < 0) first = y;
      last = y;
    }
    return last - first + 1;
  });
}

before(async () => {
  hub = await startSilentHub(binary, 'stand-in-png');
});

after(async () => {
  await hub?.stop();
});

test('an exported clustered bar chart: pngcheck passes, its data reads back, its bars follow the values', async () => {
  const created = await agent('POST', '/mcp/create_async', { chart_data: CHART });
  assert.equal(created.status, 200, created.text);
  const label = created.json.window_label;
  assert.match(label, /^chart-/);
  const ready = await agent('GET', `/mcp/wait_ready?window_label=${label}&timeout_ms=10000`);
  assert.equal(ready.status, 200, ready.text);
  assert.equal(ready.json.status, 'ready');

  const target = join(hub.home, 'bars.png');
  const exported = await agent('POST', '/mcp/export_png', { window_label: label, file_path: target });
  assert.equal(exported.status, 200, exported.text);
  assert.equal(exported.json.png_path, target);
  const bytes = readFileSync(target);
  execFileSync('pngcheck', ['-v', target], { stdio: 'pipe' });

  const chunks = chunksOf(bytes);
  const types = chunks.map((c) => c.type).filter((type, i, all) => type !== 'IDAT' || all[i - 1] !== 'IDAT');
  assert.deepEqual(types, ['IHDR', 'prIv', 'IDAT', 'IEND']);
  const data = chunks[1].data;
  assert.equal(data[0], 1, 'the chart data is stored compressed');
  const carried = JSON.parse(inflateSync(data.subarray(1)).toString('utf8'));
  assert.equal(carried.type, 'clusteredBar');
  assert.deepEqual(carried.series.map((s) => s.values), VALUES);
  assert.deepEqual(carried.colors, CHART.colors);

  const picture = rgbaOf(chunks);
  assert.equal(picture.width, exported.json.width);
  const heights = COLOURS.map((colour) => barHeights(picture, colour));
  heights.forEach((bars, s) => assert.equal(bars.length, 3, `series ${s}: ${JSON.stringify(heights)}`));
  const perUnit = heights[2][1] / 30;
  assert.ok(perUnit > 4, `the tallest bar is ${heights[2][1]} px`);
  heights.forEach((bars, s) => bars.forEach((h, k) => {
    assert.ok(Math.abs(h - VALUES[s][k] * perUnit) <= 2, `series ${s} category ${k}: ${h} px for ${VALUES[s][k]}`);
  }));
});
