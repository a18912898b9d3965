// Screenshots of the start screen (with a recovered document and recent files) and of each
// editor with a document, for looking at: `tests/e2e/run.sh` is for tests; run this with
// DISPLAY set: node tests/e2e/screens.mjs <folder>
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { launch, makeSandbox } from './harness.mjs';
import { docx } from './ooxml.mjs';
import { editorReady, livePid, startScreenShown, typeInEditor, reloadPage } from './page-support.mjs';

const out = path.resolve(process.argv[2] || 'screens');
fs.mkdirSync(out, { recursive: true });
const sandbox = makeSandbox('screens');
const shot = async (app, name) => fs.writeFileSync(path.join(out, name), Buffer.from(await app.driver.takeScreenshot(), 'base64'));
const files = {
  word: ['Project plan.docx', docx({
    title: 'Project plan',
    paragraphs: ['The first phase covers research and interviews with the team.', 'The second phase builds the prototype.'],
    picture: { width: 240, height: 120, colour: [43, 87, 154] },
  })],
  cell: ['Budget 2025.csv', 'Item,January,February,March\nRent,1200,1200,1200\nTravel,340,120,410\nSoftware,99,99,149\n'],
  slide: ['Quarterly review.pptx', null],
};
try {
  let app = await launch(sandbox);
  await startScreenShown(app);
  for (const kind of ['word', 'cell']) {
    const file = path.join(sandbox.root, files[kind][0]);
    fs.writeFileSync(file, files[kind][1]);
    await app.invoke('open_file', { path: file });
  }
  // A presentation made in the program, for the recent list and its screenshot.
  await app.driver.executeScript('document.getElementById("new-slide").click()');
  await editorReady(app, 'slide');
  await typeInEditor(app, 'slide', 'Quarterly review');
  await app.invoke('write_editor_bin', { data: await app.driver.executeScript('return window._vlToBase64(window.AscDesktopEditor._editorWindow.Asc.editor.asc_nativeGetFile())') });
  await app.invoke('save_file_as', { path: path.join(sandbox.root, files.slide[0]) });
  // Edits that a crash leaves behind.
  await reloadPage(app, 'window._vlForceReload()');
  await startScreenShown(app);
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', path.join(sandbox.root, files.word[0]));
  await editorReady(app, 'word');
  await typeInEditor(app, 'word', 'Draft: ');
  await sleep(1000);
  await shot(app, 'editor-word.png');
  await sleep(800);
  process.kill(livePid(sandbox), 'SIGKILL');
  await app.quit();

  app = await launch(sandbox);
  await startScreenShown(app);
  await sleep(1000);
  await shot(app, 'start-screen.png');
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', path.join(sandbox.root, files.cell[0]));
  await editorReady(app, 'cell');
  await sleep(1500);
  await shot(app, 'editor-cell.png');
  await reloadPage(app, 'window._vlForceReload()');
  await startScreenShown(app);
  await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', path.join(sandbox.root, files.slide[0]));
  await editorReady(app, 'slide');
  await sleep(1500);
  await shot(app, 'editor-slide.png');
  await app.quit();
} finally {
  sandbox.cleanup();
}
console.log(`screenshots in ${out}`);
