// The application shell as a user meets it: the window, its title, the log, closing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  launch, logText, makeSandbox, processAlive, requestClose, spawnProgram, waitFor, waitForLogLine, windowOf, windowTitle,
} from './harness.mjs';
import { answerDialog } from './page-support.mjs';

describe('a started program', () => {
  let sandbox;
  let app;
  let documentPath;

  before(async () => {
    sandbox = makeSandbox('shell');
    documentPath = path.join(sandbox.root, 'report.docx');
    fs.writeFileSync(documentPath, 'not really a document');
    // A relative path is resolved against the folder the program was started in.
    sandbox.cwd = sandbox.root;
    app = await launch(sandbox, { args: ['report.docx'] });
  });

  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('shows its page in a window titled "Velora Zedi"', async () => {
    const window = await windowOf(app.pid());
    assert.equal(windowTitle(window), 'Velora Zedi');
    const log = logText(sandbox, app.instanceId());
    assert.match(log, /^\[STARTUP\] Velora Zedi 0\.17\.44-alpha platform=linux arch=\S+\n/);
    assert.match(log, /\[VL\] page script started\n/);
  });

  test('writes the page\'s log lines into its own log file', async () => {
    const reply = await app.invoke('js_log', { msg: '[VL] hello from the page ●' });
    assert.deepEqual(reply, { value: null });
    assert.match(logText(sandbox, app.instanceId()), /\n\[VL\] hello from the page ●\n/);
  });

  test('hands the document of the command line over exactly once', async () => {
    assert.match(logText(sandbox, app.instanceId()), new RegExp(`\\[STARTUP\\] Opening associated file: ${documentPath.replace(/[.]/g, '\\.')}\\n`));
    // The page takes it at load and tries to open it; this one is no document.
    await waitForLogLine(sandbox, '[VL] open-file: conversion failed: ');
    await answerDialog('Could not open file', 'Return');
    assert.deepEqual(await app.invoke('take_pending_open_file'), { value: null });
    assert.equal((logText(sandbox, app.instanceId()).match(/\[OPEN\] start file=report\.docx/g) || []).length, 1);
  });

  test('shows the document name and one modified mark in the title', async () => {
    const window = await windowOf(app.pid());
    assert.deepEqual(await app.invoke('set_window_title', { name: 'report.docx' }), { value: null });
    assert.equal(windowTitle(window), 'report.docx — Velora Zedi');
    await app.invoke('set_document_modified', { modified: true });
    await app.invoke('set_document_modified', { modified: true });
    assert.equal(windowTitle(window), '● report.docx — Velora Zedi');
    await app.invoke('set_window_title', { name: 'other.docx' });
    assert.equal(windowTitle(window), 'other.docx — Velora Zedi');
    await app.invoke('set_document_modified', { modified: false });
    assert.equal(windowTitle(window), 'other.docx — Velora Zedi');
  });

  test('answers bad commands with an error text', async () => {
    assert.deepEqual(await app.invoke('no_such_command', {}), { error: 'unknown command `no_such_command`' });
    assert.deepEqual(await app.invoke('js_log', {}), { error: 'missing argument `msg` for command `js_log`' });
    assert.deepEqual(await app.invoke('set_document_modified', { modified: 'yes' }),
      { error: 'argument `modified` of command `set_document_modified` must be a boolean' });
    const raw = await app.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1];' +
      'window.webkit.messageHandlers.ipc.postMessage({ args: {} }).then((v) => done({ value: v }), (e) => done({ error: e.message }));');
    assert.deepEqual(raw, { error: 'malformed command message: expected an object with a command name `cmd`' });
  });

  test('answers the desktop scheme from the page with the page\'s origin allowed', async () => {
    // A cross-origin fetch only resolves when the answer allows the page's origin.
    const answer = await app.driver.executeAsyncScript(
      'const done = arguments[arguments.length - 1];' +
      'fetch("ascdesktop://no-such-route").then((r) => done({ status: r.status }), (e) => done({ error: String(e) }));');
    assert.deepEqual(answer, { status: 404 });
  });
});

describe('closing the window', () => {
  test('with no unsaved changes exits with status 0 and removes the instance folder', async () => {
    const sandbox = makeSandbox('close');
    try {
      const child = spawnProgram(sandbox);
      await waitForLogLine(sandbox, '[VL] page script started');
      const instances = path.join(sandbox.tempRoot, 'instances');
      const [id] = fs.readdirSync(instances);
      const window = await windowOf(child.pid);
      requestClose(window);
      const { code } = await child.exited;
      assert.equal(code, 0, child.output);
      assert.equal(fs.existsSync(path.join(instances, id)), false);
      // The log of the ended instance stays for the next start's sweep.
      assert.ok(fs.existsSync(path.join(sandbox.tempRoot, `js-debug-${id}.log`)));
    } finally {
      sandbox.cleanup();
    }
  });

  test('with unsaved changes stays open, asks the page, and force_close exits', async () => {
    const sandbox = makeSandbox('confirm');
    const app = await launch(sandbox);
    try {
      const pid = app.pid();
      const instance = path.join(sandbox.tempRoot, 'instances', app.instanceId());
      await app.driver.executeScript(
        'window.__confirms = 0; window._vlListen("confirm-close", (e) => { window.__confirms++; window.__payload = e.payload; });');
      // Modified as the editor reports it: in the page and in the backend.
      await app.driver.executeScript('window.AscDesktopEditor._isModified = true');
      await app.invoke('set_document_modified', { modified: true });
      const window = await windowOf(pid);
      requestClose(window);
      await waitFor('confirm-close in the page', () => app.driver.executeScript('return window.__confirms === 1'));
      assert.equal(await app.driver.executeScript('return window.__payload'), null);
      // The page asks; Cancel keeps the window.
      await answerDialog('Unsaved changes', 'alt+c');
      await sleep(300);
      assert.ok(processAlive(pid));
      assert.ok(fs.existsSync(instance));

      await app.post('force_close');
      await waitFor('the program to exit', () => !processAlive(pid));
      assert.equal(fs.existsSync(instance), false);
    } finally {
      await app.quit();
      sandbox.cleanup();
    }
  });
});

describe('an unusable temporary root', () => {
  test('still lets the program start and show its window', async () => {
    const sandbox = makeSandbox('readonly');
    // A plain file where the temporary root should be: no folder, no lock and no log can be made.
    fs.writeFileSync(sandbox.tempRoot, 'in the way');
    const app = await launch(sandbox);
    try {
      const pid = await waitFor('the program process', () => {
        const out = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).find((n) => {
          try {
            return fs.readlinkSync(`/proc/${n}/exe`).endsWith('/velora-lite') && fs.readFileSync(`/proc/${n}/environ`, 'utf8').includes(`TMPDIR=${sandbox.tmp}\0`);
          } catch {
            return false;
          }
        });
        return out ? Number(out) : false;
      });
      const window = await windowOf(pid);
      assert.equal(windowTitle(window), 'Velora Zedi');
      assert.deepEqual(await app.invoke('js_log', { msg: '[VL] nowhere to write' }), { value: null });
    } finally {
      await app.quit();
      sandbox.cleanup();
    }
  });
});
