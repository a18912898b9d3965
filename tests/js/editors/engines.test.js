"use strict";
// Editing behaviour of the three engines.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, load, plain } = require("./harness.js");

const P = (i, o, c = ["body"]) => ({ c, i, o });
const sel = (a, f = a) => ({ a, f });
const texts = (api) => api.model.body.map((b) => (b.runs ? b.runs.map((r) => r.text ?? "[pic]").join("") : "[table]"));

test("word: Enter, Backspace and Delete split and join paragraphs", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", style: "Heading1", runs: [{ text: "Head" }] }, { type: "p", runs: [{ text: "ab" }, { text: "cd", bold: true }] }] });
  api.setSelection(sel(P(0, 4))); api.asc_enter();
  assert.deepEqual(plain(api.model.body[1]), { type: "p", runs: [] }, "Enter at the end of a heading starts a Normal paragraph");
  api.setSelection(sel(P(2, 3))); api.asc_enter();
  assert.deepEqual(plain(texts(api)), ["Head", "", "abc", "d"]);
  assert.equal(api.model.body[3].runs[0].bold, true, "the split keeps formatting");
  api.asc_backspace();
  assert.deepEqual(plain(texts(api)), ["Head", "", "abcd"]);
  assert.deepEqual(plain(api.getSelection().f), P(2, 3));
  api.setSelection(sel(P(1, 0))); api.asc_delete();
  assert.deepEqual(plain(texts(api)), ["Head", "abcd"]);
  api.setSelection(sel(P(0, 0))); api.asc_backspace();
  assert.deepEqual(plain(texts(api)), ["Head", "abcd"], "Backspace at the very start changes nothing");
});

test("word: Backspace removes a whole surrogate pair and an inline picture", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", runs: [{ text: "a😀" }, { picture: "i.png", width: 10, height: 10 }, { text: "b" }] }] });
  api.setSelection(sel(P(0, 4))); api.asc_backspace();
  assert.deepEqual(plain(texts(api)), ["a😀b"]);
  api.asc_backspace();
  assert.deepEqual(plain(texts(api)), ["ab"]);
});

test("word: formatting a collapsed selection applies to what is typed next", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", runs: [{ text: "plain" }] }] });
  api.setSelection(sel(P(0, 5)));
  api.put_TextPrBold(true); api.put_TextPrFontSize(20);
  api.asc_typeText("B");
  api.put_TextPrBold(false);
  api.asc_typeText("n");
  assert.deepEqual(plain(api.model.body[0].runs), [{ text: "plain" }, { text: "B", bold: true, size: 20 }, { text: "n", size: 20 }]);
});

test("word: toggling a property off removes it from the runs (writers omit defaults)", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", align: "center", runs: [{ text: "abc", bold: true, color: "FF0000" }] }] });
  api.setSelection(sel(P(0, 0), P(0, 3)));
  api.put_TextPrBold(false); api.put_TextColor("000000"); api.put_PrAlign("left"); api.put_Style("Normal");
  assert.deepEqual(plain(api.model.body[0]), { type: "p", runs: [{ text: "abc" }] });
  assert.equal(api.put_TextColor("red"), false);
  assert.equal(api.put_Style("Heading9"), false);
});

