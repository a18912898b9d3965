"use strict";
// Word formatting from the file's styles, and lists.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, load, recordedChanges, plain } = require("./harness.js");

const P = (i, o, c = ["body"]) => ({ c, i, o });
const sel = (a, f = a) => ({ a, f });

const STYLES = {
  defaults: { run: { font: "Liberation Serif", size: 12 }, para: { after: 8, line: 1.08 } },
  paragraph: {
    Standard: { name: "Normal", default: true, canonical: "Normal", run: {}, para: {} },
    Kop1: { name: "heading 1", basedOn: "Standard", canonical: "Heading1", run: { bold: true, size: 16, color: "2F5496" }, para: { before: 24, keepNext: true, align: "center" } },
    Kop2: { name: "heading 2", basedOn: "Kop1", canonical: "Heading2", run: { size: 13 }, para: { lineExact: 20 } },
    Quote: { name: "Quote", basedOn: "Standard", run: { italic: true }, para: { left: 43.2, firstLine: -7.2 } },
    Bulleted: { name: "List Bullet", basedOn: "Standard", run: {}, para: { num: { id: "1", lvl: 0 } } },
    Loop: { name: "Loop", basedOn: "Loop", run: { strike: true }, para: {} }
  },
  character: { Strong: { name: "Strong", run: { bold: true, highlight: "yellow" } }, Emph: { name: "Emph", basedOn: "Strong", run: { italic: true } } }
};

const LEVEL = (fmt, text, extra = {}) => Object.assign({ fmt, text, start: 1 }, extra);
const NUMBERING = {
  abstract: {
    "0": { levels: [LEVEL("bullet", "\uf0b7", { left: 36, hanging: 18, font: "Symbol" })] },
    "5": { levels: [LEVEL("decimal", "%1."), LEVEL("lowerLetter", "%1.%2"), LEVEL("lowerRoman", "(%3)")] },
    "6": { levels: [LEVEL("upperRoman", "%1", { start: 4 }), LEVEL("upperLetter", "%2)")] }
  },
  nums: { "1": { abstract: "0" }, "2": { abstract: "5" }, "3": { abstract: "5" }, "4": { abstract: "5", overrides: { "0": { start: 7 } } }, "9": { abstract: "6" } }
};

const para = (text, extra = {}) => Object.assign({ type: "p", runs: text ? [{ text }] : [] }, extra);
const item = (text, id, lvl = 0) => para(text, { props: { num: { id, lvl } } });

test("word: effective formatting goes defaults, style chain, list level, then the paragraph and run", () => {
  const { ctx } = load("word");
  const F = ctx.AscWord.Format;
  const model = { kind: "word", styles: STYLES, numbering: NUMBERING, body: [] };
  const cases = [
    // [paragraph, run, expected paragraph members, expected run members]
    [para("x"), { text: "x" }, { align: "left", after: 8, line: 1.08, styleId: "Standard", num: null }, { font: "Liberation Serif", size: 12 }],
    [para("x", { style: "Heading1", styleId: "Kop1" }), { text: "x" }, { align: "center", before: 24, after: 8, keepNext: true, styleId: "Kop1" }, { bold: true, size: 16, color: "2F5496", font: "Liberation Serif" }],
    // Only the model's style: the file's style that stands for it.
    [para("x", { style: "Heading2" }), { text: "x", size: 9 }, { lineExact: 20, line: undefined, styleId: "Kop2" }, { size: 9, bold: true }],
    [para("x", { styleId: "Quote" }), { text: "x", charStyle: "Emph" }, { left: 43.2, firstLine: -7.2 }, { italic: true, bold: true, highlight: "yellow" }],
    // A style id that no longer stands for the model's style is not used.
    [para("x", { style: "Title", styleId: "Quote" }), { text: "x" }, { styleId: null, left: undefined }, { italic: undefined }],
    // The list level's indents; the paragraph's own win over them.
    [item("x", "1"), null, { left: 36, firstLine: -18, num: { id: "1", lvl: 0 } }, {}],
    [para("x", { props: { num: { id: "1", lvl: 0 }, left: 10, line: 2 } }), null, { left: 10, firstLine: -18, line: 2 }, {}],
    // A list from the style, switched off by the paragraph.
    [para("x", { styleId: "Bulleted" }), null, { num: { id: "1", lvl: 0 } }, {}],
    [para("x", { styleId: "Bulleted", props: { num: { id: "0" } } }), null, { num: null }, {}],
    // A style based on itself ends its chain.
    [para("x", { styleId: "Loop" }), null, { styleId: "Loop" }, { strike: true }],
    [item("x", "404"), null, { num: null }, {}]
  ];
  cases.forEach(([p, run, wantPara, wantRun], n) => {
    const got = F.resolvePara(model, p);
    for (const [k, v] of Object.entries(wantPara)) assert.deepEqual(plain(got[k] ?? null), v ?? null, `case ${n}: ${k}`);
    const r = F.resolveRun(model, p, run, got);
    for (const [k, v] of Object.entries(wantRun)) assert.deepEqual(r[k] ?? null, v ?? null, `case ${n}: run ${k}`);
  });
  // Without styles of its own a document has the built-in set.
  const heading = F.resolveRun({ kind: "word", body: [] }, para("x", { style: "Heading1" }), null);
  assert.deepEqual([heading.size, heading.bold, heading.font], [16, true, "Carlito"]);
});

