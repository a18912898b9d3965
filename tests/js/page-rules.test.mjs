// The page's pure rules, loaded from the shipped bridge script into a fake window.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fakeChannel, loadScripts } from './load.mjs';

function bridge(globals = {}, answer = () => null) {
  const channel = fakeChannel(answer);
  const { window } = loadScripts(['bridge.js'], { channel, globals });
  return { window, channel };
}

// The page's log lines as the backend received them, without their time stamp.
function logged(channel) {
  return channel.sent.filter((m) => m.cmd === 'js_log').map((m) => m.args.msg.replace(/^\[[^\]]+\] /, ''));
}

describe('log values', () => {
  const { window } = bridge();
  const format = (value) => window._vlFormatLogValue(value);
  const many = Object.fromEntries(Array.from({ length: 25 }, (_, i) => [`k${i}`, i]));

  test('are formatted by kind, never serialising whole objects', () => {
    const cases = [
      [undefined, 'undefined'],
      [null, 'null'],
      ['text', 'text'],
      [42, '42'],
      [false, 'false'],
      [[1, 2, 3], '[Array length=3]'],
      [{ a: 1, b: { secret: 'document text' } }, '[Object keys=a,b]'],
      [many, `[Object keys=${Array.from({ length: 20 }, (_, i) => `k${i}`).join(',')},...]`],
      [{ message: 'broken', errorCode: -1, level: '', stack: null }, 'message=broken errorCode=-1'],
      [{ name: 'TypeError', message: 'x', errorDescription: 'y', level: 'warn', stack: 'at f' }, 'name=TypeError message=x errorDescription=y level=warn stack=at f'],
    ];
    for (const [value, expected] of cases) assert.equal(format(value), expected, JSON.stringify(value));
  });

  test('are truncated at their limits', () => {
    const cases = [
      ['x'.repeat(6000), 'x'.repeat(6000)],
      ['x'.repeat(6001), `${'x'.repeat(6000)}...[truncated]`],
      [{ message: 'm'.repeat(5000) }, `message=${'m'.repeat(1000)}...[truncated]`],
      [{ stack: 's'.repeat(7000) }, `stack=${'s'.repeat(6000)}...[truncated]`],
    ];
    for (const [value, expected] of cases) assert.equal(format(value), expected);
  });

  test('that throw on inspection are unprintable', () => {
    const hostile = new Proxy({}, { has() { throw new Error('no'); } });
    assert.equal(format(hostile), '[unprintable diagnostic value]');
  });
});

describe('the log', () => {
  test('cuts a long line to 12000 characters and keeps the last 500 lines', () => {
    const { window, channel } = bridge();
    window._vlLog('a'.repeat(5000), 'b'.repeat(5000), 'c'.repeat(5000));
    const line = channel.sent.at(-1).args.msg;
    assert.match(line, /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] a/);
    assert.equal(line.length, 12000 + '...[truncated]'.length);
    assert.ok(line.endsWith('...[truncated]'));
    for (let i = 0; i < 600; i++) window._vlLog(`line ${i}`);
    assert.equal(window._vlLogBuffer.length, 500);
    assert.match(window._vlLogBuffer[0], / line 100$/);
    assert.match(window._vlLogBuffer[499], / line 599$/);
  });

  test('shortens script sources', () => {
    const { window } = bridge();
    const cases = [
      ['app://localhost/web-apps/apps/documenteditor/main/index.html?lang=en#x', 'web-apps/apps/documenteditor/main/index.html'],
      ['app://localhost/sdkjs/word/sdk-all.js?v=1', 'sdkjs/word/sdk-all.js'],
      ['C:\\Program Files\\app\\bridge.js', 'app/bridge.js'],
      ['app://localhost/bridge.js', 'localhost/bridge.js'],
    ];
    for (const [address, expected] of cases) assert.equal(window._vlSafeSource(address), expected);
  });
});

