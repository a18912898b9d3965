// The program among the desktop's things: the launcher's new-document actions, where the Save
// dialog starts, the desktop's list of recent files, and File › About.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { acceptSaveDialog, editorReady, typeInEditor } from './page-support.mjs';

// Runs a script in the editor frame's window, `w`, with its document as `d`.
function inEditor(app, body, ...args) {
  return app.driver.executeScript(`const w = window.AscDesktopEditor._editorWindow; const d = w.document; ${body}`, ...args);
}

function desktopRecentList(sandbox) {
  const file = path.join(sandbox.data, 'recently-used.xbel');
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '';
}

const fileUri = (file) => `file://${file.split('/').map(encodeURIComponent).join('/')}`;

describe('the program on the desktop', () => {
  let sandbox;
  let documents;

  before(() => {
    sandbox = makeSandbox('desktop');
    // The desktop's own setting names the documents folder; it is not the folder the program starts in.
    documents = path.join(sandbox.root, 'My texts');
    fs.mkdirSync(documents);
    fs.writeFileSync(path.join(sandbox.config, 'user-dirs.dirs'), `XDG_DOCUMENTS_DIR="${documents}"\n`);
  });
  after(() => sandbox.cleanup());

  for (const [option, kind] of [['--new-spreadsheet', 'cell'], ['--new-presentation', 'slide']]) {
    test(`${option} starts with a new ${kind} document instead of the start screen`, async () => {
      const app = await launch(sandbox, { args: [option] });
      try {
        await editorReady(app, kind);
        assert.deepEqual(await app.invoke('get_current_path'), { value: null });
      } finally {
        await app.quit();
      }
    });
  }

  test('a new document is saved under its kind\'s name in the documents folder and joins the desktop\'s recent files', async () => {
    const app = await launch(sandbox, { args: ['--new-document'] });
    const target = path.join(documents, 'New document.docx');
    try {
      const window = await windowOf(app.pid());
      await editorReady(app, 'word');
      await typeInEditor(app, 'word', 'Dear neighbours');
      await app.driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_Save(false, false)');
      await acceptSaveDialog();
      await waitFor('the saved file', () => fs.existsSync(target) && fs.statSync(target).size > 0);
      await waitFor('the title of the saved document', () => windowTitle(window) === 'New document.docx — Velora Zedi');
      await waitFor('the desktop\'s recent list', () => desktopRecentList(sandbox).includes(`href="${fileUri(target)}"`));
      assert.deepEqual(fs.readdirSync(sandbox.root).filter((name) => name.endsWith('.docx')), []);
    } finally {
      await app.quit();
    }
  });

  test('an opened file joins the desktop\'s recent files, and its Save As starts beside it with its name', async () => {
    const folder = path.join(sandbox.root, 'minutes');
    fs.mkdirSync(folder);
    const notes = path.join(folder, 'board notes.txt');
    fs.writeFileSync(notes, 'Board notes\n');
    const app = await launch(sandbox, { args: [notes] });
    try {
      await editorReady(app, 'word');
      // Export as a Word document: the dialog offers the same name with the new extension.
      await app.driver.executeScript(
        'const w = window.AscDesktopEditor._editorWindow; w.Asc.editor.asc_DownloadAs(new w.Asc.asc_CDownloadOptions(65))');
      await acceptSaveDialog();
      const copy = path.join(folder, 'board notes.docx');
      await waitFor('the copy beside the file', () => fs.existsSync(copy) && fs.statSync(copy).size > 0);
      await waitFor('the opened file in the desktop\'s recent list', () => desktopRecentList(sandbox).includes(`href="${fileUri(notes)}"`));
      assert.deepEqual(fs.readdirSync(documents).filter((name) => name.startsWith('board')), []);
    } finally {
      await app.quit();
    }
  });

  test('File › About shows the version, the licence and the notices', async () => {
    const app = await launch(sandbox, { args: ['--new-document'] });
    try {
      await editorReady(app, 'word');
      const version = await app.driver.executeScript('return window._vlVersion');
      assert.match(version, /^\d+\.\d+\.\d+/);
      await app.driver.switchTo().frame('frameEditor');
      try {
        await app.driver.findElement(By.css('.vz-file-btn')).click();
        await app.driver.findElement(By.css('#fm-btn-about a')).click();
      } finally {
        await app.driver.switchTo().defaultContent();
      }
      const about = await waitFor('the notices', async () => {
        const text = await inEditor(app, 'const p = d.getElementById("panel-about"); return p.classList.contains("active") && p.innerText;');
        return text && text.includes('Carlito') ? text : false;
      });
      assert.ok(about.includes(`Version ${version}`), about);
      assert.match(about, /GNU General Public License, version 3/);
      assert.match(about, /Liberation/);
      assert.match(about, /nspell/);
      await waitFor('the licence text', () => inEditor(app,
        'return d.querySelector("#panel-about details pre").textContent.includes("GNU GENERAL PUBLIC LICENSE");'));
    } finally {
      await app.quit();
    }
  });
});
