"use strict";
// The workbook calculation: formula results come from the engine, follow
// their inputs through undo, redo and recovery, and never enter the model
// or the change log.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor, recordedChanges, plain } = require("./harness");

const num = (v) => ({ ref: v[0], value: String(v[1]), type: "n" });
const BOOK = () => ({ kind: "cell", sheets: [
  { name: "Data", cells: [num(["A1", 10]), num(["B1", 4]), { ref: "C1", value: "pear", type: "s" },
    num(["A2", 20]), num(["B2", 0]), { ref: "C2", value: "apple", type: "s" }, num(["A3", 30]), { ref: "B3", value: "TRUE", type: "b" }] },
  { name: "Other Sheet", cells: [num(["A1", 5])] }
] });

// [formula, expected display value, expected type]
const FORMULAS = [
  ["SUM(A1:A3)", "60", "n"], ["AVERAGE(A1:A3)", "20", "n"], ["MIN(A1:A3)+MAX(A1:A3)", "40", "n"], ["COUNT(A1:C3)", "5", "n"],
  ["COUNTA(A1:C3)", "8", "n"], ["SUMIF(A1:A3,\">15\")", "50", "n"], ["PRODUCT(A1,B1)", "40", "n"], ["MOD(A3,B1)", "2", "n"],
  ["ROUND(A1/3,2)", "3.33", "n"], ["ABS(-A1)", "10", "n"], ["SQRT(B1)", "2", "n"], ["POWER(2,B1)", "16", "n"],
  ["IF(A1>5,\"big\",\"small\")", "big", "s"], ["AND(B3,A1>1)", "TRUE", "b"], ["OR(A1>100,NOT(B3))", "FALSE", "b"], ["IFERROR(A1/B2,-1)", "-1", "n"],
  ["CONCATENATE(C1,\"-\",C2)", "pear-apple", "s"], ["UPPER(C1)&LEN(C2)", "PEAR5", "s"], ["LEFT(C2,3)", "app", "s"], ["_xlfn.IFNA(NA(),C2)", "apple", "s"],
  ["VLOOKUP(20,A1:C3,3,FALSE)", "apple", "s"], ["INDEX(C1:C2,2)", "apple", "s"], ["MATCH(30,A1:A3,0)", "3", "n"],
  ["DATE(2024,1,31)", "45322", "n"], ["YEAR(45322)", "2024", "n"], ["EOMONTH(DATE(2024,1,15),1)", "45351", "n"],
  ["'Other Sheet'!A1*A1", "50", "n"], ["SUM('Other Sheet'!A1:A2,A1)", "15", "n"],
  ["A1/B2", "#DIV/0!", "e"], ["NOSUCHFUNCTION(1)", "#NAME?", "e"], ["C1+1", "#VALUE!", "e"], ["NA()", "#N/A", "e"], ["SQRT(-1)", "#NUM!", "e"],
  ["Z1", "0", "n"]
];

test("a table of formulas gives the values other spreadsheet programs give", () => {
  const { api } = openEditor("cell", BOOK());
  FORMULAS.forEach(([f], i) => api.asc_setCellInput(10 + i, 0, "=" + f));
  FORMULAS.forEach(([f, value, type], i) => {
    assert.deepEqual((({ value, type }) => ({ value, type }))(api.cellResult(0, 10 + i, 0)), { value, type }, f);
  });
});

test("renaming a sheet renames it in the formulas that name it", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "A", cells: [{ ref: "A1", formula: "B!A1+'b'!A2&\"B!A1\"&C!A1" }] },
    { name: "B", cells: [num(["A1", 1]), num(["A2", 2])] }, { name: "C", cells: [] }] });
  assert.equal(api.asc_renameWorksheet(1, "Costs 2024"), true);
  assert.equal(api.model.sheets[0].cells[0].formula, "'Costs 2024'!A1+'Costs 2024'!A2&\"B!A1\"&C!A1");
  assert.equal(api.cellText(0, 0, 0), "3B!A1");
  api.asc_Undo();
  assert.equal(api.model.sheets[0].cells[0].formula, "B!A1+'b'!A2&\"B!A1\"&C!A1");
  assert.equal(api.cellText(0, 0, 0), "3B!A1");
});

