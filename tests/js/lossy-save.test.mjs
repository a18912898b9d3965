// Saves into formats that cannot hold the whole document: the rule table and the question asked
// before the save, from the shipped bridge script with a fake channel and a fake editor frame.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fakeChannel, loadScripts } from './load.mjs';

const plainFacts = { sheets: 1, formulas: false, pictures: false, tables: false, objects: false, formatting: false, carried: false, sourceFormat: null };
const facts = (more) => ({ ...plainFacts, ...more });

describe('the kinds of loss of a save', () => {
  const { window } = loadScripts(['bridge.js'], { channel: fakeChannel(() => null) });
  const losses = (kind, ext, f) => JSON.parse(JSON.stringify(window._vlLossesFor(kind, ext, f)));

  test('follow the document and the format', () => {
    const cases = [
      // Plain content in a plain format loses nothing: editing a CSV or text file asks nothing.
      ['cell', 'csv', facts({}), []],
      ['word', 'txt', facts({}), []],
      ['cell', 'csv', facts({ sheets: 3, formulas: true }), ['otherSheets', 'formulas']],
      ['cell', 'CSV', facts({ formatting: true }), ['cellFormatting']],
      ['cell', 'csv', facts({ carried: true, objects: true }), ['cellFormatting', 'objects']],
      ['word', 'txt', facts({ formatting: true, pictures: true, tables: true, objects: true }), ['formatting', 'pictures', 'tables', 'objects']],
      ['word', 'txt', facts({ carried: true }), ['carried']],
      // Full formats keep everything; the PDF is an export, not the document.
      ['word', 'docx', facts({ formatting: true, objects: true }), []],
      ['cell', 'xlsx', facts({ sheets: 2, formulas: true }), []],
      ['cell', 'pdf', facts({ sheets: 2, sourceFormat: 'xlsm' }), []],
      // A macro-enabled document saved in the plain kind of its format loses its macros.
      ['word', 'docx', facts({ sourceFormat: 'docm' }), ['macros']],
      ['slide', 'pptm', facts({ sourceFormat: 'pptm' }), []],
      ['cell', 'csv', facts({ sourceFormat: 'xlsm', formulas: true }), ['macros', 'formulas']],
      // An editor that gives no facts: assume the worst for the plain formats only.
      ['cell', 'csv', null, ['otherSheets', 'formulas', 'cellFormatting']],
      ['word', 'txt', null, ['formatting']],
      ['word', 'docx', null, []],
    ];
    for (const [kind, ext, f, expected] of cases) assert.deepEqual(losses(kind, ext, f), expected, `${kind} ${ext} ${JSON.stringify(f)}`);
  });

  test('what an opened file carries is kept only in its own format', () => {
    const lossesFrom = (kind, ext, f, from) => JSON.parse(JSON.stringify(window._vlLossesFor(kind, ext, f, from)));
    const cases = [
      ['word', 'odt', facts({ carried: true, sourceFormat: 'docx' }), undefined, ['carried']],
      ['word', 'rtf', facts({ carried: true }), 'odt', ['carried']],
      ['word', 'docx', facts({ carried: true }), 'odt', ['carried']],
      ['word', 'odt', facts({ carried: true }), 'odt', []],
      ['word', 'ODT', facts({ carried: true }), 'odt', []],
      ['cell', 'ods', facts({ carried: true, sourceFormat: 'xlsm' }), undefined, ['macros', 'carried']],
      ['cell', 'xls', facts({ carried: true, sourceFormat: 'xlsx' }), 'xls', []],
      ['slide', 'odp', facts({ carried: false, sourceFormat: 'pptx' }), undefined, []],
      ['word', 'pdf', facts({ carried: true }), 'odt', []],
      ['word', 'docx', facts({ carried: true }), undefined, []],
      // What could not be taken from an opened OpenDocument file is named for every save but a PDF
      // and one over the file's own package.
      ['slide', 'odp', facts({ carried: true, odfLosses: ['slideLooks', 'textlessShapes'] }), 'odp', []],
      ['slide', 'pptx', facts({ carried: true, odfLosses: ['slideLooks'] }), 'odp', ['slideLooks', 'carried']],
      ['slide', 'fodp', facts({ carried: true, odfLosses: ['slideLooks'] }), 'odp', ['slideLooks', 'carried']],
      ['slide', 'fodp', facts({ carried: true, odfLosses: ['slideLooks', 'textlessShapes', 'unknown'] }), 'fodp', ['slideLooks', 'textlessShapes']],
      ['cell', 'csv', facts({ carried: true, odfLosses: ['cellStyles'] }), 'ods', ['cellStyles', 'cellFormatting']],
      ['slide', 'pdf', facts({ carried: true, odfLosses: ['slideLooks'] }), 'odp', []],
    ];
    for (const [kind, ext, f, from, expected] of cases) assert.deepEqual(lossesFrom(kind, ext, f, from), expected, `${kind} ${ext} ${from}`);
  });
});

