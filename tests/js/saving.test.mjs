// Saving from the page: documents sent in parts, and what the user reads when a save fails.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fakeChannel, loadScripts } from './load.mjs';

function bridge(answer = () => null) {
  const channel = fakeChannel(answer);
  const { window } = loadScripts(['bridge.js'], { channel });
  window._vlCurrentLang = 'en';
  return { window, channel };
}

// What the page sent, without its log lines and the dictionary listing it makes at load.
function commands(channel) {
  return channel.sent.filter((m) => m.cmd !== 'js_log' && m.cmd !== 'list_user_dictionaries');
}

describe('a document payload', () => {
  test('goes whole up to the channel part size, else in ordered parts that add up', async () => {
    const { window, channel } = bridge(() => 'ok');
    window._vlChannelPart(8);
    const cases = [
      ['QUJD', [{ data: 'QUJD' }]],
      ['QUJDREVG', [{ data: 'QUJDREVG' }]],
      ['QUJDREVGR0hJSktM', [{ data: 'QUJDREVG', offset: 0, total: 16 }, { data: 'R0hJSktM', offset: 8, total: 16 }]],
      ['QUJDREVGR0hJSw==', [{ data: 'QUJDREVG', offset: 0, total: 16 }, { data: 'R0hJSw==', offset: 8, total: 16 }]],
      ['QUJDREVGR0hJ', [{ data: 'QUJDREVG', offset: 0, total: 12 }, { data: 'R0hJ', offset: 8, total: 12 }]],
    ];
    for (const [payload, parts] of cases) {
      channel.sent.length = 0;
      assert.equal(await window._vlSendEditorBin(payload), 'ok');
      assert.deepEqual(commands(channel).map((m) => m.args), parts, payload);
      assert.ok(commands(channel).every((m) => m.cmd === 'write_editor_bin'));
    }
  });

  test('stops at the first refused part with its error', async () => {
    const { window, channel } = bridge((message) => {
      if (message.cmd === 'write_editor_bin' && message.args.offset === 8) throw new Error('save-no-space-temp: full');
      return 'ok';
    });
    window._vlChannelPart(8);
    await assert.rejects(window._vlSendEditorBin('QUJDREVGR0hJSktMTU5PUA=='), (error) => error === 'save-no-space-temp: full');
    assert.deepEqual(commands(channel).map((m) => m.args.offset), [0, 8]);
  });
});

describe('a recovery session', () => {
  test('begins with the document in its message, or from Editor.bin when it is too large for one', async () => {
    const cases = [
      ['QUJD', [['recovery_begin', { name: 'Doc', docType: 'word', data: 'QUJD' }]]],
      ['QUJDREVGR0hJSktM', [
        ['write_editor_bin', { data: 'QUJDREVG', offset: 0, total: 16 }],
        ['write_editor_bin', { data: 'R0hJSktM', offset: 8, total: 16 }],
        ['recovery_begin', { name: 'Doc', docType: 'word', data: '', fromEditorBin: true }],
      ]],
    ];
    for (const [payload, expected] of cases) {
      const { window, channel } = bridge(() => 'ok');
      window._vlChannelPart(8);
      await window._vlBeginRecovery(payload, 'Doc', null);
      assert.deepEqual(commands(channel).map((m) => [m.cmd, m.args]), expected, payload);
    }
  });
});

describe('a recovery session right after an open', () => {
  test('asks the backend to copy the opened Editor.bin, and sends the document when it refuses', async () => {
    const asOpened = ['recovery_begin', { name: 'Doc', docType: 'word', asOpened: true, docKey: 'k/2' }];
    const cases = [
      ['accepted', 'QUJD', false, [asOpened]],
      ['refused, small', 'QUJD', true, [asOpened, ['recovery_begin', { name: 'Doc', docType: 'word', data: 'QUJD', docKey: 'k/2' }]]],
      ['refused, large', 'QUJDREVGR0hJSktM', true, [
        asOpened,
        ['write_editor_bin', { data: 'QUJDREVG', offset: 0, total: 16, docKey: 'k/2' }],
        ['write_editor_bin', { data: 'R0hJSktM', offset: 8, total: 16, docKey: 'k/2' }],
        ['recovery_begin', { name: 'Doc', docType: 'word', data: '', fromEditorBin: true, docKey: 'k/2' }],
      ]],
    ];
    for (const [label, payload, refuse, expected] of cases) {
      const { window, channel } = bridge((message) => {
        if (refuse && message.cmd === 'recovery_begin' && message.args.asOpened) throw new Error('not-as-opened: Editor.bin changed');
        return 'ok';
      });
      window._vlChannelPart(8);
      await window._vlBeginRecovery(payload, 'Doc', null, 'k/2', true);
      assert.deepEqual(commands(channel).map((m) => [m.cmd, m.args]), expected, label);
    }
  });
});

