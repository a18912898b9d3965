"use strict";
// Members the editors do not know ride along: every operation keeps what the
// nodes it touches carry, objects survive edits around them, undo gives the
// document back exactly, and the recorded changes rebuild it after a crash.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, recordedChanges, plain } = require("./harness.js");

// What the converter puts on a node it read from a file.
const read = (tag) => ({ xml: `<x id="${tag}"/>`, xmlKey: `key-${tag}`, props: { tag } });
const source = { format: "docx", package: "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==" };
const P = (i, o, c = ["body"]) => ({ c, i, o });
const sel = (a, f = a) => ({ a, f });

function wordModel() {
  return {
    kind: "word", source, settings: { keep: true },
    body: [
      { type: "p", ...read("p0"), runs: [{ text: "Hello ", ...read("r0") }, { text: "world", bold: true, ...read("r1"), before: "<w:bookmarkStart/>" }] },
      { type: "opaque", xml: "<w:sdt/>", text: "Control text", width: 200, height: 30, props: { id: 7 } },
      { type: "p", ...read("p2"), runs: [{ text: "a" }, { type: "opaque", xml: "<w:fldSimple/>", text: "PAGE 3", before: "<w:commentRangeStart/>" }, { text: "b" }] },
      { type: "table", ...read("t"), colWidths: [100, 100], rowData: [{ ...read("row0") }], rows: [[
        { ...read("c0"), blocks: [{ type: "p", ...read("cp"), runs: [{ text: "cell", ...read("cr") }] }] },
        { blocks: [{ type: "opaque", xml: "<w:sdt/>", text: "in a cell" }, { type: "p", runs: [] }] }
      ]] },
      { type: "p", runs: [] }
    ]
  };
}

// After each operation: the document-level members, both objects and the
// members of the nodes the operation left in place are all still there.
function assertWordCarried(model, label) {
  assert.deepEqual(plain(model.source), source, label + ": source");
  assert.deepEqual(plain(model.settings), { keep: true }, label + ": document member");
  const objects = [];
  (function walk(v) {
    if (Array.isArray(v)) return v.forEach(walk);
    if (!v || typeof v !== "object") return;
    if (v.type === "opaque") objects.push(v.text + "|" + v.xml);
    Object.values(v).forEach(walk);
  })(model.body);
  for (const o of ["Control text|<w:sdt/>", "PAGE 3|<w:fldSimple/>", "in a cell|<w:sdt/>"]) assert.ok(objects.includes(o), `${label}: object ${o} kept`);
  const table = model.body.find((b) => b.type === "table");
  assert.equal(table.xmlKey, "key-t", label + ": table");
  assert.equal(table.rows[0][0].xmlKey, "key-c0", label + ": cell");
}

