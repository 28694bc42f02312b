// The extension and the add-in played by `ws`, a WebSocket implementation of
// its own, against a running `quenda --silent-boot`: hello and heartbeat,
// reconciliation, chart sessions, remote calls answered and timed out, the
// PNG upload, supersession and disconnection; an agent drives charts on
// both peers through the HTTP routes meanwhile.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import WebSocket from 'ws';
import { agentRequest } from './agent_request.mjs';
import { startSilentHub } from './silent_hub.mjs';
import { waitFor } from './wait_for.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

// A PNG as far as the upload looks at it: the signature and a little more.
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from('picture')]);

let home;
let hub;
let base;
let mcpToken;
let bridge;

// An agent's request with the MCP token.
function agent(method, path, body) {
  return agentRequest(base, mcpToken, method, path, body);
}

// One peer connection: frames queue up until a test takes them by type.
class Peer {
  constructor(path) {
    this.frames = [];
    this.pings = 0;
    this.closed = false;
    this.socket = new WebSocket(base.replace('http', 'ws') + path);
    this.socket.on('message', (data) => this.frames.push(JSON.parse(data.toString())));
    this.socket.on('ping', () => { this.pings += 1; });
    this.socket.on('close', () => { this.closed = true; });
    this.opened = new Promise((resolve, reject) => {
      this.socket.once('open', resolve);
      this.socket.once('error', reject);
    });
  }
  send(type, payload) { this.socket.send(JSON.stringify({ type, payload })); }
  async next(type) {
    const found = await waitFor(() => {
      const at = this.frames.findIndex((frame) => frame.type === type);
      return at >= 0 ? this.frames.splice(at, 1)[0] : undefined;
    }, `a ${type} frame`);
    return found.payload;
  }
  close() { this.socket.close(); }
}

async function extension(bridgeId, tabs = []) {
  const peer = new Peer('/mcp/browser/ws');
  await peer.opened;
  peer.send('hello', { token: bridge.token, bridgeId, protocolVersion: 4, extensionVersion: '4.0.0' });
  const hello = await peer.next('hello_ok');
  const request = await peer.next('reconcile_request');
  peer.send('reconcile_snapshot', { hubEpoch: hello.hubEpoch, nonce: request.nonce, tabs, sessions: [], complete: true });
  await peer.next('reconcile_ack');
  peer.epoch = hello.hubEpoch;
  return peer;
}

before(async () => {
  hub = await startSilentHub(binary, 'bridge-test');
  ({ home, base, token: mcpToken } = hub);
  bridge = await (await fetch(base + '/mcp/browser/config')).json();
});

after(async () => {
  await hub?.stop();
});

test('a wrong token is refused and a probe learns the epoch', async () => {
  const stranger = new Peer('/mcp/browser/ws');
  await stranger.opened;
  stranger.send('hello', { token: 'not-the-token', bridgeId: 'x', protocolVersion: 4 });
  await waitFor(() => stranger.closed, 'the refusal');
  assert.equal(stranger.frames.length, 0);

  const probe = new Peer('/mcp/browser/ws');
  await probe.opened;
  probe.send('hello', { token: bridge.token, bridgeId: 'probe', protocolVersion: 4, clientKind: 'probe' });
  const answer = await probe.next('bridge_probe_ok');
  assert.equal(answer.protocolVersion, 4);
  await waitFor(() => probe.closed, 'the probe to be closed');
});

