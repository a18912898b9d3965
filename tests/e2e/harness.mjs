// Drives the real program in a real window: WebKitWebDriver starts it under the test's own
// display, temporary folder and XDG folders; xdotool and x11-close act as the user and the
// window manager would.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { Builder } from 'selenium-webdriver';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const build = process.env.VELORA_BUILD_DIR || path.join(repo, 'build');
export const binary = path.join(build, 'velora-lite');
const x11Close = path.join(build, 'tools', 'x11-close');

// A fresh sandbox of folders for one run of the program.
export function makeSandbox(name) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), `vz-e2e-${name}-`));
  const dirs = { root, tmp: path.join(root, 'tmp'), data: path.join(root, 'data'), config: path.join(root, 'config'), cache: path.join(root, 'cache'), home: path.join(root, 'home') };
  for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true });
  dirs.tempRoot = path.join(dirs.tmp, 'velora-lite');
  dirs.env = {
    ...process.env,
    TMPDIR: dirs.tmp,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    NO_AT_BRIDGE: '1',
  };
  // WebKit's helper processes may still be writing their caches for a moment after the program ends.
  dirs.cleanup = () => {
    try {
      fs.rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch {
      // A helper process that outlived the program still writes its cache; the system cleans it up.
    }
  };
  return dirs;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function waitForPort(port, ms) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    await sleep(50);
  }
  throw new Error(`nothing listens on port ${port}`);
}

export async function waitFor(what, check, ms = 15000, step = 50) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(step);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts the program through WebDriver and answers a session once the page's bridge is there.
// `program` runs another build of it, for example an installed one.
export async function launch(sandbox, { args = [], env = {}, program = binary } = {}) {
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...sandbox.env, ...env },
    cwd: sandbox.cwd || sandbox.root,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverErrors = '';
  driverProcess.stderr.on('data', (chunk) => { driverErrors += chunk; });
  await waitForPort(port, 10000);

  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: 'velora-lite', 'webkitgtk:browserOptions': { binary: program, args } })
    .build();
  await waitFor('the page bridge', () => driver.executeScript('return typeof window._vlInvoke === "function"'));

  const app = {
    driver,
    sandbox,
    async invoke(cmd, args) {
      return driver.executeAsyncScript(
        'const done = arguments[arguments.length - 1];' +
        'window._vlInvoke(arguments[0], arguments[1]).then((value) => done({ value }), (error) => done({ error: String(error) }));',
        cmd, args);
    },
    // Sends a command a moment after this script returns, for commands that end the program
    // before WebDriver could hear back.
    async post(cmd, args) {
      await driver.executeScript(
        'const [cmd, args] = arguments; setTimeout(() => window._vlInvoke(cmd, args).catch(() => {}), 100);', cmd, args || {});
    },
    instanceId() { return onlyInstance(sandbox); },
    pid() { return Number(onlyInstance(sandbox).split('-')[1]); },
    async quit() {
      try { await driver.quit(); } catch { /* the program may be gone already */ }
      driverProcess.kill();
      await new Promise((resolve) => (driverProcess.exitCode !== null ? resolve() : driverProcess.once('exit', resolve)));
    },
    driverErrors: () => driverErrors,
  };
  return app;
}

// Starts the program directly, as a user would, so that its exit status can be read.
export function spawnProgram(sandbox, args = []) {
  const child = spawn(binary, args, { env: sandbox.env, cwd: sandbox.root, stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (chunk) => { child.output += chunk; });
  child.stderr.on('data', (chunk) => { child.output += chunk; });
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

export function onlyInstance(sandbox) {
  const dir = path.join(sandbox.tempRoot, 'instances');
  const names = fs.existsSync(dir) ? fs.readdirSync(dir) : [];
  if (names.length !== 1) throw new Error(`expected one instance folder, found ${names.join(', ') || 'none'}`);
  return names[0];
}

export function logText(sandbox, id) {
  const file = path.join(sandbox.tempRoot, `js-debug-${id}.log`);
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

export async function waitForLogLine(sandbox, line, ms = 20000) {
  return waitFor(`log line ${line}`, () => {
    const dir = sandbox.tempRoot;
    if (!fs.existsSync(dir)) return false;
    return fs.readdirSync(dir).some((name) => name.startsWith('js-debug-') && fs.readFileSync(path.join(dir, name), 'utf8').includes(line));
  }, ms);
}

// The X window of the program, found by its process id.
export async function windowOf(pid) {
  return waitFor('the program window', () => {
    try {
      const out = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', 'Velora Zedi'], { encoding: 'utf8' });
      return out.trim().split('\n')[0] || false;
    } catch {
      return false;
    }
  });
}

export function windowTitle(windowId) {
  return execFileSync('xdotool', ['getwindowname', windowId], { encoding: 'utf8' }).replace(/\n$/, '');
}

// What the window manager sends when the user clicks the close button.
export function requestClose(windowId) {
  execFileSync(x11Close, [windowId]);
}

// A killed program whose parent has not reaped it yet (or never will, where the
// container's first process does not reap orphans) is a zombie: it counts as gone.
export function processAlive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}
