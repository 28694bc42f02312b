// The fake of Google and the vendor service run as a process: it says its
// port, answers a presentation to a token its broker handed out, reports
// what it was asked through its control routes, and stops when told.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import readline from 'node:readline';

const binary = process.env.FAKE_GOOGLE_BINARY;
const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'support', 'google_fixtures');
const deckId = '1hubDeckFixtureA1b2C3d4E5f6G7h8I9j0KlMn';
const session = 'node-session';

async function startFake(extraArgs = []) {
  assert.ok(binary, 'FAKE_GOOGLE_BINARY names the fake_google executable');
  const child = spawn(binary, ['--fixtures', fixtures, '--session-token', session, ...extraArgs], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = readline.createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    once(child, 'exit').then(([code]) => { throw new Error(`fake_google exited with ${code} before its port`); }),
  ]);
  assert.match(line, /^\d+$/);
  return { child, origin: `http://127.0.0.1:${line}` };
}

async function brokerToken(origin, fileId) {
  const response = await fetch(`${origin}/api/google/access-token`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ presentationId: fileId }),
  });
  return { status: response.status, body: await response.json() };
}

test('serves a fixture deck to a broker token and stops when its input closes', async () => {
  const { child, origin } = await startFake();
  try {
    const refused = await fetch(`${origin}/v1/presentations/${deckId}`);
    assert.equal(refused.status, 401);
    assert.equal((await refused.json()).error.status, 'UNAUTHENTICATED');

    const grant = await brokerToken(origin, deckId);
    assert.equal(grant.status, 200);
    assert.equal(grant.body.status, 'authorized');
    const deck = await fetch(`${origin}/v1/presentations/${deckId}`, {
      headers: { Authorization: `Bearer ${grant.body.access_token}` },
    });
    assert.equal(deck.status, 200);
    const body = await deck.json();
    assert.equal(body.presentationId, deckId);
    assert.deepEqual(body.slides.map((slide) => slide.objectId), ['s1', 's2', 's3']);
    assert.equal(body.slides[1].pageElements[2].image.contentUrl, `${origin}/content/chart-1.png`);

    const log = await (await fetch(`${origin}/__fake/requests`)).json();
    assert.deepEqual(log.map((r) => `${r.method} ${r.target}`), [
      `GET /v1/presentations/${deckId}`,
      'POST /api/google/access-token',
      `GET /v1/presentations/${deckId}`,
    ]);
    assert.deepEqual(JSON.parse(log[1].body), { presentationId: deckId });
  } finally {
    child.stdin.end();
  }
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('takes verdicts from its flags and its control route, and stops on SIGTERM', async () => {
  const { child, origin } = await startFake(['--verdict', `${deckId}=reauth_required:https://vendor.test/again`]);
  try {
    const first = await brokerToken(origin, deckId);
    assert.equal(first.body.status, 'reauth_required');
    assert.equal(first.body.reauth_url, 'https://vendor.test/again');

    const set = await fetch(`${origin}/__fake/verdict`, {
      method: 'POST',
      body: JSON.stringify({ file: deckId, status: 'needs_permission', url: 'https://vendor.test/pick' }),
    });
    assert.equal(set.status, 200);
    const second = await brokerToken(origin, deckId);
    assert.equal(second.body.status, 'needs_permission');
    assert.equal(second.body.picker_url, 'https://vendor.test/pick');

    const bad = await fetch(`${origin}/__fake/verdict`, { method: 'POST', body: '{"status":"maybe"}' });
    assert.equal(bad.status, 400);
  } finally {
    child.kill('SIGTERM');
  }
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('puts hostile markup into a document\'s HTML export through its control route', async () => {
  const docId = '1hubDocFixtureZ9y8X7w6V5u4T3s2R1q0PoNm';
  const { child, origin } = await startFake();
  try {
    const grant = await fetch(`${origin}/api/google/access-token`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${session}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ documentId: docId }),
    });
    const token = (await grant.json()).access_token;
    const exported = async () => {
      const response = await fetch(`${origin}/drive/v3/files/${docId}/export?mimeType=text%2Fhtml`, {
        headers: { Authorization: `Bearer ${token}` },
      });
      assert.equal(response.status, 200);
      return response.text();
    };
    const plain = await exported();
    assert.match(plain, /^<html><head><meta content="text\/html; charset=UTF-8"/);
    assert.match(plain, />Field report<\/span><\/h1>/);

    const control = (body) => fetch(`${origin}/__fake/export`, { method: 'POST', body: JSON.stringify(body) });
    assert.equal((await control({ document: docId, markup: '<script>alert(1)</script>' })).status, 200);
    assert.ok((await exported()).endsWith('<script>alert(1)</script></body></html>'));
    assert.equal((await control({ document: docId, html: '<html><body onload="x()"></body></html>' })).status, 200);
    assert.equal(await exported(), '<html><body onload="x()"></body></html>');
    assert.equal((await control({ document: docId, html: '', markup: '' })).status, 200);
    assert.equal(await exported(), plain);
    assert.equal((await control({ html: 'x' })).status, 400);
  } finally {
    child.stdin.end();
  }
  await once(child, 'exit');
});