test("word: hyperlink commands make, edit and remove links; a changed link drops the file's start tag", () => {
  const tag = "<w:hyperlink r:id=\"rId5\">";
  const start = () => ({ kind: "word", body: [{ type: "p", runs: [{ text: "see " }, { text: "site", href: "https://a.example/", link: tag, lang: "en" }, { text: " now" }] }] });
  const runsOf = (api) => plain(api.model.body[0].runs);
  const cases = [
    { name: "selection becomes a link", sel: sel(P(0, 0), P(0, 3)), act: (api) => api.asc_setHyperlink({ href: "https://b.example/" }),
      runs: [{ text: "see", href: "https://b.example/" }, { text: " " }, { text: "site", href: "https://a.example/", link: tag, lang: "en" }, { text: " now" }] },
    { name: "caret in a link edits the whole link, its text too", sel: sel(P(0, 6)), act: (api) => api.asc_setHyperlink({ href: "https://c.example/", text: "place" }),
      runs: [{ text: "see " }, { text: "place", href: "https://c.example/", lang: "en" }, { text: " now" }] },
    { name: "same text keeps the run, new address", sel: sel(P(0, 8)), act: (api) => api.asc_setHyperlink({ href: "#Top", text: "site" }),
      runs: [{ text: "see " }, { text: "site", href: "#Top", lang: "en" }, { text: " now" }] },
    { name: "caret outside a link inserts the address as a link", sel: sel(P(0, 12)), act: (api) => api.asc_setHyperlink({ href: "mailto:x@y.example" }),
      runs: [{ text: "see " }, { text: "site", href: "https://a.example/", link: tag, lang: "en" }, { text: " now" }, { text: "mailto:x@y.example", href: "mailto:x@y.example" }] },
    { name: "remove takes off the whole link at the caret", sel: sel(P(0, 5)), act: (api) => api.asc_removeHyperlink(),
      runs: [{ text: "see " }, { text: "site", lang: "en" }, { text: " now" }] },
    { name: "an empty address changes nothing", sel: sel(P(0, 0), P(0, 3)), act: (api) => api.asc_setHyperlink({ href: "  " }), ok: false,
      runs: start().body[0].runs },
    { name: "remove outside a link changes nothing", sel: sel(P(0, 1)), act: (api) => api.asc_removeHyperlink(), ok: false,
      runs: start().body[0].runs },
  ];
  for (const c of cases) {
    const { api } = openEditor("word", start());
    api.setSelection(c.sel);
    assert.equal(!!c.act(api), c.ok ?? true, c.name);
    assert.deepEqual(runsOf(api), c.runs, c.name);
    if (c.ok === false) continue;
    api.asc_Undo();
    assert.deepEqual(runsOf(api), start().body[0].runs, c.name + ": undone");
  }
  const { api } = openEditor("word", start());
  api.setSelection(sel(P(0, 6)));
  assert.deepEqual(plain(api.getLinkAt()), { href: "https://a.example/", text: "site", sel: sel(P(0, 4), P(0, 8)) });
  api.setSelection(sel(P(0, 2)));
  assert.equal(api.getLinkAt(), null);
});

test("word: large pictures are fitted into the page's text area", () => {
  const { api } = openEditor("word", { kind: "word", page: { width: 400, height: 300, margin: { top: 50, right: 50, bottom: 50, left: 50 } }, body: [{ type: "p", runs: [] }] });
  api.insertPictures([{ name: "big.png", width: 1200, height: 300 }]);
  assert.deepEqual(plain(api.model.body[0].runs[0]), { picture: "big.png", width: 300, height: 75 });
});

test("word: deleting a whole table row or column, and the last one removes the table", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "table", colWidths: [50, 50], rows: [[{ blocks: [{ type: "p", runs: [{ text: "a" }] }] }, { blocks: [{ type: "p", runs: [{ text: "b" }] }] }]] }, { type: "p", runs: [] }] });
  api.setSelection(sel(P(0, 0, ["body", 0, "rows", 0, 1, "blocks"])));
  api.asc_tableDeleteColumn();
  assert.equal(api.model.body[0].rows[0].length, 1);
  assert.deepEqual(plain(api.model.body[0].colWidths), [50]);
  api.asc_tableDeleteRow();
  assert.equal(api.model.body[0].type, "p");
  assert.equal(api.model.body.length, 1);
});

test("word: compare lists differing paragraphs and merge adds the missing ones", () => {
  const mine = { kind: "word", body: [{ type: "p", runs: [{ text: "one" }] }, { type: "p", runs: [{ text: "two" }] }] };
  const { api, ctx } = openEditor("word", mine);
  const other = Buffer.from(ctx.AscCommon.EditorBin.encode("word", { kind: "word", body: [{ type: "p", runs: [{ text: "one" }] }, { type: "p", runs: [{ text: "new" }] }, { type: "p", runs: [{ text: "two" }] }] })).toString("base64");
  const diff = api.compareWith(other, {}, {}, false);
  assert.deepEqual(plain(diff.filter((d) => d.op !== "same").map((d) => [d.op, d.text])), [["add", "new"]]);
  ctx.onDocumentMerge("", other, other.length, {}, {});
  assert.deepEqual(plain(texts(api)), ["one", "new", "two"]);
});

