"use strict";
// Where rows and columns lie on a sheet (custom sizes, hidden ones, frozen
// panes), what a viewport shows, and the layout edits that keep them.
const test = require("node:test");
const assert = require("node:assert/strict");
const { load, openEditor, plain } = require("./harness");

const { ctx } = load("cell");
const geo = (sheet, scale = 1) => new ctx.AscCell.Geometry(sheet, scale);

test("row and column positions follow default sizes, custom sizes and hidden indexes", () => {
  const g = geo({ defaultRowHeight: 10, rowHeights: { 2: 30, 5: 10, bad: 4, 7: -1 }, hiddenRows: [3, 4, 8],
    defaultColWidth: 50, colWidths: { 1: 80 }, hiddenCols: [0] });
  // [axis, index, start, size]
  const cases = [
    ["rows", 0, 0, 10], ["rows", 2, 20, 30], ["rows", 3, 50, 0], ["rows", 4, 50, 0], ["rows", 5, 50, 10],
    ["rows", 6, 60, 10], ["rows", 7, 70, 10], ["rows", 8, 80, 0], ["rows", 9, 80, 10], ["rows", 1000, 80 + 991 * 10, 10],
    ["cols", 0, 0, 0], ["cols", 1, 0, 80], ["cols", 2, 80, 50], ["cols", 10, 80 + 8 * 50, 50]
  ];
  for (const [axis, i, start, size] of cases) {
    assert.equal(g[axis].start(i), start, `${axis} ${i} start`);
    assert.equal(g[axis].sizeOf(i), size, `${axis} ${i} size`);
  }
  // [axis, position, index shown there]: hidden indexes are never hit.
  const hits = [["rows", 0, 0], ["rows", 19.5, 1], ["rows", 20, 2], ["rows", 49, 2], ["rows", 50, 5], ["rows", 79, 7], ["rows", 80, 9],
    ["rows", 80 + 991 * 10 + 5, 1000], ["rows", -5, 0], ["rows", 1e12, 1048575], ["cols", 0, 1], ["cols", 79, 1], ["cols", 80, 2]];
  for (const [axis, pos, i] of hits) assert.equal(g[axis].at(pos), i, `${axis} at ${pos}`);
  assert.deepEqual([g.rows.step(2, 1), g.rows.step(5, -1), g.cols.step(1, -1), g.rows.next(3)], [5, 2, 1, 5]);
});

test("sizes scale with the zoom and a million rows cost no more than a few", () => {
  const g = geo({ rowHeights: { 999999: 30 } }, 2);
  assert.equal(g.rows.start(10), 300);
  assert.equal(g.rows.start(1000000), 999999 * 30 + 60);
  assert.equal(g.rows.at(999999 * 30 + 59), 999999);
  assert.equal(g.cols.start(3), 3 * 128);
});

test("the visible range leaves the frozen panes out and starts beside them", () => {
  const g = geo({ frozen: { rows: 2, cols: 1 }, hiddenRows: [2], colWidths: { 0: 100 } });
  assert.deepEqual([g.frozenH, g.frozenW], [30, 100]);
  // [scrollLeft, scrollTop, width, height, expected {rows, cols}]
  const cases = [
    [0, 0, 400, 200, { rows: { frozen: 2, first: 3, last: 14 }, cols: { frozen: 1, first: 1, last: 5 } }],
    [0, 100, 400, 200, { rows: { frozen: 2, first: 9, last: 20 }, cols: { frozen: 1, first: 1, last: 5 } }],
    [170, 0, 400, 200, { rows: { frozen: 2, first: 3, last: 14 }, cols: { frozen: 1, first: 3, last: 8 } }],
    [0, 0, 50, 30, { rows: { frozen: 2, first: 3, last: 3 }, cols: { frozen: 1, first: 1, last: 1 } }]
  ];
  for (const [left, top, w, h, expected] of cases) assert.deepEqual(plain(g.visible(left, top, w, h)), expected, `${left},${top}`);
  // Frozen cells stay where they are; the others move with the scroll.
  assert.deepEqual([g.screenY(1, 100), g.screenY(8, 100), g.screenX(0, 170), g.screenX(3, 170)], [15, 5, 0, 58]);
  assert.deepEqual(plain(g.cellAt(10, 10, 170, 100)), { r: 0, c: 0 });
  assert.deepEqual(plain(g.cellAt(110, 50, 170, 100)), { r: 11, c: 3 });
});