const wordCases = [
  ["typing inside a run keeps the run's members", (api) => { api.setSelection(sel(P(0, 2))); api.asc_typeText("XY"); },
    (m) => { assert.deepEqual(plain(m.body[0].runs[0]), { text: "HeXYllo ", ...read("r0") }); assert.equal(m.body[0].xmlKey, "key-p0"); }],
  ["typing with new formatting makes a run that keeps the neighbour's properties but not its identity", (api) => { api.setSelection(sel(P(0, 6))); api.put_TextPrItalic(true); api.asc_typeText("Z"); },
    (m) => { const z = m.body[0].runs.find((r) => r.text === "Z"); assert.deepEqual(plain(z), { props: { tag: "r0" }, italic: true, text: "Z" }); }],
  ["Enter keeps the paragraph's properties on both halves and its markup as read on the first", (api) => { api.setSelection(sel(P(0, 3))); api.asc_enter(); },
    (m) => {
      assert.equal(m.body[0].xmlKey, "key-p0");
      assert.deepEqual(plain(m.body[1]), { type: "p", props: { tag: "p0" }, runs: [{ text: "lo ", props: { tag: "r0" } }, { text: "world", bold: true, ...read("r1"), before: "<w:bookmarkStart/>" }] });
    }],
  ["Enter then Backspace merges into the first paragraph with its members", (api) => { api.setSelection(sel(P(0, 3))); api.asc_enter(); api.asc_backspace(); },
    (m) => { assert.equal(m.body[0].xmlKey, "key-p0"); assert.equal(m.body[1].type, "opaque"); }],
  ["formatting a range keeps the runs' members", (api) => { api.setSelection(sel(P(0, 0), P(0, 11))); api.put_TextPrUnderline(true); api.put_PrAlign("center"); },
    (m) => { assert.equal(m.body[0].runs[0].xmlKey, "key-r0"); assert.equal(m.body[0].runs[1].props.tag, "r1"); assert.equal(m.body[0].align, "center"); assert.equal(m.body[0].props.tag, "p0"); }],
  ["Backspace after a block object and Delete before it leave it alone", (api) => { api.setSelection(sel(P(2, 0))); api.asc_backspace(); api.setSelection(sel(P(0, 11))); api.asc_delete(); },
    (m) => { assert.deepEqual(plain(m.body.map((b) => b.type)), ["p", "opaque", "p", "table", "p"]); }],
  ["Backspace next to an inline object selects it first, then typing around it keeps it", (api) => {
    api.setSelection(sel(P(2, 2))); api.asc_backspace();
    assert.deepEqual(plain(api.getSelection()), sel(P(2, 2), P(2, 1)));
    api.setSelection(sel(P(2, 3))); api.asc_typeText("c"); api.setSelection(sel(P(2, 1))); api.asc_backspace(); api.asc_typeText("A");
  }, (m) => { assert.deepEqual(plain(m.body[2].runs.map((r) => r.text)), ["A", "PAGE 3", "bc"]); assert.equal(m.body[2].xmlKey, "key-p2"); }],
  ["typing in a table cell keeps the cell's and the paragraph's members", (api) => { api.setSelection(sel(P(0, 4, ["body", 3, "rows", 0, 0, "blocks"]))); api.asc_typeText("!"); api.asc_tableInsertRow(true); },
    (m) => { const p = m.body[3].rows[0][0].blocks[0]; assert.equal(p.xmlKey, "key-cp"); assert.equal(p.runs[0].text, "cell!"); assert.equal(m.body[3].rows.length, 2); }],
  ["row data stays with its row when rows are added and removed around it", (api) => {
    const cell = (r) => sel(P(0, 0, ["body", 3, "rows", r, 0, "blocks"]));
    api.setSelection(cell(0)); api.asc_tableInsertRow(false);
    assert.deepEqual(plain(api.model.body[3].rowData), [{}, read("row0")]);
    api.setSelection(cell(1)); api.asc_tableInsertRow(true); api.setSelection(cell(0)); api.asc_tableDeleteRow();
  }, (m) => { assert.deepEqual(plain(m.body[3].rowData), [read("row0"), {}]); assert.equal(m.body[3].rows[0][0].xmlKey, "key-c0"); }],
  ["a copy pasted in the same document keeps objects whole and drops the copies' identity", (api) => {
    api.setSelection(sel(P(0, 6), P(2, 3))); const data = api.getCopyData();
    api.setSelection(sel(P(4, 0))); api.pasteFragment(plain(data.fragment));
  }, (m) => {
    const pasted = m.body.slice(4);
    const obj = pasted.find((b) => b.type === "opaque");
    assert.deepEqual(plain(obj), { type: "opaque", xml: "<w:sdt/>", text: "Control text", width: 200, height: 30, props: { id: 7 } });
    const world = pasted.flatMap((b) => b.runs || []).find((r) => r.text === "world");
    assert.deepEqual(plain(world), { text: "world", bold: true, props: { tag: "r1" } });
    assert.deepEqual(plain(pasted.flatMap((b) => b.runs || []).find((r) => r.type === "opaque")), { type: "opaque", xml: "<w:fldSimple/>", text: "PAGE 3" }, "an object's markup, not the markers around it");
    assert.equal(JSON.stringify(plain(m.body)).match(/bookmarkStart|commentRangeStart/g).length, 2, "markers only where they were");
  }],
  ["another document's objects arrive as their text", (api) => {
    api.setSelection(sel(P(4, 0)));
    api.pasteFragment({ kind: "word", origin: "elsewhere", blocks: [{ type: "opaque", xml: "<w:sdt r:id='rId9'/>", text: "Foreign" }, { type: "p", runs: [{ type: "opaque", xml: "<w:fldSimple/>", text: "F2" }] }] });
  }, (m) => {
    const texts = m.body.slice(4).map((b) => b.type + ":" + (b.runs || []).map((r) => (r.type || "") + r.text).join(""));
    assert.ok(texts.includes("p:Foreign"), texts.join());
    assert.ok(texts.includes("p:F2"), texts.join());
    assert.equal(m.body.slice(4).filter((b) => b.type === "opaque").length, 0);
  }],
  ["a cut of a range with an object and its paste bring the object back", (api) => {
    api.setSelection(sel(P(0, 11), P(2, 0))); const data = api.getCopyData(); api.deleteSelection();
    assert.equal(api.model.body.filter((b) => b.type === "opaque").length, 0);
    api.pasteFragment(plain(data.fragment));
  }, () => {}]
];

