/*
 * Cell editor geometry, DOM-free: where rows and columns lie on a sheet
 * (default sizes, the sheet's own heights and widths, hidden rows and
 * columns), which of them a viewport shows beside the frozen panes, and the
 * sheet members that keep them:
 *   rowHeights {"row index": points}, colWidths {"column index": points},
 *   hiddenRows / hiddenCols [sorted indexes], frozen {rows, cols},
 *   defaultRowHeight / defaultColWidth (points).
 * A row is hidden too while the sheet's filter hides it (autoFilter.hidden);
 * the two lists stay apart so that showing one kind leaves the other hidden.
 */
(function (root) {
  "use strict";

  var AscCell = root.AscCell = root.AscCell || {};

  var DEFAULT_ROW_HEIGHT = 15, DEFAULT_COL_WIDTH = 64, MAX_ROWS = 1048576, MAX_COLS = 16384;

  // One axis: every index has the default size except a few (sorted), so a
  // position is found by a binary search over those few, whatever the count.
  function Axis(def, overrides, count) {
    this.def = def;
    this.count = count;
    this.idx = [];
    this.size = [];
    this.cum = [];   // this.cum[k]: what the overrides before k add to the default positions
    var acc = 0, self = this;
    overrides.sort(function (a, b) { return a[0] - b[0]; }).forEach(function (o) {
      if (o[0] < 0 || o[0] >= count || (self.idx.length && self.idx[self.idx.length - 1] === o[0])) return;
      self.idx.push(o[0]);
      self.size.push(o[1]);
      self.cum.push(acc);
      acc += o[1] - def;
    });
    this.total = count * def + acc;
  }
  // How many overrides lie before index i.
  Axis.prototype._before = function (i) {
    var lo = 0, hi = this.idx.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (this.idx[mid] < i) lo = mid + 1; else hi = mid; }
    return lo;
  };
  Axis.prototype.start = function (i) {
    var k = this._before(i);
    return i * this.def + (k < this.cum.length ? this.cum[k] : this.total - this.count * this.def);
  };
  Axis.prototype.sizeOf = function (i) {
    var k = this._before(i);
    return k < this.idx.length && this.idx[k] === i ? this.size[k] : this.def;
  };
  Axis.prototype.end = function (i) { return this.start(i) + this.sizeOf(i); };
  Axis.prototype.hidden = function (i) { return this.sizeOf(i) === 0; };
  // The shown index at a position (hidden ones take no room), clamped to the axis.
  Axis.prototype.at = function (pos) {
    if (pos <= 0) return this.next(0);
    if (pos >= this.total) return this.prev(this.count - 1);
    var lo = 0, hi = this.idx.length - 1, k = -1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1;
      if (this.idx[mid] * this.def + this.cum[mid] <= pos) { k = mid; lo = mid + 1; } else hi = mid - 1;
    }
    if (k < 0) return Math.min(Math.floor(pos / this.def), this.count - 1);
    var kStart = this.idx[k] * this.def + this.cum[k], kEnd = kStart + this.size[k];
    if (pos < kEnd) return this.idx[k];
    var i = this.idx[k] + 1 + Math.floor((pos - kEnd) / this.def);
    return Math.min(i, this.count - 1);
  };
  // The first shown index from i on (i itself when shown); the last before when none.
  Axis.prototype.next = function (i) {
    for (var j = i; j < this.count; j++) if (!this.hidden(j)) return j;
    return this.prev(i);
  };
  Axis.prototype.prev = function (i) {
    for (var j = Math.min(i, this.count - 1); j >= 0; j--) if (!this.hidden(j)) return j;
    return 0;
  };
  // The next shown index a step away (±1) from i, or i at the edge.
  Axis.prototype.step = function (i, d) {
    for (var j = i + d; j >= 0 && j < this.count; j += d) if (!this.hidden(j)) return j;
    return i;
  };

  function positive(v) { return typeof v === "number" && isFinite(v) && v > 0; }
  function indexList(list, limit) {
    return Array.isArray(list) ? list.filter(function (i) { return Number.isInteger(i) && i >= 0 && i < limit; }) : [];
  }
  function sizeMap(map, limit, def) {
    var out = [];
    if (map && typeof map === "object") Object.keys(map).forEach(function (k) {
      var i = Number(k), v = map[k];
      if (Number.isInteger(i) && i >= 0 && i < limit && positive(v) && v !== def) out.push([i, v]);
    });
    return out;
  }

  // The geometry of a sheet, in points times `scale` (pixels at a zoom).
  function Geometry(sheet, scale) {
    sheet = sheet || {};
    scale = scale || 1;
    var rowDef = positive(sheet.defaultRowHeight) ? sheet.defaultRowHeight : DEFAULT_ROW_HEIGHT;
    var colDef = positive(sheet.defaultColWidth) ? sheet.defaultColWidth : DEFAULT_COL_WIDTH;
    var px = function (v) { return Math.max(1, Math.round(v * scale)); };
    var axis = function (def, sizes, hidden, limit) {
      var over = new Map();
      sizeMap(sizes, limit, def).forEach(function (o) { over.set(o[0], px(o[1])); });
      indexList(hidden, limit).forEach(function (i) { over.set(i, 0); });
      return new Axis(px(def), Array.from(over.entries()), limit);
    };
    var filter = sheet.autoFilter && typeof sheet.autoFilter === "object" && typeof sheet.autoFilter.ref === "string" ? sheet.autoFilter : null;
    var hiddenRows = filter && Array.isArray(filter.hidden) ? indexList(sheet.hiddenRows, MAX_ROWS).concat(filter.hidden) : sheet.hiddenRows;
    this.rows = axis(rowDef, sheet.rowHeights, hiddenRows, MAX_ROWS);
    this.cols = axis(colDef, sheet.colWidths, sheet.hiddenCols, MAX_COLS);
    var fz = sheet.frozen && typeof sheet.frozen === "object" ? sheet.frozen : {};
    this.frozenRows = Number.isInteger(fz.rows) && fz.rows > 0 && fz.rows < MAX_ROWS ? fz.rows : 0;
    this.frozenCols = Number.isInteger(fz.cols) && fz.cols > 0 && fz.cols < MAX_COLS ? fz.cols : 0;
    // The frozen panes' size: the scrolled cells start beside them.
    this.frozenH = this.rows.start(this.frozenRows);
    this.frozenW = this.cols.start(this.frozenCols);
  }

  // What a viewport of w x h shows scrolled to (left, top): for each axis the
  // frozen indexes [0, frozen) and the scrolled range [first, last].
  Geometry.prototype.visible = function (left, top, w, h) {
    var span = function (ax, frozen, frozenSize, scroll, size) {
      var from = frozenSize + Math.max(0, scroll), to = from + Math.max(0, size - frozenSize) - 1;
      var first = Math.max(frozen, ax.at(from)), last = Math.max(first, ax.at(Math.max(from, to)));
      return { frozen: frozen, first: first, last: last };
    };
    return { rows: span(this.rows, this.frozenRows, this.frozenH, top, h), cols: span(this.cols, this.frozenCols, this.frozenW, left, w) };
  };
  // Where a cell's edge shows in the viewport: frozen ones stay, the others move with the scroll.
  Geometry.prototype.screenX = function (c, left) { return this.cols.start(c) - (c < this.frozenCols ? 0 : left); };
  Geometry.prototype.screenY = function (r, top) { return this.rows.start(r) - (r < this.frozenRows ? 0 : top); };
  // The cell under a viewport point.
  Geometry.prototype.cellAt = function (x, y, left, top) {
    var r = y < this.frozenH ? this.rows.at(y) : this.rows.at(y + top);
    var c = x < this.frozenW ? this.cols.at(x) : this.cols.at(x + left);
    return { r: r, c: c };
  };

  // ---------------------------------------------------------------- edits of the sheet's layout

  function sheetPath(s) { return ["sheets", s]; }
  var MEMBER = { r: "rowHeights", c: "colWidths" }, HIDDEN = { r: "hiddenRows", c: "hiddenCols" };

  var Layout = {
    // A row's height or a column's width in points (rounded to a tenth).
    setSize: function (tx, s, axis, i, points) {
      var sheet = tx.model.sheets[s], key = MEMBER[axis], path = sheetPath(s).concat(key);
      var def = axis === "r" ? (positive(sheet.defaultRowHeight) ? sheet.defaultRowHeight : DEFAULT_ROW_HEIGHT)
        : (positive(sheet.defaultColWidth) ? sheet.defaultColWidth : DEFAULT_COL_WIDTH);
      points = Math.round(Math.max(2, Math.min(axis === "r" ? 409 : 1000, points)) * 10) / 10;
      var map = sheet[key] && typeof sheet[key] === "object" ? sheet[key] : null;
      if (points === def) { if (map && map[i] !== undefined) tx.set(path.concat(String(i))); return; }
      if (!map) tx.set(path, {});
      tx.set(path.concat(String(i)), points);
    },
    // Hides or shows the indexes from..to.
    setHidden: function (tx, s, axis, from, to, hidden) {
      var sheet = tx.model.sheets[s], key = HIDDEN[axis], set = new Set(indexList(sheet[key], axis === "r" ? MAX_ROWS : MAX_COLS));
      for (var i = from; i <= to; i++) { if (hidden) set.add(i); else set.delete(i); }
      var list = Array.from(set).sort(function (a, b) { return a - b; });
      if (JSON.stringify(list) === JSON.stringify(sheet[key] || [])) return;
      if (list.length) tx.set(sheetPath(s).concat(key), list); else if (sheet[key] !== undefined) tx.set(sheetPath(s).concat(key));
    },
    // Rows above and columns left of (rows, cols) stay in place; 0, 0 unfreezes.
    setFrozen: function (tx, s, rows, cols) {
      var sheet = tx.model.sheets[s];
      if (!rows && !cols) { if (sheet.frozen !== undefined) tx.set(sheetPath(s).concat("frozen")); return; }
      tx.set(sheetPath(s).concat("frozen"), { rows: rows, cols: cols });
    },
    // Rows (columns) inserted (count > 0) or deleted (count < 0) at `at`: their sizes, hidden
    // state and the frozen split move with them.
    moveIndexes: function (tx, s, axis, at, count) {
      var sheet = tx.model.sheets[s], limit = axis === "r" ? MAX_ROWS : MAX_COLS;
      var moved = function (i) { return i < at ? i : count < 0 && i < at - count ? null : i + count < limit ? i + count : null; };
      var sizes = sheet[MEMBER[axis]];
      if (axis === "r" && sizes && typeof sizes === "object") {
        var out = {}, changed = false;
        Object.keys(sizes).forEach(function (k) {
          var j = moved(Number(k));
          if (j !== Number(k)) changed = true;
          if (j !== null) out[String(j)] = sizes[k];
        });
        if (changed) tx.set(sheetPath(s).concat(MEMBER[axis]), out);
      }
      var hidden = sheet[HIDDEN[axis]];
      if (Array.isArray(hidden)) {
        var list = hidden.map(moved).filter(function (j) { return j !== null; });
        if (JSON.stringify(list) !== JSON.stringify(hidden)) tx.set(sheetPath(s).concat(HIDDEN[axis]), list);
      }
      var fz = sheet.frozen, key = axis === "r" ? "rows" : "cols";
      if (fz && typeof fz === "object" && Number.isInteger(fz[key]) && fz[key] > at) {
        var n = count > 0 ? fz[key] + count : Math.max(at, fz[key] + count);
        tx.set(sheetPath(s).concat("frozen", key), n);
      }
    }
  };

  AscCell.Axis = Axis;
  AscCell.Geometry = Geometry;
  AscCell.Layout = Layout;
  AscCell.DEFAULT_ROW_HEIGHT = DEFAULT_ROW_HEIGHT;
})(typeof window !== "undefined" ? window : globalThis);
