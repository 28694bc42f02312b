// What a check with another program needs, for the Node tests.
//
// The items and what provides each are listed once in peers.tsv beside this
// file (the C++ and Python tests read the same table). A test calls
//
//     if (!need(t, 'soffice', 'corpus/pptx')) return;
//
// first thing: when an item is missing the test is skipped with a text
// naming the item and its installer, and with HUB_REQUIRE_PEERS=1 in the
// environment (CI) it fails with that text instead. An item the table does
// not list always fails.
import assert from 'node:assert/strict';
import { accessSync, constants, existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const tablePath = join(here, 'peers.tsv');

function table() {
  const rows = new Map();
  for (const line of readFileSync(tablePath, 'utf8').split('\n')) {
    if (!line || line.startsWith('#')) continue;
    const fields = line.split('\t');
    if (fields.length === 3) rows.set(fields[0], { kind: fields[1], by: fields[2] });
  }
  return rows;
}

export function required() {
  return process.env.HUB_REQUIRE_PEERS === '1';
}

export function sharedDir() {
  return process.env.HUB_SHARED_DIR || resolve(here, '..', '..', '..', 'shared');
}

export function shared(item) {
  return join(sharedDir(), item);
}

export function nodeDir() {
  return process.env.HUB_NODE_DIR || resolve(here, '..', 'node');
}

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return statSync(path).isFile();
  } catch {
    return false;
  }
}

function holdsAFile(folder) {
  try {
    return readdirSync(folder, { recursive: true }).some((name) => statSync(join(folder, String(name))).isFile());
  } catch {
    return false;
  }
}

function present(item, kind) {
  switch (kind) {
    case 'program':
      if (item.includes('/')) return executable(item);
      return (process.env.PATH || '').split(delimiter).some((dir) => dir && executable(join(dir, item)));
    case 'file':
      return existsSync(item);
    case 'npm':
      return existsSync(join(nodeDir(), 'node_modules', item));
    case 'shared':
      return holdsAFile(shared(item));
    case 'python':
      return spawnSync('/usr/bin/python3', ['-c', `import ${item}`]).status === 0;
    default:
      return false;
  }
}

function text(item, kind, by) {
  if (kind === 'shared') {
    return `${shared(item)} is missing or empty: it comes with the shared folder beside the clone (set HUB_SHARED_DIR where it is elsewhere)`;
  }
  if (kind === 'npm') {
    return `the npm package ${item} is missing from ${join(nodeDir(), 'node_modules')}: scripts/install-deps.sh installs it (npm ci in tests/node)`;
  }
  const what = kind === 'python' ? `the Python module ${item}` : item;
  return `${what} is missing: scripts/install-deps.sh installs ${by}`;
}

// { text, unknown } for the first missing item, or null.
export function missing(...items) {
  const rows = table();
  for (const item of items) {
    let row = rows.get(item);
    if (!row) {
      // A file inside a listed folder is provided by what provides the folder.
      const folder = [...rows.keys()].filter((name) => rows.get(name).kind === 'file' && item.startsWith(`${name}/`))
        .sort((a, b) => b.length - a.length)[0];
      row = folder ? rows.get(folder) : undefined;
    }
    if (!row) return { text: `${item} is not listed in ${tablePath}: add it with what provides it`, unknown: true };
    if (!present(item, row.kind)) return { text: text(item, row.kind, row.by), unknown: false };
  }
  return null;
}

// True when every item is here; else skips the test `t` (or fails it when
// peers are required or the item is unknown) and answers false.
export function need(t, ...items) {
  const found = missing(...items);
  if (!found) return true;
  if (required() || found.unknown) assert.fail(found.text);
  t.skip(found.text);
  return false;
}

// The shared corpus's presentations (.pptx, .pptm, .ppsx, .potx), sorted.
export function corpusDecks() {
  const folder = shared('corpus/pptx');
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => /\.(pptx|pptm|ppsx|potx)$/i.test(name))
    .sort()
    .map((name) => join(folder, name));
}

// For a script CTest runs (not a test file): exits unless every item is
// here, with 77 (CTest's skip) or, when peers are required or the item is
// unknown, 1.
export function needOrExit(...items) {
  const found = missing(...items);
  if (!found) return;
  const fail = required() || found.unknown;
  console.log(`${fail ? 'FAIL' : 'SKIP'}: ${found.text}`);
  process.exit(fail ? 1 : 77);
}

// One `soffice --headless --convert-to target` run over files, in a profile
// of its own under profileDir. LibreOffice now and then aborts while it
// starts a new profile ("Unspecified Application Error", seen when several
// start at once), before it reads a file: a run that ends unsuccessfully is
// made once more in a fresh profile, and only the second run's end counts
// (a failure throws, naming its exit status).
export function sofficeConvert(target, outDir, files, profileDir, { timeout = 180000 } = {}) {
  const run = (profile) => spawnSync('soffice', [`-env:UserInstallation=file://${join(profileDir, profile)}`, '--headless',
    '--convert-to', target, '--outdir', outDir, ...files], { stdio: 'ignore', timeout });
  let done = run('lo-profile');
  if (done.status !== 0) {
    console.log(`soffice ended with ${done.status ?? done.signal}; converting once more in a fresh profile`);
    done = run('lo-profile-again');
  }
  if (done.error) throw done.error;
  if (done.status !== 0) throw new Error(`soffice --convert-to ${target} ended with ${done.status ?? done.signal}`);
}
