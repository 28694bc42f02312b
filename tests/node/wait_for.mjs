// Polls `check` every 25 ms until it gives something truthy, which it
// answers; throws once `limit` ms have passed, naming `what` was awaited.
import { setTimeout as sleep } from 'node:timers/promises';

export async function waitFor(check, what, limit = 20000) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > limit) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}
