// The spreadsheet in the real program, on a generated workbook of 10,000 rows x 10 columns (100,000
// cells; column J holds 10,000 formulas that all read A1): the time from openDocument to the first
// screen painted, from a change of A1 to the next frame with every dependent recalculated and the
// grid repainted (median of 9), and the frame times while the grid scrolls (requestAnimationFrame).
// Run under a display (bench/run.sh starts one).
import fs from 'node:fs';
import path from 'node:path';

import { launch, logText, makeSandbox, waitFor } from '../tests/e2e/harness.mjs';
import { xlsx } from '../tests/e2e/ooxml.mjs';
import { startScreenShown } from '../tests/e2e/page-support.mjs';

const ROWS = 10000;
const sandbox = makeSandbox('bench-cell');
const file = path.join(sandbox.root, 'big.xlsx');
const rows = [];
for (let r = 1; r <= ROWS; r++) {
  const row = [];
  for (let c = 0; c < 9; c++) row.push(r * 10 + c);
  row.push({ formula: `$A$1+B${r}`, value: 10 + r * 10 + 1 });
  rows.push(row);
}
fs.writeFileSync(file, xlsx([{ name: 'Data', rows }]));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const app = await launch(sandbox);
try {
  await startScreenShown(app);
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
  await waitFor('the workbook', () => app.driver.executeScript(
    'const w = window.AscDesktopEditor && window.AscDesktopEditor._editorWindow; return !!(w && w.Asc && w.Asc.editor && w.Asc.editor.documentIsOpen);'), 120000);
  const painted = await waitFor('the paint log line', () => logText(sandbox, app.instanceId()).match(/\[EDITOR\] document painted: kind=cell ms=(\d+)/), 60000);
  console.log(`openDocument to first screen, 10,000 x 10 workbook: ${painted[1]} ms`);

  await app.driver.manage().setTimeouts({ script: 300000 });
  const changes = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const w = window.AscDesktopEditor._editorWindow, api = w.Asc.editor, times = [];
    let i = 0;
    const run = () => {
      const t0 = w.performance.now();
      api.asc_setCellInput(0, 0, String(100 + i));
      w.requestAnimationFrame(() => {
        times.push(w.performance.now() - t0);
        if (++i < 9) setTimeout(run, 100); else done({ times, last: api.cellText(0, ${ROWS - 1}, 9) });
      });
    };
    run();`);
  const expected = String(100 + 8 + ROWS * 10 + 1);
  if (changes.last !== expected) throw new Error(`J${ROWS} is ${changes.last}, expected ${expected}`);
  console.log(`change of one input with 10,000 dependents to the next frame: median ${Math.round(median(changes.times))} ms (runs ${changes.times.map(Math.round).join(', ')})`);

  const frames = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const w = window.AscDesktopEditor._editorWindow, sc = w.document.getElementById('ws-canvas-outer'), gaps = [];
    let last = 0, n = 0;
    const step = (t) => {
      if (last) gaps.push(t - last);
      last = t;
      sc.scrollTop += 120;
      if (++n < 120) w.requestAnimationFrame(step); else done(gaps);
    };
    w.requestAnimationFrame(step);`);
  const sorted = [...frames].sort((a, b) => a - b);
  const fps = 1000 / median(frames);
  console.log(`scrolling: median frame ${median(frames).toFixed(1)} ms (${fps.toFixed(0)} frames a second), 95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms`);
} finally {
  await app.quit();
  sandbox.cleanup();
}
