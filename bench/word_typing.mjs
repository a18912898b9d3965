// Word documents of 1, 100 and 1,000 pages in the real window: the open request to the first page
// editable, and 50 keys typed in the middle of the document, each from its input event to the
// next task after the page's style and layout are brought up to date (median and p99; the
// virtual display runs no animation frames, so a forced layout stands in for the frame). Run
// under a display (bench/run.sh starts one). Read the figures as ratios between the sizes.
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, makeSandbox, waitFor } from '../tests/e2e/harness.mjs';
import { docx } from '../tests/e2e/ooxml.mjs';

const WORDS = 'the quarterly plan brings figures for every team and a summary of what comes next in the year'.split(' ');
// About ten paragraphs of four lines fill an A4 page.
function paragraphs(pages) {
  return Array.from({ length: pages * 10 }, (_, k) => Array.from({ length: 60 }, (_, j) => WORDS[(k * 7 + j * 3) % WORDS.length]).join(' '));
}

const sandbox = makeSandbox('bench-word');
const sizes = [1, 100, 1000];
const files = sizes.map((pages) => {
  const file = path.join(sandbox.root, `${pages}-pages.docx`);
  fs.writeFileSync(file, docx({ title: `${pages} pages`, paragraphs: paragraphs(pages), picture: { width: 8, height: 8, colour: [200, 40, 40] } }));
  return file;
});

const editor = 'const w = window.AscDesktopEditor && window.AscDesktopEditor._editorWindow;';
const app = await launch(sandbox);
try {
  await app.driver.manage().setTimeouts({ script: 600000 });
  const rows = [];
  for (const [k, file] of files.entries()) {
    await app.driver.executeScript('window._vlForceReload ? window._vlForceReload() : location.reload()');
    await waitFor('the start screen', () => app.driver.executeScript(
      'const s = document.getElementById("start-screen"); return !!(s && !s.classList.contains("hidden") && window._vlOpenPath);'), 20000);
    const start = await app.driver.executeScript('const t = Date.now(); window._vlOpenPath(arguments[0], false); return t;', file);
    const ready = await waitFor('the first page editable', () => app.driver.executeScript(
      `${editor} const api = w && w.Asc && w.Asc.editor;
       return api && api.documentIsOpen && api.view && api.view.layout && w.document.querySelector("p.vz-p") ? Date.now() : 0;`), 300000, 20);
    const pages = await app.driver.executeScript(`${editor} return w.Asc.editor.view.pageCount;`);
    await sleep(1500);
    // The caret in the middle paragraph, then 50 keys through the editor's input path.
    const times = await app.driver.executeAsyncScript(`${editor}
      const done = arguments[arguments.length - 1];
      const api = w.Asc.editor, v = api.view, body = api.model.body, mid = Math.floor(body.length / 2);
      v.setSelection({ a: { c: ["body"], i: mid, o: 5 }, f: { c: ["body"], i: mid, o: 5 } });
      v.focus();
      const target = w.document.getElementById("id_viewer_content"), out = [];
      const one = () => {
        const t0 = w.performance.now();
        target.dispatchEvent(new w.InputEvent("beforeinput", { inputType: "insertText", data: "x", bubbles: true, cancelable: true }));
        target.getBoundingClientRect();
        void target.offsetHeight;
        w.setTimeout(() => { out.push(w.performance.now() - t0); if (out.length < 50) one(); else done(out); }, 0);
      };
      one();`);
    const sorted = [...times].sort((a, b) => a - b);
    rows.push({ pages: sizes[k], laidOut: pages, open: ready - start, median: sorted[24], p99: sorted[Math.ceil(0.99 * sorted.length) - 1] });
    if (process.env.VELORA_BENCH_VERBOSE) console.log(JSON.stringify(rows.at(-1)), times.map((x) => Math.round(x)).join(' '));
    await app.driver.executeScript(`${editor} w.Asc.editor.asc_Undo && [...Array(50)].forEach(() => w.Asc.editor.asc_Undo());`);
  }
  for (const r of rows) {
    console.log(`word ${r.pages}-page document (${r.laidOut} pages laid out): open request to first page editable ${r.open} ms; ` +
      `keystroke to painted median ${r.median.toFixed(1)} ms, p99 ${r.p99.toFixed(1)} ms`);
  }
  console.log(`keystroke median, 1,000 pages against 1 page: ${(rows[2].median / rows[0].median).toFixed(2)} times`);
} finally {
  await app.quit();
  sandbox.cleanup();
}
