// A Word document with a header, a footnote and objects the editor only shows, opened in the real
// window, typed into and saved: what the editor does not edit is still in the saved file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { By, Key } from 'selenium-webdriver';

import { launch, makeSandbox, processAlive, waitFor, windowOf, windowTitle } from './harness.mjs';
import { unzipEntry, zip } from './ooxml.mjs';
import { inEditor, openFresh, saveWithKeys } from './lossless-support.mjs';
import { sendKeysInEditor } from './word-support.mjs';
import { chooseInSaveDialog, editorReady, livePid, pressInEditor, startScreenShown, typeInEditor, clickThenFreshPage } from './page-support.mjs';

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PR = 'http://schemas.openxmlformats.org/package/2006/relationships';
// The namespaces and markup a common word processor writes, with revision ids and its extensions.
const WORD_NS = `xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" xmlns:w="${W}" xmlns:r="${R}" ` +
  'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" mc:Ignorable="w14"';
const xmlHead = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n';

const HEADER_TEXT = 'Quarterly review';
const FOOTNOTE_TEXT = 'Source: the annual survey.';
const CONTROL_TEXT = 'Approved by the board';

function reportDocx() {
  const run = (text) => `<w:r w:rsidRPr="00A1B2C3"><w:rPr><w:lang w:val="en-GB"/></w:rPr><w:t xml:space="preserve">${text}</w:t></w:r>`;
  const document = xmlHead + `<w:document ${WORD_NS}><w:body>` +
    `<w:p w14:paraId="1A2B3C4D" w14:textId="77777777" w:rsidR="00D41E2F" w:rsidRDefault="00D41E2F"><w:pPr><w:pStyle w:val="Heading1"/></w:pPr>${run('Results')}</w:p>` +
    `<w:p w14:paraId="2B3C4D5E" w14:textId="77777777" w:rsidR="00D41E2F" w:rsidRDefault="00D41E2F">${run('Sales grew in every region.')}` +
    '<w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteReference w:id="1"/></w:r></w:p>' +
    `<w:sdt><w:sdtPr><w:alias w:val="Approval"/><w:tag w:val="approval"/><w:id w:val="-1712345678"/></w:sdtPr><w:sdtContent>` +
    `<w:p w14:paraId="3C4D5E6F" w14:textId="77777777" w:rsidR="00D41E2F" w:rsidRDefault="00D41E2F">${run(CONTROL_TEXT)}</w:p></w:sdtContent></w:sdt>` +
    `<w:p w14:paraId="4D5E6F70" w14:textId="77777777" w:rsidR="00D41E2F" w:rsidRDefault="00D41E2F">${run('Next steps follow.')}</w:p>` +
    '<w:sectPr w:rsidR="00D41E2F"><w:headerReference w:type="default" r:id="rId4"/><w:pgSz w:w="11906" w:h="16838"/>' +
    '<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr></w:body></w:document>';
  const header = xmlHead + `<w:hdr ${WORD_NS}><w:p w14:paraId="5E6F7081" w14:textId="77777777"><w:pPr><w:pStyle w:val="Header"/></w:pPr>${run(HEADER_TEXT)}</w:p></w:hdr>`;
  const separator = (type, id, mark) => `<w:footnote w:type="${type}" w:id="${id}"><w:p><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:r><w:${mark}/></w:r></w:p></w:footnote>`;
  const footnotes = xmlHead + `<w:footnotes ${WORD_NS}>` + separator('separator', -1, 'separator') + separator('continuationSeparator', 0, 'continuationSeparator') +
    `<w:footnote w:id="1"><w:p><w:pPr><w:pStyle w:val="FootnoteText"/></w:pPr><w:r><w:rPr><w:rStyle w:val="FootnoteReference"/></w:rPr><w:footnoteRef/></w:r>${run(' ' + FOOTNOTE_TEXT)}</w:p></w:footnote></w:footnotes>`;
  const styles = xmlHead + `<w:styles ${WORD_NS}><w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style>` +
    '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/></w:style>' +
    '<w:style w:type="paragraph" w:styleId="Header"><w:name w:val="header"/></w:style><w:style w:type="paragraph" w:styleId="FootnoteText"><w:name w:val="footnote text"/></w:style>' +
    '<w:style w:type="character" w:styleId="FootnoteReference"><w:name w:val="footnote reference"/><w:rPr><w:vertAlign w:val="superscript"/></w:rPr></w:style></w:styles>';
  const settings = xmlHead + `<w:settings ${WORD_NS}><w:zoom w:percent="120"/><w:footnotePr><w:footnote w:id="-1"/><w:footnote w:id="0"/></w:footnotePr>` +
    '<w:rsids><w:rsidRoot w:val="00D41E2F"/><w:rsid w:val="00A1B2C3"/></w:rsids></w:settings>';
  const core = xmlHead + '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" ' +
    'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
    '<dc:title>Quarterly review</dc:title><dc:creator>R. Analyst</dc:creator>' +
    '<dcterms:created xsi:type="dcterms:W3CDTF">2026-03-01T09:00:00Z</dcterms:created></cp:coreProperties>';
  const rels = (list) => xmlHead + `<Relationships xmlns="${PR}">` +
    list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${type}" Target="${target}"/>`).join('') + '</Relationships>';
  const office = (type) => `${R}/${type}`;
  const main = 'application/vnd.openxmlformats-officedocument.wordprocessingml';
  return zip({
    '[Content_Types].xml': xmlHead + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      `<Override PartName="/word/document.xml" ContentType="${main}.document.main+xml"/>` +
      `<Override PartName="/word/styles.xml" ContentType="${main}.styles+xml"/>` +
      `<Override PartName="/word/settings.xml" ContentType="${main}.settings+xml"/>` +
      `<Override PartName="/word/header1.xml" ContentType="${main}.header+xml"/>` +
      `<Override PartName="/word/footnotes.xml" ContentType="${main}.footnotes+xml"/>` +
      '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>',
    '_rels/.rels': rels([['rId1', office('officeDocument'), 'word/document.xml'],
      ['rId2', 'http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties', 'docProps/core.xml']]),
    'docProps/core.xml': core,
    'word/document.xml': document,
    'word/_rels/document.xml.rels': rels([['rId1', office('styles'), 'styles.xml'], ['rId2', office('settings'), 'settings.xml'],
      ['rId3', office('footnotes'), 'footnotes.xml'], ['rId4', office('header'), 'header1.xml']]),
    'word/styles.xml': styles,
    'word/settings.xml': settings,
    'word/header1.xml': header,
    'word/footnotes.xml': footnotes,
  });
}

