"use strict";
// The editor pages in jsdom: the views turn input events into engine
// commands and keep the page's text and the model's in step.
const test = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { JSDOM, VirtualConsole } = require("jsdom");

const APPS = path.resolve(__dirname, "../../../src-dist/web-apps/apps");

async function openPage(app, kind, model) {
  const calls = [];
  const virtualConsole = new VirtualConsole();
  const errors = [];
  virtualConsole.on("jsdomError", (e) => errors.push(e));
  virtualConsole.on("error", (...a) => errors.push({ message: a.join(" ") }));
  const dom = await JSDOM.fromFile(path.join(APPS, app, "main/index.html"), {
    runScripts: "dangerously", resources: "usable", pretendToBeVisual: true, virtualConsole,
    beforeParse(window) {
      window.AscDesktopEditor = new Proxy({}, {
        get(_, name) {
          if (name === "LocalFileGetOpenChangesCount") return () => 0;
          if (name === "LocalStartOpen") return () => {
            calls.push({ name, args: [] });
            const f = new window.AscCommon.OpenFileResult();
            f.data = Buffer.from({ word: "DOCY", cell: "XLSY", slide: "PPTY" }[kind] + ";v1;" + JSON.stringify(model));
            f.bSerFormat = true;
            window.Asc.editor.openDocument(f);
          };
          return (...args) => { calls.push({ name, args }); return ""; };
        }
      });
    }
  });
  const { window } = dom;
  for (let i = 0; i < 200 && !(window.Asc && window.Asc.editor && window.Asc.editor.documentIsOpen && calls.some((c) => c.name === "LocalFileRecents")); i++) {
    await new Promise((r) => setTimeout(r, 10));
  }
  assert.deepEqual(errors.map((e) => e.message), []);
  assert.ok(window.Asc.editor.documentIsOpen, "the document opened");
  return { window, document: window.document, api: window.Asc.editor, calls, close: () => window.close() };
}

function input(window, target, inputType, data) {
  const e = new window.InputEvent("beforeinput", { inputType, data, bubbles: true, cancelable: true });
  target.dispatchEvent(e);
  return e.defaultPrevented;
}
function key(window, target, k, mods = {}) {
  const e = new window.KeyboardEvent("keydown", Object.assign({ key: k, bubbles: true, cancelable: true }, mods));
  target.dispatchEvent(e);
  return e.defaultPrevented;
}
function caretIn(window, node, offset) {
  window.getSelection().setBaseAndExtent(node, offset, node, offset);
}
const batches = (calls) => calls.filter((c) => c.name === "LocalFileSaveChanges").map((c) => c.args);

test("word page: the shell, the File menu elements and the document are there", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", style: "Title", runs: [{ text: "Hi" }] }] });
  try {
    for (const id of ["fm-btn-save", "fm-btn-save-desktop", "fm-btn-download", "fm-btn-print", "fm-btn-open", "panel-saveas", "title-doc-name", "rib-doc-name", "id_viewer"]) {
      assert.ok(p.document.getElementById(id), id);
    }
    assert.equal(p.document.getElementById("fm-btn-download").style.display, "none");
    const formats = [...p.document.querySelectorAll("#panel-saveas .format-item .btn-doc-format")].map((b) => b.getAttribute("format"));
    assert.deepEqual(formats, ["65", "67", "68", "69", "513"]);
    assert.ok(p.document.querySelector("#fm-btn-save-desktop > a"));
    assert.equal(p.document.querySelector("p.vz-p[data-style=Title]").textContent, "Hi");
    assert.deepEqual(p.calls.map((c) => c.name).slice(0, 2), ["CreateEditorApi", "LocalStartOpen"]);
    assert.ok(typeof p.window.DE.getController("LeftMenu").setMode === "function");
  } finally { p.close(); }
});

test("word page: typing, Enter, Ctrl+B and Ctrl+Z go through the model and report changes", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "Hello" }, { text: " there", italic: true }] }] });
  try {
    const content = p.document.getElementById("id_viewer_content");
    const firstText = () => p.document.querySelector("p.vz-p span").firstChild;
    caretIn(p.window, firstText(), 5);
    assert.equal(input(p.window, content, "insertText", "!"), true, "the browser's own edit is prevented");
    assert.equal(p.document.querySelector("p.vz-p").textContent, "Hello! there");
    const sel = p.window.getSelection();
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.view.domToPos(sel.focusNode, sel.focusOffset))), { c: ["body"], i: 0, o: 6 }, "the caret follows the text");
    key(p.window, content, "Enter");
    assert.deepEqual([...p.document.querySelectorAll("p.vz-p")].map((e) => e.textContent), ["Hello!", " there"]);
    key(p.window, content, "b", { ctrlKey: true });
    input(p.window, content, "insertText", "B");
    // typing at the start of a paragraph takes the formatting of its first run
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.body[1].runs)), [{ text: "B", italic: true, bold: true }, { text: " there", italic: true }]);
    assert.equal(p.document.querySelectorAll("p.vz-p")[1].querySelector("span").style.fontWeight, "bold");
    const before = batches(p.calls).length;
    key(p.window, content, "z", { ctrlKey: true });
    assert.deepEqual(batches(p.calls).slice(before), [["", 3, 0]], "the three changes before the bold B remain");
    assert.deepEqual([...p.document.querySelectorAll("p.vz-p")].map((e) => e.textContent), ["Hello!", " there"]);
    key(p.window, content, "Backspace");
    assert.deepEqual([...p.document.querySelectorAll("p.vz-p")].map((e) => e.textContent), ["Hello! there"]);
  } finally { p.close(); }
});

test("word page: a copy event carries text, HTML marked as an editor copy and the internal flavour", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "copy me" }] }] });
  try {
    const t = p.document.querySelector("p.vz-p span").firstChild;
    p.window.getSelection().setBaseAndExtent(t, 0, t, 4);
    const data = {};
    const e = new p.window.Event("copy", { bubbles: true, cancelable: true });
    e.clipboardData = { setData: (k, v) => { data[k] = v; }, getData: () => "" };
    p.document.getElementById("id_viewer_content").dispatchEvent(e);
    assert.equal(e.defaultPrevented, true);
    assert.equal(data["text/plain"], "copy");
    assert.match(data["text/html"], /<body><div class="docData;[A-Za-z0-9+/=]+">/);
    assert.match(data["text/x-custom"], /^asc_internalData2;docData;/);
    assert.equal(p.window.AscCommon.g_clipboardBase.LastCopyBinary[0].format, p.window.AscCommon.c_oAscClipboardDataFormat.Internal);
  } finally { p.close(); }
});

