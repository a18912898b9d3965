// Cell looks from the spreadsheet's toolbar in the real window: bold, a fill, borders, alignment
// and a merged range are shown in the grid and on the toolbar, saved into the xlsx, and another
// program shows them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { inEditor, openFresh, saveWithKeys } from './lossless-support.mjs';
import { unzipEntry, xlsx } from './ooxml.mjs';

const select = (app, r1, c1, r2 = r1, c2 = c1) => inEditor(app, 'w.Asc.editor.setSelection({ a: { r: arguments[0], c: arguments[1] }, f: { r: arguments[2], c: arguments[3] } });', r1, c1, r2, c2);

async function clickInEditor(app, css) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    await app.driver.findElement(By.css(css)).click();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

// The drawn style of the grid's cell element whose text is `text`.
const drawn = (app, text) => inEditor(app, `const el = [...d.querySelectorAll(".vz-cells .vz-c")].find((c) => c.textContent === arguments[0]);
  if (!el) return null;
  const st = w.getComputedStyle(el);
  return { bold: Number(st.fontWeight) >= 600, fill: st.backgroundColor, top: st.borderTopStyle, align: st.textAlign, width: el.offsetWidth };`, text);

describe('cell looks from the toolbar', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('cellstyles');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('bold, a fill, borders, right alignment and a merge are drawn, saved into the xlsx and shown by another program', async () => {
    const file = path.join(sandbox.root, 'Looks.xlsx');
    fs.writeFileSync(file, xlsx([{ name: 'Costs', rows: [['Item', 'Cost'], ['Tea', 3], ['Total', { formula: 'B2', value: 3 }]] }]));
    await openFresh(app, file, 'cell');

    await select(app, 0, 0, 0, 1);
    await clickInEditor(app, '#cell-btn-bold');
    // The colour chooser is the system's own dialog: its answer comes as the input's change.
    await inEditor(app, 'const c = d.getElementById("cell-fill-color"); c.value = "#ffff00"; c.dispatchEvent(new Event("change"));');
    await clickInEditor(app, '#cell-btn-borders');
    await clickInEditor(app, '#cell-borders-menu button:first-child');
    await select(app, 1, 1);
    await clickInEditor(app, '#cell-btn-align-right');
    await select(app, 2, 0, 2, 1);
    await clickInEditor(app, '#cell-btn-merge');

    await waitFor('the merged total', async () => (await inEditor(app, 'return w.Asc.editor.model.sheets[0].merges || null;'))?.[0] === 'A3:B3');
    const item = await drawn(app, 'Item');
    assert.deepEqual([item.bold, item.fill, item.top], [true, 'rgb(255, 255, 0)', 'solid'], 'the grid draws the header as styled');
    assert.equal((await drawn(app, '3')).align, 'right');
    const total = await drawn(app, 'Total');
    assert.equal(total.align, 'center', 'merge and centre centres');
    assert.ok(total.width > (await drawn(app, 'Item')).width * 1.5, 'the merged cell spans both columns');

    await select(app, 0, 0);
    await waitFor('the toolbar showing the header look', () => inEditor(app, 'return d.getElementById("cell-btn-bold").classList.contains("active") && d.getElementById("cell-fill-color").value === "#ffff00";'));
    await select(app, 1, 0);
    await waitFor('the toolbar showing a plain cell', () => inEditor(app, 'return !d.getElementById("cell-btn-bold").classList.contains("active");'));

    await waitFor('the modified mark', () => windowTitle(window) === '● Looks.xlsx — Velora Zedi');
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Looks.xlsx — Velora Zedi', 30000);

    const saved = fs.readFileSync(file);
    const sheet = unzipEntry(saved, 'xl/worksheets/sheet1.xml').toString('utf8');
    assert.match(sheet, /<mergeCells count="1"><mergeCell ref="A3:B3"\/><\/mergeCells>/);
    const styles = unzipEntry(saved, 'xl/styles.xml').toString('utf8');
    assert.match(styles, /<font><b\/>/);
    assert.match(styles, /<fgColor rgb="FFFFFF00"\/>/);

    // LibreOffice shows the looks: its HTML of the sheet has them.
    const out = path.join(sandbox.root, 'lo');
    execFileSync('soffice', ['-env:UserInstallation=file://' + path.join(sandbox.root, 'lo-profile'), '--headless', '--convert-to', 'html', '--outdir', out, file],
      { stdio: 'ignore', timeout: 120000 });
    const html = fs.readFileSync(path.join(out, 'Looks.html'), 'utf8');
    const cellHtml = (text) => (html.match(new RegExp(`<td[^>]*>(?:<[^>]+>)*${text}(?:<[^>]+>)*</td>`)) || [''])[0];
    assert.match(cellHtml('Item'), /bgcolor="#FFFF00"/i);
    assert.match(cellHtml('Item'), /<b>/);
    assert.match(cellHtml('Item'), /border-top: 1px solid #000000/);
    assert.match(cellHtml('Cost'), /<b>/);
    assert.match(cellHtml('3'), /align="right"/);
    assert.match(cellHtml('Total'), /colspan=2/);
    assert.match(cellHtml('Total'), /align="center"/);

    // Reopened, the looks come from the file's own cell formats.
    await openFresh(app, file, 'cell');
    await select(app, 0, 0);
    assert.deepEqual(await inEditor(app, 'const l = w.Asc.editor.asc_getCellLook(); return [l.bold, l.fill, l.borders.top.style];'), [true, 'FFFF00', 'thin']);
  });
});