// Clicks the paragraph after the object and types at its end.
async function typeAfterObject(app, text) {
  await app.driver.switchTo().frame('frameEditor');
  try {
    const para = await app.driver.findElement(By.xpath('//div[@data-object]/following::p[contains(@class, "vz-p")][1]'));
    await para.click();
    await app.driver.actions().sendKeys(Key.END, text).perform();
  } finally {
    await app.driver.switchTo().defaultContent();
  }
}

// Types at the start of the document and after the object.
async function typeIntoReport(app) {
  await typeInEditor(app, 'word', 'Typed first. ');
  await typeAfterObject(app, ' Typed last.');
  await waitFor('the typing after the object', () => inEditor(app, 'return d.querySelector("[contenteditable=true]").innerText.includes("follow. Typed last.");'));
}

// The saved report holds both typed texts and everything the editor did not edit, as it was.
function assertSavedReport(file) {
  const saved = fs.readFileSync(file);
  const part = (name) => unzipEntry(saved, name);
  const document = part('word/document.xml');
  assert.match(document, /Typed first\. /);
  assert.match(document, /Typed last\./);
  assert.match(document, new RegExp(`<w:sdt>[\\s\\S]*<w:alias w:val="Approval"/>[\\s\\S]*${CONTROL_TEXT}[\\s\\S]*</w:sdt>`), 'the content control as it was');
  assert.match(document, /<w:footnoteReference w:id="1"\/>/);
  assert.match(document, /<w:headerReference w:type="default" r:id="rId4"\/>/);
  assert.ok(part('word/header1.xml').includes(HEADER_TEXT), 'the header part with its text');
  assert.ok(part('word/footnotes.xml').includes(FOOTNOTE_TEXT), 'the footnote part with its text');
  assert.match(part('word/footnotes.xml'), /<w:separator\/>/);
  const relations = part('word/_rels/document.xml.rels');
  assert.match(relations, /Id="rId4" Type="[^"]*\/header" Target="header1\.xml"/);
  assert.match(relations, /Type="[^"]*\/footnotes" Target="footnotes\.xml"/);
  assert.match(relations, /Type="[^"]*\/styles" Target="styles\.xml"/);
  const types = part('[Content_Types].xml');
  for (const name of ['header1', 'footnotes', 'settings', 'styles']) assert.match(types, new RegExp(`PartName="/word/${name}\\.xml"`), name);
  assert.match(part('word/settings.xml'), /<w:zoom w:percent="120"\/>/);
  assert.match(part('docProps/core.xml'), /<dc:creator>R\. Analyst<\/dc:creator>/);
}

