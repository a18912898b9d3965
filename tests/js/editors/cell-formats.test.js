"use strict";
// Number formats: codes from the file or the format menu turn values into
// the texts the grid shows; typed percentages, amounts, dates and times
// become numbers with the matching format.
const test = require("node:test");
const assert = require("node:assert/strict");
const { load, openEditor, plain } = require("./harness");

// [code, value, expected text]
const CODES = [
  ["General", "1234.5", "1234.5"], ["General", "0.30000000000000004", "0.3"], ["General", "123456789012345", "1.23457E+14"],
  ["0", "2.5", "3"], ["0.00", "3.14159", "3.14"], ["#,##0", "1234567.4", "1,234,567"], ["#,##0.00", "-1234.567", "-1,234.57"],
  ["0%", "0.153", "15%"], ["0.00%", "0.1534", "15.34%"], ["\"$\"#,##0.00", "-1234.5", "-$1,234.50"], ["#,##0.00 \"€\"", "12.5", "12.50 €"],
  ["#,##0.00;[Red](#,##0.00)", "-5", "(5.00)"], ["0.00E+00", "12345", "1.23E+04"], ["# ?/?", "1.25", "1 1/4"],
  ["yyyy-mm-dd", "45322", "2024-01-31"], ["m/d/yyyy", "45322", "1/31/2024"], ["d-mmm-yy", "45322", "31-Jan-24"], ["dddd, mmmm d", "45322", "Wednesday, January 31"],
  ["h:mm", "0.75", "18:00"], ["h:mm AM/PM", "0.75", "6:00 PM"], ["h:mm:ss", "0.5208449074", "12:30:01"], ["[h]:mm", "1.5", "36:00"],
  ["yyyy-mm-dd h:mm", "45322.5", "2024-01-31 12:00"], ["@", "text", "text"], ["\"Total: \"@", "text", "Total: text"], ["0.0", "TRUE", "TRUE"]
];

test("a table of number-format codes gives the texts other spreadsheet programs show", () => {
  const { ctx } = load("cell", { host: null });
  const NumFmt = ctx.AscCell.NumFmt;
  for (const [code, value, expected] of CODES) {
    const type = value === "TRUE" ? "b" : /^[-0-9.]+$/.test(value) ? "n" : "s";
    assert.equal(NumFmt.formatValue({ value, type }, code, false), expected, code + " " + value);
  }
  assert.equal(NumFmt.formatValue({ value: "43860", type: "n" }, "yyyy-mm-dd", true), "2024-01-31", "1904 date system");
  for (const [code, valid] of [["0.00\" kg\"", true], ["0.00\"x", false], ["", false], ["[Red]0;[Blue]-0", true]]) {
    assert.equal(NumFmt.validCode(code), valid, code);
  }
});

test("cells show the format of their style in the file, or their own", () => {
  const { api } = openEditor("cell", { kind: "cell", formats: ["General", "0.00%", "yyyy-mm-dd"], sheets: [{ name: "S", cells: [
    { ref: "A1", value: "0.25", type: "n", style: 1 }, { ref: "A2", value: "45322", type: "n", style: 2 },
    { ref: "A3", value: "0.5", type: "n", style: 1, format: "0.0" }, { ref: "A4", formula: "A2+1", style: 2 }, { ref: "A5", value: "7", type: "n", style: 9 }] }] });
  assert.deepEqual([0, 1, 2, 3, 4].map((r) => api.cellText(0, r, 0)), ["25.00%", "2024-01-31", "0.5", "2024-02-01", "7"]);
  assert.deepEqual([0, 1].map((r) => api.cellInputText(0, r, 0)), ["25%", "2024-01-31"], "the cell editor shows what typing back keeps");
});

test("typed percentages, amounts, dates and times are numbers with a matching format", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [] }] });
  // [typed, stored value, format, shown]
  const table = [
    ["15%", "0.15", "0%", "15%"], ["12.5 %", "0.125", "0.0%", "12.5%"], ["$1,234.50", "1234.5", "\"$\"#,##0.00", "$1,234.50"],
    ["-$3", "-3", "\"$\"#,##0.00", "-$3.00"], ["12 €", "12", "#,##0.00 \"€\"", "12.00 €"], ["1,234", "1234", "#,##0", "1,234"],
    ["2024-01-31", "45322", "yyyy-mm-dd", "2024-01-31"], ["1/31/2024", "45322", "m/d/yyyy", "1/31/2024"], ["31-Jan-2024", "45322", "d-mmm-yyyy", "31-Jan-2024"],
    ["13:45", "0.572916666666667", "h:mm", "13:45"], ["2024-02-30", "2024-02-30", undefined, "2024-02-30"], ["'15%", "15%", undefined, "15%"]
  ];
  table.forEach(([typed], i) => api.asc_setCellInput(i, 0, typed));
  table.forEach(([typed, value, format, shown], i) => {
    const cell = plain(api.model.sheets[0].cells[i]);
    assert.deepEqual([cell.value, cell.format, api.cellText(0, i, 0)], [value, format, shown], typed);
  });
  assert.equal(api.cellInputText(0, 11, 0), "'15%", "text that reads as a percentage edits with its quote");
  api.asc_setCellInput(0, 0, "0.5");
  assert.equal(api.cellText(0, 0, 0), "50%", "a cell keeps its format when a plain number is typed");
});

test("the format menu sets the range's format, and a style's own format needs none", () => {
  const { api } = openEditor("cell", { kind: "cell", formats: ["General", "0.00%"], sheets: [{ name: "S", cells: [{ ref: "A1", value: "0.25", type: "n", style: 1 }] }] });
  api.setSelection({ a: { r: 0, c: 0 }, f: { r: 1, c: 0 } });
  assert.equal(api.asc_setCellFormat("#,##0.000"), true);
  assert.deepEqual(plain(api.model.sheets[0].cells), [{ ref: "A1", value: "0.25", type: "n", style: 1, format: "#,##0.000" }, { ref: "A2", format: "#,##0.000" }]);
  assert.equal(api.cellText(0, 0, 0), "0.250");
  api.asc_setCellFormat("0.00%");
  assert.deepEqual(plain(api.model.sheets[0].cells), [{ ref: "A1", value: "0.25", type: "n", style: 1 }, { ref: "A2", format: "0.00%" }]);
  assert.equal(api.asc_setCellFormat(""), false);
  api.asc_Undo(); api.asc_Undo();
  assert.deepEqual(plain(api.model.sheets[0].cells), [{ ref: "A1", value: "0.25", type: "n", style: 1 }]);
});