test("cell page: typing into a cell and Enter commit the value and move down", async () => {
  const p = await openPage("spreadsheeteditor", "cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", value: "1", type: "n" }] }, { name: "T", cells: [] }] });
  try {
    assert.deepEqual([...p.document.querySelectorAll(".vz-tab:not(.add)")].map((e) => e.textContent), ["S", "T"]);
    // Every painted row has its own line along its bottom edge.
    const rows = [...p.document.querySelectorAll(".vz-rowhead .vz-h")];
    const lines = [...p.document.querySelectorAll(".vz-hline")].map((e) => parseInt(e.style.top, 10));
    assert.ok(rows.length > 20);
    assert.deepEqual(lines, rows.map((_, r) => (r + 1) * 20 - 1));
    const sink = p.document.querySelector(".vz-sink");
    key(p.window, sink, "ArrowDown");
    input(p.window, sink, "insertText", "=");
    const editor = p.document.getElementById("ce-cell-editor");
    assert.equal(editor.style.display, "block");
    editor.value = "=A1+41";
    key(p.window, editor, "Enter");
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.sheets[0].cells[1])), { ref: "A2", formula: "A1+41" });
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.getSelection().f)), { r: 2, c: 0 });
    assert.deepEqual([...p.document.querySelectorAll(".vz-c")].map((e) => e.textContent), ["1", "42"]);
    assert.equal(p.document.getElementById("ce-cell-content").value, "");
    key(p.window, sink, "ArrowUp");
    assert.equal(p.document.getElementById("ce-cell-content").value, "=A1+41");
    key(p.window, sink, "Delete");
    assert.equal(p.api.model.sheets[0].cells.length, 1);
  } finally { p.close(); }
});

test("slide page: a click selects a shape and Delete removes it; the slide list follows", async () => {
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [{ shapes: [{ type: "picture", x: 10, y: 10, width: 50, height: 50, picture: "a.png" }] }, { shapes: [] }] });
  try {
    assert.equal(p.document.querySelectorAll(".vz-thumb").length, 2);
    const shape = p.document.querySelector("#id_viewer_slide .vz-shape");
    shape.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.getSelection().shapes)), [0]);
    assert.equal(p.document.querySelectorAll(".vz-frame .vz-handle").length, 8);
    key(p.window, p.document.querySelector(".vz-sink"), "Delete");
    assert.equal(p.api.model.slides[0].shapes.length, 0);
    assert.equal(p.document.querySelectorAll("#id_viewer_slide .vz-shape").length, 0);
    key(p.window, p.document.querySelector(".vz-sink"), "z", { ctrlKey: true });
    assert.equal(p.document.querySelectorAll("#id_viewer_slide .vz-shape").length, 1);
  } finally { p.close(); }
});

test("word page: objects show their text in a framed, read-only box and count as one character", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [
    { type: "opaque", xml: "<w:sdt/>", text: "Signed by\nthe board", width: 180, height: 40 },
    { type: "p", runs: [{ text: "a" }, { type: "opaque", xml: "<w:fldSimple/>", text: "PAGE 3" }, { text: "b" }] }
  ] });
  try {
    const content = p.document.getElementById("id_viewer_content");
    const [block, inline] = p.document.querySelectorAll("[data-object]");
    assert.equal(block.textContent, "Signed by\nthe board");
    assert.equal(block.style.width, "180pt");
    assert.equal(block.style.minHeight, "40pt");
    assert.equal(inline.textContent, "PAGE 3");
    for (const el of [block, inline]) assert.equal(el.contentEditable, "false");
    // The text after the object (the end of the paragraph's one line): the caret there is offset 2 of the paragraph.
    const after = p.document.querySelector("p.vz-p .vz-line:last-child").lastElementChild.firstChild;
    caretIn(p.window, after, 0);
    const sel = p.window.getSelection();
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.view.domToPos(sel.focusNode, sel.focusOffset))), { c: ["body"], i: 1, o: 2 });
    input(p.window, content, "insertText", "X");
    key(p.window, content, "Backspace");
    key(p.window, content, "Backspace");
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.body[1].runs.map((r) => r.text))), ["a", "PAGE 3", "b"], "the first Backspace after the object only selects it");
    assert.equal(p.document.querySelectorAll("[data-object]").length, 2);
    assert.equal(p.document.querySelectorAll("[data-object]")[1].textContent, "PAGE 3");
  } finally { p.close(); }
});

test("slide page: an object shows its text in its box and stays where it is", async () => {
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [{ shapes: [{ type: "opaque", x: 20, y: 30, width: 200, height: 100, xml: "<p:graphicFrame/>", text: "Q1\tQ2" }] }] });
  try {
    const shape = p.document.querySelector("#id_viewer_slide .vz-shape");
    assert.equal(shape.textContent, "Q1\tQ2");
    assert.deepEqual([shape.style.left, shape.style.top, shape.style.width, shape.style.height], ["20pt", "30pt", "200pt", "100pt"]);
    shape.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.getSelection().shapes)), [0]);
    assert.equal(p.document.querySelectorAll(".vz-frame .vz-handle").length, 0, "no handles to resize it");
    key(p.window, p.document.querySelector(".vz-sink"), "ArrowRight");
    assert.equal(p.api.model.slides[0].shapes[0].x, 20);
    key(p.window, p.document.querySelector(".vz-sink"), "Enter");
    assert.equal(p.api.getSelection().text, null, "its text is not edited");
  } finally { p.close(); }
});

