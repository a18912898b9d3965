// The interface languages in the real window: the start screen repaints in the chosen language,
// dates follow it, right-to-left languages turn the page around, and the editor opened next
// speaks the same language, with its figures written the language's way.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor } from './harness.mjs';
import { inEditor, openFresh } from './lossless-support.mjs';
import { xlsx } from './ooxml.mjs';
import { editorReady, startScreenShown, typeInEditor } from './page-support.mjs';

const textOf = (app, selector) => app.driver.executeScript('return document.querySelector(arguments[0]).textContent', selector);
const chooseLanguage = (app, code) => app.driver.executeScript(
  'const s = document.getElementById("lang-select"); s.value = arguments[0]; s.dispatchEvent(new Event("change"));', code);

// The start screen's keyed texts that are shown, with the English text of each key.
const startTexts = (app) => app.driver.executeScript(
  'return [...document.querySelectorAll("#start-screen [data-i18n]")].filter((n) => n.offsetParent !== null)' +
  '.map((n) => [n.getAttribute("data-i18n"), n.textContent, window._UI_STRINGS.en[n.getAttribute("data-i18n")]])');

describe('a newly translated language', () => {
  let sandbox;
  let app;

  before(async () => {
    sandbox = makeSandbox('languages');
    const data = path.join(sandbox.data, 'app.velorazedi.lite');
    fs.mkdirSync(data, { recursive: true });
    const seen = path.join(sandbox.root, 'jelentés.txt');
    fs.writeFileSync(seen, 'Jelentés\n');
    // Noon in the middle of the month: the same day in every time zone the test may run in.
    fs.writeFileSync(path.join(data, 'recent-files.json'),
      JSON.stringify({ enabled: true, files: [{ path: seen, opened_at: Date.UTC(2026, 2, 14, 12) / 1000 }] }));
    app = await launch(sandbox);
    await startScreenShown(app);
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('Magyar repaints the start screen without English, with Hungarian dates', async () => {
    await waitFor('the recent file', async () => (await app.driver.findElements(By.css('#recent-list .row-date'))).length === 1);
    await chooseLanguage(app, 'hu');
    await waitFor('the Hungarian start screen', async () => (await textOf(app, '#new-word .label')) === 'Dokumentum');
    assert.equal(await textOf(app, '#lang-label'), 'Nyelv');
    assert.equal(await textOf(app, '#recent-head h2'), 'Legutóbbi fájlok');
    const shown = await startTexts(app);
    assert.ok(shown.length >= 6, JSON.stringify(shown));
    for (const [key, text, english] of shown) assert.notEqual(text, english, key);
    // Year, month, day: "2026. márc. 14."
    await waitFor('the Hungarian date', async () => /^2026\. márc\. 14\.$/.test(await textOf(app, '#recent-list .row-date')));
    assert.equal(await app.driver.executeScript('return [document.documentElement.lang, document.documentElement.dir].join()'), 'hu,ltr');
  });

  test('Arabic turns the start screen right to left, and back', async () => {
    await chooseLanguage(app, 'ar');
    assert.equal(await app.driver.executeScript('return [document.documentElement.lang, document.documentElement.dir].join()'), 'ar,rtl');
    assert.equal(await textOf(app, '#new-word .label'), await app.driver.executeScript('return window.VZ_PAGE_LOCALE.ar.document'));
    await chooseLanguage(app, 'hu');
    assert.equal(await app.driver.executeScript('return document.documentElement.dir'), 'ltr');
  });

  test('a new document opens with the editor in Magyar, counting words in Hungarian', async () => {
    await app.driver.findElement(By.id('new-word')).click();
    await editorReady(app, 'word');
    assert.equal(await inEditor(app, 'return d.querySelector(".vz-file-btn").textContent;'), 'Fájl');
    await typeInEditor(app, 'word', 'egy kettő három');
    await waitFor('the Hungarian word count', async () =>
      /^3 szó, \d+ karakter$/.test(await inEditor(app, 'return d.querySelector(".vz-word-count").textContent;')));
  });

  test('the spreadsheet status bar writes the figures of a selection and the zoom with German signs', async () => {
    const book = path.join(sandbox.root, 'Zahlen.xlsx');
    fs.writeFileSync(book, xlsx([{ name: 'Zahlen', rows: [[1200.25], [550.5]] }]));
    await app.driver.executeScript('localStorage.setItem("vl-ui-lang", "de")');
    await openFresh(app, book, 'cell');
    await inEditor(app, 'w.Asc.editor.setSelection({ a: { r: 0, c: 0 }, f: { r: 1, c: 0 } });');
    await waitFor('the selection figures', async () =>
      (await inEditor(app, 'return d.getElementById("cell-stats").textContent;')) === 'Mittelwert: 875,375   Anzahl: 2   Summe: 1750,75');
    // German writes a space before the percent sign.
    assert.match(await inEditor(app, 'return d.querySelector(".vz-zoom span").textContent;'), /^100[\u00a0\u202f]%$/);
  });
});
