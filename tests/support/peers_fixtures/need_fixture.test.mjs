// A Node test that needs the item named by PEER_ITEM, for peers_check.py.
import { test } from 'node:test';
import { need } from '../peers.mjs';

test('needs the item', (t) => {
  if (!need(t, process.env.PEER_ITEM)) return;
  console.log('ran');
});
