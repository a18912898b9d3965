// A workbook's layout in the real window: frozen rows and a frozen column stay while the grid
// scrolls, a custom column width and row height and a hidden row show as the file gives them;
// hiding a row from the header menu and unfreezing from the toolbar are saved into the file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { inEditor, openFresh, saveWithKeys } from './lossless-support.mjs';
import { unzipEntry, xlsx } from './ooxml.mjs';

// The grid's row numbers and column letters as shown, and where a cell's text shows relative to
// the grid's viewport (null when it is not drawn).
const rowNumbers = (app) => inEditor(app, 'return [...d.querySelectorAll(".vz-rowhead .vz-h")].map((h) => h.textContent);');
const headerSize = (app, which, label) => inEditor(app,
  'const h = [...d.querySelectorAll(arguments[0] + " .vz-h")].find((e) => e.textContent === arguments[1]); const r = h && h.getBoundingClientRect();' +
  'return r ? Math.round(arguments[0] === ".vz-colhead" ? r.width : r.height) : null;', which, label);
const textAt = (app, text) => inEditor(app,
  'const grid = d.getElementById("ws-canvas-outer").getBoundingClientRect();' +
  'const el = [...d.querySelectorAll(".vz-cells .vz-c")].find((e) => e.textContent === arguments[0]);' +
  'if (!el) return null; const r = el.getBoundingClientRect();' +
  // Drawn but clipped out of its pane is not shown either.
  'const pane = el.closest(".vz-pane").getBoundingClientRect(); if (r.bottom <= pane.top || r.top >= pane.bottom || r.right <= pane.left || r.left >= pane.right) return null;' +
  'return [Math.round(r.left - grid.left), Math.round(r.top - grid.top)];', text);
const scrollTo = (app, left, top) => inEditor(app,
  'const sc = d.getElementById("ws-canvas-outer"); sc.scrollLeft = arguments[0]; sc.scrollTop = arguments[1]; w.Asc.editor.view.paint();', left, top);

describe('rows, columns and panes of a workbook', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('sheet-layout');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('frozen panes, a custom width and height and a hidden row show; hiding and unfreezing are saved', async () => {
    const file = path.join(sandbox.root, 'Plan.xlsx');
    const rows = [];
    for (let r = 1; r <= 80; r++) rows.push([`Row ${r}`, r, `C${r}`, `D${r}`, `E${r}`, `F${r}`, `G${r}`, `H${r}`, `I${r}`, `J${r}`, `K${r}`, `L${r}`]);
    fs.writeFileSync(file, xlsx([{ name: 'Plan', rows,
      head: '<sheetViews><sheetView workbookViewId="0"><pane xSplit="1" ySplit="2" topLeftCell="B3" activePane="bottomRight" state="frozen"/></sheetView></sheetViews>' +
        '<cols><col min="2" max="2" width="30" customWidth="1"/></cols>',
      rowAttributes: { 3: 'hidden="1"', 4: 'ht="40" customHeight="1"' } }]));
    await openFresh(app, file, 'cell');

    // Row 4 is hidden; row 5 is 40 pt high and column B 30 characters wide (in pixels at 96 dpi).
    await waitFor('the row numbers', async () => (await rowNumbers(app)).slice(0, 5).join() === '1,2,3,5,6');
    assert.equal(await headerSize(app, '.vz-rowhead', '5'), Math.round(40 * 96 / 72));
    assert.equal(await headerSize(app, '.vz-colhead', 'B'), Math.round(30 * 5.25 * 96 / 72));
    assert.equal(await textAt(app, 'Row 4'), null);

    // Scrolled down and right, the first two rows and column A stay where they were.
    const rowOne = await textAt(app, 'Row 1'), rowThree = await textAt(app, 'Row 3'), fOne = await textAt(app, 'F1');
    assert.deepEqual(rowOne, [0, 0]);
    await scrollTo(app, 300, 500);
    await waitFor('the scrolled grid', async () => await textAt(app, 'Row 3') === null);
    assert.deepEqual(await textAt(app, 'Row 1'), rowOne, 'a frozen corner cell stays');
    assert.deepEqual(await textAt(app, 'Row 40'), [0, (await textAt(app, 'Row 40'))[1]], 'column A stays at the left');
    assert.equal((await textAt(app, 'F1'))[1], 0, 'frozen rows stay at the top');
    assert.equal((await textAt(app, 'F1'))[0], fOne[0] - 300, 'and scroll sideways');
    assert.equal((await rowNumbers(app)).slice(0, 2).join(), '1,2');
    assert.ok(rowThree);

    // Row 6 hidden through its header's menu; the panes unfrozen with the toolbar button.
    await scrollTo(app, 0, 0);
    await app.driver.switchTo().frame('frameEditor');
    try {
      const header = await app.driver.findElement(By.xpath('//div[contains(@class, "vz-rowhead")]//div[contains(@class, "vz-h") and text()="6"]'));
      await app.driver.actions().contextClick(header).perform();
      await app.driver.findElement(By.xpath('//*[contains(@class, "vz-popup")]//*[text()="Hide rows"]')).click();
      await waitFor('row 6 hidden', async () => !(await app.driver.findElement(By.css('.vz-rowhead')).getText()).split('\n').includes('6'));
      await app.driver.findElement(By.id('cell-freeze-panes')).click();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    assert.deepEqual(await inEditor(app, 'return w.Asc.editor.asc_getFrozen();'), { rows: 0, cols: 0 });
    await scrollTo(app, 0, 500);
    await waitFor('row 1 scrolled away', async () => await textAt(app, 'Row 1') === null);

    await waitFor('the modified mark', () => windowTitle(window) === '● Plan.xlsx — Velora Zedi');
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Plan.xlsx — Velora Zedi', 30000);
    const sheet = unzipEntry(fs.readFileSync(file), 'xl/worksheets/sheet1.xml').toString('utf8');
    assert.doesNotMatch(sheet, /<pane/);
    assert.match(sheet, /<row r="4" hidden="1">/);
    assert.match(sheet, /<row r="5" ht="40" customHeight="1">/);
    assert.match(sheet, /<row r="6" hidden="1">/);
    assert.match(sheet, /<col min="2" max="2" width="30" customWidth="1"\/>/);
  });
});
