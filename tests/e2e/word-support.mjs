// Helpers of the word editor's end-to-end tests.
import { launch, makeSandbox } from './harness.mjs';
import { editorReady, startScreenShown } from './page-support.mjs';

// The program started in its own sandbox with a new document of the kind open.
export async function launchWithNewDocument(name, kind = 'word') {
  const sandbox = makeSandbox(name);
  const app = await launch(sandbox);
  try {
    await startScreenShown(app);
    await app.driver.executeScript('document.getElementById(arguments[0]).click()', `new-${kind}`);
    await editorReady(app, kind);
  } catch (error) {
    await app.quit();
    sandbox.cleanup();
    throw error;
  }
  return { sandbox, app };
}

// Keys typed into whatever has the focus in the editor frame.
export async function sendKeysInEditor(app, ...keys) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    await app.driver.actions().sendKeys(...keys).perform();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}
