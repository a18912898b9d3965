// The desktop scheme as the page meets it: the document key, dictionaries and the open
// document's pictures, by fetch and by synchronous XHR, under every base the page may use.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { build, launch, makeSandbox } from './harness.mjs';

// Fetches from the page; binary bodies come back as arrays of byte values.
const fetchScript =
  'const done = arguments[arguments.length - 1];' +
  'fetch(arguments[0]).then(async (r) => done({ status: r.status, type: r.headers.get("content-type"),' +
  ' cache: r.headers.get("cache-control"), bytes: Array.from(new Uint8Array(await r.arrayBuffer())) }),' +
  ' (e) => done({ error: String(e) }));';

// What the page does for its synchronous requests.
const syncXhrScript =
  'const xhr = new XMLHttpRequest();' +
  'xhr.open("GET", arguments[0], false);' +
  'xhr.overrideMimeType("text/plain; charset=x-user-defined");' +
  'xhr.send();' +
  'return { status: xhr.status, bytes: Array.from(xhr.responseText, (c) => c.charCodeAt(0) & 0xff) };';

const text = (bytes) => Buffer.from(bytes).toString('utf8');

describe('the desktop scheme from the page', () => {
  let sandbox;
  let app;
  let key;

  before(async () => {
    sandbox = makeSandbox('protocol');
    app = await launch(sandbox);
    key = `${app.instanceId()}/1`;
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('answers the document key by fetch and by synchronous XHR', async () => {
    for (const url of ['ascdesktop://doc-key', 'ascdesktop://localhost/doc-key', 'ascdesktop://doc-key/']) {
      const answer = await app.driver.executeAsyncScript(fetchScript, url);
      assert.equal(answer.status, 200, url);
      assert.equal(text(answer.bytes), key, url);
      assert.equal(answer.type, 'text/plain', url);
      assert.equal(answer.cache, 'no-store', url);
    }
    const sync = await app.driver.executeScript(syncXhrScript, 'ascdesktop://doc-key');
    assert.equal(sync.status, 200);
    assert.equal(text(sync.bytes), key);
  });

  test('serves the shipped dictionaries, also behind an encoded path', async () => {
    const shipped = fs.readFileSync(path.join(build, 'dist-root', 'dictionaries', 'en_US', 'en_US.aff'));
    for (const url of ['ascdesktop://dictionaries/en_US/en_US.aff', 'ascdesktop://localhost/dictionaries/en_US/en%5FUS.aff']) {
      const answer = await app.driver.executeAsyncScript(fetchScript, url);
      assert.equal(answer.status, 200, url);
      assert.ok(Buffer.from(answer.bytes).equals(shipped), url);
    }
    const sync = await app.driver.executeScript(syncXhrScript, 'ascdesktop://dictionaries/en_US/en_US.aff');
    assert.equal(sync.status, 200);
    assert.ok(Buffer.from(sync.bytes).equals(shipped));
    const missing = await app.driver.executeAsyncScript(fetchScript, 'ascdesktop://dictionaries/xx_XX/xx_XX.dic');
    assert.equal(missing.status, 404);
  });

  test('a user dictionary replaces the shipped file', async () => {
    const folder = path.join(sandbox.data, 'app.velorazedi.lite', 'dictionaries', 'en_US');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'en_US.aff'), 'SET UTF-8\n# mine\n');
    fs.writeFileSync(path.join(folder, 'en_US.dic'), '1\nword\n');
    const answer = await app.driver.executeAsyncScript(fetchScript, 'ascdesktop://dictionaries/en_US/en_US.aff');
    assert.equal(text(answer.bytes), 'SET UTF-8\n# mine\n');
    assert.deepEqual(await app.invoke('list_user_dictionaries', {}), { value: { valid: ['en_US'], skipped: [] } });
  });

  test('shows a picture of the open document and nothing outside its media folder', async () => {
    const media = path.join(sandbox.tempRoot, 'instances', app.instanceId(), 'media');
    fs.mkdirSync(media, { recursive: true });
    // A 1×1 PNG.
    const picture = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');
    fs.writeFileSync(path.join(media, 'image1.png'), picture);
    const url = `ascdesktop://docmedia/${key}/media/image1.png`;
    const answer = await app.driver.executeAsyncScript(fetchScript, url);
    assert.equal(answer.status, 200);
    assert.equal(answer.type, 'image/png');
    assert.ok(Buffer.from(answer.bytes).equals(picture));
    const sync = await app.driver.executeScript(syncXhrScript, url);
    assert.ok(Buffer.from(sync.bytes).equals(picture));

    const loaded = await app.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1]; const img = new Image();' +
      'img.onload = () => done(img.naturalWidth); img.onerror = () => done("error"); img.src = arguments[0];', url);
    assert.equal(loaded, 1, 'the editor shows pictures through <img> elements');

    for (const other of [`ascdesktop://docmedia/${app.instanceId()}/2/media/image1.png`, `ascdesktop://docmedia/${key}/media/..%2Fdoc.seq`]) {
      const refused = await app.driver.executeAsyncScript(fetchScript, other);
      assert.equal(refused.status, 404, other);
    }
  });

  test('refuses traversal and unlisted fonts on the file route', async () => {
    for (const url of ['ascdesktop://..%2F..%2Fetc%2Fpasswd', 'ascdesktop://abs//etc/passwd', 'ascdesktop://%2Fetc%2Fpasswd']) {
      const answer = await app.driver.executeAsyncScript(fetchScript, url);
      assert.equal(answer.status, 403, url);
      assert.equal(text(answer.bytes), 'Forbidden', url);
    }
  });
});