// Runs each case on a freshly opened document and checks, besides the case's
// own check and the kind's carried members: the Editor.bin handed out for a
// save, the replay of the recorded changes on the opened document, undo back
// to the opened document and redo forward again.
function checkOperations(kind, makeModel, cases, assertCarried) {
  for (const [label, run, check] of cases) {
    const { api, host, ctx } = openEditor(kind, makeModel());
    const opened = plain(api.model);
    run(api);
    check(api.model, api);
    assertCarried(api.model, label);
    const after = plain(api.model);
    assert.deepEqual(plain(ctx.AscCommon.EditorBin.decode(api.asc_nativeGetFile()).model), plain(api.savedModel()), label + ": the saved Editor.bin");
    const replay = openEditor(kind, makeModel(), { changes: recordedChanges(host) });
    assert.deepEqual(plain(replay.api.model), after, label + ": replay");
    while (api.asc_Undo()) { /* back to the start */ }
    assert.deepEqual(plain(api.model), opened, label + ": undo");
    while (api.asc_Redo()) { /* forward again */ }
    assert.deepEqual(plain(api.model), after, label + ": redo");
  }
}

test("word: operations keep carried members and objects, undo restores exactly and replay rebuilds", () => {
  checkOperations("word", wordModel, wordCases, assertWordCarried);
});

test("word: Backspace or Delete beside a block object selects it, and the next press removes it", () => {
  const types = (blocks) => plain(blocks.map((b) => b.type));
  const cellPath = ["body", 3, "rows", 0, 1, "blocks"];
  checkOperations("word", wordModel, [
    ["Backspace twice at the start of the paragraph after it", (api) => {
      api.setSelection(sel(P(2, 0))); api.asc_backspace();
      assert.equal(api._objectSelected().i, 1, "the first press selects it");
      assert.deepEqual(types(api.model.body), ["p", "opaque", "p", "table", "p"]);
      api.asc_backspace();
      assert.deepEqual(plain(api.getSelection()), sel(P(1, 0)), "the caret stays at the paragraph's start");
    }, (m) => { assert.deepEqual(types(m.body), ["p", "p", "table", "p"]); assert.equal(m.body[1].xmlKey, "key-p2"); }],
    ["Delete at the end of the paragraph before it, then Backspace", (api) => { api.setSelection(sel(P(0, 11))); api.asc_delete(); api.asc_backspace(); },
      (m) => { assert.deepEqual(types(m.body), ["p", "p", "table", "p"]); assert.equal(m.body[0].runs[1].text, "world"); }],
    ["in a table cell", (api) => { api.setSelection(sel(P(1, 0, cellPath))); api.asc_backspace(); api.asc_delete(); },
      (m) => { assert.deepEqual(types(m.body[3].rows[0][1].blocks), ["p"]); }],
    ["a moved caret lets go of the object", (api) => {
      api.setSelection(sel(P(2, 0))); api.asc_backspace();
      api.setSelection(sel(P(2, 1))); api.asc_backspace();
    }, (m) => { assert.deepEqual(types(m.body), ["p", "opaque", "p", "table", "p"]); assert.deepEqual(plain(m.body[2].runs.map((r) => r.text)), ["PAGE 3", "b"]); }]
  ], () => {});
  // A marker that stood before the object goes on to the block after it.
  const marked = () => ({ kind: "word", source, body: [
    { type: "p", runs: [{ text: "a" }] },
    { type: "opaque", xml: "<w:sdt/>", text: "Box", before: "<w:bookmarkStart w:id='1'/>" },
    { type: "p", before: "<m/>", runs: [{ text: "b" }] }
  ] });
  checkOperations("word", marked, [
    ["its markers stay", (api) => { api.setSelection(sel(P(2, 0))); api.asc_backspace(); api.asc_backspace(); },
      (m) => { assert.deepEqual(plain(m.body[1]), { type: "p", before: "<w:bookmarkStart w:id='1'/><m/>", runs: [{ text: "b" }] }); }]
  ], () => {});
});

