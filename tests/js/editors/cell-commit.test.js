"use strict";
// What one commit costs: the engine is handed the edited cell only, the values read back are the
// ones it reports changed (the cell and its dependents), and the sheet's cells are never walked.
const test = require("node:test");
const assert = require("node:assert/strict");
const { openEditor } = require("./harness");

const ROWS = 2000;

function workbook() {
  const cells = [];
  for (let r = 1; r <= ROWS; r++) {
    cells.push({ ref: "A" + r, value: String(r), type: "n" }, { ref: "B" + r, formula: "$A$1+A" + r }, { ref: "C" + r, formula: "A" + r + "*2" });
  }
  return { kind: "cell", sheets: [{ name: "S", cells }] };
}

test("a commit puts one cell into the engine and follows only what the engine says changed", () => {
  const { api, ctx } = openEditor("cell", workbook());
  const counts = { put: 0, build: 0, reads: 0, changes: null };
  const hf = api.calc.hf, put = hf.setCellContents.bind(hf), build = ctx.HyperFormula.buildFromSheets;
  hf.setCellContents = (...args) => { counts.put++; return put(...args); };
  ctx.HyperFormula.buildFromSheets = (...args) => { counts.build++; return build(...args); };
  const update = api.calc.update.bind(api.calc);
  api.calc.update = (...args) => { const changes = update(...args); counts.changes = changes && changes.length; return changes; };
  // Every read of a cell of the sheet by its position.
  api.model.sheets[0].cells = new Proxy(api.model.sheets[0].cells, {
    get(target, key, receiver) { if (typeof key === "string" && /^\d+$/.test(key)) counts.reads++; return Reflect.get(target, key, receiver); }
  });

  // [what is done, changed values the engine reports, a check of the result]
  const cases = [
    ["A1 read by every B", () => api.asc_setCellInput(0, 0, "100"), 1 + ROWS + 1, () => api.cellText(0, ROWS - 1, 1) === String(100 + ROWS)],
    ["a row's own input", () => api.asc_setCellInput(999, 0, "7"), 3, () => api.cellText(0, 999, 2) === "14"],
    ["a new cell after the last", () => api.asc_setCellInput(ROWS, 3, "=C2+1"), 1, () => api.cellText(0, ROWS, 3) === "5"],
    ["that cell cleared", () => api.asc_setCellInput(ROWS, 3, ""), 1, () => api.cellAt(0, ROWS, 3) === null],
    ["undone", () => api.asc_Undo(), 1, () => api.cellText(0, ROWS, 3) === "5"]
  ];
  for (const [what, act, changed, check] of cases) {
    Object.assign(counts, { put: 0, build: 0, reads: 0, changes: null });
    act();
    assert.equal(counts.put, 1, what + ": cells put into the engine");
    assert.equal(counts.build, 0, what + ": the engine is not built again");
    assert.equal(counts.changes, changed, what + ": values the engine reports changed");
    assert.ok(counts.reads < 64, what + ": cells of the sheet read by position (" + counts.reads + ")");
    assert.ok(check(), what + ": the result");
  }
});
