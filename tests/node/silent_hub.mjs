// A `quenda --silent-boot` in a fresh, isolated home, signed in against a
// local fake of the service that accepts any session token: its local API's
// address and MCP token, the environment it runs in (for an adapter of the
// same home), and a stop that ends it and removes the home.
// Options: `env`, more variables for quenda; `forward`, an origin that gets
// every service request but the session check (a fuller fake of the service).
import { spawn } from 'node:child_process';
import { createServer, request as httpRequest } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './wait_for.mjs';

export async function startSilentHub(binary, name, { env: extraEnv = {}, forward } = {}) {
  const home = mkdtempSync(join(tmpdir(), `quenda-${name}-`));
  const service = createServer((request, response) => {
    if (forward && request.url !== '/api/validate-token') {
      forwardRequest(forward, request, response);
      return;
    }
    response.writeHead(request.url === '/api/validate-token' ? 200 : 404, { 'Content-Type': 'application/json' });
    response.end('{}');
  });
  await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));
  const env = { ...isolatedEnv(home, name, service), ...extraEnv };
  delete env.PLOTWRIGHT_MCP_REQUIRE_AUTH;
  const hub = spawn(binary, ['--silent-boot'], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const stop = async () => {
    hub.kill('SIGTERM');
    await new Promise((resolve) => (hub.exitCode !== null ? resolve() : hub.once('exit', resolve)));
    service.close();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const portFile = join(home, 'mcp-port');
    const port = await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), 'the port file');
    return { home, env, base: `http://127.0.0.1:${port}`, token: readFileSync(join(home, 'mcp-token'), 'utf8').trim(), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// The environment of a Hub (or an adapter) in the isolated `home`, signed in
// as `name` against the fake service listening on `service`.
export function isolatedEnv(home, name, service) {
  return {
    ...process.env,
    PLOTWRIGHT_EVAL: '1',
    PLOTWRIGHT_HOME: home,
    HOME: join(home, 'user'),
    PLOTWRIGHT_SESSION_TOKEN: `${name}-session`,
    PLOTWRIGHT_URL: `http://127.0.0.1:${service.address().port}`,
  };
}

// Hands the request to `origin` and its answer back, both streamed.
function forwardRequest(origin, request, response) {
  const target = new URL(request.url, origin);
  const headers = { ...request.headers, host: target.host };
  const onward = httpRequest(target, { method: request.method, headers }, (answer) => {
    response.writeHead(answer.statusCode, answer.headers);
    answer.pipe(response);
  });
  onward.on('error', (error) => {
    response.writeHead(502, { 'Content-Type': 'text/plain' });
    response.end(String(error));
  });
  request.pipe(onward);
}
