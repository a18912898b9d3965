import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { fakeChannel, loadScripts } from './load.mjs';

describe('the command channel', () => {
  test('sends {cmd, args} and resolves with the backend value', async () => {
    const channel = fakeChannel((message) => (message.cmd === 'get_current_path' ? '/home/u/a.docx' : null));
    const { window } = loadScripts(['bridge.js'], { channel });
    assert.equal(await window._vlInvoke('get_current_path'), '/home/u/a.docx');
    assert.deepEqual(channel.sent.filter((m) => m.cmd === 'get_current_path'), [{ cmd: 'get_current_path', args: {} }]);
    await window._vlInvoke('open_file', { path: '/x.docx' });
    assert.deepEqual(channel.sent.filter((m) => m.cmd === 'open_file'), [{ cmd: 'open_file', args: { path: '/x.docx' } }]);
  });

  test('rejects with the backend error text as a plain string', async () => {
    const channel = fakeChannel(() => { throw new Error('Cannot read /x.docx: No such file'); });
    const { window } = loadScripts(['bridge.js'], { channel });
    await assert.rejects(window._vlInvoke('open_file', { path: '/x.docx' }), (error) => error === 'Cannot read /x.docx: No such file');
  });

  test('rejects when the page has no channel at all', async () => {
    const { window } = loadScripts(['bridge.js']);
    await assert.rejects(window._vlInvoke('js_log', { msg: 'x' }), (error) => error === 'command channel unavailable');
  });

  test('logs that the page script started', () => {
    const channel = fakeChannel(() => null);
    loadScripts(['bridge.js'], { channel });
    assert.deepEqual(channel.sent.find((m) => m.cmd === 'js_log'), { cmd: 'js_log', args: { msg: '[VL] page script started' } });
  });
});

describe('backend events', () => {
  test('reach every listener of their name with the payload, despite a failing one', () => {
    const { window, errors } = loadScripts(['bridge.js'], { channel: fakeChannel(() => null) });
    const seen = [];
    window._vlListen('sample-event', () => { throw new Error('listener broke'); });
    window._vlListen('sample-event', (event) => seen.push(JSON.parse(JSON.stringify(event))));
    window._vlListen('other', () => seen.push('wrong'));
    assert.equal(window.__vlDispatchEvent('sample-event', null), 2);
    assert.deepEqual(seen, [{ event: 'sample-event', payload: null }]);
    assert.equal(errors.length, 1);
  });

  test('stop after unlisten', () => {
    const { window } = loadScripts(['bridge.js'], { channel: fakeChannel(() => null) });
    let calls = 0;
    const stop = window._vlListen('confirm-close', () => calls++);
    window.__vlDispatchEvent('confirm-close');
    stop();
    window.__vlDispatchEvent('confirm-close');
    assert.equal(calls, 1);
  });
});