test("word page: the file's styles and lists show, typing \"1. \" starts a list and the size box takes a typed size", async () => {
  const model = {
    kind: "word",
    styles: { defaults: { run: { size: 12 }, para: { after: 10 } }, character: {}, paragraph: {
      Standard: { name: "Normal", default: true, canonical: "Normal", run: {}, para: {} },
      Kop1: { name: "heading 1", canonical: "Heading1", basedOn: "Standard", run: { size: 20, color: "C00000" }, para: { before: 18 } },
      Note: { name: "Side note", basedOn: "Standard", run: { italic: true }, para: { left: 36 } } } },
    numbering: { abstract: { "1": { levels: [{ fmt: "upperRoman", text: "%1.", start: 1, left: 36, hanging: 24 }] } }, nums: { "7": { abstract: "1" } } },
    body: [{ type: "p", style: "Heading1", styleId: "Kop1", runs: [{ text: "Head" }] },
      { type: "p", props: { num: { id: "7", lvl: 0 } }, runs: [{ text: "first" }] },
      { type: "p", props: { num: { id: "7", lvl: 0 } }, runs: [{ text: "second" }] },
      { type: "p", runs: [] }]
  };
  const p = await openPage("documenteditor", "word", model);
  try {
    const paras = () => [...p.document.querySelectorAll("p.vz-p")];
    assert.deepEqual(paras().map((e) => e.getAttribute("data-marker")), [null, "I.", "II.", null]);
    const head = paras()[0];
    assert.deepEqual([head.style.fontSize, head.style.color, head.style.paddingTop, head.style.paddingBottom], ["20pt", "rgb(192, 0, 0)", "18pt", "10pt"]);
    assert.deepEqual([paras()[1].style.paddingLeft, paras()[1].style.textIndent], ["36pt", "-24pt"]);
    const styleSel = p.document.querySelector("select.style");
    assert.deepEqual([...styleSel.options].map((o) => [o.value, o.text]), [["Standard", "Normal"], ["Kop1", "Heading 1"], ["Note", "Side note"]]);
    const content = p.document.getElementById("id_viewer_content");
    caretIn(p.window, head.querySelector("span").firstChild, 2);
    p.document.dispatchEvent(new p.window.Event("selectionchange"));
    p.api.view.updateToolbar();
    const size = p.document.querySelector("input.size");
    assert.equal(size.value, "20", "the size box shows the heading's size");
    assert.equal(styleSel.value, "Kop1");

    // Deleting the first item renumbers the rest.
    p.api.setSelection({ a: { c: ["body"], i: 1, o: 0 }, f: { c: ["body"], i: 1, o: 0 } });
    key(p.window, content, "Backspace");
    assert.deepEqual(paras().map((e) => e.getAttribute("data-marker")), [null, null, "I.", null]);

    // "1. " in the empty last paragraph; Tab makes it a second-level item.
    p.api.setSelection({ a: { c: ["body"], i: 3, o: 0 }, f: { c: ["body"], i: 3, o: 0 } });
    for (const ch of "1. ") input(p.window, content, "insertText", ch);
    assert.equal(paras()[3].getAttribute("data-marker"), "1.");
    assert.equal(paras()[3].textContent, "");
    key(p.window, content, "Tab");
    assert.equal(p.api.model.body[3].props.num.lvl, 1);
    assert.equal(paras()[3].getAttribute("data-marker"), "a.");

    // A typed size applies to the selection.
    p.api.setSelection({ a: { c: ["body"], i: 0, o: 0 }, f: { c: ["body"], i: 0, o: 4 } });
    size.value = "13,5";
    size.dispatchEvent(new p.window.Event("change"));
    assert.equal(p.api.model.body[0].runs[0].size, 13.5);
    size.value = "huge";
    size.dispatchEvent(new p.window.Event("change"));
    assert.equal(size.value, "13.5", "a size that is not one shows the current size again");
  } finally { p.close(); }
});

test("word page: the font list holds the font list script's families and the document's own, each in its typeface; choosing one applies it", async () => {
  const model = { kind: "word", styles: { paragraph: { Quote: { run: { font: "Style Face" } } } },
    body: [{ type: "p", runs: [{ text: "Hello", font: "Gone Sans" }, { text: " there" }] }] };
  const p = await openPage("documenteditor", "word", model);
  try {
    // The backend's font list replaces the built-in one: the machine's families.
    p.window.__fonts_files = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "Lato-Regular.ttf"];
    p.window.__fonts_infos = [["DejaVu Sans", 0, 0, -1, 0, 1, 0, -1, 0], ["Lato", 2, 0, -1, 0, -1, 0, -1, 0], [".Hidden UI", 2, 0, -1, 0, -1, 0, -1, 0], ["lato", 2, 0, -1, 0, -1, 0, -1, 0]];
    p.window.AscFonts.checkAllFonts();
    const sel = p.document.querySelector("select.vz-select.font");
    sel.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true }));
    const options = [...sel.options].map((o) => [o.value, o.style.fontFamily.split(",")[0].replace(/"/g, ""), o.getAttribute("data-missing")]);
    assert.deepEqual(options, [
      ["DejaVu Sans", "DejaVu Sans", null],
      ["Gone Sans", "Gone Sans", "true"],
      ["Lato", "Lato", null],
      ["Style Face", "Style Face", "true"]]);

    // A family picked from the list applies to the selection and shows in the box.
    p.api.setSelection({ a: { c: ["body"], i: 0, o: 6 }, f: { c: ["body"], i: 0, o: 11 } });
    sel.value = "Lato";
    sel.dispatchEvent(new p.window.Event("change"));
    assert.deepEqual([...p.api.model.body[0].runs].map((r) => [r.text, r.font]), [["Hello", "Gone Sans"], [" ", undefined], ["there", "Lato"]]);
    p.api.setSelection({ a: { c: ["body"], i: 0, o: 8 }, f: { c: ["body"], i: 0, o: 8 } });
    assert.equal(sel.value, "Lato");
    assert.match(sel.style.fontFamily, /^"Lato"/);
  } finally { p.close(); }
});

