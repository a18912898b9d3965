// A save in a format that keeps less than the document, in the real window: the user is asked
// first, a no saves nothing, a yes saves, and the same format is not asked about again.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { openFresh, saveWithKeys } from './lossless-support.mjs';
import { answerDialog } from './page-support.mjs';

describe('a save in a format that keeps less than the document', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('lossy');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('asks first, saves nothing when declined, saves when accepted and asks once', async () => {
    const file = path.join(sandbox.root, 'Prices.csv');
    fs.writeFileSync(file, 'Item,Price\nTea,3\n');
    await openFresh(app, file, 'cell');
    const title = 'Prices.csv — Velora Zedi';
    await app.driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_addWorksheet("Notes")');
    await waitFor('the modified mark', () => windowTitle(window) === `● ${title}`);

    await saveWithKeys(app);
    await answerDialog('Some content will be lost', 'Escape');
    await waitFor('the declined save logged', () => /\[SAVE\] lossy format=csv losses=otherSheets answer=cancel/.test(logText(sandbox, app.instanceId())));
    assert.equal(fs.readFileSync(file, 'utf8'), 'Item,Price\nTea,3\n', 'nothing written');
    assert.equal(windowTitle(window), `● ${title}`, 'still modified');

    await saveWithKeys(app);
    await answerDialog('Some content will be lost', 'alt+y');
    await waitFor('the saved title', () => windowTitle(window) === title, 30000);
    assert.match(logText(sandbox, app.instanceId()), /\[SAVE\] lossy format=csv losses=otherSheets answer=continue/);

    // The same format again: no question, the save goes through.
    await app.driver.executeScript('const api = window.AscDesktopEditor._editorWindow.Asc.editor; api.asc_showWorksheet(0); api.asc_setCellInput(2, 0, "Milk");');
    await waitFor('the modified mark', () => windowTitle(window) === `● ${title}`);
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === title, 30000);
    assert.match(fs.readFileSync(file, 'utf8'), /Milk/);
    assert.equal(logText(sandbox, app.instanceId()).match(/\[SAVE\] lossy /g).length, 2);
  });
});

