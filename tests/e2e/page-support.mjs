// Acting on the page and its native dialogs as a user does.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { Key } from 'selenium-webdriver';

import { build, processAlive, waitFor } from './harness.mjs';

function findWindow(name) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', name], { encoding: 'utf8' }).trim().split('\n')[0] || false;
  } catch {
    return false;
  }
}

// Without a window manager the dialog is focused directly; keys then go to the focused window.
async function focusDialog(name) {
  const id = await waitFor(`the dialog ${name}`, () => findWindow(name), 20000);
  await sleep(300);
  execFileSync('xdotool', ['windowfocus', '--sync', id]);
  return id;
}

export async function answerDialog(title, key) {
  const id = await focusDialog(`^${title}$`);
  execFileSync('xdotool', ['key', key]);
  await waitFor(`the dialog ${title} to close`, () => !findWindow(`^${title}$`) || findWindow(`^${title}$`) !== id, 10000);
}

// What the screen showed when a dialog did not do what it was told, for reading after the run.
function keepScreen(name) {
  const dir = path.join(build, 'e2e-screens');
  fs.mkdirSync(dir, { recursive: true });
  try {
    execFileSync('import', ['-window', 'root', path.join(dir, `${name.replace(/\W+/g, '-')}-${Date.now()}.png`)]);
  } catch {
    // A missing screenshot must not hide the failure itself.
  }
}

// Types a whole path into a file dialog and confirms it. A dialog that is still busy filling its
// folder view can drop the first keys, so a dialog that stays open gets the path once more.
async function answerFileDialog(title, file, keysBefore) {
  for (let attempt = 1; ; attempt++) {
    const id = await focusDialog(`^${title}$`);
    for (const key of keysBefore) {
      execFileSync('xdotool', ['key', key]);
      await sleep(150);
    }
    if (file) execFileSync('xdotool', ['type', '--delay', '5', file]);
    await sleep(200);
    execFileSync('xdotool', ['key', 'Return']);
    try {
      await waitFor(`the dialog ${title} to close`, () => findWindow(`^${title}$`) !== id, 8000);
      return;
    } catch (error) {
      keepScreen(`${title} dialog still open`);
      if (attempt === 2) throw error;
    }
  }
}

export async function chooseInOpenDialog(file) {
  await answerFileDialog('Open', file, ['ctrl+l', 'ctrl+a']);
}

// Types the whole path into the name field of the Save dialog.
export async function chooseInSaveDialog(file) {
  await answerFileDialog('Save', file, ['ctrl+a']);
}

// Accepts the Save dialog as it opened: the folder and the name it offers.
export async function acceptSaveDialog() {
  await answerFileDialog('Save', '', []);
}

// A poll that lands in a page being unloaded (a Recover, Home or a reopen reloads it) fails; the
// next one asks the page that replaced it.
async function pollPage(app, script, ...args) {
  try {
    return await app.driver.executeScript(script, ...args);
  } catch {
    return false;
  }
}

export async function editorReady(app, kind) {
  await waitFor(`the ${kind} editor with its document`, () => pollPage(app,
    'const host = window.AscDesktopEditor; const w = host && host._editorWindow; const api = w && w.Asc && w.Asc.editor;' +
    'const mask = w && w.document.getElementById("vz-mask");' +
    'return !!(api && api.documentIsOpen && api.kind === arguments[0] && mask && mask.classList.contains("hidden")) &&' +
    ' !document.getElementById("opening").classList.contains("active");', kind), 30000);
  await sleep(300);
}

// Clicks an element whose handler reloads the page, and waits for the page that replaces it.
export async function clickThenFreshPage(app, locator) {
  await markPageStale(app);
  await app.driver.findElement(locator).click();
  await waitForFreshPage(app);
}

// Opens a file the way the start screen does, from a fresh page.
export async function openFresh(app, file, kind) {
  await reloadPage(app, 'window._vlForceReload()');
  await startScreenShown(app);
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
  await editorReady(app, kind);
}

// Presses Ctrl with the keys in the editor frame, as a shortcut is typed.
export async function pressInEditor(app, ...keys) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(...keys).keyUp(Key.CONTROL).perform();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

// Reloads the page the way the page itself would, without racing WebDriver: the reload is
// deferred until this script has answered, and the wait ends only on the fresh page.
export async function reloadPage(app, how = 'location.reload()') {
  await app.driver.executeScript(`window.__vlStalePage = true; setTimeout(() => { ${how}; }, 50);`);
  await waitForFreshPage(app);
}

// Marks the page, so that waitForFreshPage can tell the page that replaces it.
export async function markPageStale(app) {
  await app.driver.executeScript('window.__vlStalePage = true;');
}

// Waits for a page loaded after the marked one.
export async function waitForFreshPage(app) {
  await waitFor('the reloaded page', async () => {
    try {
      return await app.driver.executeScript('return window.__vlStalePage !== true && document.readyState === "complete"');
    } catch {
      return false;
    }
  }, 20000);
}

export async function startScreenShown(app) {
  await waitFor('the start screen', () => pollPage(app,
    'const s = document.getElementById("start-screen"); return !!(s && !s.classList.contains("hidden") && window._vlRefreshRecent);'), 20000);
}

// The names the start screen's recent list shows, top to bottom.
export function recentRows(app) {
  return app.driver.executeScript('return [...document.querySelectorAll("#recent-list .recent-row .row-name")].map((n) => n.textContent)');
}

// Types with the keyboard into the editor frame, where the kind takes text.
export async function typeInEditor(app, kind, text) {
  const driver = app.driver;
  if (kind === 'slide') {
    // A new slide has no text box: add one, as the toolbar button does.
    await driver.executeScript('window.AscDesktopEditor._editorWindow.Asc.editor.asc_addTextBox()');
    await sleep(300);
  }
  await driver.switchTo().frame('frameEditor');
  try {
    // Where a click would put the caret: the page's text, or the grid's selected cell.
    await driver.executeScript(
      'const target = arguments[0] === "cell" ? document.querySelector(".vz-sink") : document.querySelector("[contenteditable=true]");' +
      'if (target) target.focus();', kind);
    await driver.actions().sendKeys(text).perform();
    if (kind === 'cell') await driver.actions().sendKeys('\uE007').perform();
  } finally {
    await driver.switchTo().defaultContent();
  }
  await sleep(300);
}

// The text of a document file as the converter reads it back.
export async function documentText(app, file) {
  const opened = await app.invoke('convert_for_insert', { path: file });
  if (opened.error) throw new Error(opened.error);
  return Buffer.from(opened.value.data, 'base64').toString('utf8');
}

// The running program's process id, when killed programs left their instance folders behind.
export function livePid(sandbox) {
  const dir = path.join(sandbox.tempRoot, 'instances');
  const alive = fs.readdirSync(dir).map((name) => Number(name.split('-')[1])).filter(processAlive);
  if (alive.length !== 1) throw new Error(`expected one running program, found ${alive.length}`);
  return alive[0];
}

let clipboardOwner;

// Another program owns the clipboard with one flavour, until the next one takes it over.
export async function putOnClipboard(target, content) {
  clipboardOwner?.kill();
  clipboardOwner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', target, '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
  clipboardOwner.stdin.end(content);
  await waitFor('the clipboard owner', () => {
    try {
      return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { encoding: 'utf8', timeout: 2000 }).split('\n').includes(target);
    } catch {
      return false;
    }
  });
}

// The other program lets the clipboard go.
export function releaseClipboard() {
  clipboardOwner?.kill();
  clipboardOwner = undefined;
}