test("word page: Ctrl+K and the toolbar button open the link dialog, which makes, edits and removes links", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "read the site" }] }] });
  try {
    const content = p.document.getElementById("id_viewer_content");
    const dialog = () => p.document.querySelector(".vz-dialog");
    const fill = (href, text) => {
      const [a, b] = dialog().querySelectorAll("input");
      if (href !== undefined) a.value = href;
      if (text !== undefined) b.value = text;
      dialog().querySelector("button.primary").click();
    };
    const runs = () => [...p.api.model.body[0].runs].map((r) => [r.text, r.href]);

    p.api.setSelection({ a: { c: ["body"], i: 0, o: 9 }, f: { c: ["body"], i: 0, o: 13 } });
    assert.ok(key(p.window, content, "k", { ctrlKey: true }));
    assert.deepEqual([...dialog().querySelectorAll("input")].map((i) => i.value), ["", "site"]);
    assert.equal(dialog().querySelector(".vz-link-remove"), null, "nothing to remove outside a link");
    fill("https://example.org/");
    assert.equal(dialog(), null);
    assert.deepEqual(runs(), [["read the ", undefined], ["site", "https://example.org/"]]);
    assert.equal(p.document.querySelector(".vz-link").getAttribute("data-href"), "https://example.org/");

    // On the link the dialog shows it; the new text and address replace the old.
    p.api.setSelection({ a: { c: ["body"], i: 0, o: 11 }, f: { c: ["body"], i: 0, o: 11 } });
    p.document.getElementById("id-toolbar-btn-inserthyperlink").click();
    assert.deepEqual([...dialog().querySelectorAll("input")].map((i) => i.value), ["https://example.org/", "site"]);
    fill("https://example.net/", "web page");
    assert.deepEqual(runs(), [["read the ", undefined], ["web page", "https://example.net/"]]);

    p.api.setSelection({ a: { c: ["body"], i: 0, o: 12 }, f: { c: ["body"], i: 0, o: 12 } });
    key(p.window, content, "k", { ctrlKey: true });
    dialog().querySelector(".vz-link-remove").click();
    assert.equal(dialog(), null);
    assert.deepEqual([runs().map((r) => r[0]).join(""), runs().filter((r) => r[1] !== undefined)], ["read the web page", []]);
    assert.equal(p.document.querySelector(".vz-link"), null);
  } finally { p.close(); }
});

test("cell page: cell styles from the file are drawn, merged ranges as one cell", async () => {
  const looks = [
    {},
    { bold: true, italic: true, underline: true, color: "C00000", font: "Liberation Serif", size: 14 },
    { fill: "FFFF00", borders: { left: { style: "thin" }, bottom: { style: "double", color: "0000FF" }, top: { style: "bogus" } } },
    { align: "center", valign: "top", wrap: true },
    { color: "not-a-colour", fill: "12345" }
  ];
  const p = await openPage("spreadsheeteditor", "cell", { kind: "cell", cellStyles: looks, sheets: [{ name: "S", merges: ["A4:B5", "bad"], cells: [
    { ref: "A1", value: "bold", type: "s", style: 1 }, { ref: "B1", style: 2 }, { ref: "C1", value: "wrapped", type: "s", style: 3 },
    { ref: "D1", value: "7", type: "n", style: 4 }, { ref: "E1", value: "9", type: "n", style: 99 },
    { ref: "A4", value: "merged", type: "s" }, { ref: "B5", value: "hidden", type: "s" }] }] });
  try {
    const els = [...p.document.querySelectorAll(".vz-c")];
    const at = (left, top) => els.filter((e) => e.style.left === left + "px" && e.style.top === top + "px");
    const w = (c) => p.api.view.colW(c), x = (c) => p.api.view.colX(c), rh = p.api.view.rowH();
    const cases = [
      // [column, row, text, style members expected]
      [0, 0, "bold", { fontWeight: "bold", fontStyle: "italic", textDecoration: "underline", color: "rgb(192, 0, 0)", fontFamily: "\"Liberation Serif\"", fontSize: "14pt" }],
      [1, 0, "", { backgroundColor: "rgb(255, 255, 0)", borderLeft: "1px solid rgb(0, 0, 0)", borderBottom: "3px double rgb(0, 0, 255)", borderTop: "" }],
      [2, 0, "wrapped", { textAlign: "center", justifyContent: "flex-start", whiteSpace: "normal", display: "flex" }],
      [3, 0, "7", { color: "", backgroundColor: "", display: "" }],
      [4, 0, "9", { fontWeight: "", backgroundColor: "" }]
    ];
    for (const [c, r, text, css] of cases) {
      const found = at(x(c), r * rh);
      assert.equal(found.length, 1, "one element at " + c + "," + r);
      assert.equal(found[0].textContent, text);
      for (const [k, v] of Object.entries(css)) assert.equal(found[0].style[k], v, k + " of " + text);
    }
    const merged = at(0, 3 * rh);
    assert.equal(merged.length, 1);
    assert.equal(merged[0].textContent, "merged");
    assert.equal(merged[0].style.width, x(2) + "px");
    assert.equal(merged[0].style.height, 2 * rh + "px");
    assert.equal(at(x(1), 4 * rh).length, 0, "a cell inside a merged range is not drawn");
    assert.equal(els.filter((e) => e.textContent === "hidden").length, 0);
    assert.equal(w(0) > 0, true);
  } finally { p.close(); }
});

test("word page: Ctrl+F and Ctrl+H open the find bar, Enter finds, replace all, Tab in the last cell adds a row, the status counts words", async () => {
  const model = { kind: "word", body: [{ type: "p", runs: [{ text: "one two one" }] },
    { type: "table", colWidths: [100, 100], rows: [[{ blocks: [{ type: "p", runs: [{ text: "one" }] }] }, { blocks: [{ type: "p", runs: [] }] }]] },
    { type: "p", runs: [] }] };
  const p = await openPage("documenteditor", "word", model);
  try {
    const content = p.document.getElementById("id_viewer_content");
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(p.document.querySelector(".vz-word-count").textContent, "4 words, 14 characters");
    key(p.window, content, "f", { ctrlKey: true });
    const bar = p.document.getElementById("vz-find-bar");
    assert.ok(bar.classList.contains("open") && !bar.classList.contains("with-replace"));
    const find = bar.querySelector(".find-text");
    assert.equal(p.document.activeElement, find);
    find.value = "one";
    find.dispatchEvent(new p.window.Event("input"));
    assert.equal(bar.querySelector(".count").textContent, "1 of 3");
    key(p.window, find, "Enter");
    assert.equal(bar.querySelector(".count").textContent, "2 of 3");
    key(p.window, find, "Escape");
    assert.ok(!bar.classList.contains("open"));
    key(p.window, content, "h", { ctrlKey: true });
    assert.ok(bar.classList.contains("with-replace"));
    bar.querySelector(".replace-text").value = "1";
    bar.querySelector(".replace-all").click();
    assert.equal(bar.querySelector(".count").textContent, "3 replaced");
    assert.equal(p.document.querySelector("p.vz-p").textContent, "1 two 1");
    key(p.window, find, "Escape");

    p.api.setSelection({ a: { c: ["body", 1, "rows", 0, 1, "blocks"], i: 0, o: 0 }, f: { c: ["body", 1, "rows", 0, 1, "blocks"], i: 0, o: 0 } });
    key(p.window, content, "Tab");
    assert.equal(p.api.model.body[1].rows.length, 2, "Tab in the last cell adds a row");
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.view.sel.f)), { c: ["body", 1, "rows", 1, 0, "blocks"], i: 0, o: 0 });
  } finally { p.close(); }
});

