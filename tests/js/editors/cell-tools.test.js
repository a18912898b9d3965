"use strict";
// Cell editor tools: looks from the toolbar over the file's styles, merged
// ranges, moving sheets, sorting, the autofilter and HTML tables.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, plain, recordedChanges } = require("./harness");

const sel = (api, a, f) => api.setSelection({ a: AscRef(a), f: AscRef(f || a) });
function AscRef(ref) {
  const m = /^([A-Z]+)(\d+)$/.exec(ref);
  let c = 0;
  for (const ch of m[1]) c = c * 26 + ch.charCodeAt(0) - 64;
  return { r: Number(m[2]) - 1, c: c - 1 };
}
const cellOf = (api, ref, s = 0) => plain(api.model.sheets[s].cells.find((c) => c.ref === ref) || null);
const lookAt = (api, ref) => { const p = AscRef(ref); return plain(api.cellLook(api.activeSheet, p.r, p.c)); };
const thin = { style: "thin", color: "000000" };

// A file style (bold red on yellow) under some cells, plain cells beside them.
const styled = () => ({ kind: "cell", cellStyles: [{}, { bold: true, color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double" } } }],
  sheets: [{ name: "S", cells: [{ ref: "A1", value: "1", type: "n", style: 1 }, { ref: "B1", value: "x", type: "s" }, { ref: "A2", value: "2", type: "n", style: 1 }] }] });

test("toolbar looks apply over the selection on top of the file's styles, and undo and a replay of the change log agree", () => {
  // [selection, command, args, {ref: expected look shown}]
  const steps = [
    [["A1", "B2"], "asc_toggleCellLook", ["bold"], { A1: { bold: true, color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double" } } }, B1: { bold: true }, B2: { bold: true } }],
    [["B1", "A1"], "asc_toggleCellLook", ["bold"], { A1: { color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double" } } }, B1: {}, B2: { bold: true } }],
    [["B1"], "asc_toggleCellLook", ["italic"], { B1: { italic: true } }],
    [["A2", "B2"], "asc_setCellLook", ["fill", "#00b050"], { A2: { bold: true, color: "C00000", fill: "00B050", borders: { bottom: { style: "double" } } }, B2: { bold: true, fill: "00B050" } }],
    [["A1", "B2"], "asc_setCellBorders", ["outside"], {
      A1: { color: "C00000", fill: "FFFF00", borders: { left: thin, top: thin, bottom: { style: "double" } } }, B1: { italic: true, borders: { right: thin, top: thin } },
      B2: { bold: true, fill: "00B050", borders: { right: thin, bottom: thin } } }],
    [["A1"], "asc_setCellBorders", ["none"], { A1: { color: "C00000", fill: "FFFF00" } }],
    [["B1"], "asc_setCellLook", ["font", "Liberation Serif"], { B1: { italic: true, font: "Liberation Serif", borders: { right: thin, top: thin } } }],
    [["B1"], "asc_setCellLook", ["size", 15], { B1: { italic: true, font: "Liberation Serif", size: 15, borders: { right: thin, top: thin } } }],
    [["A2"], "asc_setCellLook", ["align", "center"], { A2: { bold: true, color: "C00000", fill: "00B050", borders: { left: thin, bottom: thin }, align: "center" } }],
    [["A2"], "asc_setCellLook", ["valign", "top"], { A2: { bold: true, color: "C00000", fill: "00B050", borders: { left: thin, bottom: thin }, align: "center", valign: "top" } }],
    [["A2"], "asc_toggleCellLook", ["wrap"], { A2: { bold: true, color: "C00000", fill: "00B050", borders: { left: thin, bottom: thin }, align: "center", valign: "top", wrap: true } }],
    [["C3"], "asc_toggleCellLook", ["strike"], { C3: { strike: true } }],
    [["C3"], "asc_toggleCellLook", ["strike"], { C3: {} }]
  ];
  const live = openEditor("cell", styled());
  const { api } = live;
  const models = [plain(api.model)];
  for (const [range, cmd, args, expected] of steps) {
    sel(api, range[0], range[1]);
    assert.equal(api[cmd](...args), true, cmd);
    for (const [ref, look] of Object.entries(expected)) assert.deepEqual(lookAt(api, ref), look, cmd + " " + ref);
    models.push(plain(api.model));
  }
  assert.equal(cellOf(api, "C3"), null, "a look taken away again leaves no cell behind");
  assert.deepEqual(cellOf(api, "A1").look, { bold: false, borders: { bottom: { style: "none" } } }, "own looks say what they take from the style");
  assert.equal(api.asc_setCellLook("size", 0), false, "a size of nothing is refused");
  assert.equal(api.asc_setCellLook("fill", "yellow!"), false, "a colour that is not one is refused");

  const replayed = openEditor("cell", styled(), { changes: recordedChanges(live.host) });
  assert.deepEqual(plain(replayed.api.model.sheets), models[models.length - 1].sheets, "crash recovery replays the looks");
  for (let i = steps.length - 1; i >= 0; i--) {
    api.asc_Undo();
    assert.deepEqual(plain(api.model.sheets), models[i].sheets, "undo of step " + i);
  }
  api.asc_Redo();
  assert.deepEqual(plain(api.model.sheets), models[1].sheets, "redo");
});

test("the toolbar shows the active cell's look; merge and centre joins the selection and unmerge splits it", () => {
  const { api } = openEditor("cell", styled());
  sel(api, "A1");
  assert.deepEqual(plain(api.asc_getCellLook()), { bold: true, color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double" } }, merged: false });
  sel(api, "A1", "B2");
  assert.equal(api.asc_mergeCells(true), true);
  assert.deepEqual(plain(api.model.sheets[0].merges), ["A1:B2"]);
  assert.equal(api.asc_getCellLook().align, "center");
  assert.equal(api.asc_getCellLook().merged, true);
  assert.equal(cellOf(api, "B1").value, "x", "the hidden cells keep their content");
  sel(api, "B2", "C3");
  api.asc_mergeCells(true);
  assert.deepEqual(plain(api.model.sheets[0].merges), ["B2:C3"], "a new merge replaces those it meets");
  sel(api, "C3");
  api.asc_unmergeCells();
  assert.equal(api.model.sheets[0].merges, undefined);
  sel(api, "D4");
  assert.equal(api.asc_mergeCells(true), false, "one cell is not merged");
});

test("merged ranges move with inserted and deleted rows and columns, shrink, and vanish", () => {
  // [merges, axis, selection of the rows or columns, insert?, merges after]
  const table = [
    [["B2:C3"], "r", ["A1", "A1"], true, ["B3:C4"]],
    [["B2:C3"], "r", ["A3", "A3"], true, ["B2:C4"]],
    [["B2:C3"], "r", ["A4", "A4"], true, ["B2:C3"]],
    [["B2:C4"], "r", ["A3", "A3"], false, ["B2:C3"]],
    [["B2:C3"], "r", ["A3", "A3"], false, ["B2:C2"]],
    [["B2:B3"], "r", ["A2", "A2"], false, []],
    [["B2:C3"], "r", ["A1", "A5"], false, []],
    [["B2:C3"], "c", ["A1", "A1"], true, ["C2:D3"]],
    [["B2:D3", "F1:G1"], "c", ["C1", "C1"], false, ["B2:C3", "E1:F1"]]
  ];
  for (const [merges, axis, range, insert, after] of table) {
    const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", merges, cells: [{ ref: "A1", value: "1", type: "n" }] }] });
    sel(api, range[0], range[1]);
    api[axis === "r" ? (insert ? "asc_insertRows" : "asc_deleteRows") : (insert ? "asc_insertColumns" : "asc_deleteColumns")]();
    assert.deepEqual(plain(api.model.sheets[0].merges || []), after, JSON.stringify([merges, axis, range, insert]));
    api.asc_Undo();
    assert.deepEqual(plain(api.model.sheets[0].merges), merges, "undo");
  }
});

test("sheets move by position; formulas naming them still read the same cells and the shown sheet stays", () => {
  const { api } = openEditor("cell", { kind: "cell", active: 2, sheets: [
    { name: "A", cells: [{ ref: "A1", value: "1", type: "n" }] },
    { name: "B", cells: [{ ref: "A1", value: "2", type: "n" }] },
    { name: "C", cells: [{ ref: "A1", formula: "A!A1*10+B!A1" }] }] });
  api.asc_showWorksheet(2);
  assert.equal(api.asc_moveWorksheet(0, 2), true);
  assert.deepEqual(plain(api.model.sheets.map((s) => s.name)), ["B", "C", "A"]);
  assert.equal(api.asc_getActiveWorksheetIndex(), 1);
  assert.equal(api.model.active, 1, "the workbook's active sheet follows its sheet");
  assert.equal(api.cellText(1, 0, 0), "12");
  assert.equal(api.asc_moveWorksheet(1, 1), false);
  assert.equal(api.asc_moveWorksheet(0, 5), false);
  api.asc_Undo();
  assert.deepEqual(plain(api.model.sheets.map((s) => s.name)), ["A", "B", "C"]);
  assert.equal(api.cellText(2, 0, 0), "12");
});

test("sort orders rows by one or more columns: numbers, text, logical values, then blanks last either way; formulas move with their rows", () => {
  const rows = [["Name", "Score", "Calc"], ["pear", "3", "=B2*2"], ["Apple", "10", "=B3*2"], ["", "7", ""], ["fig", "TRUE", ""], ["apple", "2", "=B6*2"], ["kiwi", "3", ""]];
  const model = () => ({ kind: "cell", sheets: [{ name: "S", cells: [] }] });
  // [keys, expected names top to bottom]
  const table = [
    [[{ c: 0, desc: false }], ["Apple", "apple", "fig", "kiwi", "pear", ""]],
    [[{ c: 0, desc: true }], ["pear", "kiwi", "fig", "Apple", "apple", ""]],
    [[{ c: 1, desc: false }], ["apple", "pear", "kiwi", "", "Apple", "fig"]],
    [[{ c: 1, desc: true }, { c: 0, desc: true }], ["fig", "Apple", "", "pear", "kiwi", "apple"]]
  ];
  for (const [keys, names] of table) {
    const { api } = openEditor("cell", model());
    api.pasteText(rows.map((r) => r.join("\t")).join("\n"));
    sel(api, "B3");
    assert.equal(api.asc_sortCells(keys), true);
    assert.deepEqual([1, 2, 3, 4, 5, 6].map((r) => api.cellText(0, r, 0)), names, JSON.stringify(keys));
    assert.equal(api.cellText(0, 0, 0), "Name", "the header row stays");
    for (let r = 1; r <= 6; r++) {
      const calc = api.cellAt(0, r, 2);
      if (calc) assert.equal(calc.formula, "B" + (r + 1) + "*2", "a moved formula reads its own row");
    }
  }
  const merged = openEditor("cell", { kind: "cell", sheets: [{ name: "S", merges: ["B2:B3"], cells: [] }] });
  merged.api.pasteText("3\n1\n2");
  const refused = [];
  merged.api.asc_registerCallback("asc_onSortRefused", (why) => refused.push(why));
  sel(merged.api, "A1", "B3");
  assert.equal(merged.api.asc_sortCells(false), false, "rows do not move through a merged range");
  assert.deepEqual(refused, ["merged"], "and the user is told");
  const { api } = openEditor("cell", model());
  api.pasteText("3\n1\n2");
  sel(api, "A1", "A3");
  api.asc_sortCells(false);
  assert.deepEqual([0, 1, 2].map((r) => api.cellText(0, r, 0)), ["1", "2", "3"], "a selection without headers sorts whole");
  api.asc_Undo();
  assert.deepEqual([0, 1, 2].map((r) => api.cellText(0, r, 0)), ["3", "1", "2"]);
});

test("the autofilter hides rows whose values are not checked, blanks included, and is written as the sheet's filter", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [] }] });
  api.pasteText("Fruit\tQty\npear\t1\napple\t2\npear\t3\n\t4\nfig\t5");
  sel(api, "A2");
  api.asc_toggleAutoFilter();
  assert.deepEqual(plain(api.model.sheets[0].autoFilter), { ref: "A1:B6" });
  assert.deepEqual(plain(api.asc_getFilterValues(0)), [{ text: "apple", shown: true }, { text: "fig", shown: true }, { text: "pear", shown: true }, { text: "", shown: true }]);
  api.asc_applyFilter(0, ["pear", ""]);
  assert.deepEqual(plain(api.model.sheets[0].autoFilter.hidden), [2, 5]);
  assert.deepEqual([1, 2, 3, 4, 5].map((r) => api.isRowFiltered(0, r)), [false, true, false, false, true]);
  assert.deepEqual(plain(api.asc_getFilterValues(0)).map((v) => v.shown), [false, false, true, true]);
  api.asc_applyFilter(1, ["1", "4"]);
  assert.deepEqual(plain(api.model.sheets[0].autoFilter.hidden), [2, 3, 5], "columns filter together");
  sel(api, "A1");
  api.asc_insertRows();
  assert.equal(api.model.sheets[0].autoFilter.ref, "A2:B7", "the filter moves with its rows");
  assert.deepEqual(plain(api.model.sheets[0].autoFilter.hidden), [3, 4, 6], "and so do the rows it hides");
  api.asc_Undo();
  api.asc_applyFilter(0, null);
  api.asc_applyFilter(1, null);
  assert.deepEqual(plain(api.model.sheets[0].autoFilter), { ref: "A1:B6" }, "every value shown again");
  api.asc_toggleAutoFilter();
  assert.equal(api.model.sheets[0].autoFilter, undefined);
});

test("a copied range is an HTML table with its looks and spans, and pasting HTML tables fills values, looks and merges", () => {
  const { api, ctx } = openEditor("cell", styled());
  sel(api, "A1", "B2");
  api.asc_mergeCells(false);
  sel(api, "A1", "C2");
  const html = api.getCopyData().html;
  assert.match(html, /^<table[^>]*><tr><td rowspan="2" colspan="2" style="font-weight:bold;color:#C00000;background-color:#FFFF00;border-bottom:3px double #000000;text-align:right">1<\/td><td><\/td><\/tr><tr><td><\/td><\/tr><\/table>$/);

  // [html, expected rows of text, expected looks by ref, expected merges]
  const table = [
    // The HTML of a range copied from this editor.
    [html, [["1", "", ""], ["", "", ""]], { A1: { bold: true, color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double", color: "000000" } }, align: "right" } }, ["A1:B2"]],
    // Cells as LibreOffice writes a sheet to HTML.
    ["<html><body><table cellspacing=\"0\" border=\"0\"><colgroup width=\"85\"></colgroup><tr>\n<td height=\"20\" align=\"left\" valign=bottom bgcolor=\"#FFFF00\"><b><font color=\"#FF0000\">Bold</font></b></td>\n" +
     "<td style=\"border-top: 1px solid #000000; border-left: 1px solid #000000\" align=\"center\" valign=bottom sdval=\"12\" sdnum=\"1033;\"><i>12</i></td></tr>\n" +
     "<tr><td colspan=2 rowspan=2 align=\"center\" valign=bottom><u><s>merged&nbsp;text</s></u></td></tr></table></body></html>",
     [["Bold", "12"], ["merged text", ""]], { A1: { bold: true, color: "FF0000", fill: "FFFF00", valign: "bottom", align: "left" },
       B1: { italic: true, align: "center", valign: "bottom", borders: { top: thin, left: thin } }, A2: { underline: true, strike: true, align: "center", valign: "bottom" } }, ["A2:B3"]],
    // A web page's table: header cells, entities, nested markup, a comment.
    ["<p>x</p><table><thead><tr><th>Item</th><th style=\"text-align: right; color: rgb(0, 0, 255)\">Cost &amp;\n   tax</th></tr></thead>" +
     "<tbody><!-- rows --><tr><td><span style=\"font-weight:700\">Tea</span><br>green</td><td>\n  1,250.50\n</td></tr></tbody></table>",
     [["Item", "Cost & tax"], ["Tea\ngreen", "1,250.50"]], { A1: { bold: true }, B1: { bold: true, align: "right", color: "0000FF" }, A2: { bold: true } }, []]
  ];
  for (const [source, rows, looks, merges] of table) {
    const to = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", value: "old", type: "s", look: { italic: true, fill: "FF0000" } }] }] }).api;
    to.asc_PasteData(ctx.AscCommon.c_oAscClipboardDataFormat.Html, source);
    assert.deepEqual(rows.map((row, r) => row.map((_, c) => to.cellText(0, r, c))), rows, source.slice(0, 40));
    for (const [ref, look] of Object.entries(looks)) assert.deepEqual(lookAt(to, ref), look, ref);
    assert.deepEqual(plain(to.model.sheets[0].merges || []), merges);
  }
  // Cells copied from another workbook bring the looks they showed there.
  const other = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", value: "old", type: "s", style: 1, look: { italic: true } }] }] }).api;
  sel(api, "A2", "B2");
  other.pasteFragment(plain(api.getCopyData().fragment));
  assert.deepEqual([cellOf(other, "A1").value, cellOf(other, "A1").look, cellOf(other, "B1")], ["2", { bold: true, color: "C00000", fill: "FFFF00", borders: { bottom: { style: "double" } } }, null]);
  other.asc_Undo();
  assert.deepEqual(cellOf(other, "A1").look, { italic: true });

  const numbers = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [] }] }).api;
  numbers.asc_PasteData(ctx.AscCommon.c_oAscClipboardDataFormat.Html, "<table><tr><td>1,250.50</td><td>15%</td><td>=1+1</td></tr></table>");
  assert.deepEqual(["A1", "B1", "C1"].map((r) => cellOf(numbers, r).value), ["1250.5", "0.15", "=1+1"], "numbers are numbers; formulas of other programs stay text");
  numbers.asc_PasteData(ctx.AscCommon.c_oAscClipboardDataFormat.Html, "<p>no table</p>");
  assert.equal(numbers.cellText(0, 0, 0), "no table", "HTML without a table pastes as text");
  numbers.pasteText("a\tb\n1\t2\n");
  assert.deepEqual([[0, 0], [0, 1], [1, 0], [1, 1]].map(([r, c]) => numbers.cellText(0, r, c)), ["a", "b", "1", "2"], "tab-separated text fills cells");
});
