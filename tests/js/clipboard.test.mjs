// The page's clipboard bridge: the menu's Copy, Cut and Paste, the Linux Ctrl+V with its paste
// guard and keyboard layouts, and pasted picture addresses, against a fake editor and backend.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { JSDOM } from 'jsdom';

import { fakeChannel, loadScripts } from './load.mjs';

const FORMATS = { Text: 0, Html: 1, Internal: 2 };
const EDITOR_HTML = '<html><body><div class="docData;QUJD"><p>copied</p></div></body></html><!--EndFragment-->';
const never = () => new Promise(() => {});

// answers: command -> value, or function returning a value or a promise.
function page({ platform = 'Linux x86_64', answers = {}, lastCopy = null } = {}) {
  const channel = fakeChannel((message) => {
    const answer = answers[message.cmd];
    return typeof answer === 'function' ? answer(message.args) : answer ?? null;
  });
  const { window } = loadScripts(['bridge.js'], {
    channel,
    globals: { navigator: { platform, language: 'en' }, DOMParser: new JSDOM('').window.DOMParser },
  });
  const calls = [];
  const listeners = { keydown: [], paste: [] };
  const api = {
    counter: 0,
    busy: false,
    incrementCounterLongAction() { this.counter += 1; },
    isLongAction() { return this.busy; },
    asc_PasteData(...args) { calls.push(['PasteData', ...args]); },
    AddImageUrl(list) { calls.push(['AddImageUrl', [...list]]); },
    asc_SelectionCut() { calls.push(['SelectionCut']); },
  };
  const base = {
    Api: api,
    PasteFlag: false,
    pastedFrom: 'before',
    LastCopyBinary: lastCopy,
    inputContext: { HtmlArea: { focus() { calls.push(['focus']); } } },
    throws: false,
    CommonIframe_PasteStart(html, text) {
      calls.push(['PasteStart', html, text, this.PasteFlag, this.pastedFrom, api.counter]);
      if (this.throws) throw new Error('broken paste');
      this.Paste_End();
    },
    Paste_End() { this.PasteFlag = false; api.counter -= 1; calls.push(['Paste_End']); },
    CommonDiv_Execute_CopyCut() { calls.push(['prepareCopy']); },
    isUseNewCopy() { return false; },
  };
  const document = {
    execResult: true,
    execCommand(command) { calls.push(['execCommand', command]); return this.execResult; },
    addEventListener(type, listener, capture) { assert.equal(capture, true); listeners[type].push(listener); },
  };
  const urls = { documentUrl: 'ascdesktop://docmedia/1-2/1' };
  const frame = { AscCommon: { g_clipboardBase: base, c_oAscClipboardDataFormat: FORMATS, g_oDocumentUrls: urls }, Asc: { editor: api }, document };
  window.AscDesktopEditor._editorWindow = frame;
  const log = () => channel.sent.filter((m) => m.cmd === 'js_log').map((m) => m.args.msg.replace(/^\[[^\]]+\] /, ''));
  const asked = (cmd) => channel.sent.filter((m) => m.cmd === cmd);
  const fire = (type, fields) => {
    const event = {
      ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, getModifierState: () => false,
      preventDefault() { this.prevented = true; }, stopPropagation() { this.stopped = true; }, ...fields,
    };
    for (const listener of listeners[type]) listener(event);
    return event;
  };
  return { window, api, base, calls, urls, document, listeners, log, asked, fire };
}

// The menu's Paste answers nothing; its end shows in the log.
async function menuPaste(p) {
  p.window.AscDesktopEditor.Paste();
  for (let waited = 0; !p.log().some((l) => l.startsWith('[CLIPBOARD] paste result=')); waited += 5) {
    if (waited > 3000) throw new Error('the paste did not end');
    await sleep(5);
  }
}

function clipboardData(flavours, files = []) {
  return { files, getData: (type) => flavours[type] || '' };
}