describe('the interface language', () => {
  test('is the stored choice, else the browser language, else its base, else English', () => {
    const { window } = bridge();
    const cases = [
      [null, 'pt-BR', 'pt'],
      [null, 'pt-PT', 'pt-pt'],
      [null, 'fr-CA', 'fr'],
      [null, 'xx', 'en'],
      [null, 'ZH-TW', 'zh-tw'],
      [null, undefined, 'en'],
      ['ko', 'de-DE', 'ko'],
      ['tlh', 'de-DE', 'tlh'],
    ];
    for (const [stored, browser, expected] of cases) assert.equal(window._vlChooseLang(stored, browser), expected, `${stored} ${browser}`);
  });

  test('is read from local storage and the navigator when the page loads', () => {
    const store = new Map([['vl-ui-lang', 'de']]);
    const localStorage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, v) };
    const { window } = bridge({ localStorage, navigator: { language: 'fr-FR' } });
    assert.equal(window._vlCurrentLang, 'de');
    window._vlSetLang('ja');
    assert.equal(store.get('vl-ui-lang'), 'ja');
    assert.equal(bridge({ navigator: { language: 'fr-FR' } }).window._vlCurrentLang, 'fr');
  });

  test('offers the 45 languages in order', () => {
    const { window } = bridge();
    const codes = [...window._SUPPORTED_LANGS.map((l) => l.code)];
    assert.equal(codes.length, 45);
    assert.deepEqual(codes.slice(0, 3), ['ar', 'az', 'be']);
    assert.deepEqual(codes.slice(-2), ['zh', 'zh-tw']);
    assert.equal(window._SUPPORTED_LANGS.find((l) => l.code === 'pt').name, 'Português (Brasil)');
  });
});

describe('texts', () => {
  test('come from the current language, then English, then the key itself', () => {
    const { window } = bridge();
    window._UI_STRINGS.de.recover = '';
    const cases = [
      ['de', 'openFile', 'Datei öffnen'],
      ['de', 'recover', 'Recover'],
      ['ko', 'openFile', 'Open file'],
      ['pt-pt', 'discard', 'Discard'],
      ['en', 'noSuchKey', 'noSuchKey'],
    ];
    for (const [lang, key, expected] of cases) {
      window._vlCurrentLang = lang;
      assert.equal(window._t(key), expected, `${lang} ${key}`);
    }
  });

  test('exist for all 62 keys in the ten languages, with their placeholders and line breaks', () => {
    const { window } = bridge();
    const tables = window._UI_STRINGS;
    assert.deepEqual(Object.keys(tables).sort(), ['de', 'en', 'es', 'fr', 'it', 'ja', 'pt', 'ru', 'uk', 'zh']);
    const keys = Object.keys(tables.en);
    assert.equal(keys.length, 62);
    for (const [lang, table] of Object.entries(tables)) {
      assert.deepEqual(Object.keys(table), keys, lang);
      for (const key of keys) {
        assert.ok(table[key], `${lang} ${key}`);
        assert.equal(table[key].includes('{name}'), tables.en[key].includes('{name}'), `${lang} ${key}`);
        assert.equal(table[key].split('\n').length, tables.en[key].split('\n').length, `${lang} ${key}`);
      }
    }
    assert.equal(tables.en.saveErrorMsg, 'Could not save the file.\n\nTarget format not compatible with this document type.');
    assert.equal(tables.de.openingFile, '{name} wird geöffnet…');
    assert.equal(tables.es.openingFile, 'Abriendo {name}…');
    assert.equal(tables.ja.openingFile, '{name} を開いています…');
  });

  test('of the opening overlay carry the file name literally', () => {
    const { window } = bridge();
    window._vlCurrentLang = 'en';
    const cases = [
      ['/home/u/a$&b.docx', 'Opening a$&b.docx…'],
      ['C:\\Users\\u\\$1 report.docx', 'Opening $1 report.docx…'],
      ["/tmp/$'x$`.odt", "Opening $'x$`.odt…"],
    ];
    for (const [path, expected] of cases) assert.equal(window._vlOpeningFileText(path), expected);
    window._vlCurrentLang = 'de';
    assert.equal(window._vlOpeningFileText('/x/a$&b.docx'), 'a$&b.docx wird geöffnet…');
  });
});

