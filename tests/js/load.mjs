// Loads the page's classic scripts into a fresh context with a fake window, the way the page
// would run them, so their logic can be tested without a web view.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src-dist');

// handler(message) answers what the backend would: a value, a Promise, or throws.
export function fakeChannel(handler) {
  const sent = [];
  return {
    sent,
    ipc: {
      postMessage(message) {
        // A copy made here, in the test's realm, compares cleanly with deepEqual.
        sent.push(JSON.parse(JSON.stringify(message)));
        try {
          return Promise.resolve(handler(message));
        } catch (error) {
          return Promise.reject(error);
        }
      },
    },
  };
}

export function loadScripts(names, { channel, globals = {} } = {}) {
  const errors = [];
  const window = {
    console: { log() {}, warn() {}, error: (...args) => errors.push(args) },
    setTimeout, clearTimeout, setInterval, clearInterval, Promise, TextEncoder, btoa, atob,
    ...globals,
  };
  if (channel) window.webkit = { messageHandlers: { ipc: channel.ipc } };
  window.window = window;
  const context = vm.createContext(window);
  for (const name of names) vm.runInContext(fs.readFileSync(path.join(dist, name), 'utf8'), context, { filename: name });
  return { window, errors };
}