test("word: list markers count in document order, continue, restart and nest as the definitions say", () => {
  const { ctx } = load("word");
  const F = ctx.AscWord.Format;
  const body = [
    item("a", "1"), item("b", "2"), item("c", "2", 1), item("d", "2", 1), item("e", "2", 2), item("f", "2"),
    para("plain"),
    item("g", "3"), item("h", "3", 1),   // another list of the same definition goes on counting
    item("i", "4"),                      // a start override restarts it
    item("j", "9"), item("k", "9", 1), item("l", "9"), item("m", "9", 1)
  ];
  const marks = F.listMarkers({ kind: "word", numbering: NUMBERING, body }, body);
  const got = body.map((p) => (marks.get(p) ? marks.get(p).text : null));
  assert.deepEqual(got, ["\u2022", "1.", "1.a", "1.b", "(i)", "2.", null, "3.", "3.a", "7.", "IV", "A)", "V", "A)"]);
  assert.equal(marks.get(body[0]).bullet, true);
  assert.deepEqual(["lowerLetter", "upperLetter", "lowerRoman", "upperRoman", "decimalZero"].map((f) => F.formatNumber(28, f)), ["bb", "BB", "xxviii", "XXVIII", "28"]);
});

test("word: toolbar props, style list and style choice follow the file's styles", () => {
  const { api } = openEditor("word", { kind: "word", styles: STYLES, body: [para("Title here", { style: "Heading1", styleId: "Kop1" }), para("body")] });
  api.setSelection(sel(P(0, 3)));
  const props = api.getCurrentProps();
  assert.deepEqual([props.run.size, props.run.bold, props.run.font, props.para.styleId, props.para.before], [16, true, "Liberation Serif", "Kop1", 24]);
  assert.deepEqual(plain(api.getStyleList().map((s) => s.id)), ["Standard", "Kop1", "Kop2", "Quote", "Bulleted", "Loop"]);
  assert.equal(api.getStyleList()[3].name, "Quote");
  api.setSelection(sel(P(1, 0)));
  assert.equal(api.put_Style("Quote"), true);
  assert.deepEqual(plain(api.model.body[1]), para("body", { styleId: "Quote" }));
  assert.equal(api.put_Style("Heading2"), true, "the model's name picks the file's style for it");
  assert.deepEqual([api.model.body[1].style, api.model.body[1].styleId], ["Heading2", "Kop2"]);
  api.put_Style("Normal");
  assert.deepEqual(plain(api.model.body[1]), para("body", { styleId: "Standard" }));
  assert.equal(api.put_Style("NoSuchStyle"), false);
  // Enter at the end of a heading leaves the heading's style behind.
  api.setSelection(sel(P(0, 10))); api.asc_enter();
  assert.deepEqual(plain(api.model.body[1]), para(""));
});

