// The word editor's link dialog in the real window: Ctrl+K makes the selection a link.
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor } from './harness.mjs';
import { inEditor } from './lossless-support.mjs';
import { pressInEditor, typeInEditor } from './page-support.mjs';
import { launchWithNewDocument, sendKeysInEditor } from './word-support.mjs';

describe('links in the word editor', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-links'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('Ctrl+K makes the selected text a link', async () => {
    await typeInEditor(app, 'word', 'see here');
    await waitFor('the typed text', () => inEditor(app, 'return d.querySelector("p.vz-p").textContent === "see here";'));
    await inEditor(app, 'w.Asc.editor.setSelection({ a: { c: ["body"], i: 0, o: 4 }, f: { c: ["body"], i: 0, o: 8 } });');
    await pressInEditor(app, 'k');
    await waitFor('the link dialog', () => inEditor(app, 'const i = d.querySelector(".vz-dialog input"); return !!i && d.activeElement === i;'));
    await sendKeysInEditor(app, 'https://example.org/', Key.ENTER);
    await waitFor('the link in the text', () => inEditor(app, 'const l = d.querySelector(".vz-link"); return !!l && l.textContent === "here" && l.getAttribute("data-href") === "https://example.org/";'));
  });
});
