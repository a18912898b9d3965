// Helpers of the end-to-end tests of lossless documents and lossy saves.
import { Key } from 'selenium-webdriver';

import { editorReady, reloadPage, startScreenShown } from './page-support.mjs';

// Runs a function's body in the editor frame's window and returns its result.
export function inEditor(app, body, ...args) {
  return app.driver.executeScript(`const w = window.AscDesktopEditor._editorWindow; const d = w.document; ${body}`, ...args);
}

// Ctrl+S in the editor frame, as a user saves.
export async function saveWithKeys(app) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

// Opens a file the way the start screen does, from a fresh page.
export async function openFresh(app, file, kind) {
  await reloadPage(app, 'window._vlForceReload()');
  await startScreenShown(app);
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
  await editorReady(app, kind);
}
