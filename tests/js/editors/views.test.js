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
    // The text after the object: the caret there is offset 2 of the paragraph.
    const after = p.document.querySelectorAll("p.vz-p")[0].lastElementChild.firstChild;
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
