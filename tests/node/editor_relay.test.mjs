// Agents' project, office and file tools end to end: the official MCP client
// starts `quenda --mcp` in an isolated home that holds one project, signed in
// against a fake service; the Hub it launches plays its hub window's editor
// with the editor stand-in, scripted here. What reaches the editor, what the
// agent gets back, and the project's log of MCP tool calls are checked; the
// new presentation is read by LibreOffice, a program we did not write.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agentRequest } from './agent_request.mjs';
import { startAdapterClient } from './adapter_client.mjs';
import { need, sofficeConvert } from '../support/peers.mjs';
import { waitFor } from './wait_for.mjs';

const binary = process.env.QUENDA_BINARY;
assert.ok(binary, 'QUENDA_BINARY names the quenda executable');

const settings = JSON.stringify({ name: 'Quarterly', goal: 'Grow the northern region' });
const script = {
  answers: [
    { action: 'project_call', tool: 'get_project_settings', reply: { ok: true, text: settings } },
    { action: 'office_call', tool: 'list_files', reply: { ok: true, text: 'deck.pptx\nsales.csv' } },
    { action: 'office_call', tool: 'read_csv', reply: { ok: false, error: 'sales.csv has no rows.' } },
    { action: 'call', tool: 'inspect_presentation', reply: { ok: true, text: 'deck.pptx: 1 slide' } },
  ],
  otherwise: { reply: { ok: true, text: 'done' } },
};

let adapter;
let home;
let project;
let seenFile;
let client;

async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content.filter((part) => part.type === 'text').map((part) => part.text).join('\n');
  return { ...result, text };
}

