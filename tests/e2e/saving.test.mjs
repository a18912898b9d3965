// Saving onto what the user has, in the real window: a read-only file, a file another program
// changed, a file reached through a symbolic link, and a document sent to the backend in parts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { answerDialog, chooseInSaveDialog, documentText, editorReady, typeInEditor } from './page-support.mjs';

describe('saving onto what the user has', () => {
  let sandbox;

  before(() => { sandbox = makeSandbox('saving'); });
  after(() => sandbox.cleanup());

  // Opens the file given on the command line, types into it and asks the editor to save.
  async function editAndSave(file, text, prepare = async () => {}) {
    const app = await launch(sandbox, { args: [file] });
    const window = await windowOf(app.pid());
    await editorReady(app, 'word');
    await typeInEditor(app, 'word', text);
    await waitFor('the modified mark', () => windowTitle(window).startsWith('● '));
    await prepare(app);
    await app.driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_Save(false, false)');
    return { app, window };
  }

  test('a read-only file is left alone and Save As is offered', async () => {
    const file = path.join(sandbox.root, 'locked.txt');
    const copy = path.join(sandbox.root, 'unlocked.txt');
    fs.writeFileSync(file, 'Locked text\n');
    fs.chmodSync(file, 0o444);
    const { app, window } = await editAndSave(file, 'New words ');
    try {
      await answerDialog('Save error', 'alt+y');
      await chooseInSaveDialog(copy);
      await waitFor('the copy', () => fs.existsSync(copy) && fs.readFileSync(copy, 'utf8').includes('New words'));
      await waitFor('the title of the copy', () => windowTitle(window) === 'unlocked.txt — Velora Zedi');
      assert.equal(fs.readFileSync(file, 'utf8'), 'Locked text\n');
      assert.match(logText(sandbox, app.instanceId()), /\[SAVE\] failed file=.*locked\.txt error=save-read-only: /);
    } finally {
      await app.quit();
    }
  });

  test('a file another program changed is replaced only when the user says so', async () => {
    const file = path.join(sandbox.root, 'shared.txt');
    fs.writeFileSync(file, 'Shared text\n');
    const { app } = await editAndSave(file, 'Mine ', async () => {
      fs.writeFileSync(file, 'The other window saved this meanwhile\n');
    });
    try {
      await answerDialog('Save error', 'alt+y');
      await waitFor('the replaced file', () => fs.readFileSync(file, 'utf8').includes('Mine'));
      assert.match(logText(sandbox, app.instanceId()), /error=save-changed-on-disk: /);
    } finally {
      await app.quit();
    }
  });

  test('a symbolic link stays a link and its target gets the words, sent to the backend in parts', async () => {
    const real = path.join(sandbox.root, 'real', 'target.docx');
    const link = path.join(sandbox.root, 'link.docx');
    fs.mkdirSync(path.dirname(real), { recursive: true });
    const seed = path.join(sandbox.root, 'seed.txt');
    fs.writeFileSync(seed, 'Linked text\n');
    {
      const app = await launch(sandbox);
      try {
        const opened = await app.invoke('open_file', { path: seed });
        await app.invoke('write_editor_bin', { data: opened.value });
        assert.deepEqual(await app.invoke('save_file_as', { path: real }), { value: 'ok' });
      } finally {
        await app.quit();
      }
    }
    fs.symlinkSync(path.join('real', 'target.docx'), link);
    // Parts far smaller than a document make even this one travel in several messages.
    const { app, window } = await editAndSave(link, 'Through the link ', (running) => running.driver.executeScript('window._vlChannelPart(64)'));
    try {
      await waitFor('the saved document', () => !windowTitle(window).startsWith('● '), 30000);
      assert.ok(fs.lstatSync(link).isSymbolicLink());
      assert.match(await documentText(app, real), /Through the link/);
      assert.deepEqual(fs.readdirSync(path.dirname(real)), ['target.docx']);
      const sent = logText(sandbox, app.instanceId()).match(/\[SAVE\] document of (\d+) characters sent in (\d+) parts/);
      assert.ok(sent, 'the document went in parts');
      assert.ok(Number(sent[2]) > 1);
    } finally {
      await app.quit();
    }
  });
});
