// Work survives a crash: the program is killed outright while a document is being edited, and the
// next start offers the document back with exactly the changes it had acknowledged.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, makeSandbox, processAlive, waitFor } from './harness.mjs';

const base64 = (text) => Buffer.from(text, 'utf8').toString('base64');
const change = (n) => `${n};${base64(JSON.stringify({ op: 'insert', at: n, text: `edit ${n}` })).replace(/=+$/, '')}`;

function instanceIds(sandbox) {
  const dir = path.join(sandbox.tempRoot, 'instances');
  return fs.existsSync(dir) ? fs.readdirSync(dir) : [];
}

// Killed programs leave their instance folders behind, so the new one is the one not seen before.
async function launchNew(sandbox) {
  const before = new Set(instanceIds(sandbox));
  const app = await launch(sandbox);
  const fresh = instanceIds(sandbox).filter((id) => !before.has(id));
  assert.equal(fresh.length, 1);
  app.pid = () => Number(fresh[0].split('-')[1]);
  return app;
}

async function killHard(app) {
  const pid = app.pid();
  process.kill(pid, 'SIGKILL');
  await waitFor('the killed program to be gone', () => !processAlive(pid));
  await app.quit();
}

// Opens a real Word document, made first from a blank one when it does not exist yet.
async function openDocument(app, file) {
  if (!fs.existsSync(file)) {
    const created = await app.invoke('create_new', { docType: 'word' });
    assert.equal(created.error, undefined, created.error);
    assert.deepEqual(await app.invoke('save_file_as', { path: file }), { value: 'ok' });
  }
  const opened = await app.invoke('open_file', { path: file });
  assert.equal(opened.error, undefined, opened.error);
  return opened.value;
}

// The web processes of a killed program outlive it for a moment and may still be writing their
// caches into the sandbox, so removing it is retried for a while.
async function removeSandbox(sandbox) {
  for (let attempt = 0; ; attempt += 1) {
    try {
      sandbox.cleanup();
      return;
    } catch (error) {
      if (attempt >= 20) throw error;
      await sleep(250);
    }
  }
}

// Runs one editing session up to a kill point and answers what the page had been told.
async function editThenKill(sandbox, steps) {
  const app = await launchNew(sandbox);
  const file = path.join(sandbox.root, 'Draft.docx');
  const data = await openDocument(app, file);
  const begun = await app.invoke('recovery_begin', { name: 'Draft', docType: 'word', data });
  assert.ok(begun.value, `recovery_begin failed: ${begun.error}`);
  const acknowledged = [];
  for (const step of steps) {
    if (step.markSaved) {
      assert.deepEqual(await app.invoke('recovery_mark_saved', {}), { value: 'ok' });
      continue;
    }
    const reply = await app.invoke('save_changes', { changes: step.changes ?? [], deleteIndex: step.deleteIndex ?? null, count: 0 });
    assert.deepEqual(reply, { value: 'ok' });
    if (step.deleteIndex !== undefined) acknowledged.splice(Math.max(step.deleteIndex, 0));
    acknowledged.push(...(step.changes ?? []));
  }
  await killHard(app);
  return { id: begun.value, acknowledged, file, data };
}

