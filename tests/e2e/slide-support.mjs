// Helpers of the slide editor's window tests.

// Runs `body` in the editor frame with `w` (its window) and `d` (its document).
export function inEditor(app, body, ...args) {
  return app.driver.executeScript(
    `const w = window.AscDesktopEditor._editorWindow; const d = w.document; ${body}`, ...args);
}

// Runs WebDriver actions inside the editor frame.
export async function inFrame(app, fn) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    return await fn(app.driver);
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}
