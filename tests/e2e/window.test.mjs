// The window never loses work: no web-view menu or navigation, a reload or a dead web process
// brings the document back, leaving asks to save, the title follows the document, a new document
// takes the keyboard, printing without a printer offers a PDF, and another document can get a
// window of its own.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  binary, launch, logText, makeSandbox, onlyInstance, processAlive, requestClose, spawnProgram, waitFor, waitForLogLine, windowOf, windowTitle,
} from './harness.mjs';
import { pptx } from './ooxml.mjs';
import {
  answerDialog, chooseInSaveDialog, documentText, editorReady, markPageStale, startScreenShown, typeInEditor, waitForFreshPage,
} from './page-support.mjs';

function xdotool(...args) {
  return execFileSync('xdotool', args.map(String), { encoding: 'utf8' });
}

// Real keys and clicks from the X server, as a user makes them, to the program's window.
function keys(window, ...names) {
  xdotool('windowfocus', '--sync', window);
  for (const name of names) xdotool('key', name);
}

function typeKeys(window, text) {
  xdotool('windowfocus', '--sync', window);
  xdotool('type', '--delay', '40', text);
}

// The centre of an element of the top page or of the editor frame, in window coordinates.
async function centreOf(app, selector, { inFrame = false, dx = 0.5, dy = 0.5 } = {}) {
  return app.driver.executeScript(
    'const [selector, inFrame, dx, dy] = arguments;' +
    'const frame = inFrame ? window.AscDesktopEditor._editorWindow : window;' +
    'const offset = inFrame ? frame.frameElement.getBoundingClientRect() : { left: 0, top: 0 };' +
    'const r = frame.document.querySelector(selector).getBoundingClientRect();' +
    'return [Math.round(offset.left + r.left + r.width * dx), Math.round(offset.top + r.top + r.height * dy)];',
    selector, inFrame, dx, dy);
}

// The pointer moves over the window and the X server presses the button, as a mouse does.
async function rightClick(window, [x, y]) {
  xdotool('mousemove', '--window', window, x, y);
  xdotool('click', '3');
}

function heldBackMenus(sandbox, app) {
  return (logText(sandbox, app.instanceId()).match(/\[VL\] web view menu held back: /g) || []).length;
}

async function editorText(app) {
  return app.driver.executeScript(
    'return new TextDecoder().decode(window.AscDesktopEditor._editorWindow.Asc.editor.asc_nativeGetFile())');
}

async function newDocument(app, kind) {
  await startScreenShown(app);
  await app.driver.executeScript('document.getElementById(arguments[0]).click()', `new-${kind}`);
  await editorReady(app, kind);
}

async function goHome(app) {
  await app.driver.executeScript(
    'setTimeout(() => window.AscDesktopEditor.execCommand("title:button", JSON.stringify({ click: "home" })), 50)');
}