describe('menu Paste', () => {
  test('pastes an editor copy through the editor\'s HTML paste, never its text or picture', async () => {
    const p = page({ answers: { read_clipboard_html: EDITOR_HTML, read_clipboard_text: 'copied', read_clipboard_image: 'clipboard_1.png' } });
    await menuPaste(p);
    const html = EDITOR_HTML.slice(0, EDITOR_HTML.indexOf('</html>') + 7);
    assert.deepEqual(p.calls, [['PasteStart', html, 'copied', true, null, 1], ['Paste_End']]);
    assert.equal(p.api.counter, 0);
    assert.equal(p.asked('read_clipboard_image').length, 0);
    assert.deepEqual(p.log().filter((l) => l.startsWith('[CLIPBOARD]')), ['[CLIPBOARD] paste platform=linux order=text-first', '[CLIPBOARD] paste result=internal-html']);
  });

  test('pastes nothing while the editor is busy, and unlocks the editor when its paste fails', async () => {
    const busy = page({ answers: { read_clipboard_html: EDITOR_HTML } });
    busy.api.busy = true;
    await menuPaste(busy);
    assert.deepEqual(busy.calls, []);
    assert.ok(busy.log().includes('[CLIPBOARD] paste result=internal-html-busy'));

    const broken = page({ answers: { read_clipboard_html: EDITOR_HTML } });
    broken.base.throws = true;
    await menuPaste(broken);
    assert.deepEqual(broken.calls.map((c) => c[0]), ['PasteStart', 'Paste_End']);
    assert.equal(broken.api.counter, 0);
    assert.ok(broken.log().includes('[VL] internal html paste error: broken paste'));
    assert.ok(broken.log().includes('[CLIPBOARD] paste result=internal-html-error'));
  });

  // Text first outside macOS: a picture wins only without text or when the text is its path.
  for (const [text, image, expected] of [
    ['plain words', 'clipboard_1.png', ['PasteData', FORMATS.Text, 'plain words']],
    ['/home/ana/shot.png', 'clipboard_file_2.png', ['AddImageUrl', ['clipboard_file_2.png']]],
    ['file:///home/ana/My%20Shot.PNG', 'clipboard_file_3.png', ['AddImageUrl', ['clipboard_file_3.png']]],
    ['C:\\Users\\ana\\shot.jpg', 'clipboard_file_4.jpg', ['AddImageUrl', ['clipboard_file_4.jpg']]],
    ['/home/ana/a.png\n/home/ana/b.png', 'clipboard_file_5.png', ['PasteData', FORMATS.Text, '/home/ana/a.png\n/home/ana/b.png']],
    ['pictures/a.png', 'clipboard_file_6.png', ['PasteData', FORMATS.Text, 'pictures/a.png']],
    ['', 'clipboard_7.png', ['AddImageUrl', ['clipboard_7.png']]],
    ['', null, null],
  ]) {
    test(`with text ${JSON.stringify(text)} and ${image ? 'a picture' : 'no picture'}`, async () => {
      const p = page({ answers: { read_clipboard_html: '<p>other</p>', read_clipboard_text: text, read_clipboard_image: image } });
      await menuPaste(p);
      assert.deepEqual(p.calls, expected ? [expected] : []);
      const probed = p.asked('read_clipboard_image').length === 1;
      assert.equal(probed, expected ? expected[0] === 'AddImageUrl' || text === '' : true);
      assert.ok(p.log().includes(`[CLIPBOARD] paste result=${expected ? (expected[0] === 'AddImageUrl' ? 'image' : 'text') : 'empty'}`));
    });
  }

  test('on macOS takes the picture first', async () => {
    const p = page({ platform: 'MacIntel', answers: { read_clipboard_text: 'caption', read_clipboard_image: 'clipboard_1.png' } });
    await menuPaste(p);
    assert.deepEqual(p.calls, [['AddImageUrl', ['clipboard_1.png']]]);
    assert.equal(p.asked('read_clipboard_text').length, 0);
    assert.ok(p.log().includes('[CLIPBOARD] paste platform=mac order=image-first'));
  });

  test('replays the last in-app copy when the text read hangs, without asking for a picture', async () => {
    const lastCopy = [{ format: FORMATS.Html, data: '<p>x</p>' }, { format: FORMATS.Internal, data: 'docData;QUJD' }, { format: FORMATS.Text, data: 'x' }];
    const p = page({ lastCopy, answers: { read_clipboard_html: never, read_clipboard_text: never } });
    await menuPaste(p);
    assert.deepEqual(p.calls, [['PasteData', FORMATS.Internal, 'docData;QUJD', undefined, 'x']]);
    assert.ok(p.log().includes('[CLIPBOARD] paste result=internal'));
    assert.equal(p.asked('read_clipboard_image').length, 0);

    const empty = page({ answers: { read_clipboard_text: never } });
    await menuPaste(empty);
    assert.deepEqual(empty.calls, []);
    assert.ok(empty.log().includes('[CLIPBOARD] paste result=timeout-no-internal'));
  });
});