test('the editor kind follows the extension in any case', () => {
  const { window } = bridge();
  const cases = [
    ['/a/b.xlsx', 'cell'], ['/a/B.ODS', 'cell'], ['x.xls', 'cell'], ['x.csv', 'cell'],
    ['/a/deck.pptx', 'slide'], ['deck.PPT', 'slide'], ['deck.odp', 'slide'],
    ['/a/notes.txt', 'word'], ['/a/noextension', 'word'], ['/a.b/noextension', 'word'], ['r.docx', 'word'], ['', 'word'],
    ['/a/macros.xlsm', 'cell'], ['t.XLTX', 'cell'], ['t.xltm', 'cell'], ['d.pptm', 'slide'], ['d.potx', 'slide'], ['d.ppsx', 'slide'],
    ['m.docm', 'word'], ['m.dotx', 'word'],
  ];
  for (const [path, kind] of cases) assert.equal(window._vlDocTypeForPath(path), kind, path);
});

test('the converted document decides the editor kind over the name', () => {
  const { window } = bridge();
  const base64 = (text) => Buffer.from(text).toString('base64');
  const cases = [
    ['/a/book.unknown', base64('XLSY;v1;{}'), 'cell'], ['/a/book.docx', base64('PPTY;v1;{}'), 'slide'],
    ['/a/deck.pptx', base64('DOCY;v1;{}'), 'word'], ['/a/book.xlsm', base64('other'), 'cell'], ['/a/b.pptx', null, 'slide'],
  ];
  for (const [path, data, kind] of cases) assert.equal(window._vlDocTypeForPath(path, data), kind, path);
});

describe('a file that did not open', () => {
  test('names the reason the converter gave, in the page language', () => {
    const { window } = bridge();
    const failed = (code, reason) => `x2t conversion failed (exit code ${code}): ${reason}`;
    const cases = [
      ['en', failed(3, 'odt files are not supported'), '/d/a.odt', 'Velora Zedi cannot read files of this format'],
      ['en', failed(4, '"s.docx" is protected by a password (encrypted)'), '/d/s.docx', 'protected by a password'],
      ['en', failed(5, 'Opening .xls files needs LibreOffice. Install it, or save the file as .xlsx in another program.'),
        '/d/b.xls', 'Opening .xls files needs LibreOffice. Install it, or save the file as .xlsx in another program.'],
      ['en', failed(5, 'something else'), '/d/old.PPT', 'Opening .ppt files needs LibreOffice. Install it, or save the file as .pptx in another program.'],
      ['de', failed(5, 'Opening .dot files needs LibreOffice.'), '/d/t.dot', 'Zum Öffnen von .dot-Dateien wird LibreOffice benötigt. Installieren Sie es, oder speichern Sie die Datei in einem anderen Programm als .docx.'],
      ['en', failed(6, 'LibreOffice did not finish'), '/d/a.doc', 'LibreOffice could not convert this file'],
      ['en', 'The conversion took longer than 5 minutes and was stopped', '/d/a.docx', 'took too long'],
      ['en', failed(1, 'source file "/d/gone.docx" does not exist'), '/d/gone.docx', 'moved, renamed or deleted'],
      ['en', failed(1, '"/d/a.docx" is not a valid ZIP archive'), '/d/a.docx', 'It is not a valid document or it is damaged'],
      ['fr', failed(4, 'x'), '/d/a.odt', 'protégé par un mot de passe'],
    ];
    for (const [lang, error, path, expected] of cases) {
      window._vlCurrentLang = lang;
      assert.ok(window._vlOpenErrorText(new Error(error), path).includes(expected), `${lang} ${error}: ${window._vlOpenErrorText(new Error(error), path)}`);
    }
    for (const [lang, table] of Object.entries(window._UI_STRINGS)) {
      assert.ok(table.openNeedsLibreOfficeMsg.includes('.{ext}') && table.openNeedsLibreOfficeMsg.includes('.{modern}'), lang);
    }
  });

  test('the Open dialog lists the formats that can be opened', () => {
    const { window } = bridge();
    window._vlCurrentLang = 'en';
    const [documents, all] = window._vlDocumentFilters();
    for (const ext of ['docx', 'xlsx', 'pptx', 'docm', 'odt', 'ods', 'odp', 'fodt', 'rtf', 'txt', 'csv', 'doc', 'xls', 'ppt', 'dot', 'xlt', 'pot'])
      assert.ok(documents.extensions.includes(ext), ext);
    for (const ext of ['pdf', 'bin', '*']) assert.ok(!documents.extensions.includes(ext), ext);
    assert.deepEqual([...all.extensions], ['*']);
  });
});

