// Documents through the real program and the real converter: the font cache on first start,
// creating, opening, saving, exporting and picking pictures.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox } from './harness.mjs';
import { chooseInOpenDialog } from './page-support.mjs';

const decode = (base64) => Buffer.from(base64, 'base64');

describe('the font cache', () => {
  test('is built on the first start and reused by the next one', async () => {
    const sandbox = makeSandbox('fonts');
    try {
      let app = await launch(sandbox);
      const first = logText(sandbox, app.instanceId());
      await app.quit();
      assert.match(first, /\[STARTUP\] First-run font generation starting\.\.\.\n\[STARTUP\] Font generation complete: AllFonts\.js=\d+ bytes, font_selection\.bin=\d+ bytes\n/);
      assert.equal(fs.readFileSync(path.join(sandbox.tempRoot, '.fonts_generated'), 'utf8'), '0.17.44-alpha');

      app = await launch(sandbox);
      const id = app.instanceId();
      const fonts = await app.invoke('get_system_fonts');
      await app.quit();
      assert.doesNotMatch(logText(sandbox, id), /font generation/i);
      assert.match(fonts.value, /__fonts_files/);
    } finally {
      sandbox.cleanup();
    }
  });
});

describe('documents', () => {
  let sandbox;
  let app;
  let docs;

  before(async () => {
    sandbox = makeSandbox('docs');
    docs = path.join(sandbox.root, 'docs');
    fs.mkdirSync(docs);
    app = await launch(sandbox);
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('a new document of each kind opens without a path', async () => {
    for (const [kind, signature] of [['word', 'DOCY'], ['cell', 'XLSY'], ['slide', 'PPTY']]) {
      const created = await app.invoke('create_new', { docType: kind });
      assert.equal(created.error, undefined, created.error);
      assert.equal(decode(created.value).subarray(0, 8).toString(), `${signature};v1;`);
    }
    assert.deepEqual(await app.invoke('get_current_path'), { value: null });
    assert.deepEqual(await app.invoke('create_new', { docType: 'text' }), { error: 'Unknown type: text' });
  });

  test('a text file opens, saves as a Word document, and exports as PDF without moving', async () => {
    const notes = path.join(docs, 'notes.txt');
    fs.writeFileSync(notes, 'Minutes of the meeting\r\nAll agreed.\r\n');
    const opened = await app.invoke('open_file', { path: notes });
    assert.equal(opened.error, undefined, opened.error);
    const model = JSON.parse(decode(opened.value).subarray(8).toString());
    assert.match(JSON.stringify(model), /Minutes of the meeting/);

    assert.deepEqual(await app.invoke('write_editor_bin', { data: opened.value }), { value: 'ok' });
    const copy = path.join(docs, 'minutes.docx');
    assert.deepEqual(await app.invoke('save_file_as', { path: copy }), { value: 'ok' });
    assert.equal(fs.readFileSync(copy).subarray(0, 2).toString(), 'PK');
    assert.deepEqual(await app.invoke('get_current_path'), { value: copy });

    const pdf = path.join(docs, 'minutes.pdf');
    assert.deepEqual(await app.invoke('save_file_as', { path: pdf }), { value: 'ok' });
    assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
    assert.deepEqual(await app.invoke('get_current_path'), { value: copy });

    const reopened = await app.invoke('open_file', { path: copy });
    assert.match(JSON.stringify(JSON.parse(decode(reopened.value).subarray(8).toString())), /All agreed\./);
    assert.match(logText(sandbox, app.instanceId()), /\[OPEN\] start file=minutes\.docx format=65\n\[OPEN\] success editor_bin=\d+ bytes media_files=0\n/);
  });

  test('a file that is not a document fails with the converter\'s reason', async () => {
    const bogus = path.join(docs, 'broken.docx');
    fs.writeFileSync(bogus, 'not a zip');
    const opened = await app.invoke('open_file', { path: bogus });
    assert.match(opened.error, /^x2t conversion failed \(exit code 1\): /);
  });

  test('pictures picked in the native dialog are granted', async () => {
    const picture = path.join(docs, 'photo.png');
    fs.writeFileSync(picture, Buffer.from('89504e470d0a1a0a', 'hex'));
    const picked = app.invoke('pick_image_files', { multiple: false });
    // The in-process file chooser: the path goes into its location field, as a user types it.
    await chooseInOpenDialog(picture);
    assert.deepEqual(await picked, { value: [picture] });
  });
});
