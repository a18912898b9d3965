"use strict";
// The word page layout, headless, with a fixed-width measurer: every character is half its
// font size wide and a line is 1.2 times the size high. With size 10 and a 220 × 140 page with
// 10 pt margins a line holds 40 characters and a page 10 lines.
const test = require("node:test");
const assert = require("node:assert/strict");
const { load } = require("./harness.js");

const { ctx } = load("word");
const { Layout } = ctx.AscWord;

const measure = { width: (text, font) => text.length * font.size / 2, lineHeight: (font) => font.size * 1.2 };
const STYLES = { defaults: { run: { font: "Mono", size: 10 }, para: {} }, paragraph: { Normal: { name: "Normal", default: true, canonical: "Normal", run: {}, para: {} } }, character: {} };
const PAGE = { width: 220, height: 140, margin: { top: 10, right: 10, bottom: 10, left: 10 } };

const para = (text, props, extra) => Object.assign({ type: "p", runs: text ? [{ text }] : [] }, props ? { props } : {}, extra || {});
// A paragraph of n full lines (four nine-letter words and their spaces each).
const lines = (n, props, extra) => para(Array.from({ length: n * 4 }, () => "abcdefghi").join(" "), props, extra);
const doc = (body, page = PAGE) => ({ kind: "word", styles: STYLES, page, body });

function layOut(model, options = {}) {
  const layout = new Layout(Object.assign({ measure }, options));
  layout.update(model);
  return layout;
}
// Each page as its items: "block:from-to" (lines or rows).
const shape = (layout, model) => Array.from(layout.pages, (pg) => pg.items.map((it) => `${model.body.indexOf(it.block)}:${it.from}-${it.to}`).join(" "));

test("layout: lines break at spaces, inside long words, at tabs, line ends, pictures and page breaks", () => {
  const W = (n) => "w".repeat(n);
  const cases = [
    ["words fill a line", [{ text: `${W(19)} ${W(19)} ${W(4)}` }], [[0, 40], [40, 44]]],
    ["a word longer than a line", [{ text: W(100) }], [[0, 40], [40, 80], [80, 100]]],
    ["spaces hang at the line end", [{ text: `${W(40)}   ${W(3)}` }], [[0, 43], [43, 46]]],
    ["a tab goes to the next stop, or to the next line", [{ text: `ab\t${W(30)}` }, { text: `\t${W(30)}` }], [[0, 33], [33, 64]]],
    ["a line end, and one at the end", [{ text: "ab\ncd\n" }], [[0, 3], [3, 6], [6, 6]]],
    ["a picture is one character of its size", [{ text: "abc " }, { picture: "p.png", width: 150, height: 50 }, { text: " d" }], [[0, 7]]],
    ["a wide picture goes to its own line", [{ text: "abc " }, { picture: "p.png", width: 190, height: 50 }], [[0, 4], [4, 5]]],
    ["runs of other sizes", [{ text: W(10) }, { text: W(10), size: 20 }], [[0, 20]]],
    ["an empty paragraph has one line", [], [[0, 0]]],
  ];
  for (const [name, runs, want] of cases) {
    const p = { type: "p", runs };
    const layout = layOut(doc([p]));
    assert.deepEqual(Array.from(layout.lines(p), (l) => [l.start, l.end]), want, name);
  }
  const p = { type: "p", runs: [{ text: "abc " }, { picture: "p.png", width: 150, height: 50 }, { text: "x" }, { text: "y", size: 20 }] };
  const layout = layOut(doc([p]));
  assert.equal(layout.lines(p)[0].height, 50, "a picture sets its line's height");
  const tall = para("x", { line: 2 }), exact = para("x", { lineExact: 30 }), least = para("x", { lineAtLeast: 5 });
  const l2 = layOut(doc([tall, exact, least]));
  assert.deepEqual([tall, exact, least].map((q) => l2.lines(q)[0].height), [24, 30, 12], "multiple, exact and at-least line rules");
});