describe('menu Copy and Cut', () => {
  test('copy through the editor\'s input area; a refused cut copies and lets the editor delete', () => {
    const p = page();
    p.window.AscDesktopEditor.Copy();
    assert.deepEqual(p.calls, [['focus'], ['prepareCopy'], ['execCommand', 'copy']]);
    p.calls.length = 0;
    p.document.execResult = false;
    p.window.AscDesktopEditor.Cut();
    assert.deepEqual(p.calls, [['focus'], ['prepareCopy'], ['execCommand', 'cut'], ['execCommand', 'copy'], ['SelectionCut']]);
  });

  test('without an editor only warn', () => {
    const p = page();
    p.window.AscDesktopEditor._editorWindow = null;
    p.window.AscDesktopEditor.Cut();
    assert.ok(p.log().includes('[VL] WARN: Cut - editor context not available'));
  });
});

describe('paste events', () => {
  function installed(options) {
    const p = page(options);
    p.window._vlInstallClipboard(p.window.AscDesktopEditor._editorWindow);
    return p;
  }

  test('a URI list picture is inserted when granted, else its text is pasted; web addresses need no grant', async () => {
    for (const [granted, expected] of [[true, ['AddImageUrl', ['/home/ana/a b.jpg']]], [false, ['PasteData', FORMATS.Text, 'a b.jpg']]]) {
      const p = installed({ platform: 'Win32', answers: { grant_pasted_image: granted } });
      const event = p.fire('paste', { clipboardData: clipboardData({ 'text/uri-list': 'file:///home/ana/a%20b.jpg\r\n', 'text/plain': 'a b.jpg' }) });
      assert.equal(event.prevented && event.stopped, true);
      await sleep(10);
      assert.deepEqual(p.asked('grant_pasted_image').map((m) => m.args), [{ path: '/home/ana/a b.jpg' }]);
      assert.deepEqual(p.calls, [expected]);
    }
    const web = installed({ platform: 'Win32' });
    web.fire('paste', { clipboardData: clipboardData({ 'text/uri-list': 'https://example.org/cat.webp' }) });
    assert.deepEqual(web.calls, [['AddImageUrl', ['https://example.org/cat.webp']]]);
    assert.equal(web.asked('grant_pasted_image').length, 0);
  });

  test('a grant that answers after another document opened inserts nothing', async () => {
    let grant;
    const p = installed({ platform: 'Win32', answers: { grant_pasted_image: () => new Promise((resolve) => { grant = resolve; }) } });
    p.fire('paste', { clipboardData: clipboardData({ 'text/uri-list': 'file:///home/ana/a.png' }) });
    await sleep(10);
    p.urls.documentUrl = 'ascdesktop://docmedia/1-2/2';
    grant(true);
    await sleep(10);
    assert.deepEqual(p.calls, []);
    assert.ok(p.log().includes('[VL] paste: dropped, the document changed while waiting'));
  });

  test('other pastes are left to the editor', () => {
    const p = installed();
    const event = p.fire('paste', { clipboardData: clipboardData({ 'text/plain': 'words', 'text/uri-list': 'file:///home/ana/notes.txt' }) });
    assert.equal(event.prevented, undefined);
  });
});

