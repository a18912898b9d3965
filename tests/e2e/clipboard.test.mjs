// The system clipboard in the real program: what another program put on the X clipboard (with
// xclip) comes back as text, HTML, a stored picture file or picture data, and copy and paste
// work in the word editor from its toolbar and with Ctrl+V.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, logText, makeSandbox, waitFor } from './harness.mjs';
import { editorReady, putOnClipboard, releaseClipboard, typeInEditor } from './page-support.mjs';
import { png } from './ooxml.mjs';

describe('the system clipboard', () => {
  let sandbox;
  let app;

  const media = () => path.join(sandbox.tempRoot, 'instances', app.instanceId(), 'media');

  before(async () => {
    sandbox = makeSandbox('clipboard');
    app = await launch(sandbox);
  });
  after(async () => {
    releaseClipboard();
    await app?.quit();
    sandbox.cleanup();
  });

  test('plain text and HTML come back as they were copied', async () => {
    await putOnClipboard('UTF8_STRING', 'Copied from another program');
    assert.deepEqual(await app.invoke('read_clipboard_text'), { value: 'Copied from another program' });

    const html = '<div class="docData;AAAA"><p>from an editor</p></div>';
    await putOnClipboard('text/html', html);
    assert.deepEqual(await app.invoke('read_clipboard_html'), { value: html });
    assert.match(logText(sandbox, app.instanceId()), new RegExp(`\\[clipboard\\] html: ${html.length} bytes, sdkjs_binary=true\\n`));
  });

  test('a copied picture file is stored in the media folder and can be granted', async () => {
    const photo = path.join(sandbox.root, 'Holiday PHOTO.PNG');
    fs.writeFileSync(photo, png(6, 4, [10, 120, 30]));
    await putOnClipboard('text/uri-list', `file://${encodeURI(photo)}\r\n`);
    const { value: name } = await app.invoke('read_clipboard_image');
    assert.match(name, /^clipboard_file_\d+\.png$/);
    assert.deepEqual(fs.readFileSync(path.join(media(), name)), fs.readFileSync(photo));
    assert.deepEqual(await app.invoke('grant_pasted_image', { path: photo }), { value: true });
    assert.deepEqual(await app.invoke('grant_pasted_image', { path: path.join(sandbox.root, 'other.png') }), { value: false });
  });

  test('picture data becomes a PNG file of the same size', async () => {
    await putOnClipboard('image/png', png(7, 5, [200, 30, 30]));
    const { value: name } = await app.invoke('read_clipboard_image');
    assert.match(name, /^clipboard_\d+\.png$/);
    const stored = fs.readFileSync(path.join(media(), name));
    assert.equal(stored.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([stored.readUInt32BE(16), stored.readUInt32BE(20)], [7, 5]);
    assert.match(logText(sandbox, app.instanceId()), /\[clipboard\] get_image OK: 7x5\n/);
  });
});

describe('copy and paste in the word editor', () => {
  let sandbox;
  let app;

  before(async () => {
    sandbox = makeSandbox('paste');
    app = await launch(sandbox);
    await app.driver.findElement(By.id('new-word')).click();
    await editorReady(app, 'word');
  });
  after(async () => {
    releaseClipboard();
    await app?.quit();
    sandbox.cleanup();
  });

  const pageText = () => app.driver.executeScript(
    'return window.AscDesktopEditor._editorWindow.document.querySelector("[contenteditable=true]").innerText.trim();');
  const pasteResults = () => (logText(sandbox, app.instanceId()).match(/\[CLIPBOARD\] paste result=[\w-]+/g) || []);

  async function inFrame(work) {
    await app.driver.switchTo().frame('frameEditor');
    try {
      await work();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
  }

  test('the toolbar copies the selection and pastes it back as the editor\'s own copy', async () => {
    await typeInEditor(app, 'word', 'Alpha');
    await inFrame(async () => {
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform();
      await app.driver.findElement(By.id('id-toolbar-btn-copy')).click();
      await app.driver.actions().sendKeys(Key.END).perform();
      await app.driver.findElement(By.id('id-toolbar-btn-paste')).click();
    });
    await waitFor('the pasted copy', async () => (await pageText()) === 'AlphaAlpha');
    // The page's log lines reach the log file after the paste has shown.
    await waitFor('the logged paste', () => pasteResults().length > 0);
    assert.deepEqual(pasteResults(), ['[CLIPBOARD] paste result=internal-html']);
  });

  test('the toolbar pastes text that another program copied', async () => {
    await putOnClipboard('UTF8_STRING', ' and beyond');
    await inFrame(() => app.driver.findElement(By.id('id-toolbar-btn-paste')).click());
    await waitFor('the pasted text', async () => (await pageText()) === 'AlphaAlpha and beyond');
    await waitFor('the logged paste', () => pasteResults().length > 1);
    assert.equal(pasteResults().at(-1), '[CLIPBOARD] paste result=text');
  });

  test('Ctrl+V inserts a picture that another program copied, once', async () => {
    await putOnClipboard('image/png', png(7, 5, [200, 30, 30]));
    await inFrame(() => app.driver.actions().keyDown(Key.CONTROL).sendKeys('v').keyUp(Key.CONTROL).perform());
    await waitFor('the pasted picture', () => app.driver.executeScript(
      'const i = window.AscDesktopEditor._editorWindow.document.querySelectorAll("img.vz-pic"); return i.length === 1 && i[0].complete && i[0].naturalWidth === 7;'));
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._editorWindow.document.querySelectorAll("img.vz-pic").length'), 1);
    assert.match(logText(sandbox, app.instanceId()), /\[VL\] Ctrl\+V: clipboard image inserted clipboard_\d+\.png \(paste verdict (external|null), waited \d+ ms\)/);
  });
});