test("layout: paragraphs split across pages line by line, with widow, orphan and keep rules", () => {
  const ones = (n, props) => Array.from({ length: n }, (_, k) => para(`line ${k}`, props));
  const cases = [
    ["one-line paragraphs fill pages", () => ones(25), ["0:0-1 1:0-1 2:0-1 3:0-1 4:0-1 5:0-1 6:0-1 7:0-1 8:0-1 9:0-1", /^10:0-1/, /^20:0-1 .* 24:0-1$/]],
    ["a long paragraph splits at the page foot", () => ones(3).concat([lines(15)]), ["0:0-1 1:0-1 2:0-1 3:0-7", "3:7-15"]],
    ["a widow takes a line with it", () => ones(1).concat([lines(10)]), ["0:0-1 1:0-8", "1:8-10"]],
    ["without widow control the last line goes alone", () => ones(1).concat([lines(10, { widowControl: false })]), ["0:0-1 1:0-9", "1:9-10"]],
    ["an orphan moves its paragraph", () => ones(9).concat([lines(3)]), [/ 8:0-1$/, "9:0-3"]],
    ["a kept heading goes with its paragraph", () => ones(8).concat([para("Heading", { keepNext: true }), lines(3)]), [/ 7:0-1$/, "8:0-1 9:0-3"]],
    ["kept lines move together", () => ones(8).concat([lines(3, { keepLines: true, widowControl: false })]), [/ 7:0-1$/, "8:0-3"]],
    ["page break before", () => ones(2).concat([para("x", { pageBreakBefore: true })]), ["0:0-1 1:0-1", "2:0-1"]],
    ["a page break in the text", () => [{ type: "p", runs: [{ text: "ab" }, { type: "opaque", xml: '<w:r><w:br w:type="page"/></w:r>', text: "" }, { text: "cd" }] }, para("e")], ["0:0-1", "0:1-2 1:0-1"]],
    ["a page break ends its paragraph's page", () => [{ type: "p", runs: [{ text: "ab" }, { type: "opaque", xml: '<w:r><w:br w:type="page"/></w:r>', text: "" }] }, para("e")], ["0:0-1", "1:0-1"]],
    ["a heading at a page's top is not moved", () => [para("H", { keepNext: true }), lines(12)], ["0:0-1 1:0-9", "1:9-12"]],
    ["table rows move to the next page whole", () => ones(8).concat([{ type: "table", colWidths: [100, 100], rows: [[{ blocks: [para("a")] }, { blocks: [para("b c")] }], [{ blocks: [para("d")] }, { blocks: [para("e")] }]] }]), [/ 7:0-1 8:0-1$/, "8:1-2"]],
  ];
  for (const [name, body, want] of cases) {
    const model = doc(body());
    const got = shape(layOut(model), model);
    assert.equal(got.length, want.length, `${name}: ${JSON.stringify(got)}`);
    want.forEach((w, k) => (w instanceof RegExp ? assert.match(got[k], w, name) : assert.equal(got[k], w, name)));
  }
});

test("layout: header, footer and notes take space from the body; sections have their own pages", () => {
  const body = Array.from({ length: 12 }, (_, k) => para(`p${k}`));
  let model = doc(body);
  let layout = layOut(model, { header: () => 24, footer: (i) => (i === 0 ? 0 : 12) });
  assert.deepEqual(Array.from(layout.pages.slice(0, 2), (p) => [p.top, p.cap]), [[60, 70], [60, 32]], "header at 36 pt plus its height; the footer the same way");
  assert.equal(layout.pages[0].items.length, 5);

  layout = layOut(model, { noteHeight: (p, i) => (p === body[1] && i === 0 ? 30 : 0), noteSeparator: 6 });
  assert.equal(layout.pages[0].items.length, 7, "a line's notes and the separator shorten its page");
  assert.equal(layout.pages[0].notes, 36);

  const wide = { width: 420, height: 140, margin: { top: 10, right: 10, bottom: 10, left: 10 } };
  model = doc([para("a"), para("b", null, { section: PAGE }), lines(2), para("c", null, { section: wide }), para("d")], { width: 220, height: 300, margin: { top: 10, right: 10, bottom: 10, left: 10 } });
  layout = layOut(model);
  assert.deepEqual(Array.from(layout.pages, (p) => [p.geometry.width, p.geometry.height, p.items.length]), [[220, 140, 2], [420, 140, 2], [220, 300, 1]]);
  assert.equal(layout.lines(model.body[2]).length, 1, "a wider section's paragraph has longer lines");
  model.body[1].section = Object.assign({}, PAGE, { type: "continuous" });
  model.body[3].section = Object.assign({}, wide, { type: "continuous" });
  layout = layOut(model);
  assert.equal(layout.pages.length, 2, "continuous sections share a page");
});

// Deterministic pseudo-random numbers.
function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

