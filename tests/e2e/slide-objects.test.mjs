// Slide tables and groups in the real window: a table inserted from the toolbar takes typing cell
// by cell and is saved as a table; a group of an opened file ungroups with its shapes in place.
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, makeSandbox, waitFor, windowOf, windowTitle } from './harness.mjs';
import { pptx, unzipEntry } from './ooxml.mjs';
import { openFresh, pressInEditor } from './page-support.mjs';
import { inEditor, inFrame } from './slide-support.mjs';

const box = (id, name, x, text) => `<p:sp><p:nvSpPr><p:cNvPr id="${id}" name="${name}"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>` +
  `<p:spPr><a:xfrm><a:off x="${x}" y="4000000"/><a:ext cx="1270000" cy="635000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>` +
  `<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US"/><a:t>${text}</a:t></a:r></a:p></p:txBody></p:sp>`;
const GROUP = '<p:grpSp><p:nvGrpSpPr><p:cNvPr id="10" name="Group 9"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>' +
  '<a:off x="1270000" y="4000000"/><a:ext cx="3810000" cy="635000"/><a:chOff x="1270000" y="4000000"/><a:chExt cx="3810000" cy="635000"/></a:xfrm></p:grpSpPr>' +
  box(11, 'Left', 1270000, 'Plan') + box(12, 'Right', 3810000, 'Do') + '</p:grpSp>';

describe('slide tables and groups', () => {
  let sandbox;
  let app;
  let window;
  let deck;

  before(async () => {
    sandbox = makeSandbox('slide-objects');
    deck = path.join(sandbox.root, 'Figures.pptx');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('a table from the toolbar takes typing cell by cell with Tab and is saved as a table', async () => {
    fs.writeFileSync(deck, pptx([{ text: 'Figures' }]));
    await openFresh(app, deck, 'slide');
    await inFrame(app, async (d) => {
      await d.findElement(By.id('id-toolbar-btn-inserttable')).click();
      await d.findElement(By.xpath('//div[contains(@class,"vz-table-sizes")]/button[1]')).click();
    });
    await waitFor('the table being edited', () => inEditor(app,
      'return d.activeElement && d.activeElement.classList.contains("vz-cell") && d.querySelectorAll("#id_viewer_slide .vz-table td").length === 4;'));
    await inFrame(app, (d) => d.actions().sendKeys('North', Key.TAB, '12', Key.TAB, 'South').perform());
    await waitFor('the typed cells', async () => (await inEditor(app, 'return d.querySelector("#id_viewer_slide .vz-table").innerText;')).replace(/\s+/g, ' ').trim() === 'North 12 South');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Figures.pptx — Velora Zedi');
    const slide = unzipEntry(fs.readFileSync(deck), 'ppt/slides/slide1.xml');
    assert.match(slide, /<a:tbl>[\s\S]*<a:t>North<\/a:t>[\s\S]*<a:t>12<\/a:t>[\s\S]*<a:t>South<\/a:t>[\s\S]*<\/a:tbl>/);
    assert.match(slide, /<a:t>Figures<\/a:t>/, 'the text box stays');
    // Opened again, it is the same table.
    await openFresh(app, deck, 'slide');
    assert.deepEqual(await inEditor(app, 'const t = w.Asc.editor.model.slides[0].shapes[1]; return [t.type, t.rows.length, t.columns.length];'), ['table', 2, 2]);
  });

  test('a group of an opened file ungroups with Ctrl+Shift+G, its shapes where they were, and is saved so', async () => {
    fs.writeFileSync(deck, pptx([{ text: 'Steps', shapes: GROUP }]));
    await openFresh(app, deck, 'slide');
    const rects = () => inEditor(app, 'return [...d.querySelectorAll("#id_viewer_slide .vz-shape.text")].filter((e) => /Plan|Do/.test(e.textContent))' +
      '.map((e) => { const r = e.getBoundingClientRect(); return [e.textContent, Math.round(r.left), Math.round(r.top), Math.round(r.width)]; });');
    const before = await rects();
    assert.equal(before.length, 2);
    await inFrame(app, async (d) => {
      await d.actions().click(await d.findElement(By.css('#id_viewer_slide .vz-shape.group'))).perform();
      await waitFor('the group selected', async () => (await d.findElements(By.css('.vz-overlay .vz-frame'))).length === 1);
      await d.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('g').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    });
    await waitFor('two shapes in place of the group', () => inEditor(app,
      'return !d.querySelector("#id_viewer_slide .vz-shape.group") && d.querySelectorAll(".vz-overlay .vz-frame").length === 2;'));
    assert.deepEqual(await rects(), before, 'the shapes did not move');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Figures.pptx — Velora Zedi');
    const slide = unzipEntry(fs.readFileSync(deck), 'ppt/slides/slide1.xml');
    assert.doesNotMatch(slide, /<p:grpSp>/);
    assert.match(slide, /<a:off x="1270000" y="4000000"\/>[\s\S]*<a:t>Plan<\/a:t>[\s\S]*<a:off x="3810000" y="4000000"\/>[\s\S]*<a:t>Do<\/a:t>/);
  });
});
