// Leaving a modified document: the Save / Don't Save / Cancel question, and saves that never
// overlap, against a backend that answers late.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { loadScripts } from './load.mjs';

const BACKGROUND = ['js_log', 'list_user_dictionaries', 'recovery_mark_saved', 'set_document_modified'];

// A channel whose every answer arrives a little later, in the order the commands were sent;
// `answers` maps a command to a value or to a function of the arguments (throwing rejects).
function lateChannel(answers) {
  const sent = [];
  const settled = [];
  const settledBefore = {};
  return {
    sent,
    settled,
    // What had come back when each command was sent.
    settledBefore,
    // The commands of the road under test, without the page's background bookkeeping.
    names: () => sent.map((m) => m.cmd).filter((cmd) => !BACKGROUND.includes(cmd)),
    ipc: {
      postMessage(message) {
        const copy = JSON.parse(JSON.stringify(message));
        sent.push(copy);
        settledBefore[copy.cmd] = settled.slice();
        const answer = answers[copy.cmd];
        return sleep(15).then(() => {
          settled.push(copy.cmd);
          return typeof answer === 'function' ? answer(copy.args) : answer === undefined ? null : answer;
        });
      },
    },
  };
}

function pageWithEditor(answers, { modified = true, docKey = '1700000000000-42/2' } = {}) {
  const channel = lateChannel(answers);
  const { window } = loadScripts(['bridge.js'], { channel });
  const ends = [];
  const frame = {
    Asc: { editor: { asc_nativeGetFile: () => 'DOCY;v1;{"body":[]}' } },
    DesktopOfflineAppDocumentEndSave: (code) => ends.push(code),
  };
  if (docKey !== null) frame._vlDocKey = docKey;
  window.AscDesktopEditor._editorWindow = frame;
  window.AscDesktopEditor._currentDocType = 'word';
  window.AscDesktopEditor._isModified = modified;
  return { window, channel, ends };
}

describe('the question before leaving a modified document', () => {
  const saved = { get_current_path: '/home/u/report.docx', write_editor_bin: 'ok', save_file: 'ok' };

  test('goes on after Save only once the save has succeeded, and after Don\'t Save at once', async () => {
    const cases = [
      { label: 'Save', choice: 0, answers: saved, goesOn: true, saves: ['write_editor_bin', 'get_current_path', 'save_file'], ends: [0] },
      { label: 'Save that fails', choice: 0, answers: { ...saved, save_file: () => { throw new Error('Cannot save: disk full'); } },
        goesOn: false, saves: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_message'], ends: [1] },
      { label: 'Save of a new document, Save As cancelled', choice: 0, answers: { ...saved, get_current_path: null, get_save_suggestion: null, dialog_save: null },
        goesOn: false, saves: ['write_editor_bin', 'get_current_path', 'get_save_suggestion', 'dialog_save'], ends: [1] },
      { label: 'Don\'t Save', choice: 1, answers: saved, goesOn: true, saves: [], ends: [] },
      { label: 'Cancel', choice: 2, answers: saved, goesOn: false, saves: [], ends: [] },
      { label: 'closed without a button', choice: null, answers: saved, goesOn: false, saves: [], ends: [] },
    ];
    for (const c of cases) {
      const { window, channel, ends } = pageWithEditor({ ...c.answers, dialog_choose: c.choice, set_document_modified: null });
      window._vlSetLang('en');
      const goesOn = await window._vlMayLeaveDocument();
      assert.equal(goesOn, c.goesOn, c.label);
      const question = channel.sent.find((m) => m.cmd === 'dialog_choose');
      assert.deepEqual(question.args.buttons, ['Save', "Don't Save", 'Cancel'], c.label);
      assert.match(question.args.text, /^Save changes to “New document”\?$/, c.label);
      assert.deepEqual(channel.names().filter((n) => n !== 'dialog_choose'), c.saves, c.label);
      assert.deepEqual(ends, c.ends, c.label);
      for (const m of channel.sent.filter((s) => ['write_editor_bin', 'save_file'].includes(s.cmd))) {
        assert.equal(m.args.docKey, '1700000000000-42/2', `${c.label}: ${m.cmd} presents the document key`);
      }
    }
  });

  test('is not asked while the document has no unsaved changes', async () => {
    const { window, channel } = pageWithEditor(saved, { modified: false });
    assert.equal(await window._vlMayLeaveDocument(), true);
    assert.deepEqual(channel.names(), []);
  });

  test('closes the window only after the save from the question has come back', async () => {
    const { window, channel } = pageWithEditor({ ...saved, dialog_choose: 0, force_close: null });
    window.__vlDispatchEvent('confirm-close');
    // A second close request while the question is open asks nothing more.
    window.__vlDispatchEvent('confirm-close');
    await waitUntil(() => channel.sent.some((m) => m.cmd === 'force_close'));
    assert.equal(channel.sent.filter((m) => m.cmd === 'dialog_choose').length, 1);
    assert.ok(channel.settledBefore.force_close.includes('save_file'), 'force_close was sent before the save came back');
  });
});

describe('saving', () => {
  test('runs one save at a time: the second waits for the first to come back', async () => {
    const { window, channel, ends } = pageWithEditor({ get_current_path: '/home/u/report.docx', write_editor_bin: 'ok', save_file: 'ok' });
    window.AscDesktopEditor.LocalFileSave('', '', undefined, 0, '{}');
    window.AscDesktopEditor.LocalFileSave('', '', undefined, 0, '{}');
    await waitUntil(() => ends.length === 2);
    assert.deepEqual(channel.names(),
      ['write_editor_bin', 'get_current_path', 'save_file', 'write_editor_bin', 'get_current_path', 'save_file']);
    assert.deepEqual(ends, [0, 0]);
  });

  test('is refused during a print, and an editor that holds no document of ours presents no key', async () => {
    const printing = pageWithEditor({});
    printing.window.AscDesktopEditor._isPrinting = true;
    printing.window.AscDesktopEditor.LocalFileSave('', '', undefined, 0, '{}');
    assert.deepEqual(printing.ends, [1]);
    await sleep(40);
    assert.deepEqual(printing.channel.names(), []);

    const mismatch = 'document-mismatch: the editor holds no document opened from report.docx; it was not saved over';
    const { window, channel, ends } = pageWithEditor({
      get_current_path: '/home/u/report.docx', write_editor_bin: 'ok', save_file: () => { throw new Error(mismatch); }, dialog_message: null,
    }, { docKey: null });
    window._vlSetLang('en');
    window.AscDesktopEditor.LocalFileSave('', '', undefined, 0, '{}');
    await waitUntil(() => ends.length === 1);
    assert.equal(channel.sent.find((m) => m.cmd === 'save_file').args.docKey, '');
    assert.match(channel.sent.find((m) => m.cmd === 'dialog_message').args.text, /was not saved over/);
    assert.deepEqual(ends, [1]);
  });
});

async function waitUntil(check) {
  for (let i = 0; i < 400 && !check(); i++) await sleep(5);
  assert.ok(check(), 'the condition was never met');
}