test("a deleted row or sheet that a formula names shows #REF!", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "A", cells: [{ ref: "A1", formula: "B!A1+1" }] }, { name: "B", cells: [num(["A1", 1])] }] });
  assert.equal(api.cellText(0, 0, 0), "2");
  api.asc_deleteWorksheet(1);
  assert.equal(api.cellText(0, 0, 0), "#REF!");
  api.asc_Undo();
  assert.equal(api.cellText(0, 0, 0), "2");
});

test("chains give the right answer after one change, however long", () => {
  for (const n of [12, 10000]) {
    const cells = [];
    for (let r = 0; r < n - 1; r++) cells.push({ ref: "A" + (r + 1), formula: "A" + (r + 2) + "+1" });
    cells.push(num(["A" + n, 1]));
    const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells }] });
    assert.equal(api.cellText(0, 0, 0), String(n), n + " cells");
    api.asc_setCellInput(n - 1, 0, "101");
    assert.equal(api.cellText(0, 0, 0), String(n + 100), n + " cells after a change");
  }
});

test("a circular reference is an error that names its cells, and breaking it computes again", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", formula: "B1+1" }, num(["B1", 1])] }] });
  const told = [];
  api.asc_registerCallback("asc_onCircularReference", (cells) => told.push(plain(cells)));
  api.asc_setCellInput(0, 1, "=A1*2");
  assert.equal(api.cellResult(0, 0, 0).type, "e");
  assert.equal(api.cellResult(0, 0, 1).cycle, true);
  assert.deepEqual(told.at(-1).map((c) => c.ref).sort(), ["A1", "B1"]);
  const saved = plain(api.savedModel().sheets[0].cells);
  assert.deepEqual(saved.map((c) => c.value), ["#REF!", "#REF!"], "files get an error other programs know");
  api.asc_setCellInput(0, 1, "3");
  assert.equal(api.cellText(0, 0, 0), "4");
});

test("a formula with a syntax error stays as its text, marked, and is told", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [] }] });
  const told = [];
  api.asc_registerCallback("asc_onFormulaSyntaxError", (text) => told.push(text));
  for (const bad of ["=SUM(1,", "=1+", "=(A1"]) {
    api.asc_setCellInput(0, 0, bad);
    assert.deepEqual(plain(api.model.sheets[0].cells[0]), { ref: "A1", value: bad, type: "s" }, bad);
    assert.equal(api.isFormulaError(api.model.sheets[0].cells[0]), true, bad);
  }
  assert.deepEqual(told, ["=SUM(1,", "=1+", "=(A1"]);
  api.asc_setCellInput(0, 0, "'=not a formula");
  assert.equal(api.isFormulaError(api.model.sheets[0].cells[0]), true, "a text that reads as a broken formula is marked");
  api.asc_setCellInput(0, 0, "=1+1");
  assert.equal(api.cellText(0, 0, 0), "2");
});

