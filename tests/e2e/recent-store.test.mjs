// A damaged recent-files store as the start screen meets it: the good entries stay listed, the
// user's switch stays as it was, and the damaged file is kept aside for reading.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, makeSandbox, waitFor } from './harness.mjs';
import { recentRows, startScreenShown } from './page-support.mjs';

describe('a damaged recent-files store', () => {
  let sandbox;
  let app;
  let store;
  let kept;

  before(async () => {
    sandbox = makeSandbox('recent-store');
    const data = path.join(sandbox.data, 'app.velorazedi.lite');
    fs.mkdirSync(data, { recursive: true });
    store = path.join(data, 'recent-files.json');
    kept = path.join(sandbox.root, 'kept.txt');
    fs.writeFileSync(kept, 'Kept file\n');
    fs.writeFileSync(store, JSON.stringify({ enabled: true, files: [{ path: kept, opened_at: 5 }, { path: '/lost.docx' }] }));
    app = await launch(sandbox);
    await startScreenShown(app);
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });


  test('keeps listing its well-formed entries and sets the damaged file aside', async () => {
    await waitFor('the recent list', async () => (await recentRows(app)).join() === 'kept.txt');
    assert.match(fs.readFileSync(`${store}.bad`, 'utf8'), /lost\.docx/);
    assert.deepEqual(JSON.parse(fs.readFileSync(store, 'utf8')), { enabled: true, files: [{ path: kept, opened_at: 5 }] });
  });

  test('does not switch recording back on when an entry is damaged', async () => {
    fs.writeFileSync(store, JSON.stringify({ enabled: false, files: [{ path: kept, opened_at: 5 }, { path: 3, opened_at: 1 }] }));
    const other = path.join(sandbox.root, 'other.txt');
    fs.writeFileSync(other, 'Other\n');
    assert.equal((await app.invoke('open_file', { path: other })).error, undefined);
    const state = await app.invoke('recent_files_state', {});
    assert.equal(state.value.enabled, false);
    assert.deepEqual(state.value.files.map((f) => f.path), [kept]);
  });
});
