// Lists typed into a new word document, as a user starts them: "* " and "1. " at a paragraph's
// start, Tab for a deeper level, Enter on an empty item to end the list; then saved as docx.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor, windowOf, windowTitle } from './harness.mjs';
import { unzipEntry } from './ooxml.mjs';
import { inEditor, saveWithKeys } from './lossless-support.mjs';
import { chooseInSaveDialog, typeInEditor } from './page-support.mjs';
import { launchWithNewDocument } from './word-support.mjs';

const markers = (app) => inEditor(app, 'return [...d.querySelectorAll("p.vz-p")].map((p) => [p.getAttribute("data-marker"), p.textContent]);');

describe('lists typed in the word editor', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-lists'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('show their markers and are saved as lists', async () => {
    await typeInEditor(app, 'word', `* Milk${Key.ENTER}Bread${Key.ENTER}${Key.ENTER}1. Wash${Key.ENTER}${Key.TAB}Rinse${Key.ENTER}Dry`);
    // Enter on the empty third item ends the list there; "1. " then starts a numbered one.
    const want = [['\u2022', 'Milk'], ['\u2022', 'Bread'], ['1.', 'Wash'], ['a.', 'Rinse'], ['b.', 'Dry']];
    let seen;
    await waitFor('the typed list paragraphs', async () => JSON.stringify(seen = await markers(app)) === JSON.stringify(want))
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
    // The marker is drawn in the paragraph's hanging indent, before its text.
    const drawn = await inEditor(app, 'const ps = d.querySelectorAll("p.vz-p");' +
      'return [getComputedStyle(ps[3], "::before").content, parseFloat(getComputedStyle(ps[3]).paddingLeft), parseFloat(getComputedStyle(ps[2]).paddingLeft)];');
    assert.notEqual(drawn[0], 'none', 'the marker is drawn');
    assert.ok(drawn[1] > drawn[2], `a second-level item is indented further (${drawn[1]} > ${drawn[2]})`);

    const file = path.join(sandbox.root, 'Shopping.docx');
    const window = await windowOf(app.pid());
    await saveWithKeys(app);
    await chooseInSaveDialog(file);
    await waitFor('the saved title', () => windowTitle(window) === 'Shopping.docx — Velora Zedi', 30000);

    const saved = fs.readFileSync(file);
    const document = unzipEntry(saved, 'word/document.xml');
    const numbering = unzipEntry(saved, 'word/numbering.xml');
    assert.match(numbering, /<w:numFmt w:val="bullet"\/>/);
    assert.match(numbering, /<w:numFmt w:val="decimal"\/>/);
    const items = [...document.matchAll(/<w:p>(.*?)<\/w:p>/g)].map((m) => {
      const num = /<w:ilvl w:val="(\d)"\/><w:numId w:val="(\d+)"\/>/.exec(m[1]);
      return [num ? Number(num[1]) : null, (m[1].match(/<w:t[^>]*>([^<]*)<\/w:t>/g) || []).map((t) => t.replace(/<[^>]+>/g, '')).join('')];
    });
    assert.deepEqual(items.map(([lvl, text]) => [lvl, text]), [[0, 'Milk'], [0, 'Bread'], [0, 'Wash'], [1, 'Rinse'], [1, 'Dry']]);
    assert.match(unzipEntry(saved, 'word/_rels/document.xml.rels'), /relationships\/numbering" Target="numbering\.xml"/);
  });
});