test("results are never change-log edits; recovery replays inputs and the results follow", () => {
  const make = () => ({ kind: "cell", sheets: [{ name: "S", cells: [num(["A1", 1]), num(["A2", 2]), { ref: "A3", formula: "SUM(A1:A2)", value: "3", type: "n" }] }] });
  const live = openEditor("cell", make());
  live.api.asc_setCellInput(0, 0, "10");
  live.api.asc_setCellInput(1, 1, "=A3*2");
  live.api.asc_setCellInput(1, 0, "5");
  live.api.asc_Undo();
  live.api.asc_Redo();
  assert.equal(live.api.cellText(0, 2, 0), "15");
  assert.equal(live.api.cellText(0, 1, 1), "30");
  const changes = recordedChanges(live.host);
  const ops = changes.map((c) => JSON.parse(Buffer.from(c.split(";")[1], "base64").toString("utf8")));
  assert.equal(ops.length, 3, "one change per typed cell");
  for (const op of ops) {
    const text = JSON.stringify(op);
    assert.ok(!/"(15|30)"/.test(text), "no computed value in " + text);
    assert.notEqual(op.p[3] === 2 && op.p[4], "value", "the formula cell's cached value is not edited");
  }
  assert.equal(live.api.model.sheets[0].cells.find((c) => c.ref === "A3").value, "3", "the model keeps the value the file cached");

  const restored = openEditor("cell", make(), { changes });
  assert.deepEqual(plain(restored.api.model), plain(live.api.model), "the inputs come back");
  assert.equal(restored.api.cellText(0, 2, 0), "15");
  assert.equal(restored.api.cellText(0, 1, 1), "30");
  const saved = plain(restored.api.savedModel().sheets[0].cells);
  assert.deepEqual(saved.filter((c) => c.formula).map((c) => [c.ref, c.value, c.type]), [["B2", "30", "n"], ["A3", "15", "n"]]);
});

test("dates count from 1904 when the workbook does", () => {
  for (const [date1904, expected] of [[undefined, "45322"], [true, "43860"]]) {
    const model = { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", formula: "DATE(2024,1,31)" }] }] };
    if (date1904) model.date1904 = true;
    const { api } = openEditor("cell", model);
    assert.equal(api.cellText(0, 0, 0), expected, String(date1904));
  }
});

test("the status figures of a selection: count of values, sum and average of numbers, formulas included", () => {
  const { api } = openEditor("cell", BOOK());
  api.asc_setCellInput(3, 0, "=A1+A2");
  api.setSelection({ a: { r: 0, c: 0 }, f: { r: 3, c: 2 } });
  assert.deepEqual(plain(api.asc_getSelectionStats()), { count: 9, numbers: 6, sum: 94, average: 94 / 6 });
  api.setSelection({ a: { r: 5, c: 5 }, f: { r: 6, c: 6 } });
  assert.deepEqual(plain(api.asc_getSelectionStats()), { count: 0, numbers: 0, sum: 0, average: null });
});

test("references move on copy and fill; $-fixed parts stay; insert and delete move what names the cells", () => {
  const { ctx } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [] }] });
  const { shift, move } = ctx.AscCell.Refs;
  // [formula, rows, columns, moved]
  for (const [f, dr, dc, expected] of [
    ["A1+$B$2+B$3+$C4", 1, 1, "B2+$B$2+C$3+$C5"], ["SUM(A1:B2)*LOG10(A1)", 2, 0, "SUM(A3:B4)*LOG10(A3)"],
    ["'My Sheet'!A1+Other!B2&\"A1\"", 1, 0, "'My Sheet'!A2+Other!B3&\"A1\""], ["A1+1", -1, 0, "#REF!+1"], ["TRUE()+ATAN2(1,2)", 3, 3, "TRUE()+ATAN2(1,2)"]
  ]) assert.equal(shift(f, dr, dc), expected, f);
  // [formula, own sheet, changed sheet, axis, at, count, moved]
  for (const [f, own, target, axis, at, count, expected] of [
    ["A1+A5+SUM(A2:A9)+B!A5", "S", "S", "r", 2, 3, "A1+A8+SUM(A2:A12)+B!A5"],
    ["A1+A5+SUM(A2:A9)+$A$3", "S", "S", "r", 2, -3, "A1+#REF!+SUM(A2:A6)+#REF!"],
    ["S!C1+D1", "T", "S", "c", 1, 1, "S!D1+D1"], ["SUM(C1:D1)", "S", "S", "c", 2, -2, "SUM(#REF!)"]
  ]) assert.equal(move(f, own, target, axis, at, count), expected, f);
});

