// The user's roads through the page in the real window: new documents, the Save, Open and
// question dialogs, the document of the command line, closing, exporting, languages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { By } from 'selenium-webdriver';

import {
  launch, logText, makeSandbox, processAlive, requestClose, waitFor, windowOf, windowTitle,
} from './harness.mjs';
import { answerDialog, chooseInOpenDialog, chooseInSaveDialog, documentText, editorReady, startScreenShown, typeInEditor, reloadPage } from './page-support.mjs';

describe('new documents from the start screen', () => {
  let sandbox;

  before(() => { sandbox = makeSandbox('page-new'); });
  after(() => sandbox.cleanup());

  for (const [kind, button, file, text] of [
    ['word', 'new-word', 'letter.docx', 'Dear committee'],
    ['cell', 'new-cell', 'budget.xlsx', 'Rent 1200'],
    ['slide', 'new-slide', 'deck.pptx', 'Quarterly review'],
  ]) {
    test(`a ${kind} document is typed into, saved through the Save dialog, and reopens with the text`, async () => {
      const app = await launch(sandbox);
      try {
        const window = await windowOf(app.pid());
        await app.driver.findElement(By.id(button)).click();
        await editorReady(app, kind);
        await typeInEditor(app, kind, text);
        await waitFor('the modified mark', () => windowTitle(window).startsWith('● '));

        const target = path.join(sandbox.root, file);
        await app.driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_Save(false, false)');
        // Never saved: the Save becomes Save As, starting without a path.
        await chooseInSaveDialog(target);
        await waitFor('the saved file', () => fs.existsSync(target) && fs.statSync(target).size > 0);
        await waitFor('the title of the saved document', () => windowTitle(window) === `${file} — Velora Zedi`);
        assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), false);
        assert.match(await documentText(app, target), new RegExp(text));
      } finally {
        await app.quit();
      }
    });
  }
});

describe('a document given on the command line and a second one opened over it', () => {
  let sandbox;
  let app;
  let first;
  let second;

  before(async () => {
    sandbox = makeSandbox('page-open');
    first = path.join(sandbox.root, 'first.txt');
    second = path.join(sandbox.root, 'second.txt');
    fs.writeFileSync(first, 'First document body\n');
    fs.writeFileSync(second, 'Second document body\n');
    app = await launch(sandbox, { args: [first] });
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('opens the document of the command line once, even after a reload', async () => {
    const window = await windowOf(app.pid());
    await editorReady(app, 'word');
    await waitFor('the document title', () => windowTitle(window) === 'first.txt — Velora Zedi');
    assert.deepEqual(await app.invoke('take_pending_open_file'), { value: null });
    const opens = () => (logText(sandbox, app.instanceId()).match(/\[OPEN\] start file=first\.txt/g) || []).length;
    assert.equal(opens(), 1);
    await reloadPage(app, 'window._vlForceReload()');
    await startScreenShown(app);
    await sleep(500);
    assert.equal(opens(), 1);
  });

  test('opens a file chosen in the Open dialog from the start screen', async () => {
    await app.driver.findElement(By.id('open-file')).click();
    await chooseInOpenDialog(first);
    await editorReady(app, 'word');
    const window = await windowOf(app.pid());
    await waitFor('the document title', () => windowTitle(window) === 'first.txt — Velora Zedi');
  });

  test('asks before a second file replaces unsaved changes, and Cancel keeps everything', async () => {
    const window = await windowOf(app.pid());
    await typeInEditor(app, 'word', 'Unsaved words ');
    await waitFor('the modified mark', () => windowTitle(window) === '● first.txt — Velora Zedi');
    await app.driver.executeScript('window.AscDesktopEditor.LocalFileOpen(arguments[0])', second);
    await answerDialog('Open file', 'alt+t');
    await answerDialog('Unsaved changes', 'alt+c');
    await sleep(500);
    assert.equal(windowTitle(window), '● first.txt — Velora Zedi');
    assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), true);
    assert.equal(await app.driver.executeScript('return localStorage.getItem("vl-pending-open-path")'), null);
    assert.match(await app.driver.executeScript(
      'return new TextDecoder().decode(window.AscDesktopEditor._editorWindow.Asc.editor.asc_nativeGetFile())'), /Unsaved words/);

    // Don't Save discards and opens the second file after a reload.
    await app.driver.executeScript('window.AscDesktopEditor.LocalFileOpen(arguments[0])', second);
    await answerDialog('Open file', 'alt+t');
    await answerDialog('Unsaved changes', 'alt+d');
    await waitFor('the second document', () => windowTitle(window) === 'second.txt — Velora Zedi', 20000);
  });

  test('exports to PDF without moving the document or clearing its modified mark', async () => {
    const window = await windowOf(app.pid());
    await editorReady(app, 'word');
    await typeInEditor(app, 'word', 'More ');
    await waitFor('the modified mark', () => windowTitle(window) === '● second.txt — Velora Zedi');
    const pdf = path.join(sandbox.root, 'second.pdf');
    await app.driver.executeScript(
      'const w = window.AscDesktopEditor._editorWindow; w.Asc.editor.asc_DownloadAs(new w.Asc.asc_CDownloadOptions(513))');
    await chooseInSaveDialog(pdf, { expectName: 'second.pdf' });
    await waitFor('the PDF', () => fs.existsSync(pdf) && fs.readFileSync(pdf).subarray(0, 5).toString() === '%PDF-');
    await sleep(500);
    assert.equal(windowTitle(window), '● second.txt — Velora Zedi');
    assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), true);
    assert.deepEqual(await app.invoke('get_current_path'), { value: second });
  });

  test('closing with unsaved changes asks, and Don\'t Save closes', async () => {
    const window = await windowOf(app.pid());
    const pid = app.pid();
    const instance = path.join(sandbox.tempRoot, 'instances', app.instanceId());
    requestClose(window);
    await answerDialog('Unsaved changes', 'alt+d');
    await waitFor('the program to end', () => !processAlive(pid), 15000);
    assert.equal(fs.existsSync(instance), false);
    assert.equal(fs.readFileSync(second, 'utf8'), 'Second document body\n');
    // The program is gone; after() still ends the WebDriver server, which would keep the run alive.
  });
});

describe('the start screen', () => {
  test('repaints in German when the language is switched', async () => {
    const sandbox = makeSandbox('page-lang');
    const app = await launch(sandbox);
    try {
      await startScreenShown(app);
      const label = () => app.driver.findElement(By.css('#new-word .label')).getText();
      assert.equal(await label(), 'Document');
      await app.driver.executeScript(
        'const s = document.getElementById("lang-select"); s.value = "de"; s.dispatchEvent(new Event("change"));');
      assert.equal(await label(), 'Dokument');
      assert.equal(await app.driver.findElement(By.id('lang-label')).getText(), 'Sprache');
      assert.equal(await app.driver.executeScript('return document.documentElement.lang'), 'de');
      // The choice lasts: the next page load starts in German.
      await reloadPage(app);
      await startScreenShown(app);
      assert.equal(await label(), 'Dokument');
    } finally {
      await app.quit();
      sandbox.cleanup();
    }
  });
});
