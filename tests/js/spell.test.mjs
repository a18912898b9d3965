// The page's spell-check bridge: which words reach the worker, the user's own words, the
// language map with its Spanish variants, restarts, and the languages offered to the editor.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { fakeChannel, loadScripts } from './load.mjs';

const ENGINE_TABLE = { 1031: { name: 'de_DE' }, 1033: { name: 'en_US' }, 2057: { name: 'en_GB' }, 3082: { name: 'es_ES' } };
// The user interface's table: Mexican and traditional-sort Spanish, British English.
const UI_TABLE = { 1033: ['en-US'], 1034: ['es-ES_tradnl'], 2057: ['en-GB'], 2058: ['es-MX'], 3082: ['es-ES'] };

function page({ userFolders = { valid: [], skipped: [] }, stored = null, manifest = ['en_US', 'es_ES'] } = {}) {
  const workers = [];
  class Worker {
    constructor(url) { this.url = url; this.posted = []; this.terminated = false; workers.push(this); }
    postMessage(message) { this.posted.push(JSON.parse(JSON.stringify(message))); }
    terminate() { this.terminated = true; }
    answer(task, result) { this.onmessage({ data: { ...task, ...result } }); }
  }
  const storage = new Map(stored === null ? [] : [['vl-spell-userdict-v1', stored]]);
  const channel = fakeChannel((message) => (message.cmd === 'list_user_dictionaries' ? (typeof userFolders === 'function' ? userFolders() : userFolders) : null));
  const { window } = loadScripts(['bridge.js'], {
    channel,
    globals: {
      navigator: { platform: 'Linux x86_64', language: 'en' },
      localStorage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => storage.set(k, String(v)) },
      fetch: async (url) => (url === 'dictionaries/manifest.json' ? { ok: true, status: 200, json: async () => manifest } : { ok: false, status: 404 }),
      Worker,
    },
  });
  const answers = [];
  const frame = {
    AscCommon: { spellcheckGetLanguages: () => ENGINE_TABLE },
    Common: { util: { LanguageInfo: { getLanguages: () => UI_TABLE } } },
    asc_nativeOnSpellCheck: (answer) => answers.push(JSON.parse(JSON.stringify(answer))),
  };
  window.AscDesktopEditor._editorWindow = frame;
  const log = () => channel.sent.filter((m) => m.cmd === 'js_log').map((m) => m.args.msg.replace(/^\[[^\]]+\] /, '')).filter((l) => l.startsWith('[SPELL]'));
  const check = (request) => window.AscDesktopEditor.SpellCheck(JSON.stringify(request));
  return { window, workers, answers, frame, storage, log, check };
}

const ready = () => sleep(10);

