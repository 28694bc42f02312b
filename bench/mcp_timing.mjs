// What the timing scripts that drive `quenda --mcp` share: the official MCP
// client (installed with the Node tests), medians, and a POST to the Hub's
// local API timed by curl itself.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const packages = createRequire(join(here, '../tests/node/package.json'));
const load = (name) => import(pathToFileURL(packages.resolve(name)).href);
export const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
export const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/client/stdio.js');

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One POST of `body` to `path` by curl; its own total time, so the start of
// the curl process is not counted against it. Throws unless the answer is 200.
export function curlPostMs({ port, token }, path, body) {
  const out = execFileSync('curl', ['-s', '-o', '/dev/null', '-w', '%{http_code} %{time_total}',
    '-H', `X-Plotwright-Token: ${token}`, '-H', 'Content-Type: application/json', '--data', body,
    `http://127.0.0.1:${port}${path}`], { encoding: 'utf8' });
  const [status, seconds] = out.trim().split(' ');
  if (status !== '200') throw new Error(`${path} answered ${status}`);
  return Number(seconds) * 1000;
}
