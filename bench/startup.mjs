// Whole-process figures of the shell, each beside the bare WebKitGTK reference measured in the
// same run: time from exec to the page's first script (median of 5), and the proportional set
// size of the whole process tree once the start page shows.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const build = path.resolve(process.argv[2] || 'build');
const runs = Number(process.env.RUNS || 5);

const subjects = {
  'velora-lite': { binary: path.join(build, 'velora-lite'), marker: '[JS] [VL] page script started' },
  bare: { binary: path.join(build, 'bench', 'bare_webview'), marker: 'first script' },
};

function descendants(pid) {
  const children = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch { /* gone */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) || []));
  return all;
}

function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch { /* gone */ }
  }
  return total;
}

// One sandbox per program for all its runs, warmed by an unmeasured start: the figures are those
// of an ordinary start, after the first one on the machine has built the font cache.
const sandboxes = new Map();
function sandboxOf(subject) {
  if (!sandboxes.has(subject)) sandboxes.set(subject, fs.mkdtempSync(path.join(os.tmpdir(), 'vz-bench-')));
  return sandboxes.get(subject);
}

async function once(subject, measureMemory) {
  const sandbox = sandboxOf(subject);
  const env = { ...process.env, TMPDIR: sandbox, XDG_DATA_HOME: path.join(sandbox, 'data'), XDG_CACHE_HOME: path.join(sandbox, 'cache'), NO_AT_BRIDGE: '1' };
  const start = process.hrtime.bigint();
  const child = spawn(subject.binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const ms = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${subject.binary}: no first script within 30 s`)), 30000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes(subject.marker)) {
        clearTimeout(timer);
        resolve(Number(process.hrtime.bigint() - start) / 1e6);
      }
    });
  });
  let pss = null;
  if (measureMemory) {
    await sleep(2000); // let the page settle and the helper processes finish starting
    pss = pssKiB(descendants(child.pid));
  }
  for (const pid of descendants(child.pid).reverse()) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* gone */ }
  }
  await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
  await sleep(300);
  return { ms, pss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const results = {};
for (const [name] of Object.entries(subjects)) results[name] = { ms: [], pss: [] };
for (const subject of Object.values(subjects)) await once(subject, false);
// Interleave the two programs so that a busy moment of the machine hits both alike.
for (let i = 0; i < runs; i++) {
  for (const [name, subject] of Object.entries(subjects)) {
    const { ms, pss } = await once(subject, i === runs - 1);
    results[name].ms.push(ms);
    if (pss !== null) results[name].pss.push(pss);
  }
}

for (const sandbox of sandboxes.values()) fs.rmSync(sandbox, { recursive: true, force: true, maxRetries: 5 });

const ours = results['velora-lite'];
const bare = results.bare;
console.log(`start to first page script, median of ${runs}: velora-lite ${median(ours.ms).toFixed(0)} ms, bare ${median(bare.ms).toFixed(0)} ms, ratio ${(median(ours.ms) / median(bare.ms)).toFixed(2)}`);
console.log(`  runs velora-lite: ${ours.ms.map((v) => v.toFixed(0)).join(' ')}; bare: ${bare.ms.map((v) => v.toFixed(0)).join(' ')}`);
console.log(`PSS of the process tree with the start page: velora-lite ${(ours.pss[0] / 1024).toFixed(1)} MiB, bare ${(bare.pss[0] / 1024).toFixed(1)} MiB, ratio ${(ours.pss[0] / bare.pss[0]).toFixed(2)}`);