test("word page: link text shows as a link and Ctrl+click opens web links in a new window only", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [
    { text: "site", href: "https://example.org/x", link: "<w:hyperlink r:id=\"rId1\">" }, { text: " here " }, { text: "inside", href: "#_Toc1" }, { text: "bad", href: "javascript:alert(1)" }] }] });
  try {
    const opened = [];
    p.window.open = (...args) => { opened.push(args); return null; };
    const links = [...p.document.querySelectorAll(".vz-link")];
    assert.deepEqual(links.map((l) => [l.textContent, l.getAttribute("data-href")]), [["site", "https://example.org/x"], ["inside", "#_Toc1"], ["bad", "javascript:alert(1)"]]);
    const click = (el, ctrlKey) => el.dispatchEvent(new p.window.MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey }));
    click(links[0], false);
    assert.deepEqual(opened, [], "a plain click only places the caret");
    click(links[0], true);
    click(links[1], true);
    click(links[2], true);
    assert.deepEqual(opened, [["https://example.org/x", "_blank", "noopener"]]);
  } finally { p.close(); }
});

test("word page: the file's headers and footers show in the page margins with page numbers", async () => {
  const headers = { default: [{ text: "Report", align: "right" }], first: [{ text: "Cover", align: "center" }] };
  const footers = { default: [{ text: "Page {PAGE} of {NUMPAGES}", align: "center" }] };
  for (const titlePage of [false, true]) {
    const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "Body" }] }], headerFooter: { titlePage, headers, footers } });
    try {
      const head = p.document.querySelector(".vz-hf-first-head"), foot = p.document.querySelector(".vz-hf-last-foot");
      if (titlePage) {
        assert.equal(head.textContent, "Cover", "the first page has its own header");
        assert.equal(head.firstChild.style.textAlign, "center");
        assert.deepEqual([foot.textContent, foot.classList.contains("vz-hf-empty")], ["", true], "and an empty footer area when the file gives it none");
      } else {
        assert.deepEqual([head.textContent, head.firstChild.style.textAlign], ["Report", "right"]);
        assert.equal(foot.textContent, "Page 1 of 1");
      }
      assert.equal(head.contentEditable, "false");
      assert.equal(p.api.view.domToPos(head.firstChild, 0), null, "a click in a header is no place in the body");
    } finally { p.close(); }
  }
});

test("word page: a double click edits a header; Escape keeps the lines, fields and switches go to the model", async () => {
  const headers = { default: [{ text: "Report", align: "right" }] };
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "Body" }] }], headerFooter: { headers } });
  try {
    const d = p.document, content = d.getElementById("id_viewer_content");
    const dbl = (el) => el.dispatchEvent(new p.window.MouseEvent("dblclick", { bubbles: true }));
    dbl(d.querySelector(".vz-hf-first-head"));
    const head = d.querySelector(".vz-hf-first-head");
    assert.equal(head.contentEditable, "true");
    assert.ok(content.classList.contains("vz-hf-mode"), "the body is dimmed");
    // The browser edits the lines; a field goes in from the bar.
    head.firstChild.firstChild.data = "Annual report ";
    d.getElementById("vz-hf-count").click();
    assert.equal(head.querySelector("[data-field]").textContent, "1");
    const extra = d.createElement("div");
    extra.textContent = "Draft";
    head.append(extra);
    key(p.window, head, "Escape");
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.headerFooter.headers.default)),
      [{ text: "Annual report {NUMPAGES}", align: "right" }, { text: "Draft", align: "right" }]);
    assert.equal(content.classList.contains("vz-hf-mode"), false);
    assert.equal(d.querySelector(".vz-hf-first-head").textContent, "Annual report 1Draft");
    // A footer the document did not have, then the first-page switch; one undo step each.
    dbl(d.querySelector(".vz-hf-last-foot"));
    d.getElementById("vz-hf-page").click();
    const line = d.querySelector(".vz-hf-last-foot").firstChild;
    line.insertBefore(d.createTextNode("Page "), line.firstChild);
    d.getElementById("vz-hf-close").click();
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.headerFooter.footers)), { default: [{ text: "Page {PAGE}", align: "left" }] });
    dbl(d.querySelector(".vz-hf-first-head"));
    const first = d.getElementById("vz-hf-first");
    first.checked = true;
    first.dispatchEvent(new p.window.Event("change"));
    assert.equal(p.api.model.headerFooter.titlePage, true);
    assert.equal(d.querySelector(".vz-hf-first-head").textContent, "", "the first page has a header of its own now");
    p.api.asc_Undo();
    assert.equal(p.api.model.headerFooter.titlePage, undefined);
    p.api.asc_Undo();
    assert.equal(p.api.model.headerFooter.footers, undefined);
  } finally { p.close(); }
});

test("word page: Ctrl+Backspace and Ctrl+Delete remove a word", async () => {
  const p = await openPage("documenteditor", "word", { kind: "word", body: [{ type: "p", runs: [{ text: "one two  three four" }] }] });
  try {
    const content = p.document.getElementById("id_viewer_content");
    const text = () => p.document.querySelector("p.vz-p").textContent;
    const at = (o) => p.api.setSelection({ a: { c: ["body"], i: 0, o }, f: { c: ["body"], i: 0, o } });
    at(14);
    assert.equal(key(p.window, content, "Backspace", { ctrlKey: true }), true);
    assert.equal(text(), "one two   four", "the word before the caret and nothing else");
    key(p.window, content, "Backspace", { ctrlKey: true });
    assert.equal(text(), "one  four", "spaces before the caret go with the word before them");
    at(3);
    key(p.window, content, "Delete", { ctrlKey: true });
    assert.equal(text(), "one", "spaces after the caret go with the word after them");
  } finally { p.close(); }
});