describe('a program killed while editing', () => {
  const killPoints = [
    { name: 'after one batch', steps: [{ changes: [change(1)] }] },
    {
      name: 'after several batches and an undo',
      steps: [{ changes: [change(1), change(2)] }, { changes: [change(3)] }, { deleteIndex: 2 }, { changes: [change(4), change(5)] }],
    },
    { name: 'after a save and further edits', steps: [{ changes: [change(1)] }, { markSaved: true }, { changes: [change(2)] }] },
  ];

  for (const point of killPoints) {
    test(`offers the document again ${point.name}, with exactly the acknowledged changes`, async () => {
      const sandbox = makeSandbox('recovery');
      try {
        const { id, acknowledged, file, data } = await editThenKill(sandbox, point.steps);
        const folder = path.join(sandbox.data, 'app.velorazedi.lite', 'recover', id);
        assert.ok(fs.existsSync(folder), 'the recovery folder stays after a kill');

        const app = await launchNew(sandbox);
        try {
          const listed = await app.invoke('recovery_candidates', {});
          assert.equal(listed.value.length, 1);
          const [candidate] = listed.value;
          assert.equal(candidate.id, id);
          assert.equal(candidate.name, 'Draft.docx');
          assert.equal(candidate.path, file);
          assert.equal(candidate.docType, 'word');
          assert.equal(candidate.changes, acknowledged.length);

          const loaded = await app.invoke('recovery_load', { id });
          assert.deepEqual(loaded.value, { id, data, changes: acknowledged, name: 'Draft.docx', path: file, docType: 'word' });
          // The recovered document has no file of its own until it is saved; Save As starts at the old place.
          assert.deepEqual(await app.invoke('get_current_path', {}), { value: null });
          assert.deepEqual(await app.invoke('get_save_suggestion', {}), { value: file });

          // The adopted folder belongs to the new process now: it is not offered to itself.
          assert.deepEqual(await app.invoke('recovery_candidates', {}), { value: [] });
          assert.deepEqual(await app.invoke('save_changes', { changes: [change(9)], deleteIndex: null, count: 1 }), { value: 'ok' });
          // The opened document went into the recent files.
          const recent = await app.invoke('recent_files_state', {});
          assert.deepEqual(recent.value.files.map((entry) => [entry.path, entry.name, entry.fileType]), [[file, 'Draft.docx', 65]]);
        } finally {
          await app.quit();
        }
        // An orderly exit leaves nothing to recover.
        await waitFor('the adopted folder to be deleted at exit', () => !fs.existsSync(folder));
      } finally {
        await removeSandbox(sandbox);
      }
    });
  }

  test('offers nothing when it was killed before any change or after everything was saved', async () => {
    const sandbox = makeSandbox('recovery-nothing');
    try {
      const untouched = await editThenKill(sandbox, []);
      const saved = await editThenKill(sandbox, [{ changes: [change(1), change(2)] }, { markSaved: true }]);
      const app = await launchNew(sandbox);
      try {
        assert.deepEqual(await app.invoke('recovery_candidates', {}), { value: [] });
        const recover = path.join(sandbox.data, 'app.velorazedi.lite', 'recover');
        assert.ok(!fs.existsSync(path.join(recover, untouched.id)));
        assert.ok(!fs.existsSync(path.join(recover, saved.id)));
      } finally {
        await app.quit();
      }
    } finally {
      await removeSandbox(sandbox);
    }
  });

  test('discards a left-behind document on request and ignores malformed ids', async () => {
    const sandbox = makeSandbox('recovery-discard');
    try {
      const { id } = await editThenKill(sandbox, [{ changes: [change(1)] }]);
      const outside = path.join(sandbox.data, 'keep.txt');
      fs.writeFileSync(outside, 'keep');
      const app = await launchNew(sandbox);
      try {
        assert.deepEqual(await app.invoke('recovery_discard', { id: '../../keep.txt' }), { value: 'ok' });
        assert.ok(fs.existsSync(outside));
        assert.deepEqual(await app.invoke('recovery_discard', { id }), { value: 'ok' });
        assert.deepEqual(await app.invoke('recovery_candidates', {}), { value: [] });
        const log = fs.readdirSync(sandbox.tempRoot).filter((name) => name.startsWith('js-debug-'))
          .map((name) => fs.readFileSync(path.join(sandbox.tempRoot, name), 'utf8')).join('');
        assert.match(log, /\[RECOVER\] discard ignored id=\.\.\/\.\.\/keep\.txt\n/);
        assert.match(log, new RegExp(`\\[RECOVER\\] discard session=${id}\\n`));
      } finally {
        await app.quit();
      }
    } finally {
      await removeSandbox(sandbox);
    }
  });
});
