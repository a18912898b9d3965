// For a 100-page Word document (medians of 5): the whole-process time from a click on a recent
// file to the editor's onDocumentReady, and the editor's own time from openDocument to the
// document painted. Run under a display (bench/run.sh starts one).
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, logText, makeSandbox, waitFor } from '../tests/e2e/harness.mjs';

const sandbox = makeSandbox('bench-recent');
const text = path.join(sandbox.root, 'long.txt');
const lines = [];
for (let i = 0; i < 1500; i++) lines.push(`Paragraph ${i} with enough words to fill two lines of the page in the default font of the editor, and some more.`);
fs.writeFileSync(text, `${lines.join('\n')}\n`);
const docx = path.join(sandbox.root, 'hundred-pages.docx');

const app = await launch(sandbox);
try {
  const opened = await app.invoke('open_file', { path: text });
  await app.invoke('write_editor_bin', { data: opened.value });
  const saved = await app.invoke('save_file_as', { path: docx });
  if (saved.error) throw new Error(saved.error);
  const times = [];
  const paints = [];
  for (let run = 0; run < 5; run++) {
    await app.driver.executeScript('window._vlForceReload ? window._vlForceReload() : location.reload()');
    await waitFor('the recent list', () => app.driver.executeScript(
      'return !!document.querySelector("#recent-list .recent-row") && !document.getElementById("start-screen").classList.contains("hidden")'), 20000);
    const seen = (logText(sandbox, app.instanceId()).match(/\[VL\] Document ready/g) || []).length;
    // The page stamps its log lines with the wall clock, as the click below is stamped.
    const click = await app.driver.executeScript('const t = Date.now(); document.querySelector("#recent-list .recent-row").click(); return t;');
    const ms = await waitFor('onDocumentReady', () => {
      const stamps = [...logText(sandbox, app.instanceId()).matchAll(/\[([^\]]+)\] \[VL\] Document ready/g)];
      return stamps.length > seen ? Date.parse(stamps.at(-1)[1]) - click : 0;
    }, 60000);
    times.push(ms);
    const painted = [...logText(sandbox, app.instanceId()).matchAll(/\[EDITOR\] document painted: kind=word ms=(\d+)/g)];
    paints.push(Number(painted.at(-1)[1]));
    await sleep(300);
  }
  const median = (values) => [...values].sort((a, b) => a - b)[2];
  console.log(`click on recent file to onDocumentReady, 100-page docx: median ${Math.round(median(times))} ms (runs ${times.map(Math.round).join(', ')})`);
  console.log(`openDocument to document painted, 100-page docx: median ${median(paints)} ms (runs ${paints.join(', ')})`);
} finally {
  await app.quit();
  sandbox.cleanup();
}
