"use strict";
// What the editors tell the host: change batches, undo truncation, the
// modified state, saving, printing, pictures and recovery replay.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, recordedChanges, plain } = require("./harness.js");

const P = (i, o, c = ["body"]) => ({ c, i, o });
const caret = (i, o) => ({ a: P(i, o), f: P(i, o) });
const doc = () => ({ kind: "word", body: [{ type: "p", runs: [{ text: "Hello" }] }, { type: "p", style: "Heading1", runs: [{ text: "Title" }] }] });
const calls = (host, name) => host.calls.filter((c) => c.name === name).map((c) => c.args);

test("typing reports one batch per action with its start index as deleteIndex", () => {
  const { api, host } = openEditor("word", doc());
  api.setSelection(caret(0, 5));
  api.asc_typeText("!");
  api.setSelection(caret(0, 2));
  api.asc_enter();
  const batches = calls(host, "LocalFileSaveChanges");
  assert.equal(batches.length, 2);
  assert.deepEqual(batches.map((b) => [b[1], b[2]]), [[0, 1], [1, batches[1][2]]]);
  for (const [text] of batches) for (const ch of text.split("\",\"")) assert.match(ch, /^[0-9]*;[A-Za-z0-9+\-\/=_]+$/);
  // a multi-change batch is one text joined by quote, comma, quote
  const multi = batches.find((b) => b[2] > 1);
  assert.ok(multi, "Enter makes a batch of several changes");
  assert.equal(multi[0].split("\",\"").length, multi[2]);
});

test("undo reports the deleteIndex message and redo sends the changes again", () => {
  const { api, host } = openEditor("word", doc());
  api.setSelection(caret(0, 5));
  api.asc_typeText(" world");
  api.setSelection({ a: P(0, 0), f: P(0, 5) });
  api.put_TextPrBold(true);
  const before = recordedChanges(host).length;
  host.calls.length = 0;
  assert.equal(api.asc_Undo(), true);
  assert.deepEqual(calls(host, "LocalFileSaveChanges"), [["", 1, 0]]);
  assert.equal(api.model.body[0].runs.map((r) => r.text).join(""), "Hello world");
  assert.ok(!api.model.body[0].runs.some((r) => r.bold));
  api.asc_Redo();
  const redo = calls(host, "LocalFileSaveChanges")[1];
  assert.equal(redo[1], 1);
  assert.equal(redo[2], before - 1);
  assert.ok(api.model.body[0].runs.some((r) => r.bold && r.text === "Hello"));
});

test("the modified state follows edits, undo to the save point and saves", () => {
  const { api, host } = openEditor("word", doc());
  const modified = () => calls(host, "onDocumentModifiedChanged").map((a) => a[0]);
  api.setSelection(caret(0, 5));
  api.asc_typeText("x");
  assert.deepEqual(modified(), [true]);
  api.asc_Undo();
  assert.deepEqual(modified(), [true, false]);
  api.asc_Redo();
  // Save: an empty batch at the current index, then the host's save with its end code.
  host.calls.length = 0;
  assert.equal(api.asc_Save(false), true);
  assert.deepEqual(calls(host, "LocalFileSaveChanges"), [["", 1, 0]]);
  assert.deepEqual(calls(host, "LocalFileSave"), [["", "", undefined, 0, "{}"]]);
  api.asc_typeText("y"); // typed while the save runs: not part of the save point
  api._endSave(0);
  assert.equal(api.isDocumentModified(), true);
  api.asc_Undo();
  assert.equal(api.isDocumentModified(), false, "back at the saved state");
});

test("a save that ends with code 1 keeps the document modified; only one save runs at a time", () => {
  const { api, host, ctx } = openEditor("word", doc());
  api.setSelection(caret(0, 0));
  api.asc_typeText("a");
  ctx.DesktopOfflineAppDocumentStartSave(false);
  ctx.DesktopOfflineAppDocumentStartSave(false);
  assert.equal(calls(host, "LocalFileSave").length, 1);
  ctx.DesktopOfflineAppDocumentEndSave(1);
  assert.equal(api.isDocumentModified(), true);
  assert.equal(api.isSaving(), false);
  // an end code without a save in flight (a print ends that way) changes nothing
  ctx.DesktopOfflineAppDocumentEndSave(0);
  assert.equal(api.isDocumentModified(), true);
});