test("word: lists from the toolbar, by typing, with Tab levels and Enter on an empty item", () => {
  const { api, host } = openEditor("word", { kind: "word", body: [para("one"), para("two"), para("")] });
  api.setSelection(sel(P(0, 0), P(1, 2)));
  api.asc_toggleList("bullet");
  const id = api.model.body[0].props.num.id;
  assert.deepEqual(plain([api.model.body[0].props, api.model.body[1].props]), [{ num: { id, lvl: 0 } }, { num: { id, lvl: 0 } }]);
  assert.equal(api.model.numbering.abstract[api.model.numbering.nums[id].abstract].levels[0].fmt, "bullet");
  assert.equal(api.getCurrentProps().para.list, "bullet");
  api.asc_toggleList("number");
  const nid = api.model.body[0].props.num.id;
  assert.notEqual(nid, id, "numbers get a list of their own");
  api.asc_toggleList("number");
  assert.equal(api.model.body[0].props, undefined, "the same button again ends the list");

  // "1. " at the start of the empty last paragraph starts a numbered list; Enter goes on with it.
  api.setSelection(sel(P(2, 0)));
  for (const ch of "3. ") api.asc_typeText(ch);
  assert.equal(api.model.body[2].runs.map((r) => r.text).join(""), "", "the typed marker goes");
  const listed = api.model.body[2].props.num;
  const level0 = api.model.numbering.abstract[api.model.numbering.nums[listed.id].abstract].levels[0];
  assert.deepEqual([level0.fmt, level0.start], ["decimal", 3]);
  api.asc_typeText("first"); api.asc_enter(); api.asc_typeText("second");
  assert.deepEqual(plain(api.model.body[3].props), { num: { id: listed.id, lvl: 0 } });
  api.setSelection(sel(P(3, 0)));
  assert.equal(api.asc_listLevel(1), true);
  assert.equal(api.model.body[3].props.num.lvl, 1);
  api.asc_listLevel(-1); api.asc_listLevel(-1);
  assert.equal(api.model.body[3].props.num.lvl, 0, "the level stops at the first");
  api.setSelection(sel(P(3, 6))); api.asc_enter();
  assert.deepEqual(plain(api.model.body[4].props), { num: { id: listed.id, lvl: 0 } });
  api.asc_enter();
  assert.equal(api.model.body.length, 5, "Enter on an empty item ends the list instead of adding one");
  assert.equal(api.model.body[4].props, undefined);
  // Backspace at the start of an item takes its marker away, keeping the text.
  api.setSelection(sel(P(3, 0))); api.asc_backspace();
  assert.deepEqual(plain(api.model.body[3]), para("second"));
  // Text that only looks like a marker later in a paragraph stays text.
  api.setSelection(sel(P(0, 3))); api.asc_typeText("*"); api.asc_typeText(" ");
  assert.equal(api.model.body[0].runs[0].text, "one* ");
  assert.equal(api.asc_listLevel(1), false, "Tab outside a list is not a level change");

  // The change log rebuilds the same document (lists and definitions included).
  const again = openEditor("word", { kind: "word", body: [para("one"), para("two"), para("")] }, { changes: recordedChanges(host) });
  assert.deepEqual(plain(again.api.model), plain(api.model));
  api.asc_Undo();
  assert.equal(api.model.body[0].runs[0].text, "one", "undo takes the typing back");
});

test("word: indent buttons and paragraph spacing", () => {
  const { api } = openEditor("word", { kind: "word", body: [para("a"), item("b", "1")], numbering: NUMBERING });
  api.setSelection(sel(P(0, 0)));
  api.asc_indent(1); api.asc_indent(1);
  assert.deepEqual(plain(api.model.body[0].props), { left: 72 });
  api.asc_indent(-1); api.asc_indent(-1); api.asc_indent(-1);
  assert.equal(api.model.body[0].props, undefined);
  api.setSelection(sel(P(1, 0)));
  api.asc_indent(1);
  assert.deepEqual(plain(api.model.body[1].props), { num: { id: "1", lvl: 1 } }, "in a list the level changes");
  api.setSelection(sel(P(0, 0), P(1, 1)));
  assert.equal(api.setParagraphSpacing({ line: 1.5, after: 0 }), true);
  assert.deepEqual(plain(api.model.body.map((p) => p.props)), [{ line: 1.5, after: 0 }, { num: { id: "1", lvl: 1 }, line: 1.5, after: 0 }]);
  assert.equal(api.setParagraphSpacing({ line: -1 }), false);
  assert.equal(api.getCurrentProps().para.line, 1.5);
});

