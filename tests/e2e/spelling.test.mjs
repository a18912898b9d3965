// Spelling in the real window: the worker checks the word editor's text against the dictionary
// served by the desktop scheme, and the editor is told which languages have a dictionary.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { launch, logText, makeSandbox, waitFor } from './harness.mjs';
import { editorReady, typeInEditor } from './page-support.mjs';

describe('spelling in the word editor', () => {
  let sandbox;
  let app;

  before(async () => {
    sandbox = makeSandbox('spelling');
    app = await launch(sandbox);
    await app.driver.findElement(By.id('new-word')).click();
    await editorReady(app, 'word');
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  const misspelled = () => app.driver.executeScript(
    'const view = window.AscDesktopEditor._editorWindow.Asc.editor.view;' +
    'return [...view.spell.bad.values()].flat().map((w) => w.word).sort();');

  test('marks the misspelled words of an English text and offers the packaged languages', async () => {
    await typeInEditor(app, 'word', 'This sentense has one mistaek only');
    await waitFor('the marked words', async () => JSON.stringify(await misspelled()) === '["mistaek","sentense"]', 20000);
    const log = logText(sandbox, app.instanceId());
    assert.match(log, /\[SPELL\] manifest loaded: en_US, es_ES\n/);
    assert.match(log, /\[SPELL\] languages offered to the editor: 1033, (\d+, )*3082(, \d+)*\n/);
    const offered = await app.driver.executeScript(
      'return [...window.AscDesktopEditor._editorWindow.document.querySelectorAll("#vz-status select option")].map((o) => o.value);');
    assert.ok(offered.includes('3082'), `the language picker lists Spanish: ${offered}`);
  });
});