test("Save As and Export pass saveas and the format code", () => {
  const { api, host, ctx } = openEditor("word", doc());
  for (const [options, code] of [[undefined, 0], [new ctx.Asc.asc_CDownloadOptions(513), 513], [new ctx.Asc.asc_CDownloadOptions(67), 67]]) {
    host.calls.length = 0;
    api.asc_DownloadAs(options);
    assert.deepEqual(calls(host, "LocalFileSave"), [["saveas=true;", "", undefined, code, "{}"]]);
    ctx.DesktopOfflineAppDocumentEndSave(1);
  }
});

test("asc_nativeGetFile answers Editor.bin of the current model", () => {
  const { api } = openEditor("word", doc());
  api.setSelection(caret(1, 5));
  api.asc_typeText(" one");
  const bytes = api.asc_nativeGetFile();
  const text = Buffer.from(bytes).toString("utf8");
  assert.ok(text.startsWith("DOCY;v1;"));
  assert.deepEqual(JSON.parse(text.slice(8)), plain(api.model));
  assert.equal(JSON.parse(text.slice(8)).body[1].runs[0].text, "Title one");
});

test("printing asks the host with print options", () => {
  const { api, host } = openEditor("word", doc());
  api.asc_Print();
  const [[json]] = calls(host, "Print");
  assert.deepEqual(JSON.parse(json), { nativeOptions: {} });
});

test("a restored document replays its changes on open and counts as modified until saved", () => {
  const first = openEditor("word", doc());
  first.api.setSelection(caret(0, 5));
  first.api.asc_typeText(", dear");
  first.api.asc_enter();
  first.api.put_Style("Heading2");
  const changes = recordedChanges(first.host);
  const second = openEditor("word", doc(), { changes });
  second.host.openChangesCount = changes.length;
  assert.deepEqual(plain(second.api.model), plain(first.api.model));
  assert.equal(second.api.isDocumentModified(), true);
  assert.equal(second.api.History.canUndo(), false, "replayed changes are the base, not undo steps");
  // the editor's own numbering starts after the replayed changes
  second.api.setSelection(caret(0, 0));
  second.api.asc_typeText("Z");
  assert.equal(second.host.calls.find((c) => c.name === "LocalFileSaveChanges").args[1], 0);
  second.api.asc_Save(false);
  second.api._endSave(0);
  assert.equal(second.api.isDocumentModified(), false);
});

test("pictures: media names go in as they are, other addresses through LocalFileGetImageUrl", () => {
  const { api, host, ctx } = openEditor("word", doc(), {
    hostOverrides: { LocalFileGetImageUrl: (u) => (u.startsWith("/") ? "image7.png" : u) }
  });
  ctx.AscCommon.g_oDocumentUrls.documentUrl = "ascdesktop://docmedia/k/1";
  api.setSelection(caret(0, 5));
  api.AddImageUrl(["image3.png"]);
  api.AddImageUrl(["/home/u/photo.png"]);
  api.AddImageUrl(["data:image/png;base64,AAAA"]);
  const pics = api.model.body[0].runs.filter((r) => r.picture);
  assert.deepEqual(plain(pics.map((r) => r.picture)), ["image3.png", "image7.png"]);
  assert.ok(pics.every((r) => r.width > 0 && r.height > 0));
  assert.equal(host.calls.filter((c) => c.name === "LocalFileGetImageUrl").length, 0, "the fake answered through the override");
});

test("the page's replacement of sendImgUrls is used for every insertion", () => {
  const { api, ctx } = openEditor("word", doc());
  const seen = [];
  ctx.AscCommon.sendImgUrls = (a, images, cb) => { seen.push(images); cb(images.map(() => ({ url: "u", path: "image9.png" }))); };
  api.setSelection(caret(0, 0));
  api.AddImageUrl(["https://example.org/x.png"]);
  assert.deepEqual(seen, [["https://example.org/x.png"]]);
  assert.equal(api.model.body[0].runs[0].picture, "image9.png");
});

