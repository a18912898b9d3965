// Cell looks from the spreadsheet's toolbar in the real window: bold, a fill, borders, alignment
// and a merged range are shown in the grid and on the toolbar, saved into the xlsx, and another
// program shows them. Sorting, the filter, moving sheets and HTML tables through the system
// clipboard work from the toolbar, the filter's list, the tab menu and tab drags, and are saved.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { launch, logText, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { inEditor, openFresh, saveWithKeys } from './lossless-support.mjs';
import { unzipEntry, xlsx } from './ooxml.mjs';
import { putOnClipboard, releaseClipboard } from './page-support.mjs';

const select = (app, r1, c1, r2 = r1, c2 = c1) => inEditor(app, 'w.Asc.editor.setSelection({ a: { r: arguments[0], c: arguments[1] }, f: { r: arguments[2], c: arguments[3] } });', r1, c1, r2, c2);

async function inFrame(app, work) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    return await work();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}
const clickInEditor = (app, css) => inFrame(app, () => app.driver.findElement(By.css(css)).click());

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
    releaseClipboard();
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
    // Ctrl+I twice leaves the cell as it was.
    for (const italic of [true, false]) {
      await inFrame(app, () => app.driver.actions().keyDown(Key.CONTROL).sendKeys('i').keyUp(Key.CONTROL).perform());
      await waitFor('italic ' + italic, async () => (await inEditor(app, 'return !!w.Asc.editor.asc_getCellLook().italic;')) === italic);
    }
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
  test('sort, the filter, sheets moved from the tab menu and by dragging, and HTML tables on the clipboard are saved into the xlsx', async () => {
    const file = path.join(sandbox.root, 'Fruit.xlsx');
    fs.writeFileSync(file, xlsx([
      { name: 'Data', rows: [['Fruit', 'Qty'], ['pear', 3], ['apple', 1], ['fig', 2]] },
      { name: 'Total', rows: [[{ formula: 'SUM(Data!B2:B4)', value: 6 }]] }]));
    await openFresh(app, file, 'cell');
    const column = (c) => inEditor(app, 'const a = w.Asc.editor; return [0, 1, 2, 3, 4, 5].map((r) => a.cellText(a.activeSheet, r, arguments[0]));', c);

    await select(app, 1, 0);
    await clickInEditor(app, '#cell-btn-sort-asc');
    await waitFor('the sorted fruit', async () => JSON.stringify(await column(0)) === JSON.stringify(['Fruit', 'apple', 'fig', 'pear', '', '']));
    assert.deepEqual(await column(1), ['Qty', '1', '2', '3', '', ''], 'rows move whole');
    // The sort dialog: by Qty, descending.
    await clickInEditor(app, '#cell-btn-sort');
    await inFrame(app, async () => {
      await app.driver.findElement(By.css('.vz-sort-keys .row:first-child select:first-of-type option[value="1"]')).click();
      await app.driver.findElement(By.css('.vz-sort-keys .row:first-child select:last-of-type option[value="desc"]')).click();
      await app.driver.findElement(By.css('.vz-dialog .buttons button.primary')).click();
    });
    await waitFor('the fruit by quantity', async () => JSON.stringify(await column(0)) === JSON.stringify(['Fruit', 'pear', 'fig', 'apple', '', '']));
    await select(app, 1, 0);
    await clickInEditor(app, '#cell-btn-sort-asc');
    await waitFor('the fruit sorted again', async () => JSON.stringify(await column(0)) === JSON.stringify(['Fruit', 'apple', 'fig', 'pear', '', '']));

    await clickInEditor(app, '#cell-btn-filter');
    await waitFor('the filter buttons', () => inEditor(app, 'return d.querySelectorAll(".vz-filter-btn").length === 2;'));
    await clickInEditor(app, '.vz-filter-btn[data-col="A"]');
    await inFrame(app, async () => {
      const rows = await app.driver.findElements(By.css('.vz-filter-menu .vz-filter-list label'));
      for (const row of rows) if ((await row.getText()) === 'fig') await row.findElement(By.css('input')).click();
      await app.driver.findElement(By.css('.vz-filter-menu button.primary')).click();
    });
    await waitFor('the filtered rows', async () => JSON.stringify(await inEditor(app, 'return w.Asc.editor.model.sheets[0].autoFilter.hidden || null;')) === '[2]');
    // The window leaves the filtered row out, its number too.
    const grid = () => inEditor(app, `return [[...d.querySelectorAll(".vz-cells .vz-c")].map((e) => e.textContent).filter((t) => /^[a-z]+$/.test(t)).join(),
      [...d.querySelectorAll(".vz-rowhead .vz-h")].slice(0, 4).map((e) => e.textContent).join()];`);
    await waitFor('the grid without the filtered row', async () => JSON.stringify(await grid()) === '["apple,pear","1,2,4,5"]');

    await inFrame(app, async () => {
      await app.driver.actions().contextClick(await app.driver.findElement(By.css('.vz-tab[data-sheet="1"]'))).perform();
      const items = await app.driver.findElements(By.css('.vz-popup button'));
      for (const item of items) if ((await item.getText()) === 'Move left') { await item.click(); break; }
    });
    const sheetNames = async () => JSON.stringify(await inEditor(app, 'return w.Asc.editor.model.sheets.map((s) => s.name);'));
    await waitFor('the moved sheet', async () => (await sheetNames()) === '["Total","Data"]');
    // Dragged back along the tab bar, and once more to where the menu put it.
    for (const order of ['["Data","Total"]', '["Total","Data"]']) {
      await inFrame(app, async () => {
        const tabs = await app.driver.findElements(By.css('.vz-tab[data-sheet]'));
        await app.driver.actions().move({ origin: tabs[1] }).press().move({ origin: tabs[1], x: -10 }).move({ origin: tabs[0] }).release().perform();
      });
      await waitFor('the dragged sheet', async () => (await sheetNames()) === order);
    }
    assert.equal(await inEditor(app, 'return w.Asc.editor.cellText(0, 0, 0);'), '6', 'the sum still reads its sheet');
    await inEditor(app, 'w.Asc.editor.asc_showWorksheet(1);');

    // Copied cells reach other programs as an HTML table; a table they copied pastes with its looks.
    await select(app, 0, 0, 1, 1);
    await clickInEditor(app, '#id-toolbar-btn-copy');
    await waitFor('the copied table', async () => /<table[^>]*>(<tbody>)?<tr><td[^>]*>Fruit<\/td><td[^>]*>Qty<\/td><\/tr><tr><td[^>]*>apple<\/td>/.test((await app.invoke('read_clipboard_html'))?.value || ''));
    await putOnClipboard('text/html', '<html><body><table><tr><td style="font-weight:bold;background:#00ff00">kiwi</td><td>5</td></tr></table></body></html>');
    await select(app, 4, 0);
    await clickInEditor(app, '#id-toolbar-btn-paste');
    await waitFor('the pasted table', async () => (await column(0))[4] === 'kiwi');
    assert.match(logText(sandbox, app.instanceId()), /\[CLIPBOARD\] paste result=html-table\n/);
    assert.deepEqual(await inEditor(app, 'const l = w.Asc.editor.cellLook(1, 4, 0); return [l.bold, l.fill, w.Asc.editor.cellText(1, 4, 1)];'), [true, '00FF00', '5']);

    await inFrame(app, () => app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform());
    await waitFor('the saved title', () => windowTitle(window) === 'Fruit.xlsx — Velora Zedi', 30000);
    const saved = fs.readFileSync(file);
    const workbook = unzipEntry(saved, 'xl/workbook.xml').toString('utf8');
    assert.match(workbook, /<sheet name="Total"[^>]*\/><sheet name="Data"/);
    assert.match(workbook, /<definedName name="_xlnm._FilterDatabase" localSheetId="1" hidden="1">'Data'!\$A\$1:\$B\$4<\/definedName>/, 'other programs find the filter by its name');
    const data = unzipEntry(saved, 'xl/worksheets/sheet1.xml').toString('utf8');
    assert.match(data, /<row r="3" hidden="1">/);
    assert.match(data, /<autoFilter ref="A1:B4"><filterColumn colId="0"><filters><filter val="apple"\/><filter val="pear"\/><\/filters><\/filterColumn><\/autoFilter>/);
    await openFresh(app, file, 'cell');
    assert.deepEqual(await inEditor(app, 'const a = w.Asc.editor; return [a.model.sheets[1].name, a.cellText(1, 1, 0), a.cellText(1, 4, 0), a.cellLook(1, 4, 0).bold, a.isRowFiltered(1, 2), a.model.sheets[1].hiddenRows || null];'),
      ['Data', 'apple', 'kiwi', true, true, null], 'the filtered row is the filter\'s alone, so showing its values shows it');
  });
});