// A page with an editor frame whose document has the given facts. answers maps a command to its
// answer (a function of the arguments, or a value).
function page(kind, saveFacts, answers) {
  const channel = fakeChannel((message) => {
    const answer = answers[message.cmd];
    if (typeof answer === 'function') return answer(message.args);
    return answer === undefined ? 'ok' : answer;
  });
  const { window } = loadScripts(['bridge.js'], { channel });
  const ends = [];
  window.AscDesktopEditor._currentDocType = kind;
  window.AscDesktopEditor._editorWindow = {
    Asc: { editor: { asc_nativeGetFile: () => 'DOCY;v1;{}', asc_getSaveFacts: () => saveFacts } },
    DesktopOfflineAppDocumentEndSave: (code) => ends.push(code),
  };
  const commands = () => channel.sent.map((m) => m.cmd).filter((c) => c !== 'js_log');
  const logged = () => channel.sent.filter((m) => m.cmd === 'js_log').map((m) => m.args.msg.replace(/^\[[^\]]+\] /, ''));
  return { window, channel, ends, commands, logged };
}

// Runs one save through the host object and waits until the editor's save has ended.
async function save(p, param = '', fileType = 0) {
  const before = p.ends.length;
  p.window.AscDesktopEditor.LocalFileSave(param, '', undefined, fileType, '{}');
  for (let i = 0; i < 200 && p.ends.length === before; i++) await new Promise((r) => setImmediate(r));
  assert.equal(p.ends.length, before + 1, 'the editor\'s save ended');
  return p.ends.at(-1);
}

describe('a save into a format that loses content', () => {
  test('asks first, saves nothing when declined, and asks once per format after a yes', async () => {
    let agree = false;
    const p = page('cell', facts({ sheets: 2, formulas: true }), {
      get_current_path: '/d/book.csv',
      dialog_confirm: () => agree,
    });
    p.window._vlCurrentLang = 'en';

    assert.equal(await save(p), 1, 'a declined save ends as nothing saved');
    assert.ok(!p.commands().includes('save_file'));
    const question = p.channel.sent.find((m) => m.cmd === 'dialog_confirm').args;
    assert.match(question.text, /CSV/);
    assert.match(question.text, /only the current sheet/);
    assert.match(question.text, /formulas are replaced by their values/);
    assert.equal(question.kind, 'warning');
    assert.ok(p.logged().includes('[SAVE] lossy format=csv losses=otherSheets,formulas answer=cancel'));

    agree = true;
    assert.equal(await save(p), 0);
    assert.ok(p.commands().includes('save_file'));
    assert.ok(p.logged().includes('[SAVE] lossy format=csv losses=otherSheets,formulas answer=continue'));

    const asked = p.commands().filter((c) => c === 'dialog_confirm').length;
    assert.equal(await save(p), 0);
    assert.equal(p.commands().filter((c) => c === 'dialog_confirm').length, asked, 'not asked again for the same format');
    assert.equal(p.commands().filter((c) => c === 'save_file').length, 2);
  });

  test('asks after the Save As dialog for the chosen format and keeps the document where it was on a no', async () => {
    const p = page('word', facts({ formatting: true }), {
      get_current_path: '/d/letter.docx',
      dialog_save: '/d/letter.txt',
      dialog_confirm: false,
    });
    assert.equal(await save(p, 'saveas=true;'), 1);
    assert.ok(p.commands().includes('dialog_confirm'));
    assert.ok(!p.commands().includes('save_file_as'));
    assert.ok(!p.commands().includes('set_window_title'));
  });

  test('is worded in the ten page languages, each text its own', async () => {
    const { window } = loadScripts(['bridge.js'], { channel: fakeChannel(() => null) });
    const texts = window._vlLossyTexts;
    assert.deepEqual(Object.keys(texts).sort(), ['de', 'en', 'es', 'fr', 'it', 'ja', 'pt', 'ru', 'uk', 'zh']);
    const keys = Object.keys(texts.en).sort();
    for (const [lang, table] of Object.entries(texts)) {
      assert.deepEqual(Object.keys(table).sort(), keys, lang);
      assert.ok(table.intro.includes('{ext}'), lang);
      if (lang !== 'en') for (const key of keys) assert.notEqual(table[key], texts.en[key], `${lang}.${key}`);
    }
    // The question reaches the user in the page's language.
    const p = page('cell', facts({ formulas: true }), { get_current_path: '/d/book.csv', dialog_confirm: false });
    p.window._vlCurrentLang = 'ja';
    await save(p);
    const question = p.channel.sent.find((m) => m.cmd === 'dialog_confirm').args;
    assert.equal(question.title, texts.ja.title);
    assert.ok(question.text.includes(texts.ja.formulas) && question.text.includes('CSV'), question.text);
  });

  test('goes on without a question where nothing is lost', async () => {
    const cases = [
      ['word', facts({ formatting: true }), '/d/letter.docx', '', 'save_file'],
      ['word', facts({}), '/d/notes.txt', '', 'save_file'],
      ['cell', facts({}), '/d/list.csv', '', 'save_file'],
      ['cell', facts({ sheets: 4 }), '/d/book.xlsx', 'saveas=true;', 'save_file_as'],
    ];
    for (const [kind, f, path, param, command] of cases) {
      const p = page(kind, f, { get_current_path: path, dialog_save: path });
      assert.equal(await save(p, param), 0, path);
      assert.ok(p.commands().includes(command), path);
      assert.ok(!p.commands().includes('dialog_confirm'), path);
    }
  });
});
