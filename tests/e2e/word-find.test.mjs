// Find and replace in the word editor, as a user does it: Ctrl+H, a text to find, every match
// highlighted, Replace all.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor } from './harness.mjs';
import { inEditor } from './lossless-support.mjs';
import { pressInEditor, typeInEditor } from './page-support.mjs';
import { launchWithNewDocument, sendKeysInEditor } from './word-support.mjs';

const documentText = (app) => inEditor(app, 'return [...d.querySelectorAll("p.vz-p")].map((p) => p.textContent).join("\\n");');
const highlighted = (app) => inEditor(app, 'const h = (n) => (w.CSS.highlights.get(n) || { size: 0 }).size; return [h("vz-find"), h("vz-find-current")];');

describe('find and replace in the word editor', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-find'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('highlights every match and replaces them all', async () => {
    await typeInEditor(app, 'word', `The cat sat.${Key.ENTER}A Cat and a category.`);
    await waitFor('the typed text', async () => (await documentText(app)) === 'The cat sat.\nA Cat and a category.');
    await pressInEditor(app, 'h');
    await waitFor('the find bar', () => inEditor(app, 'return d.getElementById("vz-find-bar").classList.contains("with-replace") && d.activeElement === d.querySelector(".find-text");'));
    await sendKeysInEditor(app, 'cat');
    let seen;
    await waitFor('three matches counted', async () => (seen = await inEditor(app, 'return [d.querySelector(".vz-find .count").textContent, d.querySelector(".find-text").value, d.activeElement.className];'))[0] === '1 of 3')
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
    assert.deepEqual(await highlighted(app), [2, 1], 'every match is highlighted, the current one on its own');

    // Whole words only: "category" no longer counts.
    await inEditor(app, 'd.querySelector(".vz-find .whole-word").click();');
    await waitFor('two whole-word matches', async () => (await inEditor(app, 'return d.querySelector(".vz-find .count").textContent;')) === '1 of 2');
    await inEditor(app, 'const r = d.querySelector(".vz-find .replace-text"); r.focus();');
    await sendKeysInEditor(app, 'dog');
    await inEditor(app, 'd.querySelector(".vz-find .replace-all").click();');
    await waitFor('the replaced text', async () => (await documentText(app)) === 'The dog sat.\nA dog and a category.');
    assert.equal(await inEditor(app, 'return d.querySelector(".vz-find .count").textContent;'), '2 replaced');
    assert.deepEqual(await highlighted(app), [0, 0], 'no match is left to highlight');

    // One undo brings every replaced word back.
    await sendKeysInEditor(app, Key.ESCAPE);
    await pressInEditor(app, 'z');
    await waitFor('the text before the replace', async () => (await documentText(app)) === 'The cat sat.\nA Cat and a category.');
  });
});
