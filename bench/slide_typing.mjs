// Typing on a slide and switching slides in a 10-slide and a 200-slide deck, in the real window:
// a typed character -> next frame painted (median of 30) and slide switch -> next frame (median of
// 20 switches). Read the ratio of the two decks. Run under a display (bench/run.sh starts one).
import fs from 'node:fs';
import path from 'node:path';

import { launch, makeSandbox } from '../tests/e2e/harness.mjs';
import { pptx } from '../tests/e2e/ooxml.mjs';
import { openFresh } from '../tests/e2e/page-support.mjs';
import { inEditor } from '../tests/e2e/slide-support.mjs';

const sandbox = makeSandbox('bench-slide-typing');
const app = await launch(sandbox);
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
try {
  for (const count of [10, 200]) {
    const deck = path.join(sandbox.root, `deck${count}.pptx`);
    fs.writeFileSync(deck, pptx(Array.from({ length: count }, (_, i) => ({ text: `Slide ${i + 1}: the plan for the quarter` }))));
    await openFresh(app, deck, 'slide');
    // Each key as the view's input handler types it: the edit, then the frame after it.
    const keys = await inEditor(app, 'const api = w.Asc.editor; api.setSelection({ slide: 0, shapes: [0], text: null }); api.view.enterText(0, false);' +
      'const out = []; return (async () => { for (let i = 0; i < 30; i++) { const t = performance.now(); api.asc_typeText("x");' +
      ' await new Promise((r) => w.requestAnimationFrame(r)); out.push(performance.now() - t); } return out; })();');
    const switches = await inEditor(app, 'const api = w.Asc.editor; const out = []; return (async () => { for (let i = 1; i <= 20; i++) {' +
      ' const t = performance.now(); api.goToSlide(i % api.asc_getSlidesCount()); await new Promise((r) => w.requestAnimationFrame(r)); out.push(performance.now() - t); } return out; })();');
    console.log(`${count}-slide deck: key -> painted median ${median(keys).toFixed(1)} ms (${keys.length} keys); slide switch -> painted median ${median(switches).toFixed(1)} ms`);
  }
} finally {
  await app.quit();
  sandbox.cleanup();
}