describe('Save As', () => {
  const { window } = bridge();
  const names = (filters) => [...filters.map((f) => `${f.name}:${f.extensions.join(',')}`)];

  test('filters follow the requested format, then the platform and the current file', () => {
    const cases = [
      ['word', 'pdf', '/d/a.docx', true, ['PDF:pdf']],
      ['cell', 'csv', null, false, ['CSV:csv']],
      ['cell', null, null, false, ['Excel:xlsx', 'OpenDocument Spreadsheet:ods', 'CSV:csv', 'PDF:pdf', 'Excel 97–2003:xls']],
      ['slide', null, '/d/a.pptx', false, ['PowerPoint:pptx', 'OpenDocument Presentation:odp', 'PDF:pdf', 'PowerPoint 97–2003:ppt']],
      ['word', null, '/d/a.odt', true, ['OpenDocument Text:odt', 'Word:docx', 'Rich Text:rtf', 'Plain text:txt', 'PDF:pdf', 'Word 97–2003:doc']],
      ['word', null, '/d/A.RTF', true, ['Rich Text:rtf', 'Word:docx', 'OpenDocument Text:odt', 'Plain text:txt', 'PDF:pdf', 'Word 97–2003:doc']],
      ['word', null, '/d/a.txt', true, ['Plain text:txt', 'Word:docx', 'OpenDocument Text:odt', 'Rich Text:rtf', 'PDF:pdf', 'Word 97–2003:doc']],
      ['word', null, null, true, ['Word:docx', 'OpenDocument Text:odt', 'Rich Text:rtf', 'Plain text:txt', 'PDF:pdf', 'Word 97–2003:doc']],
      ['word', null, '/d/old.doc', true, ['Word:docx', 'OpenDocument Text:odt', 'Rich Text:rtf', 'Plain text:txt', 'PDF:pdf', 'Word 97–2003:doc']],
      ['slide', null, '/d/old.pot', true, ['PowerPoint:pptx', 'OpenDocument Presentation:odp', 'PDF:pdf', 'PowerPoint 97–2003:ppt']],
      ['cell', null, '/d/a.docx', true, ['Excel:xlsx', 'OpenDocument Spreadsheet:ods', 'CSV:csv', 'PDF:pdf', 'Excel 97–2003:xls']],
      ['other', null, null, false, ['Word:docx', 'OpenDocument Text:odt', 'Rich Text:rtf', 'Plain text:txt', 'PDF:pdf', 'Word 97–2003:doc']],
    ];
    window._vlCurrentLang = 'en';
    for (const [kind, ext, path, linux, expected] of cases) {
      assert.deepEqual(names(window._vlSaveFilters(kind, ext, path, linux)), expected, `${kind} ${ext} ${path} ${linux}`);
    }
  });

  test('starts at the suggested path with the requested extension', () => {
    const cases = [
      ['/docs/plan', 'pdf', '/docs/plan.pdf'],
      ['/docs/plan.odt', 'pdf', '/docs/plan.pdf'],
      ['/docs/.hidden', 'pdf', '/docs/.hidden.pdf'],
      ['/my.docs/plan', 'pdf', '/my.docs/plan.pdf'],
      ['C:\\my.docs\\plan', 'docx', 'C:\\my.docs\\plan.docx'],
      ['/docs/plan.odt', null, '/docs/plan.odt'],
      [null, 'pdf', null],
    ];
    for (const [path, ext, expected] of cases) assert.equal(window._vlPathWithExtension(path, ext), expected, `${path} ${ext}`);
  });

  test('completes a chosen path that has no known extension', () => {
    const docx = [{ name: 'Word', extensions: ['docx'] }];
    const cases = [
      ['/d/report', null, '/d/report.docx'],
      ['/d/report.v2', null, '/d/report.v2.docx'],
      ['/d/report', 'pdf', '/d/report.pdf'],
      ['/d/report.ODT', null, '/d/report.ODT'],
      ['/d/report.pdf', null, '/d/report.pdf'],
    ];
    for (const [chosen, ext, expected] of cases) assert.equal(window._vlCompleteSavePath(chosen, ext, docx).path, expected, chosen);
  });
});

