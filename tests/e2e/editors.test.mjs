// The editors in the real window with documents another program wrote: what they show, a picture
// inserted from disk, saving in place, printing through the system's PDF viewer, and the note
// lines of a saved Word document.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { launch, logText, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { docx, png, pptx, unzipEntry, xlsx } from './ooxml.mjs';
import {
  answerDialog, chooseInOpenDialog, documentText, editorReady, markPageStale, openFresh, pressInEditor, typeInEditor, waitForFreshPage,
} from './page-support.mjs';

// Runs a function's body in the editor frame's window and returns its result.
function inEditor(app, body, ...args) {
  return app.driver.executeScript(
    `const w = window.AscDesktopEditor._editorWindow; const d = w.document; ${body}`, ...args);
}

// The pictures of the word page once they have loaded: natural and shown width and height.
async function wordPictures(app, count) {
  const read = () => inEditor(app,
    'return [...d.querySelectorAll("img.vz-pic")].map((i) => i.complete && i.naturalWidth ? ' +
    '[i.naturalWidth, i.naturalHeight, Math.round(i.getBoundingClientRect().width), Math.round(i.getBoundingClientRect().height)] : null);');
  await waitFor(`${count} loaded pictures`, async () => {
    const pictures = await read();
    return pictures.length === count && pictures.every(Boolean);
  });
  return read();
}

async function clickInEditor(app, selector) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    await app.driver.findElement(By.css(selector)).click();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

async function openFileMenu(app) {
  if (!await inEditor(app, 'return d.getElementById("vz-filemenu").classList.contains("open");')) await clickInEditor(app, '.vz-file-btn');
}