test("word: opening keeps objects in the body and in cells, and the document's own members", () => {
  const { api } = openEditor("word", wordModel());
  assertWordCarried(api.model, "open");
  assert.deepEqual(plain(api.model.body[1]), { type: "opaque", xml: "<w:sdt/>", text: "Control text", width: 200, height: 30, props: { id: 7 } }, "an object gains nothing");
  assert.deepEqual(plain(api.model.body[3].rows[0][1].blocks.map((b) => b.type)), ["opaque", "p"]);
});

test("word: markers around paragraphs and runs are never written twice nor dropped when paragraphs split and join", () => {
  const marked = () => ({ kind: "word", source, body: [
    { type: "p", before: "<b0/>", after: "<e0/>", open: "<w:p w14:paraId='0A'>", runs: [{ text: "abc", before: "<r0/>" }] },
    { type: "p", before: "<b1/>", after: "<e1/>", open: "<w:p w14:paraId='0B'>", runs: [{ text: "def", before: "<r1/>" }] },
    { type: "p", before: "<b2/>", after: "<e2/>", runs: [] }
  ] });
  const markers = (m) => JSON.stringify(plain(m.body)).match(/<[be]\d\/>|<r\d\/>|paraId='0[AB]'/g);
  checkOperations("word", marked, [
    ["a split inside a run", (api) => { api.setSelection(sel(P(0, 1))); api.asc_enter(); },
      (m) => { assert.deepEqual(plain(m.body[1]), { type: "p", runs: [{ text: "bc" }] }); assert.deepEqual(markers(m), ["<b0/>", "<e0/>", "paraId='0A'", "<r0/>", "<b1/>", "<e1/>", "paraId='0B'", "<r1/>", "<b2/>", "<e2/>"]); }],
    ["Backspace joins the next paragraph with its markers", (api) => { api.setSelection(sel(P(1, 0))); api.asc_backspace(); api.setSelection(sel(P(0, 6))); api.asc_delete(); },
      (m) => { assert.deepEqual(plain(m.body), [{ type: "p", before: "<b0/>", after: "<e0/><e1/><b2/><e2/>", open: "<w:p w14:paraId='0A'>", runs: [{ text: "abc", before: "<r0/>" }, { text: "def", before: "<b1/><r1/>" }] }]); }],
    ["a deleted range across paragraphs keeps the last one's end markers", (api) => { api.setSelection(sel(P(0, 1), P(1, 1))); api.deleteSelection(); },
      (m) => { assert.deepEqual(plain(m.body[0]), { type: "p", before: "<b0/>", after: "<e0/><e1/>", open: "<w:p w14:paraId='0A'>", runs: [{ text: "a", before: "<r0/>" }, { text: "ef", before: "<r1/>" }] }); }]
  ], () => {});
});

test("word: a copy from the same file opened again keeps its objects, one from a new document does not", () => {
  const copyAll = (model) => {
    const { api } = openEditor("word", model);
    api.setSelection(sel(P(0, 0), P(2, 3)));
    return plain(api.getCopyData().fragment);
  };
  const objectsAfterPaste = (fragment) => {
    const { api } = openEditor("word", wordModel());
    api.setSelection(sel(P(4, 0)));
    api.pasteFragment(fragment);
    return api.model.body.slice(4).filter((b) => b.type === "opaque").length;
  };
  assert.equal(objectsAfterPaste(copyAll(wordModel())), 1, "same package: the object stays an object");
  const unsaved = wordModel();
  delete unsaved.source;
  assert.equal(objectsAfterPaste(copyAll(unsaved)), 0, "a document without a package is another document");
});

// ------------------------------------------------------------------ cells

function cellModel() {
  return {
    kind: "cell", source: { format: "xlsx", package: "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==" }, definedNames: [{ name: "X" }],
    sheets: [
      { name: "Data", ...read("sheet"), cells: [
        { ref: "A1", value: "1", type: "n", s: 3, ...read("a1") },
        { ref: "B1", s: 5 },
        { ref: "C1", value: "x", type: "s", xml: "<c r='C1'/>", xmlKey: "key-c1" },
        { ref: "A2", formula: "A1*2", value: "2", type: "n", s: 4, shared: { si: 0 } }
      ] },
      { name: "Other", frozen: { row: 1 }, cells: [] }
    ]
  };
}

