// Page layout of the word editor in the real window: the machine's fonts in the font list, a
// paragraph split across two pages (caret, typing and arrow keys across the split), File › Page setup,
// footnotes at the foot of their page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Key } from 'selenium-webdriver';

import { waitFor, windowOf, windowTitle } from './harness.mjs';
import { inEditor, saveWithKeys } from './lossless-support.mjs';
import { unzipEntry } from './ooxml.mjs';
import { chooseInSaveDialog } from './page-support.mjs';
import { launchWithNewDocument, sendKeysInEditor } from './word-support.mjs';

const fontNames = (app) => inEditor(app, 'return [...d.querySelectorAll("select.vz-select.font option")].map((o) => o.value);');

describe('the word editor page layout', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-layout'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('the font list shows the machine fonts from the backend font cache', async () => {
    let names = [];
    await waitFor('the system fonts in the font list', async () => (names = await fontNames(app)).includes('DejaVu Sans'))
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(names)}`); });
    for (const family of ['Carlito', 'Liberation Serif', 'DejaVu Serif']) assert.ok(names.includes(family), `${family} is listed`);
  });

  test('a paragraph split across two pages shows its first lines at the foot of one and the rest at the top of the next', async () => {
    // Short paragraphs that leave room for two lines at the first page's foot, then a long one.
    const N = 36;
    await inEditor(app, `const api = w.Asc.editor;
      for (let k = 0; k < ${N}; k++) { api.asc_typeText("Line " + k); api.asc_enter(); }
      api.asc_typeText(Array.from({ length: 120 }, (_, k) => "word" + k).join(" "));`);
    const split = () => inEditor(app, `const p = [...d.querySelectorAll("p.vz-p")].find((e) => e.querySelector(":scope > .vz-break"));
      if (!p) return null;
      const br = p.querySelector(":scope > .vz-break"), lines = [...p.querySelectorAll(":scope > .vz-line")];
      const at = lines.indexOf(br.nextElementSibling);
      const rect = (e) => e.getBoundingClientRect();
      const page = d.querySelector(".vz-sheet");
      return { at, count: lines.length, index: [...d.querySelectorAll("p.vz-p")].indexOf(p),
        gapTop: rect(br.querySelector(".vz-break-gap")).top, before: rect(lines[at - 1]).bottom, after: rect(lines[at]).top,
        endHeight: rect(br.querySelector(".vz-break-end")).height, startHeight: rect(br.querySelector(".vz-break-start")).height,
        pages: w.Asc.editor.view.pageCount };`);
    let seen;
    await waitFor('the long paragraph split across the pages', async () => (seen = await split()) && seen.at > 1 && seen.count - seen.at > 1)
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
    assert.equal(seen.index, N, 'the split paragraph is the long one');
    assert.equal(seen.pages, 2);
    // The first lines end the first page (above its bottom margin and the gap), the rest start the second page under its top margin.
    assert.ok(seen.before <= seen.gapTop - seen.endHeight + 1, `the first lines stand above the first page's foot: ${JSON.stringify(seen)}`);
    assert.ok(Math.abs(seen.after - (seen.gapTop + 18 + seen.startHeight)) < 2, `the rest starts at the top of the second page: ${JSON.stringify(seen)}`);

    // The caret at the start of the first line on the second page; typing goes there in the model.
    const lineStart = await inEditor(app, `const v = w.Asc.editor.view, p = w.Asc.editor.model.body[arguments[0]];
      const lines = v.layout.lines(p), at = v.layout.fragments(p)[1].item.from;
      v.setSelection({ a: { c: ["body"], i: arguments[0], o: lines[at].start }, f: { c: ["body"], i: arguments[0], o: lines[at].start } });
      v.focus();
      return lines[at].start;`, N);
    await sendKeysInEditor(app, 'X');
    await waitFor('the typed letter', () => inEditor(app, 'return w.Asc.editor.model.body[arguments[0]].runs.map((r) => r.text).join("").charAt(arguments[1]) === "X";', N, lineStart));
    const caret = () => inEditor(app, 'const s = w.Asc.editor.view.getSelection(); return s.f.i * 100000 + s.f.o;');
    assert.equal(await caret(), N * 100000 + lineStart + 1, 'the caret follows the typed letter on the second page');
    // Up goes back over the page boundary to the last line of the first page, Down comes back.
    await sendKeysInEditor(app, Key.ARROW_UP);
    const up = await caret();
    const firstPageLines = await inEditor(app, `const v = w.Asc.editor.view, p = w.Asc.editor.model.body[arguments[0]];
      const lines = v.layout.lines(p), at = v.layout.fragments(p)[1].item.from; return [lines[at - 1].start, lines[at - 1].end];`, N);
    assert.ok(up >= N * 100000 + firstPageLines[0] && up <= N * 100000 + firstPageLines[1], `ArrowUp lands on the last line of the first page (${up}, ${firstPageLines})`);
    await sendKeysInEditor(app, Key.ARROW_DOWN);
    const down = await caret();
    assert.ok(down > N * 100000 + firstPageLines[1], `ArrowDown goes back to the second page (${down})`);
  });

  test('File › Page setup gives the page a size, an orientation and margins, shown and saved', async () => {
    await inEditor(app, 'd.querySelector("#fm-btn-pagesetup a").click();');
    await waitFor('the page setup dialog', () => inEditor(app, 'return !!d.querySelector(".vz-dialog .page-size");'));
    assert.deepEqual(await inEditor(app, 'return [d.querySelector(".page-size").value, d.querySelector(".page-orientation").value];'), ['A4', 'portrait']);
    await inEditor(app, `const set = (el, v, type) => { el.value = v; el.dispatchEvent(new w.Event(type, { bubbles: true })); };
      set(d.querySelector(".page-size"), "Letter", "change");
      set(d.querySelector(".page-orientation"), "landscape", "change");
      const top = [...d.querySelectorAll(".vz-dialog label.row")].find((r) => r.textContent.startsWith("Top margin")).querySelector("input");
      set(top, "10", "input");
      d.querySelector(".vz-dialog button.primary").click();`);
    let setup;
    await waitFor('the landscape Letter page', async () => (setup = await inEditor(app, 'return w.Asc.editor.asc_getPageSetup();')).width === 792)
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(setup)}`); });
    assert.equal(setup.height, 612);
    assert.equal(setup.orientation, 'landscape');
    assert.ok(Math.abs(setup.margin.top - 28.35) < 0.01, `top margin ${setup.margin.top}`);
    assert.equal(setup.margin.left, 72, 'the margins not changed stay');
    // The page shows it: the body as wide as the page less its margins, laid out on such pages.
    assert.deepEqual(await inEditor(app, 'const v = w.Asc.editor.view; return [d.querySelector(".vz-sheet").style.width, v.layout.pages[0].geometry.width, v.layout.pages[0].top];'),
      ['648pt', 792, setup.margin.top]);

    const file = path.join(sandbox.root, 'Landscape.docx');
    const window = await windowOf(app.pid());
    await saveWithKeys(app);
    await chooseInSaveDialog(file);
    await waitFor('the saved title', () => windowTitle(window) === 'Landscape.docx — Velora Zedi', 30000);
    const document = unzipEntry(fs.readFileSync(file), 'word/document.xml');
    assert.match(document, /<w:pgSz w:w="15840" w:h="12240" w:orient="landscape"\/>/);
    assert.match(document, /<w:pgMar w:top="567" w:right="1440" w:bottom="1440" w:left="1440"/);
  });
});

describe('footnotes in the word editor page layout', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-layout-notes'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('a footnote takes its space at the foot of the page of its reference, and its number is drawn in the line', async () => {
    await inEditor(app, `const api = w.Asc.editor;
      for (let k = 0; k < 70; k++) { api.asc_typeText("Line " + k); api.asc_enter(); }
      const p = { c: ["body"], i: 4, o: 6 };
      api.setSelection({ a: p, f: p });
      api.asc_insertNote("footnote");
      api.asc_typeText("A note long enough to need " + Array.from({ length: 40 }, (_, k) => "word" + k).join(" "));`);
    const state = () => inEditor(app, `const v = w.Asc.editor.view, page = v.layout.pages[0], last = page.items[page.items.length - 1];
      const ref = d.querySelector("sup.vz-noteref"), brk = d.querySelector(".vz-sheet > .vz-break");
      const box = brk && brk.querySelector(".vz-break-end > .vz-notes");
      const lines = [...d.querySelectorAll(".vz-line")].filter((l) => l.compareDocumentPosition(brk) & Node.DOCUMENT_POSITION_FOLLOWING);
      const rect = (e) => e.getBoundingClientRect();
      return { pages: v.layout.pages.length, reserved: page.notes, used: last.y + last.height, cap: page.cap,
        ref: ref && [ref.textContent, !!ref.closest(".vz-line"), getComputedStyle(ref).verticalAlign],
        note: box && box.innerText.trim().slice(0, 28), noteTop: box && rect(box).top, noteBottom: box && rect(box).bottom,
        lastLine: lines.length ? rect(lines[lines.length - 1]).bottom : null, gap: brk && rect(brk.querySelector(".vz-break-gap")).top };`);
    let seen;
    await waitFor('the footnote at the first page foot', async () => (seen = await state()) && seen.note && seen.reserved > 0)
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(seen)}`); });
    assert.deepEqual(seen.ref, ['1', true, 'super']);
    assert.equal(seen.note, '1 A note long enough to need');
    assert.ok(seen.pages >= 2, JSON.stringify(seen));
    // The layout left the note's room free: the body text ends above the note, the note above the page's end.
    assert.ok(seen.used + seen.reserved <= seen.cap + 0.01, `the page's text and its notes fit the body: ${JSON.stringify(seen)}`);
    assert.ok(seen.lastLine <= seen.noteTop + 1, `the first page's last line stands above the note: ${JSON.stringify(seen)}`);
    assert.ok(seen.noteBottom <= seen.gap, `the note ends on the first page: ${JSON.stringify(seen)}`);
  });
});