describe('documents written by another program', () => {
  let sandbox;
  let app;
  let window;
  const files = {};

  before(async () => {
    sandbox = makeSandbox('editors');
    files.docx = path.join(sandbox.root, 'Field report.docx');
    fs.writeFileSync(files.docx, docx({
      title: 'Field report',
      paragraphs: ['The survey covered three sites.', 'All samples were logged.'],
      picture: { width: 120, height: 60, colour: [30, 90, 200] },
    }));
    files.picture = path.join(sandbox.root, 'stamp.png');
    fs.writeFileSync(files.picture, png(80, 40, [220, 120, 20]));
    files.xlsx = path.join(sandbox.root, 'Costs.xlsx');
    fs.writeFileSync(files.xlsx, xlsx([
      { name: 'Costs', rows: [['Item', 'Amount'], ['Rent', 1200], ['Travel', 340], ['Total', { formula: 'SUM(B2:B3)', value: 1540 }]] },
      { name: 'Notes', rows: [['Paid in March']] },
    ]));
    files.pptx = path.join(sandbox.root, 'Review.pptx');
    fs.writeFileSync(files.pptx, pptx([
      { text: 'Welcome', picture: { width: 100, height: 100, colour: [200, 50, 50] } },
      { text: 'Next steps' },
    ]));
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('the word editor shows the paragraphs and the picture, and Ctrl+S saves the typing in place', async () => {
    await openFresh(app, files.docx, 'word');
    const text = await inEditor(app, 'return d.querySelector("[contenteditable=true]").innerText;');
    assert.match(text, /Field report\s+The survey covered three sites\.\s+All samples were logged\./);
    assert.deepEqual(await wordPictures(app, 1), [[120, 60, 120, 60]]);
    assert.match(logText(sandbox, app.instanceId()), /\[OPEN\] start file=Field report\.docx format=65\n\[OPEN\] success editor_bin=\d+ bytes media_files=1\n/);

    await typeInEditor(app, 'word', 'Draft ');
    await waitFor('the modified mark', () => windowTitle(window) === '● Field report.docx — Velora Zedi');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Field report.docx — Velora Zedi');
    assert.match(await documentText(app, files.docx), /Draft Field report[\s\S]*All samples were logged\./);
    assert.ok(fs.readFileSync(files.docx).includes('word/media/'), 'the saved package keeps its picture');
  });

  test('a picture inserted from disk is saved with the document and shown again after reopening', async () => {
    await openFresh(app, files.docx, 'word');
    await wordPictures(app, 1);
    await clickInEditor(app, '#id-toolbar-btn-insertimage');
    await chooseInOpenDialog(files.picture);
    assert.deepEqual((await wordPictures(app, 2)).map((p) => p.slice(0, 2)).sort(), [[120, 60], [80, 40]]);
    await waitFor('the modified mark', () => windowTitle(window).startsWith('● '));
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Field report.docx — Velora Zedi');

    await openFresh(app, files.docx, 'word');
    assert.deepEqual((await wordPictures(app, 2)).map((p) => p.slice(0, 2)).sort(), [[120, 60], [80, 40]]);
  });

  test('the cell editor shows the sheets and values, a formula with its last value, and exports to its formats', async () => {
    await openFresh(app, files.xlsx, 'cell');
    const shown = () => inEditor(app, 'return [...d.querySelectorAll(".vz-cells .vz-c")].map((c) => c.textContent);');
    assert.deepEqual(await inEditor(app, 'return [...d.querySelectorAll(".vz-tab:not(.add)")].map((t) => t.textContent);'), ['Costs', 'Notes']);
    assert.deepEqual(await shown(), ['Item', 'Amount', 'Rent', '1200', 'Travel', '340', 'Total', '1540']);
    await clickInEditor(app, '.vz-tab:not(.add):nth-child(2)');
    await waitFor('the second sheet', async () => JSON.stringify(await shown()) === '["Paid in March"]');
    await openFileMenu(app);
    assert.equal(await inEditor(app, 'return d.getElementById("fm-btn-download").innerText.trim();'), 'Export');
    await clickInEditor(app, '#fm-btn-download a');
    assert.deepEqual(await inEditor(app,
      'return [...d.querySelectorAll("#panel-saveas .btn-doc-format")].filter((b) => b.offsetParent !== null).map((b) => b.lastElementChild.textContent);'),
    ['XLSX', 'ODS', 'CSV', 'PDF']);
    assert.equal(await inEditor(app, 'return d.querySelector("#panel-saveas .header").textContent;'), 'Export');
    await clickInEditor(app, '.vz-file-btn');
  });

  test('the slide editor shows the slides with their text and picture', async () => {
    await openFresh(app, files.pptx, 'slide');
    assert.equal(await inEditor(app, 'return d.querySelectorAll(".vz-thumb").length;'), 2);
    assert.match(await inEditor(app, 'return d.getElementById("id_viewer_slide").innerText;'), /Welcome/);
    await waitFor('the slide picture', () => inEditor(app,
      'const i = d.querySelector("#id_viewer_slide .vz-shape img"); return !!i && i.complete && i.naturalWidth === 100;'));
    await clickInEditor(app, '.vz-thumb:nth-child(2)');
    await waitFor('the second slide', async () => /Next steps/.test(await inEditor(app, 'return d.getElementById("id_viewer_slide").innerText;')));
  });
});

describe('printing', () => {
  let sandbox;
  let printed;
  let notes;

  before(() => {
    sandbox = makeSandbox('print');
    // The system's PDF viewer, as the desktop finds it: it keeps a copy of what it was given.
    printed = path.join(sandbox.root, 'printed.pdf');
    const viewer = path.join(sandbox.root, 'viewer.sh');
    fs.writeFileSync(viewer, `#!/bin/sh\ncp "$1" '${printed}'\n`, { mode: 0o755 });
    fs.mkdirSync(path.join(sandbox.data, 'applications'), { recursive: true });
    fs.writeFileSync(path.join(sandbox.data, 'applications', 'vz-test-viewer.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test viewer\nExec=${viewer} %f\nMimeType=application/pdf;\n`);
    fs.writeFileSync(path.join(sandbox.config, 'mimeapps.list'), '[Default Applications]\napplication/pdf=vz-test-viewer.desktop\n');
    notes = path.join(sandbox.root, 'notes.txt');
    fs.writeFileSync(notes, 'Agenda for Monday\n');
  });
  after(() => sandbox.cleanup());

  test('the print preview hands a PDF of the edited document to the viewer and leaves it modified', async () => {
    const app = await launch(sandbox);
    try {
      const window = await windowOf(app.pid());
      await openFresh(app, notes, 'word');
      await typeInEditor(app, 'word', 'Printed words ');
      await waitFor('the modified mark', () => windowTitle(window) === '● notes.txt — Velora Zedi');
      // The print preview shows the PDF in the system's viewer.
      await inEditor(app, 'w.DE.getController("LeftMenu").leftMenu.showMenu("file:printpreview");');
      await waitFor('the viewer to get the PDF', () => fs.existsSync(printed) && fs.statSync(printed).size > 0, 30000);
      assert.equal(fs.readFileSync(printed).subarray(0, 5).toString(), '%PDF-');
      assert.match(execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8' }), /Printed words Agenda for Monday/);
      await waitFor('the end of the print', () => app.driver.executeScript('return window.AscDesktopEditor._isPrinting === false'));
      assert.equal(windowTitle(window), '● notes.txt — Velora Zedi');
      assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), true);
      assert.equal(fs.readFileSync(notes, 'utf8'), 'Agenda for Monday\n');
      assert.match(logText(sandbox, app.instanceId()), /\[PRINT\] start editor_bin=\d+ bytes\n(?:\[PDF\] .*\n)*\[PRINT\] success pdf_size=\d+ bytes\n/);

      // A printer the system does not list is refused, and the user is told.
      await app.driver.executeScript('window.AscDesktopEditor._pendingPrinter = "Nowhere"');
      await pressInEditor(app, 'p');
      await answerDialog('Print failed', 'Return');
      assert.match(logText(sandbox, app.instanceId()), /\[PRINT\] printer refused: Not a listed printer\n/);
      await waitFor('the end of the print', () => app.driver.executeScript('return window.AscDesktopEditor._isPrinting === false'));
      assert.equal(windowTitle(window), '● notes.txt — Velora Zedi');
    } finally {
      await app.quit();
    }
  });
});

describe('note lines', () => {
  let sandbox;

  before(() => { sandbox = makeSandbox('notes'); });
  after(() => sandbox.cleanup());

  test('wait while edits are unsaved, then leave the file and come back with it reopened, both ways', async () => {
    const file = path.join(sandbox.root, 'Thesis.docx');
    fs.writeFileSync(file, docx({
      title: 'Thesis', paragraphs: ['Chapter one.'], picture: { width: 40, height: 40, colour: [0, 0, 0] }, footnotes: ['See the appendix.'],
    }));
    const separators = () => (unzipEntry(fs.readFileSync(file), 'word/footnotes.xml').match(/<w:(?:continuationS|s)eparator\/>/g) || []).length;
    const app = await launch(sandbox);
    try {
      const window = await windowOf(app.pid());
      await openFresh(app, file, 'word');
      await typeInEditor(app, 'word', 'Draft ');
      await waitFor('the modified mark', () => windowTitle(window).startsWith('● '));
      // The File menu holds the entry once, right after Save As.
      await openFileMenu(app);
      assert.deepEqual(await inEditor(app, 'return [...d.querySelectorAll("#vz-fm-list > li[id]")].map((e) => e.id).slice(1, 4);'),
        ['fm-btn-save', 'fm-btn-save-desktop', 'fm-btn-vl-note-separator']);
      assert.equal(await inEditor(app, 'return d.getElementById("fm-btn-vl-note-separator").innerText.trim();'), 'Note lines');
      const before = fs.readFileSync(file);
      await clickInEditor(app, '#fm-btn-vl-note-separator a');
      await answerDialog('Note lines', 'Return');
      assert.deepEqual(fs.readFileSync(file), before, 'nothing changes on disk while the editor holds unsaved edits');

      // Our converter keeps no footnotes when it saves, so the file stays as written: undo instead.
      for (let n = 0; n < 20 && windowTitle(window).startsWith('● '); n++) await pressInEditor(app, 'z');
      await waitFor('the unmodified title', () => windowTitle(window) === 'Thesis.docx — Velora Zedi');
      assert.equal(separators(), 2);
      for (const [state, answer, expected] of [['present', 'removed', 0], ['removed', 'restored', 2]]) {
        await markPageStale(app);
        await openFileMenu(app);
        await clickInEditor(app, '#fm-btn-vl-note-separator a');
        await answerDialog('Note lines', 'alt+y');
        await waitForFreshPage(app);
        await editorReady(app, 'word');
        assert.equal(separators(), expected);
        assert.match(await inEditor(app, 'return d.querySelector("[contenteditable=true]").innerText;'), /^Thesis\s+Chapter one\./);
        const log = logText(sandbox, app.instanceId());
        assert.ok(log.includes(`[VL] note separator inspect: ${state}\n`), state);
        assert.ok(log.includes(`[VL] note separator ${answer === 'removed' ? 'remove' : 'restore'}: ${answer}\n`), answer);
      }
      assert.equal(await app.driver.executeScript('return window.AscDesktopEditor._isModified'), false);
    } finally {
      await app.quit();
    }
  });
});