test("word: find and replace with match case and whole words, in cells too, replace-all in one undo step", () => {
  const body = [para("The cat sat. the CAT scattered"), { type: "table", colWidths: [100], rows: [[{ blocks: [para("a cat")] }]] }, para("Cat")];
  body[2].runs.push({ picture: "p.png", width: 1, height: 1 });
  const { api } = openEditor("word", { kind: "word", body });
  const cases = [
    ["cat", {}, [[0, 4], [0, 17], [0, 22], ["cell", 2], [2, 0]]],
    ["cat", { matchCase: true }, [[0, 4], [0, 22], ["cell", 2]]],
    ["cat", { wholeWord: true }, [[0, 4], [0, 17], ["cell", 2], [2, 0]]],
    ["CAT", { matchCase: true, wholeWord: true }, [[0, 17]]],
    ["", {}, []],
    ["dog", {}, []]
  ];
  for (const [q, opts, want] of cases) {
    const got = api.findAll(q, opts).map((m) => (m.c.length > 1 ? ["cell", m.start] : [m.i, m.start]));
    assert.deepEqual(plain(got), want, `${q} ${JSON.stringify(opts)}`);
  }
  // Find next from the caret, wrapping around; backwards too.
  api.setSelection(sel(P(0, 5)));
  assert.deepEqual(plain(api.asc_findText("cat", { wholeWord: true })), { index: 1, count: 4 });
  assert.deepEqual(plain(api.getSelection()), sel(P(0, 17), P(0, 20)));
  assert.equal(api.asc_findText("cat", { wholeWord: true }).index, 2);
  api.asc_findText("cat", { wholeWord: true });
  assert.equal(api.asc_findText("cat", { wholeWord: true }).index, 0, "past the last match it starts again");
  assert.equal(api.asc_findText("cat", { wholeWord: true }, true).index, 3, "backwards from the first goes to the last");
  assert.equal(api.asc_findText("dog", {}), null);

  // Replace: the selected match goes, the next one is selected.
  api.setSelection(sel(P(0, 4), P(0, 7)));
  assert.equal(api.asc_replaceText("cat", "dog", { matchCase: true }), 1);
  assert.equal(api.model.body[0].runs.map((r) => r.text).join(""), "The dog sat. the CAT scattered");
  assert.deepEqual(plain(api.getSelection()), sel(P(0, 22), P(0, 25)));
  // Replace all in one undo step.
  assert.equal(api.asc_replaceText("cat", "bird", {}, true), 4);
  assert.equal(api.model.body[0].runs.map((r) => r.text).join(""), "The dog sat. the bird sbirdtered");
  assert.equal(api.model.body[1].rows[0][0].blocks[0].runs[0].text, "a bird");
  assert.equal(api.model.body[2].runs[1].picture, "p.png", "objects stay");
  api.asc_Undo();
  assert.equal(api.model.body[0].runs.map((r) => r.text).join(""), "The dog sat. the CAT scattered");
  assert.deepEqual(plain(api.getCounts()), { words: 9, chars: 39 });
});

test("word: Ctrl+Enter puts a page break at the caret and goes on in a paragraph of its own", () => {
  const { api, host, ctx } = openEditor("word", { kind: "word", body: [para("abcd", { style: "Heading1" })] });
  api.setSelection(sel(P(0, 2)));
  api.asc_pageBreak();
  assert.deepEqual(plain(api.model.body), [
    { type: "p", style: "Heading1", runs: [{ text: "ab" }, { type: "opaque", xml: "<w:r><w:br w:type=\"page\"/></w:r>", text: "" }] },
    { type: "p", style: "Heading1", runs: [{ text: "cd" }] }]);
  assert.deepEqual(plain(api.getSelection().f), P(1, 0));
  const isBreak = ctx.AscWord.isPageBreak;
  assert.deepEqual([isBreak(api.model.body[0].runs[1]), isBreak({ type: "opaque", xml: "<w:r><w:rPr><w:b/></w:rPr><w:br w:type=\"page\"/></w:r>" }),
    isBreak({ type: "opaque", xml: "<w:r><w:br w:type=\"column\"/></w:r>" }), isBreak({ text: "<w:br w:type=\"page\"/>" })], [true, true, false, false]);
  const again = openEditor("word", { kind: "word", body: [para("abcd", { style: "Heading1" })] }, { changes: recordedChanges(host) });
  assert.deepEqual(plain(again.api.model), plain(api.model));
});

test("word: highlight colour on a selection, off again, and only the format's colour names", () => {
  const { api } = openEditor("word", { kind: "word", body: [para("mark this")] });
  api.setSelection(sel(P(0, 0), P(0, 4)));
  assert.equal(api.put_TextHighlight("yellow"), true);
  assert.deepEqual(plain(api.model.body[0].runs), [{ text: "mark", highlight: "yellow" }, { text: " this" }]);
  assert.equal(api.getCurrentProps().run.highlight, "yellow");
  assert.equal(api.put_TextHighlight("#ff0000"), false);
  api.put_TextHighlight(null);
  assert.deepEqual(plain(api.model.body[0].runs), [{ text: "mark" }, { text: " this" }]);
});