test("word page: pages break where the text no longer fits, before a page break's next paragraph, and keep a heading with what follows", async () => {
  const body = [];
  // Every paragraph is one line 150 pt high: four fit on a page body of 697.9 pt.
  for (let k = 0; k < 12; k++) body.push({ type: "p", props: { lineExact: 150, before: 0, after: 0 }, runs: [{ text: "p" + k }] });
  body[6].style = "Heading1";   // kept with the next paragraph by its style
  body[2].runs.push({ type: "opaque", xml: "<w:r><w:br w:type=\"page\"/></w:r>", text: "" });
  body.push({ type: "p", props: { lineExact: 150, before: 0, after: 0 }, runs: [{ text: Array.from({ length: 400 }, () => "word").join(" ") }] });
  const p = await openPage("documenteditor", "word", { kind: "word", body });
  try {
    const pages = body.map((b) => p.api.view.pageOfBlock.get(p.api.model.body[body.indexOf(b)]));
    // p0-p2 (a page break after p2); p3-p5, the heading p6 would end that page: it goes on with p7.
    assert.deepEqual(pages, [0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3]);
    // The long last paragraph starts under p10 and p11 and goes on over the next pages, line by line.
    const last = p.document.querySelectorAll("p.vz-p")[12];
    const lines = last.querySelectorAll(":scope > .vz-line");
    assert.ok(lines.length > 8, `the long paragraph has its lines (${lines.length})`);
    const inside = last.querySelectorAll(":scope > .vz-break");
    assert.equal(inside.length, Math.ceil((lines.length - 2) / 4), "page boundaries stand between its lines");
    assert.ok(inside[0].previousElementSibling === lines[1] && inside[0].nextElementSibling === lines[2], "two lines on the page of p10 and p11, the rest on the next pages");
    assert.equal(p.api.view.pageCount, 4 + inside.length);
    assert.equal(p.document.querySelectorAll(".vz-break").length, 3 + inside.length);
    // A caret after the first boundary is in the paragraph's third line; the text reads on.
    const third = lines[2].querySelector("span").firstChild;
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.view.domToPos(third, 0))), { c: ["body"], i: 12, o: p.api.view.layout.lines(p.api.model.body[12])[2].start });
    assert.equal(last.textContent.replace(/\u00a0/g, ""), p.api.model.body[12].runs[0].text);
  } finally { p.close(); }
});

test("cell page: arrows and clicks while typing a formula put references into it; Ctrl+D fills down; the row header menu inserts rows", async () => {
  const p = await openPage("spreadsheeteditor", "cell", { kind: "cell", sheets: [{ name: "S", cells: [
    { ref: "A1", value: "2", type: "n" }, { ref: "A2", value: "3", type: "n" }, { ref: "B1", value: "4", type: "n" }] }] });
  try {
    const sink = p.document.querySelector(".vz-sink"), editor = p.document.getElementById("ce-cell-editor");
    p.api.setSelection({ a: { r: 0, c: 2 }, f: { r: 0, c: 2 } });
    input(p.window, sink, "insertText", "=");
    key(p.window, editor, "ArrowLeft");
    assert.equal(editor.value, "=B1");
    key(p.window, editor, "ArrowLeft");
    assert.equal(editor.value, "=A1", "a second arrow moves the reference it put");
    key(p.window, editor, "ArrowDown", { shiftKey: true });
    assert.equal(editor.value, "=A1:A2", "shift extends it to a range");
    editor.value = "=SUM(A1:A2)*";
    editor.setSelectionRange(editor.value.length, editor.value.length);
    editor.dispatchEvent(new p.window.Event("input", { bubbles: true }));
    // A click on B1 (grid geometry: 20 px rows, default columns 64 pt wide).
    const rect = p.document.getElementById("ws-canvas").getBoundingClientRect();
    const at = { clientX: rect.left + 64 * 96 / 72 + 10, clientY: rect.top + 5, bubbles: true, cancelable: true, button: 0 };
    p.document.getElementById("ws-canvas").dispatchEvent(new p.window.MouseEvent("mousedown", at));
    p.document.dispatchEvent(new p.window.MouseEvent("mouseup", at));
    assert.equal(editor.value, "=SUM(A1:A2)*B1");
    key(p.window, editor, "Enter");
    assert.equal(p.api.cellText(0, 0, 2), "20");

    p.api.setSelection({ a: { r: 0, c: 2 }, f: { r: 1, c: 2 } });
    key(p.window, sink, "d", { ctrlKey: true });
    assert.equal(p.api.model.sheets[0].cells.find((c) => c.ref === "C2").formula, "SUM(A2:A3)*B2");

    const rowHeader = [...p.document.querySelectorAll(".vz-rowhead .vz-h")].find((h) => h.textContent === "1");
    rowHeader.dispatchEvent(new p.window.MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 40 }));
    const item = [...p.document.querySelectorAll(".vz-popup *")].find((el) => el.textContent === "Insert rows");
    assert.ok(item, "the row header menu offers to insert rows");
    item.click();
    // The header is inside the two-row selection: two rows go in above it.
    assert.deepEqual([...p.api.model.sheets[0].cells.map((c) => c.ref)], ["A3", "B3", "C3", "A4", "C4"]);
    assert.equal(p.api.model.sheets[0].cells[2].formula, "SUM(A3:A4)*B3");
    assert.equal(p.api.cellText(0, 2, 2), "20");
  } finally { p.close(); }
});