describe('the window', () => {
  let sandbox;
  let app;
  let window;

  let pid;

  before(async () => {
    sandbox = makeSandbox('window');
    app = await launch(sandbox);
    pid = app.pid();
    window = await windowOf(pid);
    await startScreenShown(app);
  });
  after(async () => {
    await app?.quit();
    if (pid && processAlive(pid)) process.kill(pid, 'SIGKILL');
    sandbox.cleanup();
  });

  test('shows no web-view menu on any surface and takes reload and history keys itself', async () => {
    await rightClick(window, await centreOf(app, '#start-screen', { dy: 0.95 }));
    await waitFor('the start screen menu held back', () => heldBackMenus(sandbox, app) === 1);

    // Reload and history keys and the mouse's back button leave the page where it is; F5 reaches it.
    await markPageStale(app);
    await app.driver.executeScript('window.__keys = []; document.addEventListener("keydown", (e) => window.__keys.push(e.key));');
    keys(window, 'F5', 'ctrl+r', 'ctrl+shift+r', 'alt+Left', 'alt+Right', 'BackSpace');
    xdotool('mousemove', '--window', window, 20, 20);
    xdotool('click', '8');
    await waitFor('the keys in the page', async () => (await app.driver.executeScript('return window.__keys')).includes('Backspace'));
    assert.equal(await app.driver.executeScript('return window.__vlStalePage === true'), true);
    assert.ok((await app.driver.executeScript('return window.__keys')).includes('F5'));

    const surfaces = [
      ['word', '#id_viewer', { dx: 0.02, dy: 0.5 }],
      ['cell', '#ws-canvas-outer', { dx: 0.3, dy: 0.3 }],
    ];
    for (const [kind, selector, where] of surfaces) {
      await app.driver.executeScript('window._vlForceReload()');
      await waitForFreshPage(app);
      await newDocument(app, kind);
      const before = heldBackMenus(sandbox, app);
      await rightClick(window, await centreOf(app, selector, { inFrame: true, ...where }));
      await waitFor(`the ${kind} menu held back`, () => heldBackMenus(sandbox, app) === before + 1);
    }

    // The word and slide pages keep the editor's own menu, which the page draws itself.
    for (const [kind, selector, where] of [['word', '[contenteditable=true]', { dy: 0.1 }], ['slide', '#id_viewer', { dx: 0.5, dy: 0.5 }]]) {
      await app.driver.executeScript('window._vlForceReload()');
      await waitForFreshPage(app);
      await newDocument(app, kind);
      const before = heldBackMenus(sandbox, app);
      await rightClick(window, await centreOf(app, selector, { inFrame: true, ...where }));
      await waitFor(`the ${kind} editor's own menu`, () => app.driver.executeScript(
        'return !!window.AscDesktopEditor._editorWindow.document.querySelector(".vz-popup");'));
      assert.equal(heldBackMenus(sandbox, app), before);
    }
  });

  test('a new document takes the keyboard at once and its title follows it', async () => {
    for (const kind of ['word', 'cell']) {
      await app.driver.executeScript('window._vlForceReload()');
      await waitForFreshPage(app);
      await waitFor('the start title', () => windowTitle(window) === 'Velora Zedi');
      await newDocument(app, kind);
      const name = kind === 'word' ? 'New document' : 'New spreadsheet';
      await waitFor('the new document title', () => windowTitle(window) === `${name} — Velora Zedi`);
      // No click: the editor's text or cell sink has the keyboard by itself.
      await waitFor('the editor with the keyboard', () => app.driver.executeScript(
        'const w = window.AscDesktopEditor._editorWindow; const a = w.document.activeElement;' +
        'return document.activeElement === w.frameElement && !!a && (a.isContentEditable || a.classList.contains("vz-sink"));'));
      typeKeys(window, 'Typed at once');
      if (kind === 'cell') keys(window, 'Return');
      await waitFor(`the ${kind} text`, async () => /Typed at once/.test(await editorText(app)));
      await waitFor('the modified mark', () => windowTitle(window) === `● ${name} — Velora Zedi`);
      // The editor's own header shows the mark too.
      await waitFor('the header mark', () => app.driver.executeScript(
        'const m = window.AscDesktopEditor._editorWindow.document.getElementById("vl-modified-mark"); return !!m && m.offsetParent !== null;'));
    }
    // Home with changes asks; Don't Save leaves the document and resets the title.
    await goHome(app);
    await answerDialog('Unsaved changes', 'alt+d');
    await startScreenShown(app);
    await waitFor('the start title', () => windowTitle(window) === 'Velora Zedi');

    // A new presentation hands the keyboard to its title; an opened one to its first text box.
    await newDocument(app, 'slide');
    await waitFor('the title with the keyboard', () => app.driver.executeScript(
      'const w = window.AscDesktopEditor._editorWindow; const a = w.document.activeElement;' +
      'return document.activeElement === w.frameElement && a.isContentEditable && a === w.document.querySelector("#id_viewer_slide .vz-shape");'));
    const deck = path.join(sandbox.root, 'deck.pptx');
    fs.writeFileSync(deck, pptx([{ text: 'Deck' }]));
    await app.driver.executeScript('window._vlForceReload()');
    await waitForFreshPage(app);
    await startScreenShown(app);
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', deck);
    await editorReady(app, 'slide');
    typeKeys(window, 'Title typed');
    await waitFor('the slide text', async () => /Title typed/.test(await editorText(app)));
  });

  test('Home with changes offers Save, and Save from the question writes the file', async () => {
    const notes = path.join(sandbox.root, 'notes.txt');
    fs.writeFileSync(notes, 'First line\n');
    await app.driver.executeScript('window._vlForceReload()');
    await waitForFreshPage(app);
    await startScreenShown(app);
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', notes);
    await editorReady(app, 'word');
    await waitFor('the title', () => windowTitle(window) === 'notes.txt — Velora Zedi');
    await typeInEditor(app, 'word', 'Saved from the question ');
    await waitFor('the modified mark', () => windowTitle(window) === '● notes.txt — Velora Zedi');

    // Cancel keeps everything as it was.
    await goHome(app);
    await answerDialog('Unsaved changes', 'alt+c');
    assert.equal(windowTitle(window), '● notes.txt — Velora Zedi');
    assert.equal(fs.readFileSync(notes, 'utf8'), 'First line\n');

    await goHome(app);
    await answerDialog('Unsaved changes', 'alt+s');
    await startScreenShown(app);
    assert.match(fs.readFileSync(notes, 'utf8'), /Saved from the question First line/);
    await waitFor('the start title', () => windowTitle(window) === 'Velora Zedi');

    // A new document saves through Save As from the same question.
    await newDocument(app, 'word');
    await typeInEditor(app, 'word', 'Brand new words');
    await waitFor('the modified mark', () => windowTitle(window) === '● New document — Velora Zedi');
    const target = path.join(sandbox.root, 'brand-new.docx');
    await goHome(app);
    await answerDialog('Unsaved changes', 'alt+s');
    await chooseInSaveDialog(target);
    await startScreenShown(app);
    assert.match(await documentText(app, target), /Brand new words/);
  });

  test('a reload, in the page or in the editor frame, brings the document back as it was', async () => {
    const plan = path.join(sandbox.root, 'plan.txt');
    fs.writeFileSync(plan, 'Plan\n');
    await app.driver.executeScript('window._vlForceReload()');
    await waitForFreshPage(app);
    await startScreenShown(app);
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', plan);
    await editorReady(app, 'word');
    await typeInEditor(app, 'word', 'Kept across reloads ');
    await waitFor('the modified mark', () => windowTitle(window) === '● plan.txt — Velora Zedi');
    for (const how of ['location.reload()', 'window.AscDesktopEditor._editorWindow.location.reload()']) {
      await markPageStale(app);
      await app.driver.executeScript(`setTimeout(() => { ${how}; }, 50)`);
      await waitForFreshPage(app);
      await editorReady(app, 'word');
      assert.match(await editorText(app), /Kept across reloads Plan/, how);
      assert.equal(windowTitle(window), '● plan.txt — Velora Zedi', how);
      assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), true, how);
    }
    // What a save writes now is the whole document, not an empty one.
    await app.driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_Save(false, false)');
    await waitFor('the saved title', () => windowTitle(window) === 'plan.txt — Velora Zedi');
    assert.match(fs.readFileSync(plan, 'utf8'), /Kept across reloads Plan/);
    assert.equal((logText(sandbox, app.instanceId()).match(/\[RECOVER\] begin session=/g) || []).length > 0, true);
  });

  test('Print without a printer says so and offers a PDF instead', async () => {
    await app.driver.executeScript('window._vlForceReload()');
    await waitForFreshPage(app);
    await newDocument(app, 'word');
    await typeInEditor(app, 'word', 'Printed as PDF');
    await app.driver.executeScript('setTimeout(() => window.AscDesktopEditor.Print(), 50)');
    await answerDialog('No printer', 'alt+e');
    const target = path.join(sandbox.root, 'printed.pdf');
    await chooseInSaveDialog(target);
    await waitFor('the PDF', () => fs.existsSync(target) && fs.statSync(target).size > 0, 30000);
    assert.equal(fs.readFileSync(target).subarray(0, 5).toString(), '%PDF-');
    assert.match(execFileSync('pdftotext', [target, '-'], { encoding: 'utf8' }), /Printed as PDF/);
    assert.match(logText(sandbox, app.instanceId()), /\[PRINT\] no printer installed\n/);
  });
});