describe('spell requests', () => {
  test('only words of languages with a dictionary reach the worker; the answer keeps every other field', async () => {
    const p = page();
    await ready();
    p.check({ type: 'spell', usrWords: ['colour', 'teh', 'quick', 'extra'], usrLang: [2057, 1033, 1033], ParagraphId: 7, RecalcId: 9, note: 'kept' });
    assert.equal(p.workers.length, 1);
    const [worker] = p.workers;
    assert.deepEqual(worker.posted[0], { type: 'init', dictionaries_path: 'ascdesktop://dictionaries', languages: { 1033: 'en_US', 1034: 'es_ES', 2058: 'es_ES', 3082: 'es_ES' } });
    const task = worker.posted[1];
    assert.deepEqual(task, { type: 'spell', usrWords: ['teh', 'quick'], usrLang: [1033, 1033], ParagraphId: 7, RecalcId: 9, __vlTask: 1 });
    worker.answer(task, { usrCorrect: [false, true] });
    assert.deepEqual(p.answers, [{ type: 'spell', usrWords: ['colour', 'teh', 'quick', 'extra'], usrLang: [2057, 1033, 1033], ParagraphId: 7, RecalcId: 9, note: 'kept', usrCorrect: [true, false, true] }]);
    assert.ok(p.log().includes('[SPELL] packaged languages: 1033=en_US, 3082=es_ES, 2 more Spanish variants=es_ES'));
  });

  test('the user\'s words are correct in any letter case, but still get suggestions', async () => {
    const p = page({ stored: JSON.stringify(['hello', 'Zedi', '']) });
    await ready();
    p.check({ type: 'spell', usrWords: ['Hello', 'HELLO', 'Zedi'], usrLang: [1033, 1033, 1033], usrPos: [0, 6, 12], usrPosEnd: [5, 11, 16] });
    assert.equal(p.workers.length, 0);
    assert.deepEqual(p.answers.map((a) => a.usrCorrect), [[true, true, true]]);

    p.check({ type: 'suggest', usrWords: ['hello', 'zedi'], usrLang: [1033, 1033], usrPos: [0, 6], usrPosEnd: [5, 10] });
    const task = p.workers[0].posted[1];
    assert.deepEqual([task.usrWords, task.usrPos, task.usrPosEnd], [['hello', 'zedi'], [0, 6], [5, 10]]);
    p.workers[0].answer(task, { usrSuggest: [['hullo'], ['zed']] });
    assert.deepEqual(p.answers[1].usrSuggest, [['hullo'], ['zed']]);
    assert.equal('usrCorrect' in p.answers[1], false);
  });

  test('added words are kept in local storage', async () => {
    const p = page({ stored: '{"not": "a list"}' });
    await ready();
    p.check({ type: 'add', usrWords: ['Velora', ''] });
    assert.deepEqual(JSON.parse(p.storage.get('vl-spell-userdict-v1')), ['Velora']);
    assert.ok(p.log().some((l) => l.startsWith('[SPELL] user dictionary unreadable, starting empty: ')));
  });

  test('before the user\'s folders are known every word is correct and no worker starts; then their languages join', async () => {
    let answerFolders;
    const p = page({ userFolders: () => new Promise((resolve) => { answerFolders = resolve; }) });
    await ready();
    p.check({ type: 'spell', usrWords: ['Haus', 'teh'], usrLang: [1031, 1033], RecalcId: 1 });
    assert.equal(p.workers.length, 0);
    assert.deepEqual(p.answers[0].usrCorrect, [true, true]);

    answerFolders({ valid: ['de_DE', 'deutsch'], skipped: ['fr'] });
    await ready();
    p.check({ type: 'spell', usrWords: ['Haus', 'teh'], usrLang: [1031, 1033], RecalcId: 2 });
    assert.deepEqual(p.workers[0].posted[0].languages[1031], 'de_DE');
    assert.deepEqual(p.workers[0].posted[1].usrWords, ['Haus', 'teh']);
    const log = p.log();
    assert.ok(log.includes('[SPELL] user dictionaries: de_DE, deutsch'));
    assert.ok(log.includes('[SPELL] user dictionary folders ignored, each needs <folder>.aff and <folder>.dic named after the folder: fr'));
    assert.ok(log.includes('[SPELL] packaged languages: 1031=de_DE (user), 1033=en_US, 3082=es_ES, 2 more Spanish variants=es_ES'));
    assert.ok(log.includes('[SPELL] user dictionary folders this build has no language id for, the folder needs the name the dictionaries repo uses: deutsch'));
  });

  test('after clear the old worker\'s answers are dropped and the next task starts a new worker', async () => {
    const p = page();
    await ready();
    p.check({ type: 'spell', usrWords: ['teh'], usrLang: [1033] });
    const old = p.workers[0];
    p.window.AscDesktopEditor.SpellCheck('clear');
    assert.equal(old.terminated, true);
    assert.deepEqual(p.answers, ['clear']);
    old.answer(old.posted[1], { usrCorrect: [false] });
    assert.ok(p.log().includes('[SPELL] worker answer without a pending task, dropped'));
    p.check({ type: 'spell', usrWords: ['teh'], usrLang: [1033] });
    assert.equal(p.workers.length, 2);
    assert.equal(p.workers[1].posted[0].type, 'init');
  });

  test('an answer the editor cannot take any more is dropped with a log line', async () => {
    const p = page();
    await ready();
    p.frame.asc_nativeOnSpellCheck = () => { throw new Error('paragraph gone'); };
    p.check({ type: 'spell', usrWords: ['colour'], usrLang: [2057] });
    assert.ok(p.log().includes('[SPELL] stale spellcheck response dropped: paragraph gone'));
  });
});

describe('attaching to an editor', () => {
  test('wires the editor once, reports dictionaries only for mapped languages, and offers them when the document is ready', async () => {
    const p = page({ manifest: 'not a list' });
    await ready();
    const events = [];
    const callbacks = {};
    const api = {
      inits: 0,
      _coSpellCheckInit() { this.inits += 1; },
      SpellCheckApi: { checkDictionary: () => true },
      asc_registerCallback(name, fn) { callbacks[name] = fn; },
      sendEvent(name, list) { events.push([name, [...list]]); },
    };
    p.window.AscDesktopEditor.CreateEditorApi(api);
    p.window.AscDesktopEditor.CreateEditorApi(api);
    assert.equal(api.inits, 1);
    assert.equal(api.SpellCheckApi.checkDictionary(1033), false);
    callbacks.asc_onDocumentContentReady();
    await ready();
    assert.deepEqual(events, [['asc_onSpellCheckInit', []]]);
    assert.ok(p.log().includes('[SPELL] languages offered to the editor: none'));

    const q = page();
    await ready();
    const offered = [];
    const qapi = { _coSpellCheckInit() {}, SpellCheckApi: {}, asc_registerCallback(name, fn) { qapi.ready = fn; }, sendEvent(name, list) { offered.push([...list]); } };
    q.window.AscDesktopEditor.CreateEditorApi(qapi);
    assert.equal(qapi.SpellCheckApi.checkDictionary(2058), true);
    assert.equal(qapi.SpellCheckApi.checkDictionary(2057), false);
    qapi.ready();
    await ready();
    assert.deepEqual(offered, [['1033', '1034', '2058', '3082']]);
  });
});
