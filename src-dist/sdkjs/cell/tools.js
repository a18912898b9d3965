/*
 * Cell editor tools, DOM-free: cell looks set from the toolbar (a cell's
 * own "look" over its style's), merged ranges, moving sheets, sorting,
 * the autofilter, and ranges as HTML tables for other programs.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon, AscCell = root.AscCell, clone = AscCommon.Ops.clone;
  var Cmd = AscCell.Cmd, parseRef = AscCell.parseRef, refOf = AscCell.refOf, search = AscCell.search;
  var api = AscCell.asc_docs_api.prototype;
  var SIDES = ["left", "right", "top", "bottom"];
  // Above this many places a command touches only the cells that exist.
  var MAX_PLACES = 10000;

  function same(a, b) { return JSON.stringify(a) === JSON.stringify(b); }
  function cellsPath(s) { return ["sheets", s, "cells"]; }

  // ---------------------------------------------------------------- looks

  // A look member that says "nothing": a cell's own look uses these to take
  // away what its style has.
  function isOff(key, v) {
    if (v === undefined || v === null || v === false || v === "") return true;
    if (key === "align") return v === "general";
    return false;
  }
  function sideOff(b) { return !b || typeof b !== "object" || !b.style || b.style === "none"; }

  // The look a cell shows: its style's, with its own members over it.
  function mergeLook(base, own) {
    var out = {};
    Object.keys(base || {}).forEach(function (k) { if (k !== "borders" && !isOff(k, base[k])) out[k] = base[k]; });
    Object.keys(own || {}).forEach(function (k) {
      if (k === "borders") return;
      if (isOff(k, own[k])) delete out[k]; else out[k] = own[k];
    });
    var borders = {};
    SIDES.forEach(function (side) {
      var b = own && own.borders && own.borders[side] !== undefined ? own.borders[side] : base && base.borders && base.borders[side];
      if (!sideOff(b)) borders[side] = b;
    });
    if (Object.keys(borders).length) out.borders = borders;
    return out;
  }

  function styleLook(model, cell) {
    var looks = model.cellStyles;
    var look = cell && Array.isArray(looks) && Number.isInteger(cell.style) ? looks[cell.style] : null;
    return look && typeof look === "object" ? look : {};
  }

  // A cell's own look after a change: members equal to the style's are
  // dropped, so that undoing a look by hand leaves the cell as read.
  function amendLook(base, own, patch) {
    var out = clone(own || {});
    Object.keys(patch).forEach(function (k) {
      if (k === "borders") {
        var sides = out.borders ? clone(out.borders) : {};
        Object.keys(patch.borders).forEach(function (side) {
          var v = patch.borders[side], b = base.borders && base.borders[side];
          if ((sideOff(v) && sideOff(b)) || same(v, b)) delete sides[side];
          else sides[side] = sideOff(v) ? { style: "none" } : v;
        });
        if (Object.keys(sides).length) out.borders = sides; else delete out.borders;
        return;
      }
      var v = patch[k];
      if ((isOff(k, v) && isOff(k, base[k])) || v === base[k]) delete out[k];
      else out[k] = isOff(k, v) ? (typeof base[k] === "boolean" ? false : k === "align" ? "general" : "") : v;
    });
    return out;
  }

  // Gives every place of range g the look members patchAt(r, c) answers.
  Cmd.setLook = function (tx, s, g, patchAt) {
    var model = tx.model, cells = model.sheets[s].cells, path = cellsPath(s);
    var apply = function (k, r, c) {
      var patch = patchAt(r, c);
      if (!patch) return;
      if (k < 0) {
        var fresh = amendLook({}, {}, patch);
        if (Object.keys(fresh).length) tx.ins(path, -k - 1, [{ ref: refOf(r, c), look: fresh }]);
        return;
      }
      var cell = cells[k], own = cell.look && typeof cell.look === "object" ? cell.look : {};
      var next = amendLook(styleLook(model, cell), own, patch);
      if (same(next, own)) return;
      if (!Object.keys(next).length) {
        tx.set(path.concat(k, "look"));
        // A cell that held only its look goes with it.
        if (Object.keys(cells[k]).every(function (key) { return key === "ref"; })) tx.del(path, k, 1);
      } else tx.set(path.concat(k, "look"), next);
    };
    if ((g.r2 - g.r1 + 1) * (g.c2 - g.c1 + 1) <= MAX_PLACES) {
      for (var r = g.r2; r >= g.r1; r--) for (var c = g.c2; c >= g.c1; c--) apply(search(cells, { r: r, c: c }), r, c);
      return;
    }
    for (var k = cells.length - 1; k >= 0; k--) {
      var p = parseRef(cells[k].ref);
      if (p.r >= g.r1 && p.r <= g.r2 && p.c >= g.c1 && p.c <= g.c2) apply(k, p.r, p.c);
    }
  };

  // The border members a border command gives the place (r, c) of range g:
  // "all", "outside", "none", or one side of the range.
  var THIN = { style: "thin", color: "000000" }, NONE = { style: "none" };
  function bordersAt(kind, g, r, c) {
    var out = {};
    if (kind === "all" || kind === "none") { SIDES.forEach(function (side) { out[side] = kind === "all" ? THIN : NONE; }); return out; }
    var edge = { left: c === g.c1, right: c === g.c2, top: r === g.r1, bottom: r === g.r2 };
    SIDES.forEach(function (side) { if (edge[side] && (kind === "outside" || kind === side)) out[side] = THIN; });
    return Object.keys(out).length ? out : null;
  }

  // The cell's look as the grid draws it (its style's and its own).
  // The grid redraws a cell only when its look is another object, so one cell look over one style
  // gives one object. A cell's own look is replaced, never changed in place.
  var mergedLooks = new WeakMap();
  api.lookOf = function (cell) {
    var base = styleLook(this.model, cell);
    if (!cell || !cell.look || typeof cell.look !== "object") return base;
    var kept = mergedLooks.get(cell.look);
    if (!kept || kept.base !== base) mergedLooks.set(cell.look, kept = { base: base, look: mergeLook(base, cell.look) });
    return kept.look;
  };

  var LOOK_VALUES = {
    font: function (v) { return typeof v === "string" && v.trim() ? v.trim() : null; },
    size: function (v) { v = Number(v); return isFinite(v) && v >= 1 && v <= 409 ? Math.round(v * 2) / 2 : null; },
    color: function (v) { return colorValue(v); },
    fill: function (v) { return colorValue(v); },
    align: function (v) { return ["general", "left", "center", "right", "justify"].indexOf(v) >= 0 ? v : null; },
    valign: function (v) { return ["top", "center", "bottom"].indexOf(v) >= 0 ? v : null; }
  };
  ["bold", "italic", "underline", "strike", "wrap"].forEach(function (k) { LOOK_VALUES[k] = function (v) { return !!v; }; });
  // "#RRGGBB" or "RRGGBB"; "" takes the colour away.
  function colorValue(v) {
    if (v === "" || v === null || v === false) return "";
    var m = /^#?([0-9a-fA-F]{6})$/.exec(String(v));
    return m ? m[1].toUpperCase() : null;
  }

  // Sets one look member (font, size, bold, italic, underline, strike,
  // color, fill, align, valign, wrap) on the selection.
  api.asc_setCellLook = function (key, value) {
    if (!LOOK_VALUES[key] || !this.model) return false;
    var v = LOOK_VALUES[key](value);
    if (v === null) return false;
    var g = this._range(), patch = {};
    patch[key] = v;
    return this._cellCmd("look", function (tx, s) { Cmd.setLook(tx, s, g, function () { return patch; }); });
  };
  // Bold, italic, underline, strike and wrap turn on or off as the active cell has them.
  api.asc_toggleCellLook = function (key) {
    if (["bold", "italic", "underline", "strike", "wrap"].indexOf(key) < 0) return false;
    return this.asc_setCellLook(key, !this.asc_getCellLook()[key]);
  };
  api.asc_setCellBorders = function (kind) {
    if (["all", "outside", "none"].concat(SIDES).indexOf(kind) < 0 || !this.model) return false;
    var g = this._range();
    return this._cellCmd("borders", function (tx, s) { Cmd.setLook(tx, s, g, function (r, c) { var b = bordersAt(kind, g, r, c); return b && { borders: b }; }); });
  };
  // The active cell's look, and whether it is in a merged range.
  api.asc_getCellLook = function () {
    if (!this.model) return {};
    var f = this._range().sel.f, s = this.activeSheet;
    var out = clone(this.lookOf(this.cellAt(s, f.r, f.c)));
    out.merged = this.merges(s).some(function (m) { return f.r >= m.r1 && f.r <= m.r2 && f.c >= m.c1 && f.c <= m.c2; });
    return out;
  };

  // ---------------------------------------------------------------- merged ranges

  function rangeText(m) { return refOf(m.r1, m.c1) + ":" + refOf(m.r2, m.c2); }
  function meets(a, b) { return a.r1 <= b.r2 && b.r1 <= a.r2 && a.c1 <= b.c2 && b.c1 <= a.c2; }

  // Merges range g into one cell (replacing the merged ranges it meets) and
  // centres it; the other cells keep their content, hidden, as in other programs.
  Cmd.merge = function (tx, s, g, centre) {
    var kept = api.merges.call({ model: tx.model }, s).filter(function (m) { return !meets(m, g); });
    if (g.r1 !== g.r2 || g.c1 !== g.c2) kept.push(g);
    setMerges(tx, s, kept);
    if (centre) Cmd.setLook(tx, s, { r1: g.r1, c1: g.c1, r2: g.r1, c2: g.c1 }, function () { return { align: "center" }; });
  };
  Cmd.unmerge = function (tx, s, g) {
    setMerges(tx, s, api.merges.call({ model: tx.model }, s).filter(function (m) { return !meets(m, g); }));
  };
  function setMerges(tx, s, list) {
    var sheet = tx.model.sheets[s], now = list.map(rangeText);
    if (same(now, Array.isArray(sheet.merges) ? sheet.merges : [])) return;
    if (now.length) tx.set(["sheets", s, "merges"], now); else tx.set(["sheets", s, "merges"]);
  }

  // Where a span [a, b] of rows or columns goes when `count` are inserted
  // (> 0) or deleted (< 0) at `at`; null when it is all deleted.
  function moveSpan(a, b, at, count) {
    if (count > 0) {
      if (at <= a) return [a + count, b + count];
      return at <= b ? [a, b + count] : [a, b];
    }
    var end = at - count;  // first index after the deleted ones
    var na = a < at ? a : a >= end ? a + count : at, nb = b < at ? b : b >= end ? b + count : at - 1;
    return nb < na ? null : [na, nb];
  }
  // Merged ranges follow inserted and deleted rows and columns; one that
  // shrinks to a single cell is no longer merged.
  Cmd.moveMerges = function (tx, s, axis, at, count) {
    var list = [];
    api.merges.call({ model: tx.model }, s).forEach(function (m) {
      var span = axis === "r" ? moveSpan(m.r1, m.r2, at, count) : moveSpan(m.c1, m.c2, at, count);
      if (!span) return;
      var n = axis === "r" ? { r1: span[0], r2: span[1], c1: m.c1, c2: m.c2 } : { r1: m.r1, r2: m.r2, c1: span[0], c2: span[1] };
      if (n.r2 >= 1048576 || n.c2 >= 16384 || (n.r1 === n.r2 && n.c1 === n.c2)) return;
      list.push(n);
    });
    setMerges(tx, s, list);
    var filter = tx.model.sheets[s].autoFilter;
    if (filter && typeof filter.ref === "string") {
      var g = rangeOf(filter.ref), span = g && (axis === "r" ? moveSpan(g.r1, g.r2, at, count) : moveSpan(g.c1, g.c2, at, count));
      if (!span) tx.set(["sheets", s, "autoFilter"]);
      else {
        var n = axis === "r" ? { r1: span[0], r2: span[1], c1: g.c1, c2: g.c2 } : { r1: g.r1, r2: g.r2, c1: span[0], c2: span[1] };
        if (rangeText(n) !== filter.ref) tx.set(["sheets", s, "autoFilter", "ref"], rangeText(n));
        // The rows it hides move with them.
        if (axis === "r" && Array.isArray(filter.hidden)) {
          var hidden = [];
          filter.hidden.forEach(function (r) { var to = moveSpan(r, r, at, count); if (to) hidden.push(to[0]); });
          if (!same(hidden, filter.hidden)) tx.set(["sheets", s, "autoFilter", "hidden"], hidden);
        }
      }
    }
  };

  function rangeOf(text) {
    var ends = String(text).split(":"), a = parseRef(ends[0]), b = ends.length === 2 ? parseRef(ends[1]) : a;
    if (!a || !b) return null;
    return { r1: Math.min(a.r, b.r), c1: Math.min(a.c, b.c), r2: Math.max(a.r, b.r), c2: Math.max(a.c, b.c) };
  }

  api.asc_mergeCells = function (centre) {
    var g = this._range();
    if (g.r1 === g.r2 && g.c1 === g.c2) return false;
    return this._cellCmd("merge", function (tx, s) { Cmd.merge(tx, s, g, centre !== false); return { a: { r: g.r1, c: g.c1 }, f: { r: g.r1, c: g.c1 } }; });
  };
  api.asc_unmergeCells = function () {
    var g = this._range();
    return this._cellCmd("merge", function (tx, s) { Cmd.unmerge(tx, s, g); });
  };

  // ---------------------------------------------------------------- sheets

  // Moves sheet `from` to position `to`; the active sheet stays the same
  // sheet. Formulas name sheets, so they follow by themselves.
  Cmd.moveSheet = function (tx, from, to) {
    var model = tx.model, active = model.active;
    var sheet = clone(model.sheets[from]);
    tx.del(["sheets"], from, 1);
    tx.ins(["sheets"], to, [sheet]);
    var order = model.sheets.map(function (x, i) { return i; });
    order.splice(from, 1);
    order.splice(to, 0, from);
    var now = order.indexOf(active);
    if (now !== active) tx.set(["active"], now);
  };
  api.asc_moveWorksheet = function (from, to) {
    if (!this.model) return false;
    var n = this.model.sheets.length;
    if (from < 0 || from >= n || to < 0 || to >= n || from === to || !this.canEdit()) return false;
    var self = this, shown = this.activeSheet;
    var ok = this.edit("sheet", function (tx) {
      Cmd.moveSheet(tx, from, to);
      self.activeSheet = shown === from ? to : shown > from && shown <= to ? shown - 1 : shown < from && shown >= to ? shown + 1 : shown;
    });
    if (this.view && this.view.render) this.view.render();
    return ok;
  };

  // ---------------------------------------------------------------- sort

  // Order of values when sorting ascending: numbers (dates too), text,
  // logical values, errors; empty cells always come last.
  function sortRank(res) {
    if (!res || res.value === "" || res.value === undefined) return 4;
    return { n: 0, s: 1, b: 2, e: 3 }[res.type] !== undefined ? { n: 0, s: 1, b: 2, e: 3 }[res.type] : 1;
  }
  function compareResults(a, b) {
    var ra = sortRank(a), rb = sortRank(b);
    if (ra !== rb) return ra - rb;
    if (ra === 0) return Number(a.value) - Number(b.value);
    if (ra === 4) return 0;
    var x = String(a.value).toLowerCase(), y = String(b.value).toLowerCase();
    return x < y ? -1 : x > y ? 1 : 0;
  }

  // Sorts the rows of range g by keys [{c, desc}] (columns of the sheet),
  // values as resultAt(r, c) gives them. Rows move whole within the range;
  // a moved formula's relative references move with it.
  Cmd.sort = function (tx, s, g, keys, resultAt) {
    var rows = [];
    for (var r = g.r1; r <= g.r2; r++) rows.push(r);
    var values = {};
    rows.forEach(function (row) { values[row] = keys.map(function (k) { return resultAt(row, k.c); }); });
    var order = rows.slice().sort(function (a, b) {
      for (var i = 0; i < keys.length; i++) {
        var va = values[a][i], vb = values[b][i], d = compareResults(va, vb);
        // Empty cells stay last in either direction.
        if (d && keys[i].desc && sortRank(va) !== 4 && sortRank(vb) !== 4) d = -d;
        if (d) return d;
      }
      return a - b;
    });
    if (order.every(function (from, i) { return from === rows[i]; })) return;
    var cells = tx.model.sheets[s].cells, copies = {};
    order.forEach(function (from) {
      for (var c = g.c1; c <= g.c2; c++) {
        var k = search(cells, { r: from, c: c });
        copies[from + ":" + c] = k >= 0 ? clone(cells[k]) : null;
      }
    });
    order.forEach(function (from, i) {
      var to = g.r1 + i;
      if (from === to) return;
      for (var c = g.c1; c <= g.c2; c++) {
        var src = copies[from + ":" + c];
        if (!src) { Cmd.setCells(tx, s, [{ r: to, c: c, input: null }]); clearLook(tx, s, to, c); continue; }
        var whole = AscCommon.Carry.forPlacing(src);
        delete whole.ref;
        if (whole.formula !== undefined) { whole.formula = AscCell.Refs.shift(whole.formula, to - from, 0); delete whole.value; delete whole.type; }
        Cmd.setCells(tx, s, [{ r: to, c: c, input: { whole: whole } }]);
      }
    });
  };
  // An empty place a sort moves a cell away from keeps no style of it.
  function clearLook(tx, s, r, c) {
    var cells = tx.model.sheets[s].cells, k = search(cells, { r: r, c: c });
    if (k < 0) return;
    var path = cellsPath(s).concat(k);
    ["look", "style", "format"].forEach(function (key) { if (cells[k][key] !== undefined) tx.set(path.concat(key)); });
    if (Object.keys(cells[k]).every(function (key) { return key === "ref" || AscCommon.Carry.identity.indexOf(key) >= 0; })) tx.del(cellsPath(s), k, 1);
  }

  // The block of filled cells around (r, c), as other programs take for a
  // sort or a filter when one cell is selected.
  api.currentRegion = function (s, r, c) {
    var self = this, g = { r1: r, c1: c, r2: r, c2: c };
    var filled = function (rr, cc) { var res = self.cellResult(s, rr, cc); return !!res && res.value !== ""; };
    for (var grew = true, guard = 0; grew && guard < 10000; guard++) {
      grew = false;
      var tryEdge = function (test, apply) { if (test()) { apply(); grew = true; } };
      var rowHas = function (rr) { for (var cc = Math.max(0, g.c1 - 1); cc <= g.c2 + 1; cc++) if (filled(rr, cc)) return true; return false; };
      var colHas = function (cc) { for (var rr = Math.max(0, g.r1 - 1); rr <= g.r2 + 1; rr++) if (filled(rr, cc)) return true; return false; };
      if (g.r1 > 0) tryEdge(function () { return rowHas(g.r1 - 1); }, function () { g.r1--; });
      tryEdge(function () { return rowHas(g.r2 + 1); }, function () { g.r2++; });
      if (g.c1 > 0) tryEdge(function () { return colHas(g.c1 - 1); }, function () { g.c1--; });
      tryEdge(function () { return colHas(g.c2 + 1); }, function () { g.c2++; });
    }
    return g;
  };
  // Whether the first row of g reads as headers: all text over a row that is not.
  api.hasHeaderRow = function (s, g) {
    if (g.r2 <= g.r1) return false;
    var texts = 0, below = 0;
    for (var c = g.c1; c <= g.c2; c++) {
      var top = this.cellResult(s, g.r1, c), next = this.cellResult(s, g.r1 + 1, c);
      if (top && top.value !== "" && top.type !== "s") return false;
      if (top && top.type === "s") texts++;
      if (next && next.value !== "" && next.type !== "s") below++;
    }
    return texts > 0 && below > 0;
  };
  // The range a sort or filter works on: the selection, or the region around
  // a single selected cell.
  api._dataRange = function () {
    var g = this._range();
    if (g.r1 === g.r2 && g.c1 === g.c2) g = this.currentRegion(this.activeSheet, g.r1, g.c1);
    return { r1: g.r1, c1: g.c1, r2: g.r2, c2: g.c2 };
  };
  // Sorts the selection (or the region around the active cell) by keys:
  // [{c, desc}] with c a sheet column, or for a quick sort `desc` alone
  // (the active cell's column). header: true, false, or undefined to guess.
  api.asc_sortCells = function (keys, header) {
    if (!this.model) return false;
    var s = this.activeSheet, g = this._dataRange(), self = this;
    if (!Array.isArray(keys)) keys = [{ c: this._range().sel.f.c, desc: !!keys }];
    keys = keys.filter(function (k) { return k && k.c >= g.c1 && k.c <= g.c2; });
    if (!keys.length) return false;
    if (header === undefined) header = this.hasHeaderRow(s, g);
    var body = { r1: g.r1 + (header ? 1 : 0), c1: g.c1, r2: g.r2, c2: g.c2 };
    if (body.r2 <= body.r1) return false;
    // Rows cannot move through a merged range; other programs refuse as well.
    if (this.merges(s).some(function (m) { return meets(m, body); })) { this.sendEvent("asc_onSortRefused", "merged"); return false; }
    var results = {};
    for (var r = body.r1; r <= body.r2; r++) keys.forEach(function (k) { results[r + ":" + k.c] = self.cellResult(s, r, k.c); });
    return this._cellCmd("sort", function (tx) {
      Cmd.sort(tx, s, body, keys, function (rr, cc) { return results[rr + ":" + cc]; });
      return { a: { r: g.r1, c: g.c1 }, f: { r: g.r2, c: g.c2 } };
    });
  };

  // ---------------------------------------------------------------- autofilter

  // A sheet's "autoFilter": {"ref": "A1:C9"} (the header row and the rows
  // it filters), "columns": {"<offset in ref>": {"values": [shown texts], "blanks": bool}}
  // and "hidden": the sheet rows it hides, kept until it is applied again.
  api.autoFilterOf = function (s) {
    var f = this.model && this.model.sheets[s] && this.model.sheets[s].autoFilter;
    return f && typeof f === "object" && typeof f.ref === "string" && rangeOf(f.ref) ? f : null;
  };
  // Whether a row is hidden by the sheet's filter (the grid leaves it out).
  api.isRowFiltered = function (s, r) {
    var f = this.autoFilterOf(s);
    if (!f || !Array.isArray(f.hidden)) return false;
    // The grid asks row by row: a set per list of hidden rows.
    if (!this._filtered || this._filtered.list !== f.hidden) this._filtered = { list: f.hidden, rows: new Set(f.hidden) };
    return this._filtered.rows.has(r);
  };
  // Turns the filter on over the selection (or the region around the active
  // cell), or off when the sheet has one.
  api.asc_toggleAutoFilter = function () {
    if (!this.model) return false;
    var s = this.activeSheet;
    if (this.autoFilterOf(s)) return this._cellCmd("filter", function (tx) { tx.set(["sheets", s, "autoFilter"]); });
    var g = this._dataRange();
    return this._cellCmd("filter", function (tx) { tx.set(["sheets", s, "autoFilter"], { ref: rangeText(g) }); });
  };
  // The values of a filter column as the checklist shows them: [{text, shown}],
  // texts as the grid shows them, "" for blanks.
  api.asc_getFilterValues = function (c) {
    var s = this.activeSheet, f = this.autoFilterOf(s);
    if (!f) return null;
    var g = rangeOf(f.ref), col = f.columns && f.columns[String(c - g.c1)], seen = {}, out = [];
    for (var r = g.r1 + 1; r <= g.r2; r++) {
      var text = this.cellText(s, r, c);
      if (seen[text]) continue;
      seen[text] = true;
      out.push({ text: text, shown: !col || (text === "" ? !!col.blanks : (col.values || []).indexOf(text) >= 0) });
    }
    return out.sort(function (a, b) { return a.text === "" ? 1 : b.text === "" ? -1 : a.text.localeCompare(b.text, undefined, { numeric: true }); });
  };
  // Shows only the rows whose column c holds one of `texts` ("" for blanks);
  // null shows every row again.
  api.asc_applyFilter = function (c, texts) {
    var s = this.activeSheet, f = this.autoFilterOf(s), self = this;
    if (!f) return false;
    var g = rangeOf(f.ref);
    if (c < g.c1 || c > g.c2) return false;
    var columns = clone(f.columns || {}), key = String(c - g.c1);
    if (texts === null) delete columns[key];
    else columns[key] = { values: texts.filter(function (x) { return x !== ""; }), blanks: texts.indexOf("") >= 0 };
    var hidden = [];
    for (var r = g.r1 + 1; r <= g.r2; r++) {
      var out = Object.keys(columns).some(function (k) {
        var text = self.cellText(s, r, g.c1 + Number(k)), col = columns[k];
        return text === "" ? !col.blanks : (col.values || []).indexOf(text) < 0;
      });
      if (out) hidden.push(r);
    }
    return this._cellCmd("filter", function (tx) {
      var path = ["sheets", s, "autoFilter"];
      if (Object.keys(columns).length) tx.set(path.concat("columns"), columns); else if (f.columns) tx.set(path.concat("columns"));
      if (hidden.length) tx.set(path.concat("hidden"), hidden); else if (f.hidden) tx.set(path.concat("hidden"));
    });
  };

  // ---------------------------------------------------------------- HTML tables

  function esc(s) { return AscCommon.escapeHtml(s); }
  var BORDER_HTML = { thin: "1px solid", medium: "2px solid", thick: "3px solid", dashed: "1px dashed", dotted: "1px dotted", hair: "1px dotted", double: "3px double" };

  // CSS of a cell look, as other programs read it from a pasted table.
  function lookCss(look) {
    var css = [];
    if (look.font) css.push("font-family:" + look.font.replace(/[;"<>]/g, ""));
    if (look.size) css.push("font-size:" + look.size + "pt");
    if (look.bold) css.push("font-weight:bold");
    if (look.italic) css.push("font-style:italic");
    var deco = (look.underline ? ["underline"] : []).concat(look.strike ? ["line-through"] : []);
    if (deco.length) css.push("text-decoration:" + deco.join(" "));
    if (look.color) css.push("color:#" + look.color);
    if (look.fill) css.push("background-color:#" + look.fill);
    if (look.align && look.align !== "general") css.push("text-align:" + look.align);
    if (look.valign) css.push("vertical-align:" + (look.valign === "center" ? "middle" : look.valign));
    if (look.wrap) css.push("white-space:normal");
    SIDES.forEach(function (side) {
      var b = look.borders && look.borders[side];
      if (b && BORDER_HTML[b.style]) css.push("border-" + side + ":" + BORDER_HTML[b.style] + " #" + (b.color || "000000"));
    });
    return css.join(";");
  }

  // The range g of sheet s as an HTML table: the shown texts with their
  // looks, merged ranges as spans.
  api.rangeHtml = function (s, g) {
    var self = this, merges = this.merges(s), rows = [];
    var covered = function (r, c) { return merges.some(function (m) { return r >= m.r1 && r <= m.r2 && c >= m.c1 && c <= m.c2 && (r !== m.r1 || c !== m.c1); }); };
    for (var r = g.r1; r <= g.r2; r++) {
      var tds = [];
      for (var c = g.c1; c <= g.c2; c++) {
        if (covered(r, c)) continue;
        var cell = this.cellAt(s, r, c), res = cell && this.cellResult(s, r, c), css = lookCss(this.lookOf(cell)), attrs = "";
        merges.forEach(function (m) {
          if (m.r1 !== r || m.c1 !== c) return;
          var rs = Math.min(m.r2, g.r2) - r + 1, cs = Math.min(m.c2, g.c2) - c + 1;
          if (rs > 1) attrs += " rowspan=\"" + rs + "\"";
          if (cs > 1) attrs += " colspan=\"" + cs + "\"";
        });
        if (res && res.type === "n" && !/text-align/.test(css)) css += (css ? ";" : "") + "text-align:right";
        if (css) attrs += " style=\"" + esc(css) + "\"";
        tds.push("<td" + attrs + ">" + esc(res ? self.textOf(res, cell) : "") + "</td>");
      }
      rows.push("<tr>" + tds.join("") + "</tr>");
    }
    return "<table style=\"border-collapse:collapse\">" + rows.join("") + "</table>";
  };

  // ---- reading a table from HTML (DOM-free: the editors run headless too)

  var ENTITIES = { amp: "&", lt: "<", gt: ">", quot: "\"", apos: "'", nbsp: "\u00a0" };
  function decode(text) {
    return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, function (all, e) {
      if (e[0] === "#") { var n = e[1] === "x" || e[1] === "X" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10); return n > 0 && n < 0x110000 ? String.fromCodePoint(n) : all; }
      return ENTITIES[e.toLowerCase()] !== undefined ? ENTITIES[e.toLowerCase()] : all;
    });
  }
  function attrsOf(tag) {
    var out = {}, re = /([a-zA-Z_:][-a-zA-Z0-9_:.]*)\s*(?:=\s*("[^"]*"|'[^']*'|[^\s"'>]+))?/g, m;
    tag = tag.replace(/^<\s*\/?\s*[a-zA-Z0-9]+/, "").replace(/\/?>$/, "");
    while ((m = re.exec(tag))) {
      var v = m[2] === undefined ? "" : m[2];
      if (v[0] === "\"" || v[0] === "'") v = v.slice(1, -1);
      out[m[1].toLowerCase()] = decode(v);
    }
    return out;
  }
  var NAMED_COLORS = { black: "000000", white: "FFFFFF", red: "FF0000", green: "008000", blue: "0000FF", yellow: "FFFF00", gray: "808080", grey: "808080", silver: "C0C0C0", maroon: "800000", navy: "000080", orange: "FFA500", purple: "800080", teal: "008080", lime: "00FF00", aqua: "00FFFF", fuchsia: "FF00FF", olive: "808000" };
  function cssColor(v) {
    v = String(v || "").trim().toLowerCase();
    var m = /^#([0-9a-f]{6})$/.exec(v) || /^#([0-9a-f]{3})$/.exec(v);
    if (m) return (m[1].length === 3 ? m[1].replace(/(.)/g, "$1$1") : m[1]).toUpperCase();
    m = /^rgba?\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(v);
    if (m) {
      if (m[4] !== undefined && Number(m[4]) === 0) return null;
      return [m[1], m[2], m[3]].map(function (x) { return ("0" + Math.min(255, Number(x)).toString(16)).slice(-2); }).join("").toUpperCase();
    }
    return NAMED_COLORS[v] || null;
  }
  // The look members a cell's CSS (and its old-style attributes) give.
  function lookFromCss(style, attrs, tags) {
    var look = {}, decl = {};
    String(style || "").split(";").forEach(function (d) {
      var i = d.indexOf(":");
      if (i > 0) decl[d.slice(0, i).trim().toLowerCase()] = d.slice(i + 1).trim();
    });
    var weight = decl["font-weight"];
    if (tags.b || weight === "bold" || weight === "bolder" || Number(weight) >= 600) look.bold = true;
    if (tags.i || /italic|oblique/.test(decl["font-style"] || "")) look.italic = true;
    var deco = (decl["text-decoration"] || "") + " " + (decl["text-decoration-line"] || "");
    if (tags.u || /underline/.test(deco)) look.underline = true;
    if (tags.s || /line-through/.test(deco)) look.strike = true;
    var color = cssColor(decl.color || (tags.color || ""));
    if (color && color !== "000000") look.color = color;
    var fill = cssColor(decl["background-color"] || decl.background || attrs.bgcolor);
    if (fill && fill !== "FFFFFF") look.fill = fill;
    var size = /^([\d.]+)\s*(pt|px)$/.exec(decl["font-size"] || "");
    if (size) look.size = Math.round((size[2] === "px" ? Number(size[1]) * 0.75 : Number(size[1])) * 2) / 2;
    var family = (decl["font-family"] || tags.face || "").split(",")[0].replace(/["']/g, "").trim();
    if (family) look.font = family;
    var align = (decl["text-align"] || attrs.align || "").toLowerCase();
    if (["left", "center", "right", "justify"].indexOf(align) >= 0) look.align = align;
    var valign = (decl["vertical-align"] || attrs.valign || "").toLowerCase();
    if (valign === "middle" || valign === "center") look.valign = "center"; else if (valign === "top" || valign === "bottom") look.valign = valign;
    SIDES.forEach(function (side) {
      var b = decl["border-" + side] || decl.border;
      if (!b || /none|hidden/.test(b) || /^0/.test(b.trim())) return;
      var width = /([\d.]+)px/.exec(b), w = width ? Number(width[1]) : 1;
      var kind = /dashed/.test(b) ? "dashed" : /dotted/.test(b) ? "dotted" : /double/.test(b) ? "double" : w >= 3 ? "thick" : w >= 2 ? "medium" : "thin";
      var col = null;
      b.split(/\s+(?![^(]*\))/).forEach(function (part) { col = col || cssColor(part); });
      look.borders = look.borders || {};
      look.borders[side] = { style: kind, color: col || "000000" };
    });
    return look;
  }

  // The first table of an HTML text as rows of {text, look}, spans placed
  // (a spanned cell's other places are null; merges lists the spans), or null.
  function parseHtmlTable(html) {
    var start = html.search(/<table[\s>]/i);
    if (start < 0) return null;
    var re = /<!--[\s\S]*?-->|<(\/?)\s*([a-zA-Z0-9]+)([^>]*)>|([^<]+)/g, m, depth = 0;
    var rows = [], row = null, cell = null, taken = {}, merges = [];
    re.lastIndex = start;
    var place = function (r) { var c = 0; while (taken[r + ":" + c]) c++; return c; };
    while ((m = re.exec(html))) {
      if (m[0].slice(0, 4) === "<!--") continue;
      // White space in the markup is one space; line breaks come from <br> and blocks.
      if (m[4] !== undefined) { if (cell) cell.text += decode(m[4].replace(/[ \t\r\n]+/g, " ")); continue; }
      var close = m[1] === "/", name = m[2].toLowerCase(), attrs = close ? {} : attrsOf(m[0]);
      if (name === "table") { if (close) { if (--depth <= 0) break; } else depth++; continue; }
      if (depth !== 1 && name !== "br") continue;
      if (name === "tr" && !close) { row = { cells: [] }; rows.push(row); continue; }
      if ((name === "td" || name === "th") && !close) {
        if (!row) { row = { cells: [] }; rows.push(row); }
        var r = rows.length - 1, c = place(r);
        var rs = Math.max(1, Math.min(1000, parseInt(attrs.rowspan, 10) || 1)), cs = Math.max(1, Math.min(1000, parseInt(attrs.colspan, 10) || 1));
        for (var dr = 0; dr < rs; dr++) for (var dc = 0; dc < cs; dc++) taken[(r + dr) + ":" + (c + dc)] = true;
        if (rs > 1 || cs > 1) merges.push({ r1: r, c1: c, r2: r + rs - 1, c2: c + cs - 1 });
        cell = { r: r, c: c, text: "", style: attrs.style || "", attrs: attrs, tags: name === "th" ? { b: true } : {} };
        row.cells.push(cell);
        continue;
      }
      if ((name === "td" || name === "th") && close) { cell = null; continue; }
      if (!cell) continue;
      if (name === "br" || ((name === "p" || name === "div") && close && cell.text)) { cell.text += "\n"; continue; }
      if (close) continue;
      if (name === "b" || name === "strong") cell.tags.b = true;
      else if (name === "i" || name === "em") cell.tags.i = true;
      else if (name === "u") cell.tags.u = true;
      else if (name === "s" || name === "strike" || name === "del") cell.tags.s = true;
      else if (name === "font") { if (attrs.color) cell.tags.color = attrs.color; if (attrs.face) cell.tags.face = attrs.face; }
      // Styles of spans and fonts inside the cell count as the cell's.
      if (attrs.style) cell.style += ";" + attrs.style;
    }
    if (!rows.length) return null;
    var grid = [];
    rows.forEach(function (rw) {
      rw.cells.forEach(function (cl) {
        while (grid.length <= cl.r) grid.push([]);
        var text = cl.text.replace(/ *\n */g, "\n").replace(/^[ \n]+|[ \n]+$/g, "").replace(/\u00a0/g, " ");
        grid[cl.r][cl.c] = { text: text, look: lookFromCss(cl.style, cl.attrs, cl.tags) };
      });
    });
    grid.forEach(function (rw, i) { for (var j = 0; j < rw.length; j++) if (rw[j] === undefined) rw[j] = null; grid[i] = rw; });
    return { rows: grid, merges: merges };
  }

  // Pastes the first table of an HTML text (a web page's, another
  // program's): values as typed input, with their looks and spans. Answers
  // false when the HTML holds no table.
  api.pasteHtml = function (html) {
    var table = parseHtmlTable(String(html || ""));
    if (!table || !this.canEdit()) return false;
    var f = this._range(), self = this, s = this.activeSheet, entries = [], looks = {};
    var h = table.rows.length, w = table.rows.reduce(function (n, rw) { return Math.max(n, rw.length); }, 0);
    table.rows.forEach(function (rw, dr) {
      for (var dc = 0; dc < w; dc++) {
        var item = rw[dc], r = f.r1 + dr, c = f.c1 + dc;
        if (r >= 1048576 || c >= 16384) continue;
        var text = item ? item.text : "";
        // Pasted text is a value, never a formula of another program.
        var input = text[0] === "=" ? { value: text, type: "s" } : self.inputOf(text, s, r, c);
        entries.push({ r: r, c: c, input: input });
        looks[r + ":" + c] = item ? item.look : {};
      }
    });
    var g = { r1: f.r1, c1: f.c1, r2: f.r1 + h - 1, c2: f.c1 + w - 1 };
    return this._cellCmd("paste", function (tx) {
      Cmd.setCells(tx, s, entries);
      // Each pasted cell takes the table's look in place of the one it had.
      Cmd.setLook(tx, s, g, function (r, c) {
        var want = looks[r + ":" + c] || {}, patch = {}, cell = tx.model.sheets[s].cells[search(tx.model.sheets[s].cells, { r: r, c: c })];
        var had = mergeLook({}, cell && cell.look);
        ["font", "size", "bold", "italic", "underline", "strike", "color", "fill", "align", "valign", "wrap"].forEach(function (k) {
          if (want[k] !== undefined || had[k] !== undefined) patch[k] = want[k] !== undefined ? want[k] : isOff(k, had[k]) ? had[k] : typeof had[k] === "boolean" ? false : k === "align" ? "general" : "";
        });
        var sides = {};
        SIDES.forEach(function (side) { var b = want.borders && want.borders[side]; if (b || (had.borders && had.borders[side])) sides[side] = b || NONE; });
        if (Object.keys(sides).length) patch.borders = sides;
        return Object.keys(patch).length ? patch : null;
      });
      var spans = table.merges.map(function (m) { return { r1: f.r1 + m.r1, c1: f.c1 + m.c1, r2: f.r1 + m.r2, c2: f.c1 + m.c2 }; });
      var kept = api.merges.call({ model: tx.model }, s).filter(function (m) { return !meets(m, g); });
      setMerges(tx, s, kept.concat(spans.filter(function (m) { return m.r2 < 1048576 && m.c2 < 16384; })));
      return { a: { r: g.r1, c: g.c1 }, f: { r: g.r2, c: g.c2 } };
    });
  };

  AscCell.Looks = { merge: mergeLook, amend: amendLook, bordersAt: bordersAt, css: lookCss };
  AscCell.Html = { parseTable: parseHtmlTable, cssColor: cssColor };
  AscCell.moveSpan = moveSpan;
})(typeof window !== "undefined" ? window : globalThis);
