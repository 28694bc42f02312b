// The official MCP client connected to `quenda --mcp` in an isolated home,
// signed in against a local fake of the service that accepts any session
// token. The first tool call that needs the Hub launches it in the same home.
// `prepare(home)` lays out the home before the adapter starts; `env` adds
// variables (an object, or a function of the home that gives one). stop() closes the client, ends the Hubs it launched, and removes
// the home.
import { createServer } from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { stopHubsOfHome } from './adapter_hubs.mjs';
import { isolatedEnv } from './silent_hub.mjs';

export async function startAdapterClient(binary, name, { env: extraEnv = {}, prepare } = {}) {
  const home = mkdtempSync(join(tmpdir(), `quenda-${name}-`));
  const service = createServer((request, response) => {
    response.writeHead(request.url === '/api/validate-token' ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end('{}');
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  let client;
  const stop = async () => {
    await client?.close();
    await stopHubsOfHome(home);
    service.close();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    await prepare?.(home);
    const env = {
      ...isolatedEnv(home, name, service),
      ...(typeof extraEnv === 'function' ? extraEnv(home) : extraEnv),
    };
    for (const variable of ['PLOTWRIGHT_MCP_REQUIRE_AUTH', 'PLOTWRIGHT_MCP_NO_AUTOLAUNCH', 'PLOTWRIGHT_ENV', 'PLOTWRIGHT_HUB_ENV']) {
      delete env[variable];
    }
    client = new Client({ name: `quenda-${name}`, version: '1.0.0' });
    await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'inherit' }));
    return { home, client, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
