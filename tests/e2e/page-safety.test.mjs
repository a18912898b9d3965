// Recovery and recent files as the start screen offers them: a killed program's document comes
// back with its edits, discarded ones go away, recent files reopen or explain why they cannot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { By } from 'selenium-webdriver';

import { launch, makeSandbox, processAlive, requestClose, waitFor, windowOf, windowTitle } from './harness.mjs';
import { answerDialog, editorReady, livePid, recentRows, startScreenShown, typeInEditor, reloadPage, clickThenFreshPage } from './page-support.mjs';

// Opens a file from the start screen, types, lets the change reach the disk, and kills the program.
async function editAndKill(sandbox, file, text) {
  const app = await launch(sandbox);
  try {
    await startScreenShown(app);
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
    await editorReady(app, 'word');
    await typeInEditor(app, 'word', text);
    await waitFor('the modified flag', () => app.driver.executeScript('return window.AscDesktopEditor._isModified'));
    await sleep(800);
    const pid = livePid(sandbox);
    process.kill(pid, 'SIGKILL');
    await waitFor('the killed program to be gone', () => !processAlive(pid));
  } finally {
    await app.quit();
  }
}

function recoverRows(app) {
  return app.driver.executeScript(
    'return [...document.querySelectorAll("#recover-list .recover-row")].map((r) => r.querySelector(".row-name").textContent)');
}

describe('recovered documents', () => {
  let sandbox;
  let notes;

  before(() => {
    sandbox = makeSandbox('page-recover');
    notes = path.join(sandbox.root, 'notes.txt');
    fs.writeFileSync(notes, 'Meeting notes\n');
  });
  after(() => sandbox.cleanup());

  test('a killed program\'s document is offered, and Recover brings back the edits as modified', async () => {
    await editAndKill(sandbox, notes, 'Recovered words ');
    const app = await launch(sandbox);
    try {
      await startScreenShown(app);
      await waitFor('the offered document', async () => (await recoverRows(app)).length === 1);
      assert.deepEqual(await recoverRows(app), ['notes.txt']);
      await clickThenFreshPage(app, By.css('#recover-list .row-action.primary'));
      await editorReady(app, 'word');
      const pid = livePid(sandbox);
      const window = await windowOf(pid);
      await waitFor('the restored title with its mark', () => windowTitle(window) === '● notes.txt — Velora Zedi');
      assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), true);
      const text = await app.driver.executeScript(
        'return new TextDecoder().decode(window.AscDesktopEditor._editorWindow.Asc.editor.asc_nativeGetFile())');
      assert.match(text, /Recovered words/);
      assert.equal(fs.readFileSync(notes, 'utf8'), 'Meeting notes\n');
      // The document is modified: closing asks, and Don't Save leaves nothing to recover.
      requestClose(window);
      await answerDialog('Unsaved changes', 'alt+d');
      await waitFor('the program to end', () => !processAlive(pid), 15000);
    } finally {
      await app.quit();
    }
    const again = await launch(sandbox);
    try {
      await startScreenShown(again);
      await sleep(800);
      assert.deepEqual(await recoverRows(again), []);
      assert.equal(await again.driver.executeScript('return document.getElementById("recover-block").classList.contains("hidden")'), true);
    } finally {
      await again.quit();
    }
  });

  test('Discard removes one document and Discard all the rest', async () => {
    await editAndKill(sandbox, notes, 'First ');
    await editAndKill(sandbox, notes, 'Second ');
    await editAndKill(sandbox, notes, 'Third ');
    const app = await launch(sandbox);
    try {
      await startScreenShown(app);
      await waitFor('three offered documents', async () => (await recoverRows(app)).length === 3);
      await app.driver.findElement(By.css('#recover-list .recover-row .row-action:not(.primary)')).click();
      await waitFor('two offered documents', async () => (await recoverRows(app)).length === 2);
      await app.driver.findElement(By.id('recover-discard-all')).click();
      await waitFor('the hidden block', () => app.driver.executeScript('return document.getElementById("recover-block").classList.contains("hidden")'));
      assert.deepEqual(await app.invoke('recovery_candidates'), { value: [] });
    } finally {
      await app.quit();
    }
  });
});

describe('recent files', () => {
  let sandbox;
  let app;
  let kept;
  let gone;

  before(async () => {
    sandbox = makeSandbox('page-recent');
    kept = path.join(sandbox.root, 'kept.txt');
    gone = path.join(sandbox.root, 'gone.txt');
    fs.writeFileSync(kept, 'Kept file\n');
    fs.writeFileSync(gone, 'Gone file\n');
    app = await launch(sandbox);
    await startScreenShown(app);
    for (const file of [gone, kept]) assert.equal((await app.invoke('open_file', { path: file })).error, undefined);
    await reloadPage(app);
    await startScreenShown(app);
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  const rows = () => recentRows(app);

  test('lists opened files newest first and explains a file deleted meanwhile', async () => {
    await waitFor('the recent list', async () => (await rows()).length === 2);
    assert.deepEqual(await rows(), ['kept.txt', 'gone.txt']);
    fs.rmSync(gone);
    await app.driver.executeScript(
      'window.__shown = []; const m = window._vlDialogs.message; window._vlDialogs.message = (...a) => { window.__shown.push(a); return m(...a); };');
    await app.driver.findElement(By.css('#recent-list .recent-row:nth-child(2)')).click();
    await answerDialog('Could not open file', 'Return');
    const shown = await app.driver.executeScript('return window.__shown');
    assert.deepEqual(shown, [['The file could not be opened. It may have been moved, renamed or deleted.', 'Could not open file', 'error']]);
    await waitFor('the list without the deleted file', async () => (await rows()).join() === 'kept.txt');
  });

  test('opens a listed file with a click', async () => {
    await app.driver.findElement(By.css('#recent-list .recent-row')).click();
    await editorReady(app, 'word');
    const window = await windowOf(app.pid());
    await waitFor('the title', () => windowTitle(window) === 'kept.txt — Velora Zedi');
  });
});
