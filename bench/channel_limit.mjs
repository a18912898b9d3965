// Measures the largest text one command-channel message carries (a write_editor_bin whose data is
// n base64 characters), to 1 MiB, then checks that a document just past that limit and the largest
// one the payload guard allows still reach Editor.bin whole through the page's parts. Slow and memory-hungry (several GB at the top end):
// run under a display, by hand or from bench/run.sh.
import fs from 'node:fs';
import path from 'node:path';

import { launch, makeSandbox } from '../tests/e2e/harness.mjs';

const MiB = 1024 * 1024;
const sandbox = makeSandbox('bench-channel');
const app = await launch(sandbox);
await app.driver.manage().setTimeouts({ script: 600000 });

// 'A' is a valid base64 character; n a multiple of 4 decodes to 3n/4 zero bytes.
async function carries(n) {
  const answer = await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1];' +
    'let data = "A".repeat(arguments[0]);' +
    'window._vlInvoke("write_editor_bin", { data }).then((value) => done({ value }), (error) => done({ error: String(error) }));' +
    'data = null;', n);
  // The payload guard's refusal also means the message reached the handler.
  if (answer.value === 'ok' || String(answer.error).startsWith('Editor.bin is too large')) return true;
  if (String(answer.error).includes('malformed command message')) return false;
  throw new Error(`unexpected answer for ${n} characters: ${JSON.stringify(answer).slice(0, 300)}`);
}

try {
  let good = 4 * MiB;
  let bad = null;
  for (let n = 32 * MiB; n <= 1024 * MiB; n *= 2) {
    if (!(await carries(n))) { bad = n; break; }
    good = n;
  }
  if (bad === null) {
    console.log(`the channel carried every size tried, up to ${good / MiB} MiB characters`);
  } else {
    while (bad - good > MiB) {
      const middle = Math.floor((good + bad) / 2 / 4) * 4;
      if (await carries(middle)) good = middle; else bad = middle;
    }
    console.log(`largest write_editor_bin payload carried by one message: ${good} characters (${(good / MiB).toFixed(0)} MiB); ${bad} fails as a malformed message`);
  }

  // A document of limit + 4 characters goes in parts and arrives whole.
  const size = (bad ?? good) + 4;
  const sent = await app.driver.executeAsyncScript(
    'const done = arguments[arguments.length - 1];' +
    'window._vlSendEditorBin("A".repeat(arguments[0])).then((value) => done({ value }), (error) => done({ error: String(error) }));', size);
  const editorBin = path.join(sandbox.tempRoot, 'instances', app.instanceId(), 'Editor.bin');
  const bytes = fs.statSync(editorBin).size;
  console.log(`payload of ${size} characters in parts: ${JSON.stringify(sent)}, Editor.bin ${bytes} bytes (expected ${size / 4 * 3})`);
  if (sent.value !== 'ok' || bytes !== size / 4 * 3) process.exitCode = 1;

  // The largest document the payload guard lets through arrives whole; one past it gets the
  // guard's own text, not a channel error.
  for (const [n, expected] of [[715827880, 'ok'], [715827884, 'Editor.bin is too large: about 536870913 bytes, limit 536870912 bytes']]) {
    const answer = await app.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1];' +
      'window._vlSendEditorBin("A".repeat(arguments[0])).then((value) => done({ value }), (error) => done({ error: String(error) }));', n);
    const got = answer.value ?? answer.error;
    const written = fs.statSync(editorBin).size;
    console.log(`payload of ${n} characters: ${got}; Editor.bin ${written} bytes`);
    if (got !== expected || (expected === 'ok' && written !== n / 4 * 3)) process.exitCode = 1;
  }
} finally {
  await app.quit();
  sandbox.cleanup();
}