// A fresh copy of the report opened in the window, for one suite.
async function openReport(name) {
  const sandbox = makeSandbox(name);
  const file = path.join(sandbox.root, 'Quarterly review.docx');
  fs.writeFileSync(file, reportDocx());
  const app = await launch(sandbox);
  const window = await windowOf(app.pid());
  await openFresh(app, file, 'word');
  return { sandbox, file, app, window };
}

async function closeReport(app, sandbox) {
  await app?.quit();
  sandbox.cleanup();
}

describe('a Word document with parts the editor does not show', () => {
  let sandbox;
  let app;
  let window;
  let file;

  before(async () => ({ sandbox, file, app, window } = await openReport('lossless')));
  after(() => closeReport(app, sandbox));

  test('shows the content control as a framed read-only box, the footnote as a raised number with its text at the page foot', async () => {
    const objects = await inEditor(app, 'return [...d.querySelectorAll(".vz-obj")].map((e) => ' +
      '[e.tagName, e.textContent, e.isContentEditable, getComputedStyle(e).outlineStyle, e.getBoundingClientRect().height > 0]);');
    assert.deepEqual(objects, [['DIV', CONTROL_TEXT, false, 'dashed', true]]);
    const note = await inEditor(app, 'const ref = d.querySelector(".vz-sheet > p sup.vz-noteref"), text = d.querySelector(".vz-notes .vz-note");' +
      'return [ref.textContent, getComputedStyle(ref).verticalAlign, text.innerText.trim(), text.isContentEditable,' +
      ' text.getBoundingClientRect().top > d.querySelector("div[data-object]").getBoundingClientRect().bottom];');
    assert.deepEqual(note, ['1', 'super', `1 ${FOOTNOTE_TEXT}`, true, true]);
  });

  test('typing and saving keep the header, the footnote, the object and the document properties', async () => {
    await typeIntoReport(app);
    await waitFor('the modified mark', () => windowTitle(window) === '● Quarterly review.docx — Velora Zedi');
    assert.equal(await inEditor(app, 'return d.querySelector("div[data-object]").textContent;'), CONTROL_TEXT, 'the object is still shown');
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Quarterly review.docx — Velora Zedi', 30000);

    assertSavedReport(file);
  });

  test('the footnote is edited at the page foot and a new one is inserted with Ctrl+Alt+F; the save writes both', async () => {
    await app.driver.switchTo().frame('frameEditor');
    try {
      await app.driver.findElement(By.css('.vz-notes .vz-note p')).click();
      await app.driver.actions().sendKeys(Key.END, ' Revised.').perform();
      await app.driver.findElement(By.xpath('//p[contains(@class, "vz-p")][contains(., "Next steps follow.")]')).click();
      await app.driver.actions().sendKeys(Key.END).keyDown(Key.CONTROL).keyDown(Key.ALT).sendKeys('f')
        .keyUp(Key.ALT).keyUp(Key.CONTROL).sendKeys('Added in the editor.').perform();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    const notes = () => inEditor(app, 'return [...d.querySelectorAll(".vz-notes .vz-note")].map((e) => e.innerText.trim());');
    await waitFor('both notes at the page foot', async () => (await notes()).length === 2 && (await notes())[1].endsWith('editor.'));
    assert.deepEqual(await notes(), [`1 ${FOOTNOTE_TEXT} Revised.`, '2 Added in the editor.']);
    assert.deepEqual(await inEditor(app, 'return [...d.querySelectorAll(".vz-sheet > p sup.vz-noteref")].map((e) => e.textContent);'), ['1', '2']);
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Quarterly review.docx — Velora Zedi', 30000);

    const saved = fs.readFileSync(file);
    const document = unzipEntry(saved, 'word/document.xml'), footnotes = unzipEntry(saved, 'word/footnotes.xml');
    assert.match(document, /<w:footnoteReference w:id="1"\/>[\s\S]*Next steps follow\.[\s\S]*<w:footnoteReference w:id="2"\/>/);
    assert.match(footnotes, /<w:separator\/>[\s\S]*<w:continuationSeparator\/>/);
    const first = footnotes.slice(footnotes.indexOf('<w:footnote w:id="1">'), footnotes.indexOf('<w:footnote w:id="2">'));
    assert.ok(first.includes('<w:footnoteRef/>') && first.includes(`${FOOTNOTE_TEXT} Revised.`), first);
    assert.match(footnotes, /<w:footnote w:id="2">[\s\S]*<w:footnoteRef\/>[\s\S]*Added in the editor\.<\/w:t>[\s\S]*<\/w:footnote>/);
  });

  test('a double click edits the header in place, Escape leaves it, and the save writes the header part', async () => {
    await app.driver.switchTo().frame('frameEditor');
    try {
      const header = await app.driver.findElement(By.css('.vz-hf-first-head'));
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', header);
      await app.driver.actions().doubleClick(header).perform();
      await waitFor('the header being edited', async () => (await header.getAttribute('contenteditable')) === 'true');
      await app.driver.actions().sendKeys(Key.END, ' 2026').perform();
      assert.ok(await app.driver.executeScript('return document.getElementById("id_viewer_content").classList.contains("vz-hf-mode")'), 'the body is dimmed');
      await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    await waitFor('the header shown as edited', async () => (await inEditor(app, 'return d.querySelector(".vz-hf-first-head").textContent;')) === `${HEADER_TEXT} 2026`);
    assert.deepEqual(await inEditor(app, 'return [d.querySelector(".vz-hf-first-head").isContentEditable, d.getElementById("id_viewer_content").classList.contains("vz-hf-mode")];'), [false, false]);
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Quarterly review.docx — Velora Zedi', 30000);
    const header = unzipEntry(fs.readFileSync(file), 'word/header1.xml');
    assert.match(header, new RegExp(`<w:pStyle w:val="Header"/>[\\s\\S]*${HEADER_TEXT} 2026`));
  });

});

// A fresh copy of the document: the footnote and header edits above leave the caret in a state
// where Backspace before the control does not select it (known fault, under investigation).
describe('a block object removed by Backspace', () => {
  let sandbox;
  let app;
  let window;
  let file;

  before(async () => ({ sandbox, file, app, window } = await openReport('lossless-object')));
  after(() => closeReport(app, sandbox));

  test('Backspace before the content control selects it, the next removes it, undo and redo follow, and the save lacks it', async () => {
    const controls = () => inEditor(app, 'return d.querySelectorAll("div[data-object]").length;');
    const framed = () => inEditor(app, 'const o = d.querySelector("div[data-object]"); return !!o && o.classList.contains("vz-obj-selected") && getComputedStyle(o).outlineStyle === "solid";');
    await app.driver.switchTo().frame('frameEditor');
    try {
      const para = await app.driver.findElement(By.xpath('//div[@data-object]/following::p[contains(@class, "vz-p")][1]'));
      await para.click();
      await app.driver.actions().sendKeys(Key.HOME, Key.BACK_SPACE).perform();
    } finally {
      await app.driver.switchTo().defaultContent();
    }
    await waitFor('the control framed as selected', framed);
    assert.equal(await controls(), 1, 'one press only selects');
    await sendKeysInEditor(app, Key.BACK_SPACE);
    await waitFor('the control removed', async () => (await controls()) === 0);
    await pressInEditor(app, 'z');
    await waitFor('the control back after undo', async () => (await controls()) === 1);
    await pressInEditor(app, 'y');
    await waitFor('the control removed again by redo', async () => (await controls()) === 0);
    await waitFor('the modified mark', () => windowTitle(window) === '● Quarterly review.docx — Velora Zedi');
    await saveWithKeys(app);
    await waitFor('the saved title', () => windowTitle(window) === 'Quarterly review.docx — Velora Zedi', 30000);

    const document = unzipEntry(fs.readFileSync(file), 'word/document.xml');
    assert.doesNotMatch(document, /<w:sdt>|Approval/, 'the content control is gone');
    assert.doesNotMatch(document, new RegExp(CONTROL_TEXT));
    assert.match(document, /Next steps follow\./);
    assert.match(document, /<w:footnoteReference w:id="1"\/>/, 'the rest stays');
  });
});

describe('the same document after a crash', () => {
  test('recovered, saved under a new name, keeps the same as a save without the crash', async () => {
    const sandbox = makeSandbox('lossless-crash');
    try {
      const file = path.join(sandbox.root, 'Quarterly review.docx');
      fs.writeFileSync(file, reportDocx());
      let app = await launch(sandbox);
      try {
        await openFresh(app, file, 'word');
        await typeIntoReport(app);
        // Every change the editor made is in the recovery store before the kill.
        const made = await inEditor(app, 'const h = w.Asc.editor.History; return h.changeCountBefore(h.index);');
        const recover = path.join(sandbox.data, 'app.velorazedi.lite', 'recover');
        const stored = () => fs.readdirSync(recover).map((id) => path.join(recover, id, 'changes', 'changes0.json'))
          .filter((f) => fs.existsSync(f)).map((f) => (fs.readFileSync(f, 'utf8').match(/",/g) || []).length)[0] || 0;
        await waitFor(`${made} stored changes`, () => made > 0 && stored() >= made);
        const pid = livePid(sandbox);
        process.kill(pid, 'SIGKILL');
        await waitFor('the killed program to be gone', () => !processAlive(pid));
      } finally {
        await app.quit();
      }

      app = await launch(sandbox);
      try {
        await startScreenShown(app);
        await waitFor('the offered document', () => app.driver.executeScript('return document.querySelectorAll("#recover-list .recover-row").length === 1'));
        await clickThenFreshPage(app, By.css('#recover-list .row-action.primary'));
        await editorReady(app, 'word');
        assert.equal(await inEditor(app, 'return d.querySelector("div[data-object]").textContent;'), CONTROL_TEXT);
        const window = await windowOf(livePid(sandbox));
        const copy = path.join(sandbox.root, 'Recovered review.docx');
        // A recovered document has no file of its own: Save asks where.
        await saveWithKeys(app);
        await chooseInSaveDialog(copy);
        await waitFor('the saved title', () => windowTitle(window) === 'Recovered review.docx — Velora Zedi', 30000);
        assertSavedReport(copy);
      } finally {
        await app.quit();
      }
    } finally {
      // The killed program's web processes ended long before the second program quit.
      sandbox.cleanup();
    }
  });
});