describe('the Linux Ctrl+V', () => {
  function installed(answers) {
    const p = page({ answers });
    p.window._vlInstallClipboard(p.window.AscDesktopEditor._editorWindow);
    return p;
  }
  const ctrlV = { ctrlKey: true, code: 'KeyV', key: 'v' };

  test('of a browser\'s Copy Image suppresses the editor\'s paste and inserts the picture once', async () => {
    const p = installed({ read_clipboard_image: 'clipboard_1.png' });
    p.fire('keydown', ctrlV);
    const paste = p.fire('paste', { clipboardData: clipboardData({ 'text/html': '<html><body><!--StartFragment--><img src="https://e/cat.png"><!--EndFragment--></body></html>' }) });
    assert.equal(paste.prevented && paste.stopped, true);
    await sleep(20);
    assert.deepEqual(p.calls, [['AddImageUrl', ['clipboard_1.png']]]);
    assert.ok(p.log().some((l) => l.startsWith('[VL] Ctrl+V: clipboard image inserted clipboard_1.png (paste verdict external, waited ')));
  });

  test('of text from a web page lets the editor paste it and inserts no picture', async () => {
    const p = installed({ read_clipboard_image: null });
    p.fire('keydown', ctrlV);
    const paste = p.fire('paste', { clipboardData: clipboardData({ 'text/plain': 'words', 'text/html': '<p>words <img src="x.png"></p>' }) });
    assert.equal(paste.prevented, undefined);
    await sleep(20);
    assert.deepEqual(p.calls, []);
  });

  test('of an editor copy skips the rendering of the copied selection', async () => {
    const p = installed({ read_clipboard_image: 'clipboard_2.png' });
    p.fire('keydown', ctrlV);
    const paste = p.fire('paste', { clipboardData: clipboardData({ 'text/html': EDITOR_HTML, 'text/plain': 'copied' }) });
    assert.equal(paste.prevented, undefined);
    await sleep(20);
    assert.deepEqual(p.calls, []);
    assert.ok(p.log().includes('[VL] Ctrl+V: native image skipped, the editor pasted its own copy'));
  });

  test('whose paste event never comes inserts the picture after the verdict wait', async () => {
    const p = installed({ read_clipboard_image: 'clipboard_3.png' });
    p.fire('keydown', ctrlV);
    await sleep(200);
    assert.deepEqual(p.calls, []);
    await sleep(300);
    assert.deepEqual(p.calls, [['AddImageUrl', ['clipboard_3.png']]]);
    assert.ok(p.log().some((l) => l.includes('(paste verdict null, waited ')));
  });

  test('with a Cyrillic layout pastes and copies by the physical key; AltGr types unchanged', async () => {
    const p = installed({ read_clipboard_html: null, read_clipboard_text: 'привет' });
    const key = p.fire('keydown', { ctrlKey: true, code: 'KeyV', key: 'м' });
    assert.deepEqual([key.key, key.keyCode, key.which, key.__vlLayoutNormalized], ['v', 86, 86, true]);
    await sleep(20);
    assert.deepEqual(p.calls, [['PasteData', FORMATS.Text, 'привет']]);
    assert.ok(p.log().includes('[VL] KeyShim v: result=text'));
    assert.equal(p.asked('read_clipboard_image').length, 0);

    p.calls.length = 0;
    p.fire('keydown', { ctrlKey: true, code: 'KeyC', key: 'с' });
    assert.deepEqual(p.calls, [['execCommand', 'copy']]);

    p.calls.length = 0;
    const altGr = p.fire('keydown', { ctrlKey: true, altKey: true, code: 'KeyV', key: 'м' });
    assert.equal(altGr.key, 'м');
    const shifted = p.fire('keydown', { altKey: true, shiftKey: true, code: 'Quote', key: 'Э' });
    assert.deepEqual([shifted.key, shifted.keyCode], ["'", 222]);
    const latin = p.fire('keydown', { ctrlKey: true, shiftKey: true, code: 'KeyV', key: 'V' });
    assert.equal(latin.__vlLayoutNormalized, undefined);
    await sleep(20);
    assert.deepEqual(p.calls, []);
  });
});

describe('_vlIsEditorCopy', () => {
  test('recognises the custom flavour and the class of the first elements below the body', () => {
    const { window } = page();
    for (const [custom, html, expected] of [
      ['asc_internalData2;docData;QUJD', '', true],
      ['', '', false],
      ['', '<html><body><div class="x pptData;QUJD">a</div></body></html>', true],
      ['', '<div><span class="xslData;QQ">a</span></div>', true],
      ['', '<p>first</p><div class="docData;QQ">second</div>', false],
      ['', '<div class="docData">no tag</div>', false],
    ]) assert.equal(window._vlIsEditorCopy(custom, html), expected, `${custom} ${html}`);
  });
});