test("cell: typed input becomes text, number, boolean or formula; an empty input clears", () => {
  const { ctx } = load("cell", { host: null });
  const parse = (s) => plain(ctx.AscCell.parseInput(s));
  assert.deepEqual(parse("12.50"), { value: "12.5", type: "n" });
  assert.deepEqual(parse("-3e2"), { value: "-300", type: "n" });
  assert.deepEqual(parse("true"), { value: "TRUE", type: "b" });
  assert.deepEqual(parse("'42"), { value: "42", type: "s" });
  assert.deepEqual(parse("=A1+1"), { formula: "A1+1" });
  assert.deepEqual(parse("12 apples"), { value: "12 apples", type: "s" });
  assert.equal(parse(""), null);
  assert.equal(ctx.AscCell.inputText({ value: "42", type: "s" }), "'42", "text that looks like a number edits with its quote");
});

test("cell: formulas compute on entry and follow the cells they use", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", value: "2", type: "n" }, { ref: "B9", formula: "_xlfn.NOSUCHFUNCTION(A1)", value: "kept", type: "s" }] }] });
  const result = (r, c) => plain(api.cellResult(0, r, c));
  const table = [
    ["=A1*3+1", { value: "7", type: "n" }], ["=SUM(A1:A2)", { value: "2", type: "n" }], ["=AVERAGE(A1:A1)", { value: "2", type: "n" }],
    ["=2^10", { value: "1024", type: "n" }], ["=\"x\"&A1", { value: "x2", type: "s" }],
    ["=ROUND(2.345,2)", { value: "2.35", type: "n" }], ["=(1+2)*-3", { value: "-9", type: "n" }], ["=0.1+0.2", { value: "0.3", type: "n" }]
  ];
  for (const [input, expected] of table) {
    api.asc_setCellInput(0, 2, input);
    assert.deepEqual(result(0, 2), expected, input);
    assert.deepEqual(plain(api.model.sheets[0].cells.find((c) => c.ref === "C1")), { ref: "C1", formula: input.slice(1) }, "the model keeps the input only");
  }
  api.asc_setCellInput(0, 2, "=SUM(A1:A2)");
  api.asc_setCellInput(1, 0, "40");
  assert.equal(api.cellText(0, 0, 2), "42");
  assert.equal(api.cellText(0, 8, 1), "kept", "a formula whose function the engine lacks keeps the value the file cached");
  assert.deepEqual(plain(api.model.sheets[0].cells.map((c) => c.ref)), ["A1", "C1", "A2", "B9"], "row-major order");
});

test("cell: sheet names must be unique and valid; the last sheet cannot be deleted", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "One", cells: [] }] });
  assert.equal(api.asc_deleteWorksheet(0), false);
  api.asc_addWorksheet();
  assert.equal(api.model.sheets[1].name, "Sheet2");
  assert.equal(api.asc_renameWorksheet(1, "one"), false, "names are compared without case");
  assert.equal(api.asc_renameWorksheet(1, "a/b"), false);
  assert.equal(api.asc_renameWorksheet(1, "Two"), true);
  api.asc_setColumnWidth(3, 64);
  assert.equal(api.colWidth(1, 3), 64);
  api.asc_setColumnWidth(3, 99.96);
  assert.equal(api.model.sheets[1].colWidths["3"], 100);
});

test("slide: a new slide size stretches shapes but locked pictures keep their proportions; undo restores the boxes", () => {
  const model = { kind: "slide", size: { width: 720, height: 540 }, slides: [{ shapes: [
    { type: "picture", x: 100, y: 100, width: 200, height: 100, picture: "a.png" },
    { type: "picture", x: 0, y: 0, width: 100, height: 100, picture: "b.png", lockAspect: false },
    { type: "text", x: 36, y: 54, width: 648, height: 108, paragraphs: [{ type: "p", runs: [] }] }] }] };
  const { api } = openEditor("slide", model);
  const before = plain(api.model);
  api.asc_setSlideSize(720, 405);
  const [locked, free, text] = plain(api.model.slides[0].shapes);
  const kh = 405 / 540;
  assert.deepEqual({ w: locked.width, h: locked.height }, { w: 150, h: 75 }, "scaled by the smaller factor");
  assert.equal(locked.x + locked.width / 2, 200, "centre x where the stretch puts it");
  assert.equal(locked.y + locked.height / 2, 150 * kh);
  assert.deepEqual([free.width, free.height], [100, 75]);
  assert.deepEqual([text.y, text.height], [40.5, 81]);
  api.asc_Undo();
  assert.deepEqual(plain(api.model), before);
});