test("layout: an incremental layout equals a full layout after random edits, and stops once it settles", () => {
  for (const seed of [1, 2, 3, 7, 42, 99, 1234, 2026]) {
    const rand = rng(seed);
    const pick = (n) => Math.floor(rand() * n);
    const body = [];
    for (let k = 0; k < 60; k++) {
      const r = rand();
      body.push(r < 0.1 ? para("Heading", { keepNext: true }) : r < 0.15 ? lines(3, { keepLines: true }) : r < 0.18 ? para("x", null, { section: PAGE }) : r < 0.2 ? { type: "table", rows: [[{ blocks: [para("t")] }], [{ blocks: [lines(2)] }]] } : lines(1 + pick(6)));
    }
    const model = doc(body);
    const layout = new Layout({ measure });
    layout.update(model);
    for (let step = 0; step < 40; step++) {
      const i = pick(model.body.length - 1), changed = new Set(), b = model.body[i];
      const r = rand();
      if (r < 0.4 && b.runs) {
        b.runs = [{ text: (b.runs[0] ? b.runs[0].text : "") + " more words here".repeat(1 + pick(4)) }];
        changed.add(b);
      } else if (r < 0.55 && b.runs && b.runs[0]) {
        b.runs = [{ text: b.runs[0].text.slice(0, Math.floor(b.runs[0].text.length / 2)) }];
        changed.add(b);
      } else if (r < 0.7) {
        model.body.splice(i, 0, lines(1 + pick(4)));
      } else if (r < 0.8 && model.body.length > 5) {
        model.body.splice(i, 1);
      } else if (b.runs) {
        b.props = Object.assign({}, b.props, rand() < 0.5 ? { keepNext: !(b.props && b.props.keepNext) } : { pageBreakBefore: !(b.props && b.props.pageBreakBefore) });
        changed.add(b);
      }
      layout.update(model, changed);
      const fresh = layOut(model);
      assert.deepEqual(shape(layout, model), shape(fresh, model), `seed ${seed}, step ${step}`);
      assert.deepEqual(Array.from(layout.pages, (p) => Array.from(p.items, (it) => [it.y, it.height])), Array.from(fresh.pages, (p) => Array.from(p.items, (it) => [it.y, it.height])), `seed ${seed}, step ${step}: positions`);
    }
  }
  // A word typed in the middle of a long document relays a few blocks, not the rest.
  const model = doc(Array.from({ length: 400 }, (_, k) => lines(1 + (k % 4))));
  const layout = new Layout({ measure });
  layout.update(model);
  const p = model.body[200];
  p.runs[0].text += "x";
  layout.update(model, new Set([p]));
  assert.ok(layout.relaid <= 3, `relaid ${layout.relaid} blocks`);
  assert.deepEqual(shape(layout, model), shape(layOut(model), model));
});

test("page setup: the section at the caret gets the size, orientation and margins; impossible pages are refused", () => {
  const { openEditor, plain } = require("./harness.js");
  const model = { kind: "word", body: [para("first", null, { section: { width: 612, height: 792, margin: { top: 72, right: 72, bottom: 72, left: 72, header: 36, footer: 36 }, type: "nextPage" } }), para("last")] };
  const LETTER_LAND = { width: 612, height: 792, orientation: "landscape", margin: { top: 36, right: 36, bottom: 36, left: 36 } };
  const cases = [
    ["the last section is the document's page", 1, LETTER_LAND, ["page"], { width: 792, height: 612, margin: { top: 36, right: 36, bottom: 36, left: 36 } }],
    ["an earlier section keeps what the page setup does not set", 0, LETTER_LAND, ["body", 0, "section"],
      { width: 792, height: 612, margin: { top: 36, right: 36, bottom: 36, left: 36, header: 36, footer: 36 }, type: "nextPage", orient: "landscape" }],
    ["margins that leave no text are refused", 1, { width: 612, height: 792, margin: { top: 400, right: 0, bottom: 400, left: 0 } }, null, null],
    ["a page smaller than an inch is refused", 1, { width: 50, height: 792, margin: { top: 0, right: 0, bottom: 0, left: 0 } }, null, null],
  ];
  for (const [name, at, setup, where, want] of cases) {
    const { api } = openEditor("word", JSON.parse(JSON.stringify(model)));
    api.setSelection({ a: { c: ["body"], i: at, o: 0 }, f: { c: ["body"], i: at, o: 0 } });
    assert.equal(api.asc_setPageSetup(setup), !!where, name);
    if (!where) { assert.equal(api.model.page, undefined, name); continue; }
    const got = where.reduce((v, k) => v[k], api.model);
    assert.deepEqual(plain(got), want, name);
    assert.deepEqual(plain(api.asc_getPageSetup()), { width: 792, height: 612, margin: { top: 36, right: 36, bottom: 36, left: 36 }, orientation: "landscape", section: at === 0 ? 0 : -1 }, name);
    api.asc_Undo();
    assert.equal(api.asc_getPageSetup().width, at === 0 ? 612 : 595.3, `${name}: undone`);
  }
});