const cellCases = [
  ["typing into a styled cell keeps its style and members", (api) => { api.asc_setCellInput(0, 0, "5"); },
    (m, api) => { assert.deepEqual(plain(m.sheets[0].cells[0]), { ref: "A1", value: "5", type: "n", s: 3, ...read("a1") }); assert.equal(api.cellText(0, 1, 0), "10"); assert.equal(api.savedModel().sheets[0].cells[3].value, "10"); assert.deepEqual(plain(m.sheets[0].cells[3].shared), { si: 0 }); }],
  ["typing into a style-only cell fills it and keeps the style", (api) => { api.asc_setCellInput(0, 1, "hi"); },
    (m) => { assert.deepEqual(plain(m.sheets[0].cells[1]), { ref: "B1", s: 5, value: "hi", type: "s" }); }],
  ["emptying cells keeps those that carry a style and removes plain ones", (api) => { api.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 2 } }); api.asc_emptyCells(); },
    (m) => { assert.deepEqual(plain(m.sheets[0].cells.slice(0, 2)), [{ ref: "A1", s: 3, ...read("a1") }, { ref: "B1", s: 5 }]); assert.equal(m.sheets[0].cells.some((c) => c.ref === "C1"), false); }],
  ["a copy pasted in the same workbook brings the cells' style", (api) => {
    api.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 1 } }); const data = api.getCopyData();
    api.setSelection({ a: { r: 4, c: 0 }, f: { r: 4, c: 0 } }); api.pasteFragment(plain(data.fragment));
  }, (m) => { assert.deepEqual(plain(m.sheets[0].cells.filter((c) => c.ref === "A5" || c.ref === "B5")), [{ ref: "A5", value: "1", type: "n", s: 3, props: { tag: "a1" } }, { ref: "B5", s: 5 }]); }],
  ["another workbook's cells bring their content only", (api) => {
    api.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 0 } });
    api.pasteFragment({ kind: "cell", origin: "elsewhere", rows: [[{ value: "9", type: "n", s: 40 }]] });
  }, (m) => { assert.deepEqual(plain(m.sheets[0].cells[0]), { ref: "A1", value: "9", type: "n", s: 3, ...read("a1") }); }],
  ["sheets keep their members when others are added, renamed and removed", (api) => {
    api.asc_addWorksheet("New"); api.asc_renameWorksheet(0, "Renamed"); api.asc_deleteWorksheet(2); api.asc_setColumnWidth(2, 90);
  }, (m) => { assert.equal(m.sheets[0].xmlKey, "key-sheet"); assert.deepEqual(plain(m.sheets[1].frozen), { row: 1 }); }]
];

test("cell: operations keep cells' styles and members, undo restores exactly and replay rebuilds", () => {
  checkOperations("cell", cellModel, cellCases, (m, label) => {
    assert.deepEqual(plain(m.definedNames), [{ name: "X" }], label + ": workbook member");
    assert.equal(m.source.format, "xlsx", label + ": source");
  });
});

// ------------------------------------------------------------------ slides

function slideModel() {
  return {
    kind: "slide", source: { format: "pptx", package: "UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==" }, size: { width: 720, height: 405 },
    slides: [{ ...read("s0"), shapes: [
      { type: "text", x: 10, y: 10, width: 300, height: 50, ...read("t0"), paragraphs: [{ type: "p", ...read("tp"), runs: [{ text: "Title", ...read("tr") }] }] },
      { type: "opaque", x: 40, y: 100, width: 400, height: 200, xml: "<p:graphicFrame/>", text: "Q1\tQ2" }
    ] }]
  };
}

const slideObject = { type: "opaque", x: 40, y: 100, width: 400, height: 200, xml: "<p:graphicFrame/>", text: "Q1\tQ2" };