test('an agent creates and drives a chart in a Slides tab through the extension', async () => {
  const peer = await extension('profile-1', [{ tabId: 11, presentationId: 'deck-1', title: 'Deck - Google Slides', isActive: true }]);

  // The agent asks; the extension creates the chart and names its session.
  const creating = agent('POST', '/mcp/create_async', { surface: 'ce', chart_data: { type: 'bar', title: 'Q3' } });
  const create = await peer.next('create_chart');
  assert.equal(create.tabId, 11);
  assert.equal(create.presentationId, 'deck-1');
  assert.deepEqual(create.chartData, { type: 'bar', title: 'Q3' });
  peer.send('session_register', { hubEpoch: peer.epoch, sessionId: 'session-1', tabId: 11, presentationId: 'deck-1', revision: 1 });
  assert.deepEqual(await peer.next('session_register_ack'), { chartRef: 'ce:session-1', sessionId: 'session-1' });
  peer.send('create_chart_result', { requestId: create.requestId, ok: true, sessionId: 'session-1' });
  const created = await creating;
  assert.equal(created.status, 200, created.text);
  assert.deepEqual(created.json, { chart_ref: 'ce:session-1', status: 'unsaved', surface: 'ce', window_label: 'ce:session-1' });

  // An operation answered.
  const operating = agent('POST', '/mcp/op', { window_label: ' ce:session-1 ', op: 'edit', args: { title: 'Q4' } });
  const op = await peer.next('apply_op');
  assert.equal(op.sessionId, 'session-1');
  assert.deepEqual(op.args, { title: 'Q4' });
  peer.send('op_result', { requestId: op.requestId, ok: true, sessionId: 'session-1', resize: { width: 800, height: 450 } });
  const operated = await operating;
  assert.equal(operated.status, 200, operated.text);
  assert.deepEqual(operated.json.resized, { canvas_height: 450, canvas_width: 800, note: 'ce_surface' });

  // A wait that ends by its time-out: the session never says it is ready.
  peer.send('session_update', { hubEpoch: peer.epoch, sessionId: 'session-1', ready: false, revision: 2 });
  await sleep(100);
  const waited = await agent('GET', '/mcp/wait_ready?window_label=ce:session-1&timeout_ms=300');
  assert.equal(waited.status, 408);
  assert.equal(waited.text, 'CE chart did not become ready in time');

  // An export: the picture comes back by upload, for the call that asked.
  const target = join(home, 'exported.png');
  const exporting = agent('POST', '/mcp/export_png', { window_label: 'ce:session-1', file_path: target });
  const request = await peer.next('export_png');
  const upload = (id, epoch) => fetch(base + '/mcp/browser/export_upload', {
    method: 'POST',
    headers: {
      'x-plotwright-bridge-token': bridge.token,
      'x-plotwright-hub-epoch': epoch,
      'x-plotwright-request-id': id,
      'x-plotwright-width': '+640',
      'x-plotwright-height': '360px',
    },
    body: PNG,
  });
  assert.equal((await upload(request.requestId, 'an-older-run')).status, 409);
  assert.equal((await upload('never-asked', peer.epoch)).status, 404);
  // The add-in's upload path takes no picture for the extension's export.
  const crossed = await fetch(base + '/mcp/pptx/export_upload', {
    method: 'POST',
    headers: { 'x-plotwright-bridge-token': bridge.token, 'x-plotwright-hub-epoch': peer.epoch, 'x-plotwright-request-id': request.requestId },
    body: PNG,
  });
  assert.equal(crossed.status, 404);
  assert.equal((await upload(request.requestId, peer.epoch)).status, 200);
  const exported = await exporting;
  assert.equal(exported.status, 200, exported.text);
  assert.equal(exported.json.png_path, target);
  assert.equal(exported.json.width, 640);
  assert.equal(exported.json.height, null);
  assert.deepEqual(readFileSync(target), PNG);
  assert.equal((await upload(request.requestId, peer.epoch)).status, 404, 'a completed export takes no second picture');

  // Placing it into the deck is the extension's to do; the agent gets its answer.
  const placing = agent('POST', '/mcp/place_chart', { window_label: 'ce:session-1' });
  const place = await peer.next('place_chart');
  assert.equal(place.tabId, 11);
  peer.send('place_chart_result', { requestId: place.requestId, ok: true, sessionId: 'session-1', objectId: 'image-3',
                                    slideId: 'slide-2' });
  const placed = await placing;
  assert.equal(placed.status, 200, placed.text);
  assert.deepEqual(placed.json, { chart_ref: 'ce:session-1', object_id: 'image-3', ok: true, placement: null,
                                  presentation_id: null, slide_id: 'slide-2', surface: 'ce' });

  // The agent sees the session; closing it asks the extension and forgets it.
  const sessions = await agent('GET', '/mcp/sessions');
  assert.equal(sessions.json.sessions[0].chartRef, 'ce:session-1');
  const closing = agent('POST', '/mcp/close', { window_label: 'ce:session-1' });
  const close = await peer.next('close_chart');
  peer.send('close_chart_result', { requestId: close.requestId, ok: true });
  assert.deepEqual((await closing).json, { ok: true, surface: 'ce' });
  peer.close();
  await waitFor(() => peer.closed, 'the extension to go');
});