test("slide page: empty placeholders show their prompt, never as text; the editor's own menu orders and deletes; Shift keeps proportions", async () => {
  const box = (x, t) => ({ type: "text", x, y: 200, width: 100, height: 50, paragraphs: [{ type: "p", runs: [{ text: t }] }] });
  const p = await openPage("presentationeditor", "slide", { kind: "slide", size: { width: 720, height: 405 }, slides: [{ layout: "title", shapes: [
    { type: "text", placeholder: "ctrTitle", x: 72, y: 97.2, width: 576, height: 105.3, paragraphs: [{ type: "p", base: { size: 44, align: "center" }, runs: [] }] },
    { type: "text", placeholder: "subTitle", x: 108, y: 210.6, width: 504, height: 81, paragraphs: [{ type: "p", runs: [{ text: "Sub" }] }] },
    box(10, "a"), box(300, "b")] }] });
  try {
    const shapes = () => p.document.querySelectorAll("#id_viewer_slide .vz-shape");
    const title = shapes()[0].querySelector("p.vz-p");
    assert.equal(title.getAttribute("data-prompt"), "Click to add title");
    assert.equal(title.style.fontSize, "44pt", "the prompt and the text inherit the placeholder's size");
    assert.equal(title.style.textAlign, "center");
    assert.equal(shapes()[0].textContent, "", "the prompt is no text of the slide");
    assert.equal(shapes()[1].querySelector("[data-prompt]"), null, "a placeholder with text shows no prompt");

    const menu = (el) => {
      el.dispatchEvent(new p.window.MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 5, clientY: 5 }));
      return [...p.document.querySelectorAll(".vz-popup button")];
    };
    const labels = menu(shapes()[2]).map((b) => b.textContent);
    assert.deepEqual(labels, ["Cut", "Copy", "Paste", "Bring forward", "Send backward", "Delete"]);
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.getSelection().shapes)), [2], "a right click selects the shape under it");
    menu(shapes()[2]).find((b) => b.textContent === "Send backward").click();
    assert.deepEqual(JSON.parse(JSON.stringify(p.api.model.slides[0].shapes.map((s) => s.paragraphs[0].runs.map((r) => r.text).join("")))), ["", "a", "Sub", "b"]);
    menu(shapes()[1]).find((b) => b.textContent === "Delete").click();
    assert.equal(p.api.model.slides[0].shapes.length, 3);

    // The "b" box, now third: its corner handle dragged with Shift keeps 2:1.
    const b = shapes()[2];
    b.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
    p.document.dispatchEvent(new p.window.MouseEvent("mouseup", { bubbles: true }));
    const handle = p.document.querySelector(".vz-frame .vz-handle.h-se");
    handle.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, clientX: 100, clientY: 100 }));
    p.document.dispatchEvent(new p.window.MouseEvent("mousemove", { bubbles: true, clientX: 140, clientY: 102, shiftKey: true }));
    p.document.dispatchEvent(new p.window.MouseEvent("mouseup", { bubbles: true, clientX: 140, clientY: 102 }));
    const sh = p.api.model.slides[0].shapes[2];
    assert.ok(sh.width > 100, "it grew");
    assert.ok(Math.abs(sh.width / sh.height - 2) < 0.01, `proportions kept: ${sh.width}x${sh.height}`);
  } finally { p.close(); }
});

test("slide page: F5 shows the slides full screen, skipping hidden ones; keys and clicks advance; Escape leaves", async () => {
  const slide = (t, extra = {}) => ({ ...extra, shapes: [{ type: "text", x: 0, y: 0, width: 100, height: 40, paragraphs: [{ type: "p", runs: [{ text: t }] }] }] });
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [slide("one"), slide("two", { hidden: true }), slide("three", { transition: { type: "fade", duration: 300 } }), slide("four")] });
  try {
    const show = () => p.document.querySelector(".vz-show");
    const at = () => show() && show().getAttribute("data-slide");
    const press = (k, mods = {}) => key(p.window, p.document.activeElement || p.document.body, k, mods);
    press("F5");
    assert.equal(at(), "0");
    assert.ok(p.calls.some((c) => c.name === "SetFullscreen" && c.args[0] === true), "the host goes full screen");
    assert.equal(show().textContent, "one");
    press("ArrowRight");
    assert.equal(at(), "2", "the hidden slide is left out");
    show().dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
    assert.equal(at(), "3");
    press(" ");
    assert.equal(at(), "end");
    press("ArrowLeft");
    assert.equal(at(), "3");
    press("Escape");
    assert.equal(show(), null);
    assert.ok(p.calls.some((c) => c.name === "SetFullscreen" && c.args[0] === false), "and back");
    assert.equal(p.api.asc_getCurrentSlide(), 3, "the editor is on the slide the show left");
    // Shift+F5 starts at the current slide.
    p.api.goToSlide(2);
    press("F5", { shiftKey: true });
    assert.equal(at(), "2");
    press("Escape");
  } finally { p.close(); }
});

test("slide page: the notes box edits the current slide's notes; slides dragged in the panel move together", async () => {
  const slide = (t) => ({ shapes: [{ type: "text", x: 0, y: 0, width: 100, height: 40, paragraphs: [{ type: "p", runs: [{ text: t }] }] }] });
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [{ ...slide("A"), notes: "first notes" }, slide("B"), slide("C"), slide("D")] });
  try {
    const notes = p.document.getElementById("id_slide_notes");
    assert.equal(notes.value, "first notes");
    notes.focus();
    notes.value = "changed";
    notes.dispatchEvent(new p.window.Event("input", { bubbles: true }));
    notes.blur();
    assert.equal(p.api.model.slides[0].notes, "changed");
    const thumbs = () => [...p.document.querySelectorAll(".vz-thumb")];
    const down = (el, mods = {}) => el.dispatchEvent(new p.window.MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, clientY: 0, ...mods }));
    down(thumbs()[1]);
    assert.equal(notes.value, "", "slide B has no notes");
    down(thumbs()[3], { ctrlKey: true });
    assert.deepEqual(thumbs().filter((t) => t.classList.contains("selected")).length, 2);
    // Drop after the last slide: jsdom lays nothing out, so every slide's middle is at 0.
    p.api.view.dropIndex = () => 4;
    down(thumbs()[3], { clientY: 0 });
    p.document.dispatchEvent(new p.window.MouseEvent("mousemove", { bubbles: true, clientY: 40 }));
    p.document.dispatchEvent(new p.window.MouseEvent("mouseup", { bubbles: true, clientY: 40 }));
    assert.equal(p.api.model.slides.map((s) => s.shapes[0].paragraphs[0].runs[0].text).join(""), "ACBD");
    assert.deepEqual(thumbs().filter((t) => t.classList.contains("selected")).map((t) => t.textContent.slice(0, 1)), ["3", "4"], "the moved slides stay selected");
    key(p.window, p.document.querySelector(".vz-sink"), "m", { ctrlKey: true });
    assert.equal(p.api.model.slides.length, 5, "Ctrl+M adds a slide");
  } finally { p.close(); }
});