test("fill down, fill right, the fill handle and paste shift formulas and keep formats", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [num(["A1", 1]), num(["A2", 2]), num(["A3", 3]),
    { ref: "B1", formula: "A1*10+$A$1", format: "0.0" }] }] });
  const texts = (refs) => refs.map((ref) => { const p = api.cellText(0, Number(ref.slice(1)) - 1, ref.charCodeAt(0) - 65); return p; });
  api.setSelection({ a: { r: 0, c: 1 }, f: { r: 2, c: 1 } });
  api.asc_fillDown();
  assert.deepEqual(texts(["B1", "B2", "B3"]), ["11.0", "21.0", "31.0"]);
  assert.equal(api.model.sheets[0].cells.find((c) => c.ref === "B3").formula, "A3*10+$A$1");
  api.setSelection({ a: { r: 0, c: 2 }, f: { r: 0, c: 2 } });
  api.asc_fillRight();
  assert.equal(api.model.sheets[0].cells.find((c) => c.ref === "C1").formula, "B1*10+$A$1");
  api.setSelection({ a: { r: 0, c: 0 }, f: { r: 1, c: 0 } });
  api.asc_fillTo(5, 0);
  assert.deepEqual(texts(["A5", "A6"]), ["1", "2"], "the handle repeats the selection");
  api.setSelection({ a: { r: 0, c: 1 }, f: { r: 0, c: 1 } });
  const copy = plain(api.getCopyData().fragment);
  api.setSelection({ a: { r: 9, c: 3 }, f: { r: 9, c: 3 } });
  api.pasteFragment(copy);
  assert.equal(api.model.sheets[0].cells.find((c) => c.ref === "D10").formula, "C10*10+$A$1");
  api.pasteFragment(Object.assign({}, copy, { origin: "another workbook" }));
  assert.deepEqual(plain(api.model.sheets[0].cells.find((c) => c.ref === "D10")), { ref: "D10", formula: "C10*10+$A$1", format: "0.0" });
});

test("inserting and deleting rows and columns moves cells and the references to them", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [
    { name: "S", colWidths: { "0": 80, "2": 100 }, cells: [num(["A1", 1]), num(["A2", 2]), num(["A3", 3]), { ref: "B1", formula: "SUM(A1:A3)+A3" }] },
    { name: "T", cells: [{ ref: "A1", formula: "S!A3*2" }] }] });
  api.setSelection({ a: { r: 1, c: 0 }, f: { r: 2, c: 0 } });
  api.asc_insertRows();
  assert.deepEqual(plain(api.model.sheets[0].cells.map((c) => c.ref)), ["A1", "B1", "A4", "A5"]);
  assert.equal(api.model.sheets[0].cells[1].formula, "SUM(A1:A5)+A5");
  assert.equal(api.model.sheets[1].cells[0].formula, "S!A5*2");
  assert.deepEqual([api.cellText(0, 0, 1), api.cellText(1, 0, 0)], ["9", "6"]);
  api.setSelection({ a: { r: 4, c: 0 }, f: { r: 4, c: 0 } });
  api.asc_deleteRows();
  assert.equal(api.model.sheets[0].cells[1].formula, "SUM(A1:A4)+#REF!");
  assert.equal(api.cellText(0, 0, 1), "#REF!");
  api.setSelection({ a: { r: 0, c: 1 }, f: { r: 0, c: 1 } });
  api.asc_insertColumns();
  assert.deepEqual(plain(api.model.sheets[0].colWidths), { "0": 80, "3": 100 });
  assert.equal(api.model.sheets[0].cells[1].ref, "C1");
  api.asc_Undo(); api.asc_Undo(); api.asc_Undo();
  assert.equal(api.model.sheets[0].cells.find((c) => c.ref === "B1").formula, "SUM(A1:A3)+A3");
  assert.equal(api.cellText(0, 0, 1), "9");
});