test("layout edits are undoable model changes; inserted and deleted rows carry sizes, hidden rows and the split", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", cells: [{ ref: "A1", value: "1", type: "n" }] }] });
  const sheet = () => plain(api.model.sheets[0]);
  api.asc_setRowHeight(3, 30);
  api.setSelection({ a: { r: 5, c: 0 }, f: { r: 6, c: 0 } });
  api.asc_setHidden("r", true);
  api.setSelection({ a: { r: 0, c: 1 }, f: { r: 0, c: 1 } });
  api.asc_setHidden("c", true);
  api.setSelection({ a: { r: 4, c: 2 }, f: { r: 4, c: 2 } });
  api.asc_freezePanes();
  assert.deepEqual([sheet().rowHeights, sheet().hiddenRows, sheet().hiddenCols, sheet().frozen], [{ 3: 30 }, [5, 6], [1], { rows: 4, cols: 2 }]);
  assert.equal(api.geometry(0, 1).rows.start(7), 7 * 15 + 15 - 30);
  api.setSelection({ a: { r: 1, c: 0 }, f: { r: 2, c: 0 } });
  api.asc_insertRows();
  assert.deepEqual([sheet().rowHeights, sheet().hiddenRows, sheet().frozen], [{ 5: 30 }, [7, 8], { rows: 6, cols: 2 }]);
  api.setSelection({ a: { r: 6, c: 0 }, f: { r: 7, c: 0 } });
  api.asc_deleteRows();
  assert.deepEqual([sheet().rowHeights, sheet().hiddenRows, sheet().frozen], [{ 5: 30 }, [6], { rows: 6, cols: 2 }]);
  api.asc_setRowHeight(5, 15);
  assert.deepEqual(sheet().rowHeights, {}, "the default height is no height of its own");
  api.asc_unfreezePanes();
  assert.equal(sheet().frozen, undefined);
  for (let i = 0; i < 8; i++) api.asc_Undo();
  assert.deepEqual([sheet().rowHeights, sheet().hiddenRows, sheet().hiddenCols, sheet().frozen], [undefined, undefined, undefined, undefined]);
  assert.equal(api.geometry(0, 1).rows.start(7), 105, "the geometry follows undo");
});

test("rows the filter hides take no room, apart from the hidden rows: showing either kind leaves the other hidden", () => {
  const { api } = openEditor("cell", { kind: "cell", sheets: [{ name: "S", hiddenRows: [1], cells: [] }] });
  api.pasteText("k\na\nb\na\nb\na");
  api.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 0 } });
  api.asc_toggleAutoFilter();
  const rows = () => api.geometry(0, 1).rows;
  const shown = () => [0, 1, 2, 3, 4, 5, 6].filter((r) => !rows().hidden(r));
  // [step, expected shown rows, expected start of row 6]
  const steps = [
    [() => {}, [0, 2, 3, 4, 5, 6], 75],
    [() => api.asc_applyFilter(0, ["a"]), [0, 3, 5, 6], 45],
    [() => { api.setSelection({ a: { r: 1, c: 0 }, f: { r: 2, c: 0 } }); api.asc_setHidden("r", false); }, [0, 1, 3, 5, 6], 60],
    [() => { api.setSelection({ a: { r: 3, c: 0 }, f: { r: 3, c: 0 } }); api.asc_setHidden("r", true); }, [0, 1, 5, 6], 45],
    [() => api.asc_applyFilter(0, null), [0, 1, 2, 4, 5, 6], 75],
    [() => api.asc_Undo(), [0, 1, 5, 6], 45]
  ];
  steps.forEach(([act, expected, start], i) => {
    act();
    assert.deepEqual(shown(), expected, "step " + i);
    assert.equal(rows().start(6), start, "step " + i);
  });
  assert.deepEqual([rows().step(1, 1), rows().step(5, -1), rows().at(30)], [5, 1, 5], "moves and hits pass over filtered rows");
  assert.deepEqual(plain(api.model.sheets[0].hiddenRows), [3], "the filter's rows are not written into the hidden rows");
});
