// The spreadsheet in the real window: a small budget typed with the keyboard (values, a sum, a
// percentage, a date) shows computed and formatted values, is saved as xlsx with the results and
// formats other programs read, and comes back the same when reopened.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { inEditor, openFresh, saveWithKeys } from './lossless-support.mjs';
import { unzipEntry, xlsx } from './ooxml.mjs';
import { typeInEditor } from './page-support.mjs';

const shown = (app) => inEditor(app, 'return [...d.querySelectorAll(".vz-cells .vz-c")].map((c) => c.textContent);');
const select = (app, r1, c1, r2 = r1, c2 = c1) => inEditor(app, 'w.Asc.editor.setSelection({ a: { r: arguments[0], c: arguments[1] }, f: { r: arguments[2], c: arguments[3] } });', r1, c1, r2, c2);

describe('a budget typed into the spreadsheet', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('budget');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('values, a sum, a percentage and a date are saved as xlsx and reopen with their values and formats', async () => {
    const file = path.join(sandbox.root, 'Budget.xlsx');
    fs.writeFileSync(file, xlsx([{ name: 'Budget', rows: [] }]));
    await openFresh(app, file, 'cell');

    const typed = [['Rent', '1200'], ['Food', '450.5'], ['Total', '=SUM(B1:B2)'], ['Savings', '15%'], ['Due', '2024-01-31']];
    for (const [r, row] of typed.entries()) {
      for (const [c, text] of row.entries()) {
        await select(app, r, c);
        await typeInEditor(app, 'cell', text);
      }
    }
    const expected = ['Rent', '1200', 'Food', '450.5', 'Total', '1650.5', 'Savings', '15%', 'Due', '2024-01-31'];
    await waitFor('the typed budget', async () => JSON.stringify(await shown(app)) === JSON.stringify(expected));
    assert.deepEqual(await inEditor(app, 'return w.Asc.editor.model.sheets[0].cells.filter((c) => c.ref[0] === "B").map((c) => [c.ref, c.formula, c.value, c.format]);'),
      [['B1', null, '1200', null], ['B2', null, '450.5', null], ['B3', 'SUM(B1:B2)', null, null], ['B4', null, '0.15', '0%'], ['B5', null, '45322', 'yyyy-mm-dd']],
      'the model keeps inputs; the sum is the engine\'s');

    // Changing an input recalculates the sum; the status bar sums the selection.
    await select(app, 0, 1);
    await typeInEditor(app, 'cell', '1300');
    await waitFor('the new total', async () => (await shown(app))[5] === '1750.5');
    await select(app, 0, 1, 1, 1);
    assert.equal(await inEditor(app, 'return d.getElementById("cell-stats").textContent;'), 'Average: 875.25   Count: 2   Sum: 1750.5');

    await waitFor('the modified mark', () => windowTitle(window) === '● Budget.xlsx — Velora Zedi');
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Budget.xlsx — Velora Zedi', 30000);

    const saved = fs.readFileSync(file);
    const sheet = unzipEntry(saved, 'xl/worksheets/sheet1.xml').toString('utf8');
    assert.match(sheet, /<c r="B3"><f>SUM\(B1:B2\)<\/f><v>1750.5<\/v><\/c>/, 'the result is cached for other programs');
    const styles = unzipEntry(saved, 'xl/styles.xml').toString('utf8');
    assert.match(styles, /<xf numFmtId="9"[^>]*applyNumberFormat="1"\/>/);
    assert.match(styles, /formatCode="yyyy-mm-dd"/);

    // Another program shows the same values and formats.
    const out = path.join(sandbox.root, 'lo');
    execFileSync('soffice', ['-env:UserInstallation=file://' + path.join(sandbox.root, 'lo-profile'), '--headless', '--convert-to', 'csv', '--outdir', out, file],
      { stdio: 'ignore', timeout: 120000 });
    assert.equal(fs.readFileSync(path.join(out, 'Budget.csv'), 'utf8').trim().split(/\r?\n/).join('|'),
      'Rent,1300|Food,450.5|Total,1750.5|Savings,15%|Due,2024-01-31');

    await openFresh(app, file, 'cell');
    assert.deepEqual(await shown(app), ['Rent', '1300', 'Food', '450.5', 'Total', '1750.5', 'Savings', '15%', 'Due', '2024-01-31']);
    await select(app, 3, 1);
    assert.equal(await inEditor(app, 'return d.getElementById("ce-cell-content").value;'), '15%');
    assert.equal(await inEditor(app, 'return w.Asc.editor.asc_getCellFormat();'), '0%');
  });
});
