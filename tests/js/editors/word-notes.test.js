"use strict";
// Footnotes and endnotes in the word engine: inserting, numbering, editing inside a note,
// deleting the reference, undo and replay.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, recordedChanges, plain } = require("./harness.js");

const P = (i, o, c = ["body"]) => ({ c, i, o });
const sel = (a, f = a) => ({ a, f });
const para = (text, extra = {}) => Object.assign({ type: "p", runs: text ? [{ text }] : [] }, extra);
const noteRun = (kind, text, extra = {}) => ({ type: "opaque", xml: "", text: "", note: Object.assign({ kind, blocks: [para(text)] }, extra) });
const textOf = (p) => Array.from(p.runs, (r) => r.type === "opaque" ? "|" : r.text).join("");
const texts = (list) => Array.from(list, textOf);

test("word: notes are numbered by kind in reference order, as the file says or 1, 2, 3", () => {
  const cases = [
    { numbering: undefined, labels: ["footnote 1", "endnote 1", "footnote 2", "footnote 3"] },
    { numbering: { footnote: { fmt: "lowerRoman", start: 4 }, endnote: { fmt: "upperLetter" } }, labels: ["footnote iv", "endnote A", "footnote v", "footnote vi"] }
  ];
  for (const c of cases) {
    const model = {
      kind: "word", noteNumbering: c.numbering, body: [
        para("", { runs: [{ text: "a" }, noteRun("footnote", "one"), noteRun("endnote", "end")] }),
        { type: "table", colWidths: [100], rows: [[{ blocks: [para("", { runs: [noteRun("footnote", "in a cell")] })] }]] },
        para("", { runs: [noteRun("footnote", "last")] })]
    };
    const { api } = openEditor("word", model);
    assert.deepEqual(Array.from(api.notes(), (n) => n.kind + " " + n.label), c.labels);
  }
});

test("word: a note inserted at the caret takes the caret into its text; editing stays inside the note", () => {
  const { api, host } = openEditor("word", { kind: "word", body: [para("Claim here"), para("Next")] });
  api.setSelection(sel(P(0, 5)));
  assert.equal(api.asc_insertNote("footnote"), true);
  const runs = api.model.body[0].runs;
  assert.equal(textOf(api.model.body[0]), "Claim| here");
  assert.equal(runs[1].note.kind, "footnote");
  const notePath = ["body", 0, "runs", 1, "note", "blocks"];
  assert.deepEqual(plain(api.getSelection().f), P(0, 2, notePath));
  // Typing, Enter and Backspace work on the note's paragraphs only.
  api.asc_typeText("Source");
  api.asc_enter();
  api.asc_typeText("p. 4");
  assert.deepEqual(texts(runs[1].note.blocks), ["| Source", "p. 4"]);
  api.setSelection(sel(P(1, 0, notePath)));
  api.asc_backspace();
  assert.deepEqual(texts(api.model.body[0].runs[1].note.blocks), ["| Sourcep. 4"]);
  // Select all inside a note selects the note's text, never the body's.
  api.asc_selectAll();
  api.deleteSelection();
  assert.deepEqual(texts(api.model.body[0].runs[1].note.blocks), [""]);
  assert.deepEqual(texts(api.model.body), ["Claim| here", "Next"]);
  // No note inside a note.
  assert.equal(api.asc_insertNote("endnote"), false);
  // The change log replays to the same document.
  const again = openEditor("word", { kind: "word", body: [para("Claim here"), para("Next")] }, { changes: recordedChanges(host) });
  assert.deepEqual(plain(again.api.model), plain(api.model));
});

test("word: deleting the reference deletes its note; undo and redo bring it back and take it again", () => {
  const { api } = openEditor("word", { kind: "word", body: [para("", { runs: [{ text: "ab" }, noteRun("endnote", "kept text", { id: "7", xml: "<w:endnote w:id=\"7\"/>" })] })] });
  const before = plain(api.model);
  api.setSelection(sel(P(0, 3)));
  api.asc_backspace();  // selects the reference
  api.asc_backspace();  // removes it
  assert.equal(api.notes().length, 0);
  assert.deepEqual(texts(api.model.body), ["ab"]);
  api.asc_Undo();
  assert.deepEqual(plain(api.model), before);
  assert.equal(api.notes()[0].note.blocks[0].runs[0].text, "kept text");
  api.asc_Redo();
  assert.equal(api.notes().length, 0);
});

test("word: a selection from the body into a note shrinks to its focus", () => {
  const { api } = openEditor("word", { kind: "word", body: [para("", { runs: [{ text: "abc" }, noteRun("footnote", "note")] })] });
  const notePath = ["body", 0, "runs", 1, "note", "blocks"];
  api.setSelection(sel(P(0, 0), P(0, 2, notePath)));
  api.asc_typeText("X");
  assert.deepEqual(plain(api.model.body[0].runs[0]), { text: "abc" });
  assert.equal(textOf(api.model.body[0].runs[1].note.blocks[0]), "noXte");
});