// Every request the stand-in heard, once each, in order.
function heard() {
  if (!existsSync(seenFile)) return [];
  return readFileSync(seenFile, 'utf8').trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// The home holds one project with a deck, and the stand-in's script.
function prepare(at) {
  project = join(at, 'Quarterly');
  mkdirSync(project);
  writeFileSync(join(project, 'deck.pptx'), 'the stand-in never opens it');
  mkdirSync(join(at, 'app-data'));
  writeFileSync(
    join(at, 'app-data', 'workspaces.json'),
    JSON.stringify({
      workspaces: [{ id: 'a1b2c3d4e5', name: 'Quarterly', root: project, added_at_ms: 1700000000000 }],
      conversations: [],
    }, null, 2),
  );
  seenFile = join(at, 'editor-seen.jsonl');
  writeFileSync(join(at, 'editor-script.json'), JSON.stringify({ seen: seenFile, ...script }));
}

before(async () => {
  adapter = await startAdapterClient(binary, 'relay-test', {
    prepare,
    env: (at) => ({ PLOTWRIGHT_EVAL_EDITOR_SCRIPT: join(at, 'editor-script.json') }),
  });
  ({ home, client } = adapter);
});

after(async () => {
  await adapter?.stop();
});

test('list_projects names the prepared project and its folder', async () => {
  const listed = await call('list_projects');
  assert.ok(!listed.isError, listed.text);
  const json = JSON.parse(listed.text.slice(0, listed.text.indexOf('\n\nHow to work with these projects:')));
  assert.equal(json.projects.length, 1, listed.text);
  assert.equal(json.projects[0].name, 'Quarterly');
  assert.equal(json.projects[0].folder, project);
  assert.equal(json.projects[0].exists, true);
});

test('project and office tools reach the editor with the folder, the tool and its arguments', async () => {
  const settingsCall = await call('get_project_settings', { project: 'Quarterly' });
  assert.ok(!settingsCall.isError, settingsCall.text);
  assert.ok(settingsCall.text.includes(settings), settingsCall.text);

  const files = await call('list_files', { project: 'Quarterly', folder: 'decks' });
  assert.ok(!files.isError, files.text);
  assert.ok(files.text.includes('deck.pptx\nsales.csv'), files.text);

  const refused = await call('read_csv', { file_path: 'sales.csv' });
  assert.equal(refused.isError, true, refused.text);
  assert.ok(refused.text.includes('sales.csv has no rows.'), refused.text);

  const [settingsHeard, filesHeard, csvHeard] = heard();
  assert.equal(settingsHeard.action, 'project_call');
  assert.equal(settingsHeard.path, project);
  assert.equal(settingsHeard.tool, 'get_project_settings');
  assert.deepEqual(settingsHeard.args, {});
  assert.equal(settingsHeard.workspaceId, 'a1b2c3d4e5');
  assert.equal(filesHeard.action, 'office_call');
  assert.equal(filesHeard.path, project);
  assert.equal(filesHeard.tool, 'list_files');
  assert.deepEqual(filesHeard.args, { folder: 'decks' });
  assert.equal(csvHeard.tool, 'read_csv');
  assert.deepEqual(csvHeard.args, { file_path: 'sales.csv' });
});

test('a local presentation is inspected in the editor, and a new one is made and shown', async (t) => {
  const deck = join(project, 'deck.pptx');
  const inspected = await call('inspect_presentation', { file_path: deck });
  assert.ok(!inspected.isError, inspected.text);
  assert.ok(inspected.text.includes('deck.pptx: 1 slide'), inspected.text);
  const inspectHeard = heard().at(-1);
  assert.equal(inspectHeard.action, 'call');
  assert.equal(inspectHeard.tool, 'inspect_presentation');
  assert.equal(inspectHeard.path, deck);

  const made = join(project, 'made', 'Board review.pptx');
  const created = await call('create_presentation', { file_path: made });
  assert.ok(!created.isError, created.text);
  assert.ok(existsSync(made), created.text);
  assert.equal(heard().at(-1).path, made);
  assert.ok(['create', 'open'].includes(heard().at(-1).action), JSON.stringify(heard().at(-1)));

  if (!need(t, 'soffice')) return;
  const out = mkdtempSync(join(tmpdir(), 'relay-pdf-'));
  try {
    sofficeConvert('pdf', out, [made], out, { timeout: 120000 });
    const pdf = readFileSync(join(out, 'Board review.pdf'));
    assert.equal(pdf.subarray(0, 5).toString('latin1'), '%PDF-');
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('the project keeps one log record per relayed call, and developer commands are refused', async () => {
  const index = JSON.parse(readFileSync(join(home, 'app-data', 'workspaces.json'), 'utf8'));
  const mcp = index.conversations.filter((summary) => summary.kind === 'mcp' && summary.workspace_id === 'a1b2c3d4e5');
  assert.equal(mcp.length, 1, JSON.stringify(index));
  // An answer goes out before its log entry is written; the last one follows.
  const logFile = join(home, 'app-data', 'conversations', `${mcp[0].id}.json`);
  const conversation = await waitFor(() => {
    const read = existsSync(logFile) ? JSON.parse(readFileSync(logFile, 'utf8')) : null;
    return read?.mcp_log?.length >= heard().length ? read : null;
  }, 'the log entry of every relayed call');
  const log = conversation.mcp_log.map(({ tool, file, ok }) => ({ tool, file, ok }));
  const made = heard().at(-1);
  assert.deepEqual(log, [
    { tool: 'get_project_settings', file: 'project', ok: true },
    { tool: 'list_files', file: 'project', ok: true },
    { tool: 'read_csv', file: 'project', ok: false },
    { tool: 'inspect_presentation', file: 'deck.pptx', ok: true },
    { tool: `${made.action}_file`, file: 'made/Board review.pptx', ok: true },
  ]);
  assert.equal(conversation.mcp_log.length, heard().length);

  const base = `http://127.0.0.1:${readFileSync(join(home, 'mcp-port'), 'utf8').trim()}`;
  const token = readFileSync(join(home, 'mcp-token'), 'utf8').trim();
  for (const body of [{}, [1]]) {
    const refused = await agentRequest(base, token, 'POST', '/mcp/dev/invoke', body);
    assert.equal(refused.status, 403);
    assert.equal(refused.text, 'dev commands are dev-only; launch with PLOTWRIGHT_DEV_TOOLS=1');
  }
});
