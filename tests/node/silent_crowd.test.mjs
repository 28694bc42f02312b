// A crowd of silent connections against a running `quenda --silent-boot`
// held to 1,024 descriptors (soft and hard, so it cannot raise them): bridge
// sockets upgraded by `ws` that never say hello, and plain connections that
// never send a request. The Hub sheds the oldest strangers, keeps answering,
// and closes a bridge socket that stays silent for 10 s.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';
import { waitFor } from './wait_for.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

const SILENT_UPGRADES = 1100;
const IDLE_CONNECTIONS = 1100;
// The server's limit on unauthenticated connections per listener.
const STRANGERS_KEPT = 256;

let home;
let hub;
let base;
let bridgeToken;

// A bridge socket as a stranger opens it: upgraded, then nothing.
function silentUpgrade() {
  const socket = new WebSocket(base.replace('http', 'ws') + '/mcp/browser/ws');
  const peer = { socket, closed: false, closedAt: 0 };
  socket.on('close', () => { peer.closed = true; peer.closedAt = Date.now(); });
  socket.on('error', () => {});
  peer.opened = new Promise((resolve) => {
    socket.once('open', () => resolve(true));
    socket.once('close', () => resolve(false));
  });
  return peer;
}

// A plain connection that never sends a request.
function idleConnection(port) {
  const socket = connect(port, '127.0.0.1');
  const peer = { socket, closed: false };
  socket.on('close', () => { peer.closed = true; });
  socket.on('error', () => {});
  peer.connected = new Promise((resolve) => {
    socket.once('connect', () => resolve(true));
    socket.once('close', () => resolve(false));
  });
  return peer;
}

before(async () => {
  home = mkdtempSync(join(tmpdir(), 'quenda-crowd-'));
  const env = { ...process.env, PLOTWRIGHT_EVAL: '1', PLOTWRIGHT_HOME: home, HOME: join(home, 'user') };
  // `ulimit -n` sets the hard limit too: the Hub has 1,024 descriptors and no more.
  hub = spawn('/bin/sh', ['-c', 'ulimit -n 1024 && exec "$0" --silent-boot', binary],
              { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const port = await waitFor(() => existsSync(join(home, 'mcp-port')) && readFileSync(join(home, 'mcp-port'), 'utf8').trim(), 'the port file');
  base = `http://127.0.0.1:${port}`;
  bridgeToken = (await (await fetch(base + '/mcp/browser/config')).json()).token;
});

after(async () => {
  hub?.kill('SIGTERM');
  await new Promise((resolve) => (hub.exitCode !== null ? resolve() : hub.once('exit', resolve)));
  rmSync(home, { recursive: true, force: true });
});

test('the API answers beside 1,100 silent upgrades and 1,100 idle connections, and sheds the oldest', async () => {
  const port = Number(new URL(base).port);
  const upgrades = [];
  for (let i = 0; i < SILENT_UPGRADES; i += 100) {
    const batch = Array.from({ length: 100 }, () => silentUpgrade());
    upgrades.push(...batch);
    const opened = await Promise.all(batch.map((peer) => peer.opened));
    assert.ok(opened.filter(Boolean).length > 0, 'the newest upgrades of each batch are taken');
  }
  const idle = Array.from({ length: IDLE_CONNECTIONS }, () => idleConnection(port));
  await Promise.all(idle.map((peer) => peer.connected));

  // The probe must be answered while the crowd is still connected, well
  // before any stranger's own timeout could free a slot: the abort bounds it.
  // How fast it answers under load is a benchmark's business, not this test's.
  const answer = await fetch(base + '/mcp/port', { signal: AbortSignal.timeout(5000) });
  assert.equal(answer.status, 200);
  assert.equal((await answer.json()).port, port);

  // Strangers beyond the limit were shed, the oldest first: every silent
  // upgrade (all older than the idle connections), then idle connections
  // until only the newest remain.
  const open = () => [...upgrades, ...idle].filter((peer) => !peer.closed).length;
  await waitFor(() => open() <= STRANGERS_KEPT, `at most ${STRANGERS_KEPT} strangers to stay (${open()} open)`);
  assert.ok(upgrades.every((peer) => peer.closed), 'the silent upgrades went first');
  assert.ok(!idle[IDLE_CONNECTIONS - 1].closed, 'the newest stranger stays');

  for (const peer of [...upgrades, ...idle]) {
    if (peer.socket.terminate) peer.socket.terminate(); else peer.socket.destroy();
  }
});

test('a bridge socket is closed 10 s after its upgrade unless it says a valid hello', async () => {
  const silent = silentUpgrade();
  assert.ok(await silent.opened);
  const upgradedAt = Date.now();
  const greeted = new WebSocket(base.replace('http', 'ws') + '/mcp/browser/ws');
  let greetedClosed = false;
  greeted.on('close', () => { greetedClosed = true; });
  await new Promise((resolve, reject) => { greeted.once('open', resolve); greeted.once('error', reject); });
  greeted.send(JSON.stringify({ type: 'hello', payload: { token: bridgeToken, bridgeId: 'crowd-profile', protocolVersion: 4 } }));

  await waitFor(() => silent.closed, 'the silent socket to be closed', 20000);
  const after = silent.closedAt - upgradedAt;
  assert.ok(after >= 9500 && after < 13000, `closed ${after} ms after its upgrade`);
  assert.ok(!greetedClosed, 'a peer that said hello stays');
  greeted.terminate();
});
