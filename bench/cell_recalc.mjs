// The spreadsheet in the real program, on generated workbooks of 1,000, 10,000 and 100,000 rows x
// 10 columns (column J holds formulas; in the first 10,000 rows they all read A1):
// - open: from asking for the file to the first screen painted (and the editor's own part, from
//   openDocument to the paint), and the engine built after it;
// - Enter in a cell: typing a value into an empty cell and Enter, to the next frame (median of 15);
// - the 10,000-row workbook: a change of A1 with its 10,000 dependents recalculated and painted
//   (median of 9), and the frame times while the grid scrolls (requestAnimationFrame);
// - the memory of the whole process tree (PSS) with each workbook open.
// Run under a display (bench/run.sh starts one). BENCH_CELL_ROWS=1000,10000 picks the sizes.
import fs from 'node:fs';
import path from 'node:path';

import { launch, logText, makeSandbox, waitFor } from '../tests/e2e/harness.mjs';
import { xlsx } from '../tests/e2e/ooxml.mjs';
import { reloadPage, startScreenShown } from '../tests/e2e/page-support.mjs';

const SIZES = (process.env.BENCH_CELL_ROWS || '1000,10000,100000').split(',').map(Number);
const DEPENDENTS = 10000;
const sandbox = makeSandbox('bench-cell');

function workbook(rows) {
  const file = path.join(sandbox.root, `rows-${rows}.xlsx`);
  const data = [];
  for (let r = 1; r <= rows; r++) {
    const row = [];
    for (let c = 0; c < 9; c++) row.push(r * 10 + c);
    row.push(r <= DEPENDENTS ? { formula: `$A$1+B${r}`, value: 10 + r * 10 + 1 } : { formula: `B${r}*2`, value: (r * 10 + 1) * 2 });
    data.push(row);
  }
  fs.writeFileSync(file, xlsx([{ name: 'Data', rows: data }]));
  return file;
}

// The proportional set size of the program and every process under it, in MiB.
function treePss(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) if (tree.has(parent) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  let kib = 0;
  for (const pid of tree) {
    try { kib += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]); } catch { /* gone */ }
  }
  return kib / 1024;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const inEditor = (app, body, ...args) => app.driver.executeScript(`const w = window.AscDesktopEditor._editorWindow; const api = w.Asc.editor; ${body}`, ...args);

const app = await launch(sandbox);
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  for (const rows of SIZES) {
    const file = workbook(rows);
    await reloadPage(app, 'window._vlForceReload()');
    await startScreenShown(app);
    const before = (logText(sandbox, app.instanceId()).match(/\[EDITOR\] document painted: kind=cell ms=\d+/g) || []).length;
    const t0 = Date.now();
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
    const painted = await waitFor('the first screen', () => {
      const lines = logText(sandbox, app.instanceId()).match(/\[EDITOR\] document painted: kind=cell ms=(\d+)/g) || [];
      return lines.length > before && lines[lines.length - 1];
    }, 600000, 20);
    const openMs = Date.now() - t0;
    await waitFor('the formula engine', () => app.driver.executeScript(
      'const w = window.AscDesktopEditor._editorWindow; return !!(w && w.Asc.editor.calc.hf && !w.Asc.editor._calcLater);'), 600000, 20);
    const engineMs = Date.now() - t0;
    console.log(`${rows} rows: open to first screen ${openMs} ms (openDocument to paint ${painted.split('=').pop()} ms), engine built after ${engineMs} ms`);

    const enter = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const w = window.AscDesktopEditor._editorWindow, api = w.Asc.editor, view = api.view, times = [], scripts = [];
      let i = 0;
      const run = () => {
        api.setSelection({ a: { r: i + 1, c: 11 }, f: { r: i + 1, c: 11 } });
        const t0 = w.performance.now();
        view.startEdit(String(i));
        view.editor.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
        scripts.push(w.performance.now() - t0);
        w.requestAnimationFrame(() => {
          times.push(w.performance.now() - t0);
          if (++i < 15) setTimeout(run, 50); else done({ times, scripts, last: api.cellText(0, 15, 11) });
        });
      };
      run();`);
    if (enter.last !== '14') throw new Error(`L16 is ${enter.last}, expected 14`);
    console.log(`${rows} rows: Enter in a cell to the next frame: median ${Math.round(median(enter.times))} ms (runs ${enter.times.map(Math.round).join(', ')}); ` +
      `the editor's own work: median ${median(enter.scripts).toFixed(1)} ms`);
    console.log(`${rows} rows: PSS of the process tree ${Math.round(treePss(app.pid()))} MiB`);

    if (rows !== DEPENDENTS) continue;
    const changes = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const w = window.AscDesktopEditor._editorWindow, api = w.Asc.editor, times = [];
      let i = 0;
      const run = () => {
        const t0 = w.performance.now();
        api.asc_setCellInput(0, 0, String(100 + i));
        w.requestAnimationFrame(() => {
          times.push(w.performance.now() - t0);
          if (++i < 9) setTimeout(run, 100); else done({ times, last: api.cellText(0, ${DEPENDENTS - 1}, 9) });
        });
      };
      run();`);
    const expected = String(100 + 8 + DEPENDENTS * 10 + 1);
    if (changes.last !== expected) throw new Error(`J${DEPENDENTS} is ${changes.last}, expected ${expected}`);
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
    console.log(`scrolling: median frame ${median(frames).toFixed(1)} ms (${(1000 / median(frames)).toFixed(0)} frames a second), ` +
      `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms`);
  }
} finally {
  await app.quit();
  sandbox.cleanup();
}
