"use strict";
// Replaying the change texts an editor reported on the document it opened
// gives exactly the model the user had, for each kind of editor.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, recordedChanges, plain } = require("./harness.js");

const P = (i, o, c = ["body"]) => ({ c, i, o });
const sel = (a, f = a) => ({ a, f });

const WORD = () => ({ kind: "word", body: [
  { type: "p", runs: [{ text: "Alpha beta" }, { text: " gamma", italic: true }] },
  { type: "table", colWidths: [100, 100], rows: [[{ blocks: [{ type: "p", runs: [{ text: "c1" }] }] }, { blocks: [{ type: "p", runs: [{ text: "c2" }] }] }]] },
  { type: "p", style: "Heading2", runs: [{ text: "Tail" }] }
] });
const CELL = () => ({ kind: "cell", active: 0, sheets: [{ name: "S1", cells: [{ ref: "A1", value: "1", type: "n" }, { ref: "A2", value: "2", type: "n" }, { ref: "A3", formula: "SUM(A1:A2)", value: "3", type: "n" }] }] });
const SLIDE = () => ({ kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [
  { type: "text", x: 36, y: 30, width: 648, height: 80, paragraphs: [{ type: "p", runs: [{ text: "Title" }] }] },
  { type: "picture", x: 100, y: 120, width: 200, height: 100, picture: "image1.png" }] }] });

const cases = [
  ["word: typing, Enter and Backspace", "word", WORD, (api) => {
    api.setSelection(sel(P(0, 5))); api.asc_typeText("!"); api.asc_enter(); api.asc_typeText("new"); api.asc_backspace();
    api.setSelection(sel(P(2, 0))); api.asc_backspace();
  }],
  ["word: formatting across paragraphs, styles and alignment", "word", WORD, (api) => {
    api.setSelection(sel(P(0, 2), P(2, 2))); api.put_TextPrBold(true); api.put_TextColor("1F3864"); api.put_TextPrFontSize(14);
    api.put_PrAlign("center"); api.put_Style("Heading1"); api.put_TextPrFontName("Liberation Serif");
  }],
  ["word: delete across paragraphs, undo and new typing", "word", WORD, (api) => {
    api.setSelection(sel(P(0, 3), P(2, 1))); api.deleteSelection(); api.asc_Undo(); api.asc_Redo(); api.asc_Undo();
    api.setSelection(sel(P(2, 4))); api.asc_typeText(" end"); api.asc_Undo(); api.asc_typeText(" fin");
  }],
  ["word: tables and pictures", "word", WORD, (api) => {
    api.setSelection(sel(P(0, 0, ["body", 1, "rows", 0, 1, "blocks"]))); api.asc_typeText("x");
    api.asc_tableInsertRow(true); api.asc_tableInsertColumn(true); api.asc_typeText("y"); api.asc_tableDeleteColumn();
    api.setSelection(sel(P(0, 3))); api.insertPictures([{ name: "image2.png", width: 900, height: 300 }]);
    api.setSelection(sel(P(3, 0))); api.asc_insertTable(2, 3); api.asc_typeText("t");
  }],
  ["word: paste of several paragraphs", "word", WORD, (api) => {
    api.setSelection(sel(P(0, 5))); api.pasteText("one\ntwo\nthree");
    api.setSelection(sel(P(0, 0), P(1, 2))); const frag = api.getCopyData().fragment;
    api.setSelection(sel(P(4, 4))); api.pasteFragment(frag);
  }],
  ["cell: values, formulas, widths and sheets", "cell", CELL, (api) => {
    api.asc_setCellInput(0, 0, "5"); api.asc_setCellInput(3, 1, "=A3*2"); api.asc_setCellInput(0, 2, "text");
    api.asc_setColumnWidth(2, 120); api.asc_addWorksheet("Data"); api.asc_setCellInput(0, 0, "on sheet 2");
    api.asc_renameWorksheet(0, "First"); api.asc_Undo(); api.asc_showWorksheet(0); api.asc_setCellInput(1, 0, "");
  }],
  ["cell: paste, clear and undo", "cell", CELL, (api) => {
    api.setSelection({ a: { r: 4, c: 0 }, f: { r: 4, c: 0 } }); api.pasteText("1\t2\n3\t=A5+B5");
    api.setSelection({ a: { r: 0, c: 0 }, f: { r: 1, c: 0 } }); api.deleteSelection(); api.asc_Undo(); api.asc_Redo();
    api.asc_deleteWorksheet(0);
  }],
  ["slide: shapes, text, geometry and slides", "slide", SLIDE, (api) => {
    api.asc_addTextBox(); api.asc_typeText("Hello"); api.asc_enter(); api.asc_typeText("there");
    api.setSelection({ slide: 0, shapes: [1], text: null }); api.asc_moveShapes(10, -5); api.asc_setShapeBox(1, { x: 5, y: 6, width: 50, height: 25 });
    api.asc_setLockAspect(false); api.asc_addSlide(); api.asc_duplicateSlide(); api.asc_moveSlide(-1); api.asc_setSlideSize(720, 540);
  }],
  ["slide: formatting boxes, delete and undo", "slide", SLIDE, (api) => {
    api.setSelection({ slide: 0, shapes: [0], text: null }); api.put_TextPrBold(true); api.put_PrAlign("center");
    api.setSelection({ slide: 0, shapes: [1], text: null }); api.deleteSelection(); api.asc_Undo(); api.asc_bringToFront(); api.asc_deleteSlide();
  }]
];

for (const [name, kind, make, edit] of cases) {
  test("replay reproduces the live model — " + name, () => {
    const live = openEditor(kind, make());
    edit(live.api);
    const changes = recordedChanges(live.host);
    assert.ok(changes.length > 0);
    const restored = openEditor(kind, make(), { changes });
    assert.deepEqual(plain(restored.api.model), plain(live.api.model));
    // and the saved file holds the same model (a workbook's with the same results)
    const saved = JSON.parse(Buffer.from(live.api.asc_nativeGetFile()).toString("utf8").slice(8));
    assert.deepEqual(saved, plain(live.api.savedModel()));
    assert.deepEqual(JSON.parse(Buffer.from(restored.api.asc_nativeGetFile()).toString("utf8").slice(8)), saved);
  });
}

test("undoing every action brings back the opened model and an empty change log", () => {
  for (const [, kind, make, edit] of cases) {
    const live = openEditor(kind, make());
    const opened = plain(live.api.model);
    edit(live.api);
    while (live.api.asc_Undo()) { /* all the way back */ }
    assert.deepEqual(plain(live.api.model), opened, kind);
    assert.deepEqual(recordedChanges(live.host), [], kind);
    assert.equal(live.api.isDocumentModified(), false, kind);
  }
});
