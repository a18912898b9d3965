// A 200-slide presentation (medians of 5): the whole-process time from the open request to the
// first slide shown, the editor's own time from openDocument to the slide painted, and the time
// until every thumbnail of the slide list is drawn. Run under a display (bench/run.sh starts one).
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, logText, makeSandbox, waitFor } from '../tests/e2e/harness.mjs';
import { pptx } from '../tests/e2e/ooxml.mjs';

const sandbox = makeSandbox('bench-deck');
const deck = path.join(sandbox.root, 'two-hundred.pptx');
fs.writeFileSync(deck, pptx(Array.from({ length: 200 }, (_, i) => ({ text: `Slide ${i + 1}: quarterly figures and the plan for the next one` }))));

const app = await launch(sandbox);
try {
  const shown = [];
  const paints = [];
  const lists = [];
  for (let run = 0; run < 5; run++) {
    await app.driver.executeScript('window._vlForceReload ? window._vlForceReload() : location.reload()');
    await waitFor('the start screen', () => app.driver.executeScript(
      'const s = document.getElementById("start-screen"); return !!(s && !s.classList.contains("hidden") && window._vlOpenPath);'), 20000);
    const start = await app.driver.executeScript('const t = Date.now(); window._vlOpenPath(arguments[0], false); return t;', deck);
    // The page's clock: the first slide's text in the editor frame.
    const at = await waitFor('the first slide', () => app.driver.executeScript(
      'const w = window.AscDesktopEditor && window.AscDesktopEditor._editorWindow; const el = w && w.document.getElementById("id_viewer_slide");' +
      'return el && /Slide 1:/.test(el.textContent) ? Date.now() : 0;'), 60000, 5);
    shown.push(at - start);
    const all = await waitFor('every thumbnail', () => app.driver.executeScript(
      'const w = window.AscDesktopEditor._editorWindow; const minis = w.document.querySelectorAll(".vz-thumb .vz-slide.mini");' +
      'return minis.length === 200 && [...minis].every((m) => m.firstChild) ? Date.now() : 0;'), 60000, 10);
    lists.push(all - start);
    const painted = [...logText(sandbox, app.instanceId()).matchAll(/\[EDITOR\] document painted: kind=slide ms=(\d+)/g)];
    paints.push(Number(painted.at(-1)?.[1] ?? NaN));
    await sleep(300);
  }
  const median = (values) => [...values].sort((a, b) => a - b)[2];
  console.log(`open request to first slide shown, 200-slide pptx: median ${median(shown)} ms (runs ${shown.join(', ')})`);
  console.log(`openDocument to document painted, 200-slide pptx: median ${median(paints)} ms (runs ${paints.join(', ')})`);
  console.log(`open request to every thumbnail drawn, 200-slide pptx: median ${median(lists)} ms (runs ${lists.join(', ')})`);
} finally {
  await app.quit();
  sandbox.cleanup();
}