test("slide page: the slide list fills in after the slide and an edit draws only the thumbnails it changed", async () => {
  const slide = (t) => ({ shapes: [{ type: "text", x: 0, y: 0, width: 100, height: 40, paragraphs: [{ type: "p", runs: [{ text: t }] }] }] });
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [slide("A"), slide("B"), slide("C")] });
  try {
    const minis = () => [...p.document.querySelectorAll(".vz-thumb .vz-slide.mini")];
    for (let i = 0; i < 200 && !minis().every((m) => m.firstChild); i++) await new Promise((r) => setTimeout(r, 10));
    assert.deepEqual(minis().map((m) => m.textContent), ["A", "B", "C"]);
    const first = minis()[0].firstChild;
    const c = ["slides", 1, "shapes", 0, "paragraphs"];
    p.api.setSelection({ slide: 1, shapes: [0], text: { a: { c, i: 0, o: 1 }, f: { c, i: 0, o: 1 } } });
    p.api.asc_typeText("b");
    assert.deepEqual(minis().map((m) => m.textContent), ["A", "Bb", "C"]);
    assert.equal(minis()[0].firstChild, first, "the other slides' thumbnails are kept");
    p.api.asc_addSlide("blank");
    assert.equal(minis().length, 4, "a new slide list is drawn whole");
  } finally { p.close(); }
});

test("slide page: a shape shows its geometry, fill and outline under its text, turned by its rotation", async () => {
  const p = await openPage("presentationeditor", "slide", { kind: "slide", slides: [{ shapes: [
    { type: "text", geometry: "ellipse", fill: "4472C4", outline: { color: "2F528F", width: 2 }, rotation: 30, x: 10, y: 10, width: 200, height: 100, paragraphs: [{ type: "p", runs: [{ text: "In" }] }] },
    { type: "text", x: 10, y: 200, width: 200, height: 40, paragraphs: [{ type: "p", runs: [{ text: "plain" }] }] }] }] });
  try {
    const [shape, plainBox] = p.document.querySelectorAll("#id_viewer_slide .vz-shape");
    assert.ok(shape.classList.contains("geometry"));
    const svg = decodeURIComponent(shape.style.backgroundImage);
    assert.match(svg, /d='M0 50 A100 50 0 1 0 200 50 A100 50 0 1 0 0 50 Z' fill='#4472C4' stroke='#2F528F' stroke-width='2'/);
    assert.equal(shape.style.transform, "rotate(30deg)");
    assert.equal(shape.textContent, "In");
    assert.equal(plainBox.style.backgroundImage, "", "a text box has no geometry drawn");
  } finally { p.close(); }
});

test("cell page: a scroll keeps the elements of cells still in view, in order; frozen rows stay, hidden rows are not drawn", async () => {
  const cells = [];
  for (let r = 1; r <= 300; r++) cells.push({ ref: "A" + r, value: String(r), type: "n" });
  const p = await openPage("spreadsheeteditor", "cell", { kind: "cell", sheets: [{ name: "S", cells, frozen: { rows: 1, cols: 0 }, hiddenRows: [2], rowHeights: { 4: 30 } }] });
  try {
    const els = () => [...p.document.querySelectorAll(".vz-cells .vz-c")];
    const texts = () => els().map((e) => e.textContent);
    assert.deepEqual(texts().slice(0, 5), ["1", "2", "4", "5", "6"]);
    assert.equal(els()[3].style.height, "40px", "30 pt high at 96 dpi");
    const thirty = els().find((e) => e.textContent === "30");
    const sc = p.document.getElementById("ws-canvas-outer");
    sc.scrollTop = 100;
    p.api.view.paint();
    // Rows 1-2 take 40 px beside the frozen one, row 3 is hidden and row 5 takes 40: 100 px on, row 7 is first.
    assert.deepEqual(texts().slice(0, 3), ["1", "7", "8"]);
    assert.equal(els().find((e) => e.textContent === "30"), thirty, "a cell still in view keeps its element");
    const numbers = texts().map(Number);
    assert.deepEqual(numbers, [...numbers].sort((a, b) => a - b), "in the order of the cells");
    sc.scrollTop = 0;
    p.api.view.paint();
    assert.deepEqual(texts().slice(0, 5), ["1", "2", "4", "5", "6"]);
  } finally { p.close(); }
});

test("cell page: rows the filter hides leave the grid and its row numbers, the arrows pass over them, the filter buttons stay on the header row", async () => {
  const p = await openPage("spreadsheeteditor", "cell", { kind: "cell", sheets: [{ name: "S", cells: [
    { ref: "A1", value: "k", type: "s" }, { ref: "A2", value: "a", type: "s" }, { ref: "A3", value: "b", type: "s" }, { ref: "A4", value: "a", type: "s" }] }] });
  try {
    const sink = p.document.querySelector(".vz-sink");
    const texts = () => [...p.document.querySelectorAll(".vz-cells .vz-c")].map((e) => e.textContent).join();
    const heads = () => [...p.document.querySelectorAll(".vz-rowhead .vz-h")].slice(0, 4).map((e) => e.textContent).join();
    p.api.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 0 } });
    p.api.asc_toggleAutoFilter();
    p.api.asc_applyFilter(0, ["a"]);
    p.api.view.paint();
    // [what is drawn, the first row numbers, where ArrowDown from A2 lands]
    const cases = [["k,a,a", "1,2,4,5", 3], ["k,a,b,a", "1,2,3,4", 2]];
    for (const [drawn, numbers, below] of cases) {
      assert.equal(texts(), drawn);
      assert.equal(heads(), numbers);
      const btn = p.document.querySelector(".vz-filter-btn");
      assert.deepEqual([btn.getAttribute("data-col"), btn.style.top], ["A", "2px"]);
      p.api.setSelection({ a: { r: 1, c: 0 }, f: { r: 1, c: 0 } });
      key(p.window, sink, "ArrowDown");
      assert.equal(p.api.view.sel.f.r, below);
      p.api.asc_applyFilter(0, null);
      p.api.view.paint();
    }
  } finally { p.close(); }
});