describe('change batches', () => {
  test('are split into changes and sent in order with their index', async () => {
    const { window, channel } = bridge();
    const cases = [
      ['1;QQ","2;Qg","3;Qw', 0, 3, ['1;QQ', '2;Qg', '3;Qw'], 0],
      ['', 5, 0, [], 5],
      [['4;QQ', '5;Qg'], 3, 2, ['4;QQ', '5;Qg'], 3],
      [null, undefined, undefined, [], null],
    ];
    for (const [changes, index, count] of cases) window.AscDesktopEditor.LocalFileSaveChanges(changes, index, count);
    await new Promise((resolve) => setTimeout(resolve, 20));
    const sent = channel.sent.filter((m) => m.cmd === 'save_changes').map((m) => m.args);
    assert.deepEqual(sent, cases.map(([, , count, list, index]) => ({ changes: list, deleteIndex: index, count: count ?? list.length })));
  });
});

describe('LocalFileGetImageUrl', () => {
  // A synchronous scheme fake: answers by request kind, records every address asked.
  function scheme(answers) {
    const asked = [];
    class XMLHttpRequest {
      open(method, url) { this.url = url; }
      send() {
        asked.push(this.url);
        const rest = this.url.slice('ascdesktop://'.length);
        const kind = rest.split('/')[0];
        const answer = answers[kind];
        if (answer instanceof Error) throw answer;
        [this.status, this.responseText] = answer || [404, ''];
      }
    }
    return { asked, XMLHttpRequest };
  }

  const base = 'ascdesktop://docmedia/1-2/3/media/';
  const cases = [
    { name: 'an empty value is answered unchanged', url: '', answers: {}, expect: '', asked: 0 },
    { name: 'a data address needs no request', url: 'data:image/png;base64,AAAA', answers: {}, expect: 'data:image/png;base64,AAAA', asked: 0 },
    { name: 'a blob address needs no request', url: 'blob:app://x/1', answers: {}, expect: 'blob:app://x/1', asked: 0 },
    { name: 'another document\'s picture is imported', url: `${base}image1.png`, answers: { 'import-media': [200, 'image1_1.png'] }, expect: 'image1_1.png', asked: 1 },
    { name: 'a gone picture gets a name no media file has', url: `${base}gone.png`, answers: { 'import-media': [404, ''] }, expect: /^vl-missing-\d+-gone\.png$/, asked: 1 },
    { name: 'an import error also leaves the picture missing', url: `${base}x.png`, answers: { 'import-media': new Error('Load failed') }, expect: /^vl-missing-\d+-x\.png$/, asked: 1 },
    { name: 'another address of the scheme stays', url: 'ascdesktop://abs/x.png', answers: {}, expect: 'ascdesktop://abs/x.png', asked: 0 },
    { name: 'a web picture is downloaded and named by its last component', url: 'https://example.org/a.png', answers: { 'download-to-media': [200, 'C:\\tmp\\downloads\\a_1.png'] }, expect: 'a_1.png', asked: 1 },
    { name: 'a local path is copied', url: '/home/u/photo.png', answers: { 'copy-to-media': [200, 'photo.png'] }, expect: 'photo.png', asked: 1 },
    { name: 'a refused copy answers the address', url: '/etc/passwd', answers: { 'copy-to-media': [403, 'denied'] }, expect: '/etc/passwd', asked: 1 },
    { name: 'a copy with an empty answer answers the address', url: '/home/u/p.png', answers: { 'copy-to-media': [200, ''] }, expect: '/home/u/p.png', asked: 1 },
  ];

  for (const c of cases) {
    test(c.name, () => {
      const fake = scheme(c.answers);
      const { window } = bridge({ XMLHttpRequest: fake.XMLHttpRequest });
      const answer = window.AscDesktopEditor.LocalFileGetImageUrl(c.url);
      if (c.expect instanceof RegExp) assert.match(answer, c.expect);
      else assert.equal(answer, c.expect);
      assert.equal(fake.asked.length, c.asked);
    });
  }

  test('encodes the whole address into the request', () => {
    const fake = scheme({ 'copy-to-media': [200, 'a b.png'] });
    const { window } = bridge({ XMLHttpRequest: fake.XMLHttpRequest });
    window.AscDesktopEditor.LocalFileGetImageUrl('/home/u/a b#1.png');
    assert.deepEqual(fake.asked, ['ascdesktop://copy-to-media/%2Fhome%2Fu%2Fa%20b%231.png']);
  });

  test('logs a refused request with the address limited to 160 characters', () => {
    const fake = scheme({ 'copy-to-media': [403, ''] });
    const { window, channel } = bridge({ XMLHttpRequest: fake.XMLHttpRequest });
    const long = `/home/${'d'.repeat(300)}.png`;
    window.AscDesktopEditor.LocalFileGetImageUrl(long);
    assert.ok(logged(channel).includes(`[VL] LocalFileGetImageUrl copy-to-media failed: status 403 url=${long.slice(0, 160)}...[truncated]`));
  });
});

