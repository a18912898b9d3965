// The system clipboard as the backend reads it in the real program: what another program put on
// the X clipboard (with xclip) comes back as text, HTML, a stored picture file or picture data.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox, waitFor } from './harness.mjs';
import { png } from './ooxml.mjs';

describe('the system clipboard', () => {
  let sandbox;
  let app;
  let owner;

  // Another program owns the clipboard with one flavour, until the next one takes it over.
  async function putOnClipboard(target, content) {
    owner?.kill();
    owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', target, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(content);
    await waitFor('the clipboard owner', () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 2000 }).split('\n').includes(target);
      } catch {
        return false;
      }
    });
  }

  const media = () => path.join(sandbox.tempRoot, 'instances', app.instanceId(), 'media');

  before(async () => {
    sandbox = makeSandbox('clipboard');
    app = await launch(sandbox);
  });
  after(async () => {
    owner?.kill();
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
