// Text files and workbooks through the real window: a named pipe does not hang the open, a
// macro-enabled workbook opens in the cell editor, and a windows-1252 text that gains characters
// the encoding cannot hold asks before the save whether to turn to UTF-8.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { xlsx } from './ooxml.mjs';
import { answerDialog, openFresh, pressInEditor, typeInEditor } from './page-support.mjs';

describe('text files and workbooks in the window', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('text-files');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('a named pipe called .txt or .csv fails at once and the program keeps answering', async () => {
    for (const name of ['pipe.txt', 'pipe.csv']) {
      const pipe = path.join(sandbox.root, name);
      execFileSync('mkfifo', [pipe]);
      assert.deepEqual(await app.invoke('open_file', { path: pipe }), { error: `Cannot open ${pipe}: not a regular file` });
    }
    assert.deepEqual(await app.invoke('get_current_path'), { value: null });
  });

  test('a macro-enabled workbook opens in the cell editor with its values', async () => {
    const book = path.join(sandbox.root, 'Budget.xlsm');
    fs.writeFileSync(book, xlsx([{ name: 'Budget', rows: [['Item', 'Amount'], ['Rent', 1200]] }]));
    await openFresh(app, book, 'cell');
    const shown = await app.driver.executeScript('return window.AscDesktopEditor._editorWindow.document.body.innerText;');
    assert.match(shown, /Rent[\s\S]*1200/);
  });

  test('a windows-1252 text asks before characters are lost: yes saves UTF-8, no writes "?"', async () => {
    const cases = [
      ['yes.txt', 'alt+y', (bytes) => assert.equal(bytes.toString('utf8'), '\u03a9caf\u00e9 au lait\r\nfin\r\n')],
      ['no.txt', 'alt+n', (bytes) => assert.deepEqual(bytes, Buffer.from('?caf\xe9 au lait\r\nfin\r\n', 'latin1'))],
    ];
    for (const [name, answer, check] of cases) {
      const file = path.join(sandbox.root, name);
      fs.writeFileSync(file, Buffer.from('caf\xe9 au lait\r\nfin\r\n', 'latin1'));
      await openFresh(app, file, 'word');
      await typeInEditor(app, 'word', '\u03a9');
      await waitFor('the modified mark', () => windowTitle(window) === `● ${name} — Velora Zedi`);
      await pressInEditor(app, 's');
      await answerDialog('Text encoding', answer);
      await waitFor('the saved title', () => windowTitle(window) === `${name} — Velora Zedi`);
      check(fs.readFileSync(file));
    }
    const log = logText(sandbox, app.instanceId());
    assert.match(log, /\[SAVE\] windows-1252 cannot hold 1 characters of yes\.txt\n/);
    assert.match(log, /\[SAVE\] the text is saved as UTF-8 instead of windows-1252, as the user chose\n/);
    assert.match(log, /\[SAVE\] 1 characters windows-1252 cannot hold were written as '\?'\n/);
  });
});
