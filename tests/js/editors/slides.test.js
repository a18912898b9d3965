"use strict";
// The slide editor's presentation features: layouts and placeholders, stacking order.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, load, plain } = require("./harness.js");

const text = (sh) => sh.paragraphs.map((p) => p.runs.map((r) => r.text).join("")).join("\n");

test("slide: a new presentation starts with a title slide whose placeholders hold no text", () => {
  const { ctx } = load("slide");
  const empty = ctx.AscCommon.EditorBin.empty("slide");
  assert.equal(empty.slides.length, 1);
  assert.equal(empty.slides[0].layout, "title");
  assert.deepEqual(plain(empty.slides[0].shapes.map((s) => [s.placeholder, s.paragraphs[0].base.size, s.paragraphs[0].runs.length])),
    [["ctrTitle", 44, 0], ["subTitle", 24, 0]]);
});

test("slide: new slides come with their layout's placeholders, and a slide changes layout keeping its text", () => {
  const { api } = openEditor("slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [] }] });
  const cases = [
    // layout, placeholders and their frames as fractions of the slide
    ["title", [["ctrTitle", 72, 97.2], ["subTitle", 108, 210.6]]],
    ["titleContent", [["title", 36, 24.3], ["body", 36, 109.35]]],
    ["titleOnly", [["title", 36, 24.3]]],
    ["blank", []],
    [undefined, [["title", 36, 24.3], ["body", 36, 109.35]]]
  ];
  for (const [layout, expected] of cases) {
    api.asc_addSlide(layout);
    const slide = api.model.slides[api.asc_getCurrentSlide()];
    assert.deepEqual(plain(slide.shapes.map((s) => [s.placeholder, s.x, s.y])), expected, String(layout));
  }
  assert.equal(api.asc_changeLayout("nonsense"), false);

  // Title and content with typed text, then title only: the title moves, the typed body stays,
  // then title slide: the title becomes the centred title, a subtitle is added.
  api.asc_addSlide("titleContent");
  const s = api.asc_getCurrentSlide(), c = (k) => ["slides", s, "shapes", k, "paragraphs"];
  api.setSelection({ slide: s, shapes: [0], text: { a: { c: c(0), i: 0, o: 0 }, f: { c: c(0), i: 0, o: 0 } } });
  api.asc_typeText("Plan");
  api.setSelection({ slide: s, shapes: [1], text: { a: { c: c(1), i: 0, o: 0 }, f: { c: c(1), i: 0, o: 0 } } });
  api.asc_typeText("Steps");
  api.setSelection({ slide: s, shapes: [], text: null });
  api.asc_changeLayout("title");
  const shapes = api.model.slides[s].shapes;
  assert.deepEqual(plain(shapes.map((sh) => [sh.placeholder, text(sh), sh.paragraphs[0].base.size])), [["ctrTitle", "Plan", 44], ["subTitle", "Steps", 24]]);
  assert.equal(api.model.slides[s].layout, "title");
  assert.deepEqual([shapes[0].x, shapes[0].y], [72, 97.2]);
  api.asc_changeLayout("blank");
  assert.deepEqual(plain(api.model.slides[s].shapes.map(text)), ["Plan", "Steps"], "typed text never goes with a layout");
  api.asc_Undo(); api.asc_Undo();
  assert.equal(api.model.slides[s].layout, "titleContent");
  assert.deepEqual(plain(api.model.slides[s].shapes.map((sh) => [sh.placeholder, sh.y])), [["title", 24.3], ["body", 109.35]]);
  // An empty placeholder the new layout lacks leaves.
  api.asc_addSlide("titleContent");
  api.asc_changeLayout("titleOnly");
  assert.deepEqual(plain(api.model.slides[api.asc_getCurrentSlide()].shapes.map((sh) => sh.placeholder)), ["title"]);
});

test("slide: bring forward and send backward move a shape one step", () => {
  const box = (n) => ({ type: "text", x: n, y: n, width: 50, height: 20, paragraphs: [{ type: "p", runs: [{ text: String(n) }] }] });
  const { api } = openEditor("slide", { kind: "slide", slides: [{ shapes: [box(1), box(2), box(3)] }] });
  const order = () => plain(api.model.slides[0].shapes.map(text));
  api.setSelection({ slide: 0, shapes: [0], text: null });
  api.asc_bringForward();
  assert.deepEqual(order(), ["2", "1", "3"]);
  assert.deepEqual(plain(api.getSelection().shapes), [1], "the moved shape stays selected");
  api.asc_bringForward(); api.asc_bringForward();
  assert.deepEqual(order(), ["2", "3", "1"], "the top one stays on top");
  api.asc_sendBackward();
  assert.deepEqual(order(), ["2", "1", "3"]);
});

test("slide: several slides move at once to where they are dropped; hide, notes and undo", () => {
  const deck = (n) => ({ kind: "slide", slides: Array.from({ length: n }, (_, i) => ({ shapes: [{ type: "text", x: 0, y: 0, width: 10, height: 10, paragraphs: [{ type: "p", runs: [{ text: String.fromCharCode(65 + i) }] }] }] })) });
  const { api } = openEditor("slide", deck(5));
  const order = () => api.model.slides.map((sl) => text(sl.shapes[0])).join("");
  const cases = [
    // selected slides, drop before, order after, first moved lands at
    [[1, 3], 5, "ACEBD", 3],
    [[3, 4], 0, "BDACE", 0],
    [[0, 4], 2, "DBEAC", 1],
    [[2], 3, "DBEAC", 2],        // dropped where it already is: nothing changes
    [[4, 0, 4], 5, "BEADC", 3]   // repeated and unsorted indexes count once, in slide order
  ];
  for (const [list, to, expected, first] of cases) {
    api.asc_moveSlides(list, to);
    assert.equal(order(), expected, JSON.stringify([list, to]));
    assert.equal(api.asc_getCurrentSlide(), first);
  }
  const moves = api.History.index;
  assert.equal(moves, 4, "one undo step per move that changed the order");
  api.asc_Undo();
  assert.equal(order(), "DBEAC");

  api.asc_hideSlides([1, 2], true);
  assert.deepEqual(plain(api.model.slides.map((s) => !!s.hidden)), [false, true, true, false, false]);
  api.asc_hideSlides([1], false);
  assert.equal("hidden" in api.model.slides[1], false, "a shown slide carries no member");

  assert.equal(api.asc_setNotes(3, "Say hello\r\nthen goodbye"), true);
  assert.equal(api.asc_getNotes(3), "Say hello\nthen goodbye");
  assert.equal(api.asc_setNotes(3, "Say hello\nthen goodbye"), false, "the same notes are no change");
  api.asc_setNotes(3, "");
  assert.equal("notes" in api.model.slides[3], false);
  api.asc_Undo();
  assert.equal(api.asc_getNotes(3), "Say hello\nthen goodbye");
});

test("slide: preset geometries give their outlines", () => {
  const { ctx } = load("slide");
  const path = (g) => ctx.AscSlide.presetPath(g, 100, 50);
  const cases = [
    ["rect", "M0 0 L100 0 L100 50 L0 50 Z"],
    ["roundRect", "M8.33 0 L91.67 0 Q100 0 100 8.33 L100 41.67 Q100 50 91.67 50 L8.33 50 Q0 50 0 41.67 L0 8.33 Q0 0 8.33 0 Z"],
    ["ellipse", "M0 25 A50 25 0 1 0 100 25 A50 25 0 1 0 0 25 Z"],
    ["triangle", "M50 0 L100 50 L0 50 Z"],
    ["rightArrow", "M0 12.5 L75 12.5 L75 0 L100 25 L75 50 L75 37.5 L0 37.5 Z"],
    ["leftArrow", "M100 12.5 L25 12.5 L25 0 L0 25 L25 50 L25 37.5 L100 37.5 Z"],
    ["upArrow", "M25 50 L25 25 L0 25 L50 0 L100 25 L75 25 L75 50 Z"],
    ["downArrow", "M25 0 L25 25 L0 25 L50 50 L100 25 L75 25 L75 0 Z"],
    ["line", "M0 0 L100 50"],
    ["straightConnector1", "M0 0 L100 50"],
    ["unknownPreset", "M0 0 L100 0 L100 50 L0 50 Z"]
  ];
  for (const [geometry, expected] of cases) assert.equal(path(geometry), expected, geometry);
  assert.deepEqual(plain(ctx.AscSlide.PRESETS), cases.slice(0, 10).map((c) => c[0]), "every offered preset has its own outline");
});

test("slide: shapes are added with fill and outline, take text, and change look in one undo step", () => {
  const { api } = openEditor("slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [] }] });
  assert.equal(api.asc_addShape("hexagonOfDoom"), false);
  api.asc_addShape("ellipse");
  const sh = api.model.slides[0].shapes[0];
  assert.deepEqual(plain({ g: sh.geometry, fill: sh.fill, outline: sh.outline, box: [sh.x, sh.y, sh.width, sh.height] }),
    { g: "ellipse", fill: "4472C4", outline: { color: "2F528F", width: 1 }, box: [270, 151.88, 180, 101.25] });
  const c = ["slides", 0, "shapes", 0, "paragraphs"];
  api.setSelection({ slide: 0, shapes: [0], text: { a: { c, i: 0, o: 0 }, f: { c, i: 0, o: 0 } } });
  api.asc_typeText("Inside");
  api.setSelection({ slide: 0, shapes: [0], text: null });
  api.asc_setShapeLook({ fill: "none", outline: null, rotation: 30 });
  assert.deepEqual(plain([sh.fill, "outline" in sh, sh.rotation, text(sh)]), ["none", false, 30, "Inside"]);
  api.asc_Undo();
  assert.deepEqual(plain([sh.fill, sh.outline.color, "rotation" in sh]), ["4472C4", "2F528F", false]);
  api.asc_addShape("line");
  const line = api.model.slides[0].shapes[1];
  assert.deepEqual(plain([line.height, "fill" in line, line.outline.color]), [0, false, "000000"], "a line has no fill and no height");
});

test("slide: bullets and numbering with levels; labels count per level", () => {
  const { ctx } = load("slide");
  const n = { auto: "arabicPeriod" }, dot = { char: "\u2022" };
  const cases = [
    // paragraphs as [level, bullet], labels
    [[[0, n], [0, n], [1, n], [1, n], [0, n]], ["1.", "2.", "1.", "2.", "3."]],
    [[[0, n], [0, undefined], [0, n]], ["1.", "", "1."]],
    [[[0, dot], [1, { auto: "alphaLcParenR" }], [1, { auto: "alphaLcParenR" }]], ["\u2022", "a)", "b)"]],
    [[[0, { auto: "arabicPeriod", start: 4 }], [0, n]], ["4.", "5."]],
    [[[0, "none"]], [""]]
  ];
  for (const [paras, labels] of cases) {
    const list = paras.map(([level, bullet]) => ({ type: "p", level, bullet, runs: [] }));
    assert.deepEqual(plain(ctx.AscSlide.bulletLabels(list)), labels, JSON.stringify(paras));
  }
  assert.deepEqual(plain(ctx.AscSlide.bulletLabels([{ type: "p", base: { bullet: dot }, runs: [] }, { type: "p", base: { bullet: dot }, bullet: "none", runs: [] }])),
    ["\u2022", ""], "a placeholder's bullet unless the paragraph says none");

  const { api } = openEditor("slide", { kind: "slide", slides: [{ shapes: [{ type: "text", x: 0, y: 0, width: 100, height: 40,
    paragraphs: ["a", "b", "c"].map((t) => ({ type: "p", base: { bullet: dot }, runs: [{ text: t }] })) }] }] });
  const c = ["slides", 0, "shapes", 0, "paragraphs"];
  const paras = () => plain(api.model.slides[0].shapes[0].paragraphs.map((p) => [p.level || 0, p.bullet === undefined ? "-" : p.bullet]));
  api.setSelection({ slide: 0, shapes: [0], text: { a: { c, i: 1, o: 0 }, f: { c, i: 2, o: 1 } } });
  api.asc_changeLevel(1); api.asc_changeLevel(1);
  assert.deepEqual(paras(), [[0, "-"], [2, "-"], [2, "-"]]);
  api.asc_changeLevel(-5);
  assert.deepEqual(paras(), [[0, "-"], [0, "-"], [0, "-"]], "never below the first level");
  api.asc_toggleList("bullet");
  assert.deepEqual(paras(), [[0, "-"], [0, "none"], [0, "none"]], "bulleted already: off, against the layout's bullet");
  api.asc_toggleList("number");
  assert.deepEqual(paras(), [[0, "-"], [0, { auto: "arabicPeriod" }], [0, { auto: "arabicPeriod" }]]);
  api.asc_Undo();
  assert.deepEqual(paras(), [[0, "-"], [0, "none"], [0, "none"]]);
});

const cellText = (t) => t.rows.map((row) => row.cells.map((c) => c.paragraphs.map((p) => p.runs.map((r) => r.text).join("")).join("/")).join("|"));

test("slide: a table takes typing cell by cell, Tab moves on and adds a row at the end, rows and columns come and go", () => {
  const { api } = openEditor("slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [] }] });
  assert.equal(api.asc_addTable(2, 2), true);
  const table = () => api.model.slides[0].shapes[0];
  assert.deepEqual(plain([table().type, table().columns, table().rows.length, table().width]), ["table", [288, 288], 2, 576]);
  for (const [key, text] of [[0, "Region"], [1, "Sales"], [1, "North"], [1, "12"], [1, "South"]]) {
    if (key) api.asc_moveToCell(key);
    api.asc_typeText(text);
  }
  // Tab in the last cell added a third row.
  assert.deepEqual(plain(cellText(table())), ["Region|Sales", "North|12", "South|"]);
  assert.equal(table().height, 86.4);
  api.asc_moveToCell(-1);
  assert.deepEqual(plain(api.asc_getTableCell()), { k: 0, r: 1, c: 1 });
  // Shift+Tab selected the previous cell's text: typing replaces it.
  api.asc_typeText("7");
  const cases = [
    // command, rows after, columns after, width after
    ["columnRight", ["Region|Sales|", "North|7|", "South||"], 864],
    ["rowAbove", ["Region|Sales|", "||", "North|7|", "South||"], 864],
    ["deleteColumn", ["Region|Sales", "|", "North|7", "South|"], 576],
    ["deleteRow", ["Region|Sales", "North|7", "South|"], 576]
  ];
  for (const [command, rows, width] of cases) {
    assert.equal(api.asc_tableCommand(command), true, command);
    assert.deepEqual(plain(cellText(table())), rows, command);
    assert.equal(table().width, width, command);
    assert.equal(table().columns.length, rows[0].split("|").length, command);
  }
  api.asc_setCellFill("ffc000");
  assert.equal(table().rows[api.asc_getTableCell().r].cells[api.asc_getTableCell().c].fill, "FFC000");
  // Every step undoes back to the empty slide.
  while (api.asc_Undo());
  assert.equal(api.model.slides[0].shapes.length, 0);
});

test("slide: merged cells stay merged and inside the table when rows and columns go", () => {
  const merged = {
    type: "table", x: 10, y: 10, width: 300, height: 60, columns: [100, 100, 100],
    rows: [
      { height: 30, cells: [{ paragraphs: [{ runs: [{ text: "Wide" }] }], span: 3 }, { paragraphs: [], merged: "h" }, { paragraphs: [], merged: "h" }] },
      { height: 30, cells: [{ paragraphs: [{ runs: [{ text: "a" }] }] }, { paragraphs: [{ runs: [{ text: "b" }] }] }, { paragraphs: [{ runs: [{ text: "c" }] }] }] }
    ]
  };
  const { api } = openEditor("slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [merged] }] });
  const c = (r, col) => ["slides", 0, "shapes", 0, "rows", r, "cells", col, "paragraphs"];
  api.setSelection({ slide: 0, shapes: [0], text: { a: { c: c(1, 2), i: 0, o: 0 }, f: { c: c(1, 2), i: 0, o: 0 } } });
  api.asc_tableCommand("deleteColumn");
  const t = api.model.slides[0].shapes[0];
  assert.deepEqual(plain(t.rows[0].cells.map((cell) => [cell.span, cell.merged])), [[2, null], [null, "h"]]);
  api.asc_tableCommand("deleteColumn");
  assert.deepEqual(plain(t.rows[0].cells.map((cell) => [cell.span, cell.merged])), [[null, null]]);
  // Tab passes over merged cells.
  api.asc_Undo(); api.asc_Undo();
  api.setSelection({ slide: 0, shapes: [0], text: { a: { c: c(0, 0), i: 0, o: 0 }, f: { c: c(0, 0), i: 0, o: 0 } } });
  api.asc_moveToCell(1);
  assert.deepEqual(plain(api.asc_getTableCell()), { k: 0, r: 1, c: 0 });
});

test("slide: shapes group into one that moves and resizes with its children, and ungroup in place", () => {
  const box = (x, y, w, h, text) => ({ type: "text", x, y, width: w, height: h, paragraphs: [{ runs: [{ text }] }] });
  const { api } = openEditor("slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ shapes: [
    box(0, 0, 50, 50, "back"), box(100, 100, 100, 50, "A"), box(300, 200, 100, 100, "B"), box(600, 0, 50, 50, "front")] }] });
  const shapes = () => api.model.slides[0].shapes;
  api.setSelection({ slide: 0, shapes: [1, 2], text: null });
  assert.equal(api.asc_groupShapes(), true);
  // The group stands where its topmost child stood among the others.
  assert.deepEqual(plain(shapes().map((s) => s.type)), ["text", "group", "text"]);
  assert.deepEqual(plain([shapes()[1].x, shapes()[1].y, shapes()[1].width, shapes()[1].height]), [100, 100, 300, 200]);
  assert.deepEqual(plain(api.getSelection().shapes), [1]);
  const cases = [
    // box of the group, children's frames after
    [{ x: 110, y: 120 }, [[110, 120, 100, 50], [310, 220, 100, 100]]],
    [{ width: 150, height: 400 }, [[110, 120, 50, 100], [210, 320, 50, 200]]]
  ];
  for (const [box2, frames] of cases) {
    api.asc_setShapeBox(1, box2);
    assert.deepEqual(plain(shapes()[1].children.map((c) => [c.x, c.y, c.width, c.height])), frames, JSON.stringify(box2));
  }
  assert.equal(api.asc_ungroupShapes(), true);
  assert.deepEqual(plain(shapes().map((s) => [s.paragraphs[0].runs[0].text, s.x, s.y])), [["back", 0, 0], ["A", 110, 120], ["B", 210, 320], ["front", 600, 0]]);
  assert.deepEqual(plain(api.getSelection().shapes), [1, 2]);
  // One shape alone is no group; undo restores the original slide.
  api.setSelection({ slide: 0, shapes: [0], text: null });
  assert.equal(api.asc_groupShapes(), false);
  while (api.asc_Undo());
  assert.deepEqual(plain(shapes().map((s) => [s.type, s.x])), [["text", 0], ["text", 100], ["text", 300], ["text", 600]]);
});