test('a frame over 16 MiB ends the connection', async () => {
  const peer = await extension('profile-big');
  peer.send('profile_account', { name: 'x'.repeat(17 * 1024 * 1024) });
  await waitFor(() => peer.closed, 'the connection to end');
});

test('a newer connection of a profile takes over, and a dropped one fails its calls', async () => {
  const first = await extension('profile-2', [{ tabId: 21, presentationId: 'deck-2', isActive: true }]);
  first.send('session_register', { hubEpoch: first.epoch, sessionId: 'session-2', tabId: 21, revision: 1 });
  await first.next('session_register_ack');

  const pending = agent('POST', '/mcp/op', { window_label: 'ce:session-2', op: 'edit', args: {} });
  await first.next('apply_op');
  first.close();
  const failed = await pending;
  assert.equal(failed.status, 500);
  assert.equal(failed.text, 'extension disconnected');

  const older = await extension('profile-3');
  const newer = await extension('profile-3');
  older.send('pong', null);
  await waitFor(() => older.closed, 'the older connection to be closed');
  const listed = await fetch(base + '/mcp/browser/sessions');
  assert.equal((await listed.json()).connected, true, 'the newer connection stays');
  newer.close();
});

test('the add-in connects, is pinged, and takes a chart through the routes', async () => {
  const addin = new Peer('/mcp/pptx/ws');
  await addin.opened;
  addin.send('session_register', { sessionId: 'too-early' });
  addin.send('hello', { token: bridge.token, bridgeId: 'addin-1', protocolVersion: 4, clientKind: 'pptx-coordinator',
                        extensionVersion: '2.1.0' });
  const hello = await addin.next('hello_ok');
  assert.equal(hello.protocolVersion, 4);
  await waitFor(() => addin.pings > 0, 'a ping from the Hub');
  addin.send('presentation_register', { presentationId: 'ppt-1', title: 'Board.pptx' });

  const creating = agent('POST', '/mcp/create_async', { surface: 'PPTX', chart_data: { type: 'line' } });
  const create = await addin.next('create_chart');
  assert.deepEqual(create.chartData, { type: 'line' });
  addin.send('session_register', { sessionId: 'pptx-session', revision: 1 });
  assert.deepEqual(await addin.next('session_register_ack'), { chartRef: 'pptx:pptx-session', sessionId: 'pptx-session' });
  addin.send('create_chart_result', { requestId: create.requestId, ok: true, sessionId: 'pptx-session' });
  const created = await creating;
  assert.equal(created.status, 200, created.text);
  assert.deepEqual(created.json, { chart_ref: 'pptx:pptx-session', status: 'staging', surface: 'pptx', window_label: 'pptx:pptx-session' });

  // A changing operation is followed by placing the chart on its slide.
  const operating = agent('POST', '/mcp/op', { window_label: 'pptx:pptx-session', op: 'edit', args: {} });
  const op = await addin.next('apply_op');
  addin.send('op_result', { requestId: op.requestId, ok: true, sessionId: 'pptx-session' });
  const place = await addin.next('place_chart');
  addin.send('place_chart_result', { requestId: place.requestId, ok: true, sessionId: 'pptx-session', objectId: 'shape-9' });
  const operated = await operating;
  assert.equal(operated.status, 200, operated.text);
  assert.equal(operated.json.status, 'placed');

  const sessions = await fetch(base + '/mcp/pptx/sessions');
  const listing = await sessions.json();
  assert.equal(listing.connections[0].presentationTitle, 'Board.pptx');
  assert.deepEqual(listing.sessions.map((s) => s.chartRef), ['pptx:pptx-session']);
  addin.close();
  await waitFor(async () => !(await (await fetch(base + '/mcp/pptx/sessions')).json()).connected, 'the add-in to go');
});