describe('a failed save', () => {
  test('tells the user its cause, with the converter\'s own words where it has them', () => {
    const { window } = bridge();
    const cases = [
      ['save-read-only: Cannot save /d/a.docx: the file is read-only', null, 'This file is read-only and cannot be replaced. Save a copy under another name?'],
      ['save-no-permission: Cannot save /d/a.docx: Permission denied', null, 'You do not have permission to save in this folder. Choose another folder.'],
      ['save-not-a-file: Cannot save /d/a.docx: it is a folder, not a file', null, 'This name belongs to a folder or a special file, not a document. Choose another name.'],
      ['save-no-folder: Cannot save /d/a.docx: the folder /d does not exist', null, 'The folder of this file no longer exists. Choose another folder.'],
      ['save-no-space: Cannot save /d/a.docx: no space left', null, 'The disk is full. Free some space and save again.'],
      ['save-no-space-temp: Cannot keep the document in /tmp/x: No space left on device', 'printErrorMsg', 'The temporary folder is full. Free some space and save again.'],
      ['x2t conversion failed (exit code 3): bad input: cannot parse\n', null, 'The document could not be converted to the chosen format.\n\nbad input: cannot parse'],
      ['The conversion took longer than 5 minutes and was stopped', null, 'The conversion took too long and was stopped.\n\nThe conversion took longer than 5 minutes and was stopped'],
      ['font-cache-unavailable: x', null, window._t('pdfFontsErrorMsg')],
      ['Editor.bin is too large: about 536870913 bytes, limit 536870912 bytes', null, 'The file could not be saved.\n\nEditor.bin is too large: about 536870913 bytes, limit 536870912 bytes'],
      ['lp: printer gone', 'printErrorMsg', window._t('printErrorMsg')],
    ];
    for (const [error, fallback, expected] of cases) assert.equal(window._vlFailureText(error, fallback), expected, error);
  });

  test('causes are worded in the ten page languages', () => {
    const { window } = bridge();
    const lists = window._vlCauseLists;
    assert.deepEqual(Object.keys(lists).sort(), ['de', 'en', 'es', 'fr', 'it', 'ja', 'pt', 'ru', 'uk', 'zh']);
    for (const [lang, list] of Object.entries(lists)) {
      assert.equal(list.length, window._vlCauseKeys.length, lang);
      for (const text of list) assert.ok(text && !text.includes('\n'), `${lang}: ${text}`);
    }
    window._vlCurrentLang = 'de';
    assert.equal(window._vlCauseText('recoverInUse'), 'Dieses Dokument ist in einem anderen Fenster geöffnet.');
    window._vlCurrentLang = 'ko';
    assert.equal(window._vlCauseText('recoverInUse'), 'This document is open in another window.');
  });
});