const slideCases = [
  ["typing in a text box keeps the box's, paragraph's and run's members", (api) => {
    api.setSelection({ slide: 0, shapes: [0], text: sel(P(0, 5, ["slides", 0, "shapes", 0, "paragraphs"])) }); api.asc_typeText("!"); api.asc_enter();
  }, (m) => { const sh = m.slides[0].shapes[0]; assert.equal(sh.xmlKey, "key-t0"); assert.equal(sh.paragraphs[0].runs[0].xmlKey, "key-tr"); assert.equal(sh.paragraphs[1].props.tag, "tp"); }],
  ["moving, resizing and a new slide size leave an object's box as read", (api) => {
    api.setSelection({ slide: 0, shapes: [0, 1], text: null }); api.asc_moveShapes(5, 5); api.asc_setShapeBox(1, { x: 0, y: 0, width: 10, height: 10 }); api.asc_setSlideSize(960, 540);
  }, (m) => { assert.equal(m.slides[0].shapes[0].x > 10, true); }],
  ["duplicating a slide copies its object whole and the other shapes without their identity", (api) => { api.asc_duplicateSlide(); api.asc_addSlide(); },
    (m) => { assert.deepEqual(plain(m.slides[1].shapes[1]), slideObject); assert.equal(m.slides[1].shapes[0].xmlKey, undefined); assert.deepEqual(plain(m.slides[1].shapes[0].props), { tag: "t0" }); assert.equal(m.slides[0].xmlKey, "key-s0"); }],
  ["copy and paste of an object in the same presentation keeps it; another's becomes a text box", (api) => {
    api.setSelection({ slide: 0, shapes: [1], text: null }); const data = api.getCopyData();
    api.pasteFragment(plain(data.fragment));
    api.pasteFragment({ kind: "slide", origin: "elsewhere", shapes: [{ type: "opaque", x: 1, y: 2, width: 3, height: 4, xml: "<p:grpSp/>", text: "Group" }] });
  }, (m) => {
    assert.deepEqual(plain(m.slides[0].shapes[2]), slideObject);
    assert.equal(m.slides[0].shapes[3].type, "text");
    assert.equal(m.slides[0].shapes[3].paragraphs[0].runs[0].text, "Group");
  }],
  ["deleting the other shape keeps the object", (api) => { api.setSelection({ slide: 0, shapes: [0], text: null }); api.deleteSelection(); },
    (m) => { assert.deepEqual(plain(m.slides[0].shapes), [slideObject]); }]
];

test("slide: operations keep objects and members, undo restores exactly and replay rebuilds", () => {
  checkOperations("slide", slideModel, slideCases, (m, label) => {
    assert.ok(m.slides[0].shapes.some((s) => JSON.stringify(plain(s)) === JSON.stringify(slideObject)), label + ": object as read");
    assert.equal(m.source.format, "pptx", label + ": source");
  });
});

test("slide: an object that names its slide's relationships is pasted whole on its own slide only", () => {
  const chart = { type: "opaque", x: 1, y: 1, width: 50, height: 50, text: "Chart",
    xml: "<p:graphicFrame xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><c:chart r:id='rId3'/></p:graphicFrame>" };
  const model = () => ({ kind: "slide", source, size: { width: 720, height: 405 }, slides: [{ part: "ppt/slides/slide1.xml", shapes: [chart] }, { part: "ppt/slides/slide2.xml", shapes: [] }] });
  checkOperations("slide", model, [
    ["copied and pasted on the same slide and on the next", (api) => {
      api.setSelection({ slide: 0, shapes: [0], text: null }); const data = plain(api.getCopyData().fragment);
      api.pasteFragment(data);
      api.setSelection({ slide: 1, shapes: [], text: null }); api.pasteFragment(data);
    }, (m) => {
      assert.deepEqual(plain(m.slides[0].shapes[1]), chart, "its own slide: the object");
      assert.equal(m.slides[1].shapes[0].type, "text", "another slide: its text");
      assert.equal(m.slides[1].shapes[0].paragraphs[0].runs[0].text, "Chart");
    }]
  ], () => {});
});

test("what a document holds beyond plain values, for the question before a plain-format save", () => {
  const facts = (kind, model) => plain(openEditor(kind, model).api.asc_getSaveFacts());
  const cases = [
    ["word", { kind: "word", body: [{ type: "p", runs: [{ text: "plain" }] }] }, { formatting: false, carried: false, objects: false, tables: false }],
    ["word", wordModel(), { formatting: true, carried: true, objects: true, tables: true, sourceFormat: "docx" }],
    ["word", { kind: "word", page: { width: 500, height: 700, margin: { top: 10, right: 10, bottom: 10, left: 10 } }, body: [{ type: "p", runs: [{ text: "a", size: 14 }] }] }, { formatting: true, carried: false }],
    ["cell", { kind: "cell", sheets: [{ name: "A", cells: [{ ref: "A1", value: "1", type: "n" }] }] }, { sheets: 1, formulas: false, formatting: false, carried: false }],
    ["cell", cellModel(), { sheets: 2, formulas: true, carried: true, sourceFormat: "xlsx" }],
    ["slide", { kind: "slide", width: 720, height: 540, slides: [{ shapes: [] }], odfLosses: ["slideLooks", 3, "textlessShapes"] },
      { carried: true, odfLosses: ["slideLooks", "textlessShapes"] }]
  ];
  for (const [kind, model, expected] of cases) {
    const got = facts(kind, model);
    for (const [k, v] of Object.entries(expected)) assert.deepEqual(got[k], v, `${kind} ${k}`);
  }
});
