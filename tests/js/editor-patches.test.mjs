// The page's adjustments of an editor frame, with the real start page and a real word editor page
// in jsdom: the Note lines and Export entries of the File menu, the desktop-offline menu mode,
// the print preview's printer list, button hints, template unwrapping, translations and the zoom guard.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

import { JSDOM, VirtualConsole } from 'jsdom';

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src-dist');

async function waitFor(what, check, ms = 3000) {
  for (let waited = 0; waited < ms; waited += 10) {
    const value = check();
    if (value) return value;
    await sleep(10);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The start page with its scripts, a channel that answers nothing, and its log lines.
async function startPage() {
  const sent = [];
  const dom = await JSDOM.fromFile(path.join(dist, 'index.html'), {
    runScripts: 'dangerously',
    resources: 'usable',
    pretendToBeVisual: true,
    virtualConsole: new VirtualConsole(),
    beforeParse(window) {
      window.webkit = { messageHandlers: { ipc: { postMessage: (message) => { sent.push(message); return Promise.resolve(null); } } } };
    },
  });
  await waitFor('the page scripts', () => dom.window._vlFramePatches && dom.window._vlRefreshRecent);
  const log = () => sent.filter((m) => m.cmd === 'js_log').map((m) => m.args.msg.replace(/^\[[^\]]+\] /, ''));
  return { window: dom.window, log, close: () => dom.window.close() };
}

// A word editor page with its document open, as the suite shows it.
async function wordPage(beforeScripts = () => {}) {
  const dom = await JSDOM.fromFile(path.join(dist, 'web-apps/apps/documenteditor/main/index.html'), {
    runScripts: 'dangerously',
    resources: 'usable',
    pretendToBeVisual: true,
    virtualConsole: new VirtualConsole(),
    beforeParse(window) {
      window.AscDesktopEditor = new Proxy({}, {
        get(_, name) {
          if (name === 'LocalFileGetOpenChangesCount') return () => 0;
          if (name === 'LocalStartOpen') {
            return () => {
              const file = new window.AscCommon.OpenFileResult();
              file.data = Buffer.from('DOCY;v1;' + JSON.stringify({ kind: 'word', body: [{ type: 'p', runs: [{ text: 'Hello' }] }] }));
              file.bSerFormat = true;
              window.Asc.editor.openDocument(file);
            };
          }
          return () => '';
        },
      });
      beforeScripts(window);
    },
  });
  await waitFor('the open document', () => dom.window.Asc && dom.window.Asc.editor && dom.window.Asc.editor.documentIsOpen);
  return dom.window;
}

describe('an adjusted word editor frame', () => {
  let page;
  let frame;

  before(async () => {
    page = await startPage();
    page.window.AscDesktopEditor._currentDocType = 'word';
    frame = await wordPage((window) => {
      window._ = { template: (text) => text };
      window.Response = Response;
      window.fetch = async (address) => new Response(JSON.stringify(address.endsWith('en.json') ? { a: 'A', b: 'B' } : { b: 'Be' }));
    });
    // What the frame injection runs for every frame.
    page.window._vlInstallPinchGuard(frame);
    for (const patch of page.window._vlFramePatches) patch(frame);
    await waitFor('the File menu entries', () => frame.document.getElementById('fm-btn-vl-note-separator'));
    await sleep(300);
  });
  after(() => {
    frame?.close();
    page?.close();
  });

  const entries = () => [...frame.document.querySelectorAll('#vz-fm-list > li[id]')].map((li) => li.id);

  test('shows Note lines once right after Save As, also after the menu is rebuilt, and a click starts the toggle', async () => {
    const ids = entries();
    assert.equal(ids.filter((id) => id === 'fm-btn-vl-note-separator').length, 1);
    assert.equal(ids[ids.indexOf('fm-btn-save-desktop') + 1], 'fm-btn-vl-note-separator');
    const entry = frame.document.getElementById('fm-btn-vl-note-separator');
    const link = entry.querySelector('a');
    assert.equal(link.textContent, 'Note lines');
    assert.equal(link.hasAttribute('data-no-icon'), true);
    assert.equal(link.hasAttribute('data-hint-title'), false);

    entry.remove();
    await waitFor('the entry again', () => frame.document.getElementById('fm-btn-vl-note-separator'));
    assert.equal(entries().filter((id) => id === 'fm-btn-vl-note-separator').length, 1);

    let toggles = 0;
    page.window._vlRemoveNoteSeparator = () => { toggles += 1; };
    frame.document.querySelector('#fm-btn-vl-note-separator a').click();
    assert.equal(toggles, 1);
  });

  test('calls the format picker Export and shows its entry', async () => {
    assert.equal(frame.document.querySelector('#fm-btn-download a').textContent.trim(), 'Export');
    assert.equal(frame.document.querySelector('#panel-saveas .header').textContent, 'Export');
    // The editor rewrites its caption; the watch puts the label back.
    frame.document.querySelector('#panel-saveas .header').textContent = 'Download as';
    await waitFor('the label back', () => frame.document.querySelector('#panel-saveas .header').textContent === 'Export');
    const styles = [...frame.document.querySelectorAll('style')].map((s) => s.textContent).join('\n');
    assert.match(styles, /#fm-btn-download \{ display: list-item !important; \}/);
    assert.match(styles, /\.btn-doc-format:not\(\[format="65"\]\):not\(\[format="67"\]\)/);
    assert.ok(page.log().includes('[VL] Download As panel style installed'));
    assert.ok(page.log().includes('[VL] Language picker style installed'));
  });

  test('puts the File menu in desktop-offline mode and says that printing goes through the PDF viewer', () => {
    assert.ok(page.log().includes('[VL] desktop-offline UI mode: editor=DE previousDesktop=true previousOffline=true canDownload=true'));
    frame.DE.getController('LeftMenu').leftMenu.showMenu('file:printpreview');
    assert.ok(page.log().includes('[VL] Print: native printer plugin unavailable; using PDF viewer fallback'));
  });

  test('ignores missing button hints, unwraps templates a web server wrapped, and fills translations with English', async () => {
    const button = new frame.Common.UI.Button({ hint: 'Bold' });
    button.updateHint(undefined);
    assert.equal(button.el.title, 'Bold');
    assert.equal(frame._.template('<html><head><title>x</title></head>\n<body class="a">\n <b>&lt;%= name %&gt;</b>\n</body></html>\n'), '<b><%= name %></b>');
    assert.equal(frame._.template('<b><%= name %></b>'), '<b><%= name %></b>');
    assert.deepEqual(await (await frame.fetch('locale/de.json')).json(), { a: 'A', b: 'Be' });
  });

  test('keeps Ctrl + wheel for the document, not for the toolbars', () => {
    const api = frame.Asc.editor;
    const wheel = (target) => {
      const event = new frame.WheelEvent('wheel', { ctrlKey: true, deltaY: -100, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const zoom = api.getZoom();
    assert.equal(wheel(frame.document.querySelector('.vz-file-btn')), true);
    assert.equal(api.getZoom(), zoom);
    wheel(frame.document.getElementById('id_viewer_content'));
    assert.ok(api.getZoom() > zoom, 'the editor zooms the document');
    assert.ok(page.log().includes('[VL] pinch: ctrl+wheel reached the DOM, deltaY=-100'));
    assert.ok(page.log().some((line) => line.startsWith('[VL] pinch guard attached: ')));
  });
});