describe('a dead web process', () => {
  // WebDriver's session does not outlive the web process, so this road is driven as a user drives
  // it: the program started with a document, keys from the X server, the title and the file.
  test('brings the document back with its changes and its mark, and saving writes all of it', async () => {
    const sandbox = makeSandbox('window-crash');
    const memo = path.join(sandbox.root, 'memo.txt');
    fs.writeFileSync(memo, 'Memo\n');
    const child = spawnProgram(sandbox, [memo]);
    try {
      const window = await windowOf(child.pid);
      await waitFor('the document', () => windowTitle(window) === 'memo.txt — Velora Zedi', 60000);
      await waitForLogLine(sandbox, '[VL] Document ready');
      typeKeys(window, 'Kept');
      await waitFor('the modified mark', () => windowTitle(window) === '● memo.txt — Velora Zedi');
      await waitForLogLine(sandbox, '[RECOVER] begin session=');
      // Every keystroke has reached the recovery session before the crash.
      const recorded = () => {
        const root = path.join(sandbox.data, 'app.velorazedi.lite', 'recover');
        return fs.readdirSync(root).map((id) => path.join(root, id, 'changes', 'changes0.json')).filter((f) => fs.existsSync(f))
          .map((f) => (fs.readFileSync(f, 'utf8').match(/",/g) || []).length)[0] || 0;
      };
      await waitFor('the four keystrokes recorded', () => recorded() === 4);
      const killed = webProcessesOf(sandbox);
      assert.ok(killed.length >= 1, 'the web process of the program');
      for (const pid of killed) process.kill(pid, 'SIGKILL');
      await answerDialog('Editor restarted', 'Return');
      await waitForLogLine(sandbox, '[RECOVER] resume session=');
      await waitForLogLine(sandbox, '[RECOVER] replay n=');
      const readyLines = () => (logText(sandbox, onlyInstance(sandbox)).match(/\[VL\] Document ready/g) || []).length;
      await waitFor('the restored document', () => readyLines() === 2, 60000);
      assert.equal(windowTitle(window), '● memo.txt — Velora Zedi');
      assert.equal(fs.readFileSync(memo, 'utf8'), 'Memo\n');
      // The restored document takes the keyboard; Ctrl+S writes the edits made before the crash.
      keys(window, 'ctrl+s');
      await waitFor('the saved title', () => windowTitle(window) === 'memo.txt — Velora Zedi', 30000);
      assert.equal(fs.readFileSync(memo, 'utf8'), 'KeptMemo\n');
      requestClose(window);
      const { code } = await child.exited;
      assert.equal(code, 0, child.output);
    } finally {
      if (processAlive(child.pid)) child.kill('SIGKILL');
      sandbox.cleanup();
    }
  });
});

// The program's own web processes: WebKit's, started with this sandbox's environment.
function webProcessesOf(sandbox) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((name) => {
    try {
      if (!fs.readFileSync(`/proc/${name}/stat`, 'utf8').includes('(WebKitWebProces')) return false;
      return fs.readFileSync(`/proc/${name}/environ`, 'utf8').split('\0').includes(`TMPDIR=${sandbox.tmp}`);
    } catch {
      return false;
    }
  }).map(Number);
}

describe('a window of its own', () => {
  let sandbox;
  let app;
  const started = [];

  before(async () => {
    sandbox = makeSandbox('window-new');
    app = await launch(sandbox);
    await startScreenShown(app);
  });
  after(async () => {
    for (const pid of started) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* gone already */ }
    }
    await app?.quit();
    sandbox.cleanup();
  });

  // Programs of this build other than the one under test, with their command lines.
  function otherPrograms() {
    const own = app.pid();
    return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name) && Number(name) !== own).flatMap((name) => {
      try {
        if (fs.readlinkSync(`/proc/${name}/exe`) !== fs.realpathSync(binary)) return [];
        const args = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean);
        return [{ pid: Number(name), args }];
      } catch {
        return [];
      }
    });
  }

  test('opening a document while one is open offers a new window, and the other document opens there', async () => {
    const first = path.join(sandbox.root, 'first.txt');
    const second = path.join(sandbox.root, 'second.txt');
    fs.writeFileSync(first, 'First\n');
    fs.writeFileSync(second, 'Second\n');
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', first);
    await editorReady(app, 'word');
    const window = await windowOf(app.pid());
    await app.driver.executeScript('setTimeout(() => window.AscDesktopEditor.LocalFileOpen(arguments[0]), 50)', second);
    await answerDialog('Open file', 'alt+n');
    const opened = await waitFor('the new window\'s program', () => otherPrograms().find((p) => p.args.includes(second)), 20000);
    started.push(opened.pid);
    await waitFor('its window with the second document', () => {
      try {
        return xdotool('search', '--onlyvisible', '--pid', opened.pid, '--name', 'second.txt — Velora Zedi').trim();
      } catch {
        return false;
      }
    }, 60000);
    // This window keeps its own document.
    assert.equal(windowTitle(window), 'first.txt — Velora Zedi');
    process.kill(opened.pid, 'SIGKILL');
    await waitFor('the second program to end', () => !processAlive(opened.pid));
  });
});