test("slide: text commands work only inside the text box being edited", () => {
  const { api } = openEditor("slide", { kind: "slide", slides: [{ shapes: [{ type: "text", x: 0, y: 0, width: 100, height: 40, paragraphs: [{ type: "p", runs: [{ text: "ab" }] }] }] }] });
  assert.equal(api.asc_typeText("x"), false);
  const c = ["slides", 0, "shapes", 0, "paragraphs"];
  api.setSelection({ slide: 0, shapes: [0], text: sel(P(0, 2, c)) });
  api.asc_typeText("c"); api.asc_enter(); api.asc_typeText("d");
  assert.deepEqual(plain(api.model.slides[0].shapes[0].paragraphs.map((p) => p.runs.map((r) => r.text).join(""))), ["abc", "d"]);
  api.setSelection({ slide: 0, shapes: [0], text: null });
  api.put_TextPrItalic(true);
  assert.ok(api.model.slides[0].shapes[0].paragraphs.every((p) => p.runs.every((r) => r.italic)), "a selected box formats all its text");
});

test("slide: pasted shapes land offset on the current slide; text outside a box makes a new box", () => {
  const { api } = openEditor("slide", { kind: "slide", slides: [{ shapes: [{ type: "picture", x: 10, y: 10, width: 50, height: 50, picture: "p.png" }] }] });
  api.setSelection({ slide: 0, shapes: [0], text: null });
  const frag = api.getCopyData().fragment;
  api.pasteFragment(frag);
  assert.deepEqual(plain(api.model.slides[0].shapes.map((s) => [s.x, s.y])), [[10, 10], [22, 22]]);
  api.setSelection({ slide: 0, shapes: [], text: null });
  api.pasteText("note");
  const last = api.model.slides[0].shapes[2];
  assert.equal(last.type, "text");
  assert.equal(last.paragraphs[0].runs[0].text, "note");
});

test("word: inserting another document copies its pictures in and renames them", () => {
  const calls = [];
  const other = { kind: "word", body: [{ type: "p", runs: [{ text: "from file " }, { picture: "image1.png", width: 10, height: 10 }, { picture: "gone.png", width: 5, height: 5 }] }] };
  const { api, ctx } = openEditor("word", { kind: "word", body: [{ type: "p", runs: [{ text: "ab" }] }] }, {
    hostOverrides: {
      OpenFilenameDialog: (type, multiple, cb) => { calls.push(["dialog", type, multiple]); cb("/docs/other.docx"); },
      convertFile: (p, format, cb) => {
        calls.push(["convert", p]);
        const bytes = ctx.AscCommon.EditorBin.encode("word", other);
        cb({ get: () => bytes, getImages: () => ({ "image1.png": "ascdesktop://docmedia/other/2/media/image1.png", "gone.png": 7 }), close: () => calls.push(["close"]) });
      },
      LocalFileGetImageUrl: (u) => { calls.push(["image", u]); return "image1_1.png"; }
    }
  });
  api.setSelection(sel(P(0, 1)));
  api.asc_insertDocument();
  assert.deepEqual(calls, [["dialog", "word", false], ["convert", "/docs/other.docx"], ["image", "ascdesktop://docmedia/other/2/media/image1.png"], ["close"]]);
  assert.deepEqual(plain(api.model.body[0].runs), [{ text: "a" }, { text: "from file " }, { picture: "image1_1.png", width: 10, height: 10 }, { text: "b" }]);
});

test("word: an inline picture can be resized and the change replays", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", runs: [{ text: "x" }, { picture: "i.png", width: 40, height: 20 }] }] });
  assert.equal(api.asc_setPictureSize(P(0, 1), 80, 40), true);
  assert.deepEqual(plain(api.model.body[0].runs[1]), { picture: "i.png", width: 80, height: 40 });
  api.asc_setPictureSize(P(0, 0), 10, 10);
  assert.equal(api.model.body[0].runs[0].width, undefined, "a text position is not a picture");
});

test("word: Shift+Enter puts a line break inside the paragraph", () => {
  const { api } = openEditor("word", { kind: "word", body: [{ type: "p", runs: [{ text: "ab" }] }] });
  api.setSelection(sel(P(0, 1)));
  api.asc_lineBreak();
  api.asc_typeText("c");
  assert.deepEqual(plain(api.model.body), [{ type: "p", runs: [{ text: "a\ncb" }] }]);
});