describe('DownloadFiles', () => {
  test('calls back once with the addresses that arrived', () => {
    class XMLHttpRequest {
      open(method, url) { this.url = decodeURIComponent(url); }
      send() { [this.status, this.responseText] = this.url.endsWith('2.png') ? [502, ''] : [200, `/tmp/d/${this.url.split('/').pop()}`]; }
    }
    const { window } = bridge({ XMLHttpRequest });
    const calls = [];
    window.AscDesktopEditor.DownloadFiles(['https://e/1.png', 'https://e/2.png', 'https://e/3.png'], {}, (map) => calls.push(map));
    assert.equal(calls.length, 1);
    assert.deepEqual(JSON.parse(JSON.stringify(calls[0])), { 'https://e/1.png': '/tmp/d/1.png', 'https://e/3.png': '/tmp/d/3.png' });
  });
});

describe('OpenFilenameDialog', () => {
  test('for pictures goes through the backend and calls nothing when cancelled', async () => {
    const { window, channel } = bridge({}, (m) => (m.cmd === 'pick_image_files' ? null : null));
    let called = false;
    window.AscDesktopEditor.OpenFilenameDialog('images', false, () => { called = true; });
    await new Promise((resolve) => setTimeout(resolve, 10));
    assert.equal(called, false);
    assert.deepEqual(channel.sent.find((m) => m.cmd === 'pick_image_files').args, { multiple: false });
  });

  test('for other kinds shows the open dialog with the kind\'s filter and All files', async () => {
    const { window, channel } = bridge({}, (m) => (m.cmd === 'dialog_open' ? '/d/a.docx' : null));
    const got = await new Promise((resolve) => window.AscDesktopEditor.OpenFilenameDialog('word', false, resolve));
    assert.equal(got, '/d/a.docx');
    assert.deepEqual(channel.sent.find((m) => m.cmd === 'dialog_open').args, {
      multiple: false,
      filters: [{ name: 'Documents', extensions: ['docx', 'doc', 'odt', 'rtf', 'txt'] }, { name: 'All files', extensions: ['*'] }],
    });
  });
});

describe('saving a windows-1252 text', () => {
  // The backend's answers: the count of characters windows-1252 cannot hold, and the user's choice.
  function page({ replaced, agree, checkFails = false }) {
    return bridge({}, (message) => {
      if (message.cmd === 'check_text_encoding') {
        if (checkFails) throw new Error('x2t conversion failed');
        return { encoding: 44, replaced };
      }
      if (message.cmd === 'dialog_confirm') return agree;
      if (message.cmd === 'use_utf8_for_text') return 'ok';
      return null;
    });
  }
  const asked = ['check_text_encoding', 'dialog_confirm', 'use_utf8_for_text'];
  const commands = (channel) => channel.sent.map((m) => m.cmd).filter((cmd) => asked.includes(cmd));

  test('asks only when characters would be replaced, and switches to UTF-8 on yes', async () => {
    const cases = [
      ['/d/a.docx', { replaced: 3, agree: true }, []],
      ['/d/a.txt', { replaced: 0, agree: true }, ['check_text_encoding']],
      ['/d/a.TXT', { replaced: 2, agree: true }, ['check_text_encoding', 'dialog_confirm', 'use_utf8_for_text']],
      ['/d/a.csv', { replaced: 2, agree: false }, ['check_text_encoding', 'dialog_confirm']],
      ['/d/a.txt', { replaced: 2, agree: true, checkFails: true }, ['check_text_encoding']],
    ];
    for (const [path, answers, expected] of cases) {
      const { window, channel } = page(answers);
      await window._vlSettleTextEncoding(path);
      assert.deepEqual(commands(channel), expected, `${path} ${JSON.stringify(answers)}`);
      const question = channel.sent.find((m) => m.cmd === 'dialog_confirm');
      if (question) assert.match(question.args.text, /^2 characters .*UTF-8/s);
    }
  });
});
