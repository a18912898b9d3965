// The slide editor in the real window: a slide show that advances and leaves with Escape, slides
// reordered by dragging in the panel, and speaker notes saved and reopened.
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { pptx } from './ooxml.mjs';
import { openFresh, pressInEditor } from './page-support.mjs';
import { inEditor, inFrame } from './slide-support.mjs';

const slideTexts = (app) => inEditor(app,
  'return w.Asc.editor.model.slides.map((s) => s.shapes.map((sh) => (sh.paragraphs || []).map((p) => p.runs.map((r) => r.text).join("")).join("")).join(""));');

describe('presentations', () => {
  let sandbox;
  let app;
  let window;
  let deck;

  before(async () => {
    sandbox = makeSandbox('slides');
    deck = path.join(sandbox.root, 'Plan.pptx');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('F5 plays the slides over the whole window; arrows, space and clicks advance; Escape leaves', async () => {
    fs.writeFileSync(deck, pptx([{ text: 'Intro' }, { text: 'Middle' }, { text: 'Close' }]));
    await openFresh(app, deck, 'slide');
    await inFrame(app, (d) => d.actions().sendKeys(Key.F5).perform());
    const shown = () => inEditor(app, 'const s = d.querySelector(".vz-show"); return s ? s.getAttribute("data-slide") : null;');
    await waitFor('the show on the first slide', async () => await shown() === '0');
    assert.deepEqual(await inEditor(app,
      'const r = d.querySelector(".vz-show").getBoundingClientRect(); return [r.width, r.height, w.innerWidth, w.innerHeight].map(Math.round);')
      .then(([sw, sh, ww, wh]) => [sw === ww, sh === wh]), [true, true], 'the show covers the window');
    await inFrame(app, (d) => d.actions().sendKeys(Key.ARROW_RIGHT).perform());
    await waitFor('the second slide', async () => await shown() === '1');
    await inFrame(app, (d) => d.findElement(By.css('.vz-show')).click());
    await waitFor('the third slide', async () => await shown() === '2');
    assert.match(await inEditor(app, 'return d.querySelector(".vz-show").innerText;'), /Close/);
    await inFrame(app, (d) => d.actions().sendKeys(' ').perform());
    await waitFor('the end of the show', async () => await shown() === 'end');
    await inFrame(app, (d) => d.actions().sendKeys(Key.ESCAPE).perform());
    await waitFor('the editor again', async () => await shown() === null);
    assert.equal(await inEditor(app, 'return w.Asc.editor.asc_getCurrentSlide();'), 2);
  });

  test('slides dragged in the panel move there, several at once', async () => {
    fs.writeFileSync(deck, pptx([{ text: 'One' }, { text: 'Two' }, { text: 'Three' }, { text: 'Four' }]));
    await openFresh(app, deck, 'slide');
    // The panel is drawn again after each selection: its items are looked up each time.
    const thumb = (d, n) => d.findElement(By.css(`.vz-thumb:nth-child(${n}) .vz-thumb-frame`));
    await inFrame(app, async (d) => {
      await d.actions().click(await thumb(d, 1)).perform();
      await d.actions().keyDown(Key.CONTROL).click(await thumb(d, 2)).keyUp(Key.CONTROL).perform();
      await waitFor('two selected slides', async () => (await d.findElements(By.css('.vz-thumb.selected'))).length === 2);
      // Pressed on the second, dragged below the last slide's middle.
      const last = await (await thumb(d, 4)).getRect();
      await d.actions().move({ origin: await thumb(d, 2) }).press().perform();
      await d.actions().move({ origin: await thumb(d, 2), x: 0, y: 12 })
        .move({ origin: await thumb(d, 4), x: 0, y: Math.round(last.height / 2) - 2 }).release().perform();
    });
    await waitFor('the new order', async () => (await slideTexts(app)).join(',') === 'Three,Four,One,Two');
    assert.deepEqual(await inEditor(app, 'return [...d.querySelectorAll(".vz-thumb.selected .vz-thumb-num")].map((n) => n.textContent);'), ['3', '4']);
    await waitFor('the modified mark', () => windowTitle(window).startsWith('● '));
  });

  test('notes typed under the slide are saved with the file and there when it is opened again', async () => {
    fs.writeFileSync(deck, pptx([{ text: 'Budget' }, { text: 'Hiring' }]));
    await openFresh(app, deck, 'slide');
    await inFrame(app, async (d) => {
      await d.findElement(By.css('.vz-thumb:nth-child(2)')).click();
      await d.findElement(By.id('id_slide_notes')).click();
      await d.actions().sendKeys('Two new posts', Key.ENTER, 'from March').perform();
    });
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Plan.pptx — Velora Zedi');
    await openFresh(app, deck, 'slide');
    assert.equal(await inEditor(app, 'return d.getElementById("id_slide_notes").value;'), '', 'the first slide has none');
    await inFrame(app, (d) => d.findElement(By.css('.vz-thumb:nth-child(2)')).click());
    await waitFor('the notes of the second slide', async () =>
      await inEditor(app, 'return d.getElementById("id_slide_notes").value;') === 'Two new posts\nfrom March');
  });
});