describe('saving in place', () => {
  // The page's save road against a backend whose save_file answers from `saveAnswers` in turn,
  // and whose confirmation dialogs answer from `confirms`.
  async function save({ saveAnswers, confirms = [], chosen = null, current = '/d/report.docx' }) {
    const ends = [];
    let settle;
    const done = new Promise((resolve) => { settle = resolve; });
    const answers = [...saveAnswers];
    const { window, channel } = bridge((message) => {
      switch (message.cmd) {
      case 'get_current_path': return current;
      case 'save_file': {
        const answer = answers.shift();
        if (answer !== 'ok') throw new Error(answer);
        return 'ok';
      }
      case 'dialog_confirm': return confirms.shift();
      case 'dialog_save': return chosen;
      default: return 'ok';
      }
    });
    window.AscDesktopEditor._editorWindow = {
      Asc: { editor: { asc_nativeGetFile: () => 'DOCY;v1;{}' } },
      DesktopOfflineAppDocumentEndSave(code) { ends.push(code); settle(); },
    };
    window.AscDesktopEditor.LocalFileSave('', '', '', 65);
    await done;
    await new Promise((resolve) => setTimeout(resolve, 0));
    const sent = commands(channel).filter((m) => !['recovery_mark_saved', 'set_document_modified'].includes(m.cmd));
    return { ends, sent: sent.map((m) => (m.cmd === 'save_file' ? `save_file${m.args.overwrite ? ' overwrite' : ''}` : m.cmd)), channel };
  }

  const changed = 'save-changed-on-disk: /d/report.docx was changed on disk since it was opened or last saved';
  const cases = [
    { name: 'a file changed elsewhere is replaced when the user agrees', saveAnswers: [changed, 'ok'], confirms: [true],
      sent: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_confirm', 'save_file overwrite'], end: 0 },
    { name: 'a file changed elsewhere can be kept and the version saved as a copy', saveAnswers: [changed], confirms: [false, true],
      sent: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_confirm', 'dialog_confirm', 'dialog_save'], end: 1 },
    { name: 'a file changed elsewhere stays when the user cancels', saveAnswers: [changed], confirms: [false, false],
      sent: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_confirm', 'dialog_confirm'], end: 1 },
    { name: 'a read-only file is left and Save As offered', saveAnswers: ['save-read-only: Cannot save /d/report.docx: the file is read-only'], confirms: [true],
      sent: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_confirm', 'dialog_save'], end: 1 },
    { name: 'a full disk is said so', saveAnswers: ['save-no-space: Cannot save /d/report.docx: no space'],
      sent: ['write_editor_bin', 'get_current_path', 'save_file', 'dialog_message'], end: 1 },
  ];
  test('a document opened from an old binary format is offered in its modern form', async () => {
    for (const [current, start] of [['/d/old.doc', '/d/old.docx'], ['/d/Plan.DOT', '/d/Plan.docx']]) {
      const { ends, sent, channel } = await save({ saveAnswers: [], current });
      assert.deepEqual(sent, ['write_editor_bin', 'get_current_path', 'dialog_save'], current);
      assert.deepEqual(ends, [1]);
      const dialog = channel.sent.find((m) => m.cmd === 'dialog_save');
      assert.equal(dialog.args.defaultPath, start);
      assert.equal(dialog.args.filters[0].extensions[0], 'docx');
    }
  });

  for (const c of cases) {
    test(c.name, async () => {
      const { ends, sent, channel } = await save(c);
      assert.deepEqual(sent, c.sent);
      assert.deepEqual(ends, [c.end]);
      const message = channel.sent.find((m) => m.cmd === 'dialog_message');
      if (message) assert.equal(message.args.text, 'The disk is full. Free some space and save again.');
    });
  }
});

describe('saving a document again', () => {
  test('sends the document only when it changed since it was last sent', async () => {
    const { window, channel } = bridge((message) => (message.cmd === 'get_current_path' ? '/d/report.docx' : 'ok'));
    let encoded = 0, settle;
    const editor = { version: 3, asc_closeCellEditor() {}, asc_nativeGetFile: () => { encoded++; return 'DOCY;v1;{}'; } };
    window.AscDesktopEditor._editorWindow = { Asc: { editor }, DesktopOfflineAppDocumentEndSave() { settle(); } };
    const save = async () => {
      channel.sent.length = 0;
      const done = new Promise((resolve) => { settle = resolve; });
      window.AscDesktopEditor.LocalFileSave('', '', '', 65);
      await done;
      return commands(channel).map((m) => m.cmd).filter((cmd) => ['write_editor_bin', 'save_file'].includes(cmd));
    };
    // [what happened before the save, commands sent, documents encoded so far]
    const cases = [
      ['the first save', () => {}, ['write_editor_bin', 'save_file'], 1],
      ['nothing changed', () => {}, ['save_file'], 1],
      ['an edit', () => { editor.version++; }, ['write_editor_bin', 'save_file'], 2],
      ['Editor.bin written by something else', () => window._vlSendEditorBin('QUJD'), ['write_editor_bin', 'save_file'], 3],
    ];
    for (const [what, before, sent, count] of cases) {
      await before();
      assert.deepEqual(await save(), sent, what);
      assert.equal(encoded, count, what);
    }
  });
});