test("the page's open pipeline names exist on the editor frame", () => {
  const { api, ctx } = openEditor("word", doc());
  for (const name of ["openDocument", "asc_nativeGetFile", "asc_DownloadAs", "asc_Save", "asc_isOffline", "asc_closeCellEditor", "AddImageUrl",
    "asc_PasteData", "asc_SelectionCut", "incrementCounterLongAction", "isLongAction", "getAdditionalSaveParams", "asc_registerCallback", "sendEvent", "_coSpellCheckInit"]) {
    assert.equal(typeof api[name], "function", name);
  }
  assert.equal(typeof api.currentPassword, "string");
  assert.equal(api.isApplyChangesOnOpenEnabled, false);
  assert.ok(api.WordControl.m_oLogicDocument);
  for (const name of ["DesktopOfflineAppDocumentApplyChanges", "DesktopOfflineAppDocumentStartSave", "DesktopOfflineAppDocumentEndSave", "onupdaterecents", "onDocumentCompare", "onDocumentMerge"]) {
    assert.equal(typeof ctx[name], "function", name);
  }
  const C = ctx.AscCommon;
  assert.equal(typeof C.OpenFileResult, "function");
  assert.equal(typeof C.CCore, "function");
  assert.equal(typeof C.getEmpty, "function");
  assert.ok(Buffer.from(C.getEmpty()).toString().startsWith("DOCY;v1;"));
  assert.equal(typeof C.sendImgUrls, "function");
  assert.equal(typeof C.g_oDocumentUrls.getImageUrl, "function");
  C.History.UserSaveMode = true;
  assert.equal(api.History.UserSaveMode, true);
  api.WordControl.m_oLogicDocument.Core = new C.CCore();
  assert.ok(api.Core);
  api.incrementCounterLongAction();
  assert.equal(api.isLongAction(), true);
  assert.equal(api.asc_typeText("x"), false, "no edits during a long action");
  api.decrementCounterLongAction();
});

test("the recent list keeps the entries the editor can open", () => {
  const { api, ctx } = openEditor("word", doc());
  ctx.onupdaterecents([{ id: 0, path: "/a.docx", type: 65 }, { id: 1, path: "/b.xlsx", type: 257 }, { id: 2, path: "/c.odt", type: 67 }, { id: 3, type: 65 }]);
  assert.deepEqual(api.asc_getRecentFiles().map((e) => e.path), ["/a.docx", "/c.odt"]);
});

test("pasting the editor's own copy keeps formatting; pasted HTML and text arrive as text", () => {
  const { api, ctx } = openEditor("word", doc());
  const F = ctx.AscCommon.c_oAscClipboardDataFormat;
  api.setSelection({ a: P(0, 1), f: P(1, 2) });
  const copy = api.getCopyData();
  const internal = api.encodeInternal(copy.fragment);
  assert.match(internal, /^docData;[A-Za-z0-9+/=]+$/);
  api.setSelection(caret(1, 5));
  api.asc_PasteData(F.Internal, internal, undefined, copy.text);
  assert.equal(api.model.body.length, 3);
  assert.equal(api.model.body[1].runs.map((r) => r.text).join(""), "Titleello");
  assert.equal(api.model.body[2].style, "Heading1");
  api.asc_PasteData(F.Text, "a\nb");
  assert.equal(api.model.body.length, 4);
  const clip = ctx.AscCommon.g_clipboardBase;
  clip.PasteFlag = true;
  api.incrementCounterLongAction();
  clip.CommonIframe_PasteStart("<html><body><p>one <b>two</b></p></body></html>", "");
  assert.equal(api.isLongAction(), false, "Paste_End lowers the counter");
  assert.equal(api.model.body.length, 4);
  assert.ok(ctx.AscCommon.Para.paraText(api.model.body[3]).includes("one two"));
  assert.equal(clip.PasteFlag, false);
});

test("a damaged recovered change stops the replay with a warning; the changes before it stay", () => {
  const first = openEditor("word", doc());
  first.api.setSelection(caret(0, 5));
  first.api.asc_typeText("!");
  const good = recordedChanges(first.host);
  const { ctx } = first;
  const bad = ctx.AscCommon.Changes.encode({ t: "del", p: ["body"], i: 40, n: 1 }, 1);
  const warnings = [];
  const { api, host } = openEditor("word", doc(), { changes: good.concat(bad, good) });
  void host;
  assert.equal(api.model.body[0].runs[0].text, "Hello!");
  // the warning goes to the configuration's events
  const again = openEditor("word", doc());
  again.api.config.events = { onWarning: (e) => warnings.push(e.data) };
  again.api._applyChangesFromHost([bad]);
  assert.equal(warnings.length, 1);
  assert.match(warnings[0].warningDescription, /change 0/);
});
