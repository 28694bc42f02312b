// The Hubs that `quenda --mcp` launched for an isolated home: they are not
// the test's children, so they are found by their command line and home.
import { readdirSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export function hubsOfHome(home) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      const environ = readFileSync(`/proc/${name}/environ`, 'utf8');
      if (cmdline.includes('--silent-boot') && environ.split('\0').includes(`PLOTWRIGHT_HOME=${home}`)) {
        found.push(Number(name));
      }
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// Asks them to quit. A Hub keeps its unsaved charts for at most five seconds
// and then ends; one still there after ten fails the caller. It is killed
// then only so that it does not outlive the test.
export async function stopHubsOfHome(home) {
  for (const pid of hubsOfHome(home)) process.kill(pid, 'SIGTERM');
  for (let i = 0; i < 200 && hubsOfHome(home).length > 0; i += 1) await sleep(50);
  const left = hubsOfHome(home);
  if (left.length === 0) return;
  for (const pid of left) process.kill(pid, 'SIGKILL');
  throw new Error(`Hub ${left.join(', ')} of ${home} did not end within 10 s of SIGTERM`);
}
