/*
 * Cell editor calculation: the workbook's inputs are handed to the formula
 * engine (HyperFormula), which keeps the dependency graph and derives every
 * formula's result. Results live in the engine only: they are never model
 * edits, so they never reach the change log; a save copies them into the
 * document it hands out as the cells' cached values. DOM-free.
 */
(function (root) {
  "use strict";

  var AscCell = root.AscCell = root.AscCell || {};

  // What other programs write before newer functions' names.
  var FUNCTION_PREFIX = /(^|[^A-Za-z0-9_.])_xl(?:fn|ws)\./g;

  // Error texts of the engine that spreadsheet files do not know; the
  // cached value other programs read is the nearest one they do.
  var FILE_ERRORS = { "#CYCLE!": "#REF!", "#ERROR!": "#NAME?", "#SPILL!": "#REF!", "#LIC!": "#VALUE!" };

  function numText(v) {
    if (!isFinite(v)) return "#NUM!";
    var s = String(parseFloat(v.toPrecision(15)));
    return s === "-0" ? "0" : s;
  }

  // Applies fn to the formula text outside string literals and quoted sheet names.
  function mapOutsideQuotes(formula, fn) {
    var out = "", i = 0, text = String(formula);
    while (i < text.length) {
      var q = text[i];
      if (q === "\"" || q === "'") {
        var j = i + 1;
        while (j < text.length) {
          if (text[j] === q) { if (text[j + 1] === q) { j += 2; continue; } break; }
          j++;
        }
        out += text.slice(i, j + 1);
        i = j + 1;
        continue;
      }
      var k = i;
      while (k < text.length && text[k] !== "\"" && text[k] !== "'") k++;
      out += fn(text.slice(i, k), i === 0);
      i = k;
    }
    return out;
  }

  // The logical constants are functions for the engine.
  var LOGICAL = /(^|[^A-Za-z0-9_.!$])(TRUE|FALSE)(?![A-Za-z0-9_.(!])/gi;

  function engineFormula(formula) {
    return "=" + mapOutsideQuotes(formula, function (part) { return part.replace(FUNCTION_PREFIX, "$1").replace(LOGICAL, "$1$2()"); });
  }

  // The engine's raw content for a model cell.
  function rawInput(cell) {
    if (!cell) return null;
    if (cell.formula !== undefined) return engineFormula(cell.formula);
    if (cell.value === undefined) return null;
    if (cell.type === "n") { var n = Number(cell.value); return isFinite(n) ? n : "'" + cell.value; }
    if (cell.type === "b") return String(cell.value).toUpperCase() === "TRUE" || cell.value === "1";
    if (cell.type === "e") return String(cell.value);
    return "'" + cell.value;
  }
  function sameRaw(a, b) { return a === b || (typeof a === "number" && typeof b === "number" && isNaN(a) && isNaN(b)); }

  function Calc() {
    this.hf = null;
    this.ids = [];      // model sheet index -> engine sheet id
    this.inputs = [];   // model sheet index -> Map(ref -> raw input)
    this.names = [];
  }

  Calc.available = function () { return typeof root.HyperFormula === "function"; };

  Calc.prototype.config = function (model) {
    return {
      licenseKey: "gpl-v3",
      // Serial numbers count days as other spreadsheet programs do (their
      // 1900 system agrees with this epoch from March 1900 on).
      nullDate: model && model.date1904 === true ? { year: 1904, month: 1, day: 1 } : { year: 1899, month: 12, day: 30 },
      leapYear1900: false,
      useArrayArithmetic: false,
      maxRows: 1048576,
      maxColumns: 16384,
      smartRounding: true
    };
  };

  // Builds the engine from the whole model (open, replay, sheet changes).
  // The engine reads whole sheets far faster than cell by cell: each sheet
  // goes in as rows of inputs (rows without cells share one empty row).
  Calc.prototype.load = function (model) {
    if (this.hf) { try { this.hf.destroy(); } catch (e) { /* a half-built engine */ } }
    this.hf = null;
    this.ids = [];
    this.inputs = [];
    this.names = [];
    if (!Calc.available() || !model) return;
    var self = this, parseRef = AscCell.parseRef, EMPTY = [], contents = {};
    model.sheets.forEach(function (sheet, s) {
      var rows = [], inputs = self.inputs[s] = new Map();
      self.names[s] = sheet.name;
      sheet.cells.forEach(function (cell) {
        var raw = rawInput(cell), p = parseRef(cell.ref);
        if (raw === null || !p) return;
        inputs.set(cell.ref, raw);
        while (rows.length <= p.r) rows.push(EMPTY);
        if (rows[p.r] === EMPTY) rows[p.r] = [];
        var row = rows[p.r];
        while (row.length < p.c) row.push(null);
        row[p.c] = raw;
      });
      contents[sheet.name] = rows;
    });
    var hf = this.hf = root.HyperFormula.buildFromSheets(contents, this.config(model));
    model.sheets.forEach(function (sheet, s) { self.ids[s] = hf.getSheetId(sheet.name); });
  };

  // Brings the engine in step with the model after operations on it (null:
  // anything may have changed). Answers the engine's changed values, or
  // null when it was built anew.
  Calc.prototype.update = function (model, ops, inv) {
    if (!this.hf || !ops || model.sheets.length !== this.ids.length) { this.load(model); return null; }
    var dirty = {}, touched = {}, placed = {}, rebuild = false;
    ops.forEach(function (op, i) {
      var p = op.p || [];
      if (p[0] !== "sheets") { if (p[0] === "date1904") rebuild = true; return; }
      if (p.length <= 2 || p[2] === "name") { rebuild = true; return; }
      if (p[2] !== "cells") return;
      var s = p[1], undo = inv && inv[i];
      // Cells added or removed name themselves (a removal in its inverse): those places are
      // read again. Cells replaced wholesale or moved: the sheet is compared whole.
      var items = p.length === 3 ? (op.t === "ins" ? op.v : op.t === "del" && undo && undo.t === "ins" ? undo.v : null) : null;
      if (items) { (placed[s] = placed[s] || []).push.apply(placed[s], items.map(function (c) { return c && c.ref; })); return; }
      if (p.length === 3 || p.length === 4 || p[4] === "ref") { dirty[s] = true; return; }
      (touched[s] = touched[s] || []).push(p[3]);
    });
    // Indexes of changed cells mean the cells after the operations only when none was added or
    // removed before them.
    Object.keys(placed).forEach(function (s) { if (touched[s]) dirty[s] = true; });
    if (rebuild || model.sheets.some(function (sh, s) { return sh.name !== this.names[s]; }, this)) { this.load(model); return null; }
    // The engine takes cells one by one slowly when there are many: a change
    // of many cells (rows inserted in a large sheet) builds it anew.
    if (Object.keys(dirty).some(function (s) { return this._differences(Number(s), model.sheets[s]) > MANY_CELLS; }, this)) { this.load(model); return null; }
    var self = this;
    return this.hf.batch(function () {
      Object.keys(dirty).forEach(function (s) { self._diffSheet(Number(s), model.sheets[s]); });
      Object.keys(touched).forEach(function (s) {
        if (dirty[s]) return;
        touched[s].forEach(function (k) { var cell = model.sheets[s].cells[k]; if (cell) self._put(Number(s), cell.ref, rawInput(cell)); });
      });
      Object.keys(placed).forEach(function (s) {
        if (dirty[s]) return;
        placed[s].forEach(function (ref) { if (typeof ref === "string") self._put(Number(s), ref, rawInput(AscCell.cellIn(model.sheets[s], ref))); });
      });
    });
  };

  Calc.prototype._put = function (s, ref, raw) {
    var inputs = this.inputs[s];
    var old = inputs.has(ref) ? inputs.get(ref) : null;
    if (sameRaw(old, raw)) return;
    var p = AscCell.parseRef(ref);
    if (raw === null) inputs.delete(ref); else inputs.set(ref, raw);
    this.hf.setCellContents({ sheet: this.ids[s], row: p.r, col: p.c }, [[raw]]);
  };

  var MANY_CELLS = 500;

  // How many cells of a sheet differ from what the engine holds (counting
  // stops a little past MANY_CELLS).
  Calc.prototype._differences = function (s, sheet) {
    var inputs = this.inputs[s], n = 0, present = 0;
    for (var i = 0; i < sheet.cells.length && n <= MANY_CELLS; i++) {
      var cell = sheet.cells[i], raw = rawInput(cell), had = inputs.has(cell.ref);
      if (had) present++;
      if (!sameRaw(had ? inputs.get(cell.ref) : null, raw)) n++;
    }
    // Cells the engine holds that the sheet no longer has.
    if (i === sheet.cells.length) n += inputs.size - present;
    return n;
  };

  Calc.prototype._diffSheet = function (s, sheet) {
    var seen = new Set(), self = this;
    sheet.cells.forEach(function (cell) { seen.add(cell.ref); self._put(s, cell.ref, rawInput(cell)); });
    Array.from(this.inputs[s].keys()).forEach(function (ref) { if (!seen.has(ref)) self._put(s, ref, null); });
  };

  // The engine's value of a cell: a number, text, boolean, {error, message} or null.
  Calc.prototype.value = function (s, r, c) {
    if (!this.hf || this.ids[s] === undefined) return null;
    var v = this.hf.getCellValue({ sheet: this.ids[s], row: r, col: c });
    if (v && typeof v === "object") return { error: v.value, type: v.type, message: v.message || "" };
    return v;
  };

  // A formula cell's result as the model writes values: {value, type}.
  // A formula the engine cannot read or whose function it lacks keeps the
  // value the file cached for it (typing a formula drops that value).
  Calc.prototype.result = function (s, r, c, cell) {
    // Before the engine is built: the value the file cached.
    if (!this.hf) return cell && cell.value !== undefined ? { value: String(cell.value), type: cell.type || "s" } : { value: "", type: "s" };
    var v = this.value(s, r, c);
    if (v && typeof v === "object") {
      if ((v.type === "NAME" || v.type === "ERROR") && cell && cell.value !== undefined) return { value: String(cell.value), type: cell.type || "s" };
      return { value: v.error, type: "e", message: v.message, cycle: v.type === "CYCLE" };
    }
    if (v === null || v === undefined) return { value: "0", type: "n" };
    if (typeof v === "number") {
      // The file's own text of an equal number stays, so unchanged cells stay as read.
      if (cell && cell.type === "n" && cell.value !== undefined && Number(cell.value) === v) return { value: String(cell.value), type: "n" };
      return { value: numText(v), type: "n" };
    }
    if (typeof v === "boolean") return { value: v ? "TRUE" : "FALSE", type: "b" };
    return { value: String(v), type: "s" };
  };

  // Whether a formula text (without "=") is one the engine can read.
  Calc.prototype.validFormula = function (formula) {
    if (!this.hf) return true;
    try { return this.hf.validateFormula(engineFormula(formula)); } catch (e) { return false; }
  };

  // The workbook with every formula's current result as its cached value.
  Calc.prototype.withResults = function (model) {
    if (!this.hf) return model;
    var self = this, parseRef = AscCell.parseRef;
    var out = Object.assign({}, model);
    out.sheets = model.sheets.map(function (sheet, s) {
      if (!sheet.cells.some(function (cell) { return cell.formula !== undefined; })) return sheet;
      var copy = Object.assign({}, sheet);
      copy.cells = sheet.cells.map(function (cell) {
        if (cell.formula === undefined) return cell;
        var p = parseRef(cell.ref), res = self.result(s, p.r, p.c, cell);
        var value = res.type === "e" && FILE_ERRORS[res.value] ? FILE_ERRORS[res.value] : res.value;
        return Object.assign({}, cell, { value: value, type: res.type });
      });
      return copy;
    });
    return out;
  };

  // Cells whose value became a circular reference: among the changes, or
  // (changes null) anywhere in the workbook. [{sheet, ref}]
  Calc.prototype.cyclesIn = function (changes, model) {
    var out = [], self = this, parseRef = AscCell.parseRef;
    if (!this.hf) return out;
    if (changes) {
      changes.forEach(function (ch) {
        var v = ch.newValue, a = ch.address;
        if (!a || !v || typeof v !== "object" || v.type !== "CYCLE") return;
        var s = self.ids.indexOf(a.sheet);
        if (s >= 0) out.push({ sheet: s, ref: AscCell.refOf(a.row, a.col) });
      });
      return out;
    }
    model.sheets.forEach(function (sheet, s) {
      sheet.cells.forEach(function (cell) {
        if (cell.formula === undefined) return;
        var p = parseRef(cell.ref), v = self.value(s, p.r, p.c);
        if (v && v.type === "CYCLE") out.push({ sheet: s, ref: cell.ref });
      });
    });
    return out;
  };

  // ---------------------------------------------------------------- references in formula texts

  var REF = /\$?[A-Za-z]{1,3}\$?[0-9]{1,7}(?::\$?[A-Za-z]{1,3}\$?[0-9]{1,7})?/y;
  var SHEET_NAME = /[A-Za-z_\u00C0-\uFFFF][A-Za-z0-9_.\u00C0-\uFFFF]*!/y;
  var NAME_CHAR = /[A-Za-z0-9_.$\u00C0-\uFFFF]/;
  var MAX_ROW = 1048575, MAX_COL = 16383;

  // Rewrites every cell reference of a formula text (outside strings):
  // fn(sheetName or null, "A1" or "A1:B2") answers the reference's new text,
  // or {sheet, ref} to name another sheet.
  function rewriteRefs(formula, fn) {
    var s = String(formula), out = "", i = 0;
    while (i < s.length) {
      var ch = s[i], start = i, sheet = null;
      if (ch === "\"") {
        var j = i + 1;
        while (j < s.length && !(s[j] === "\"" && s[j + 1] !== "\"")) j += s[j] === "\"" ? 2 : 1;
        out += s.slice(i, j + 1);
        i = j + 1;
        continue;
      }
      var boundary = i === 0 || !NAME_CHAR.test(s[i - 1]);
      if (ch === "'") {
        var k = i + 1;
        while (k < s.length && !(s[k] === "'" && s[k + 1] !== "'")) k += s[k] === "'" ? 2 : 1;
        if (s[k + 1] !== "!") { out += s.slice(i, k + 1); i = k + 1; continue; }
        sheet = s.slice(i + 1, k).replace(/''/g, "'");
        i = k + 2;
      } else if (boundary) {
        SHEET_NAME.lastIndex = i;
        var m = SHEET_NAME.exec(s);
        if (m) { sheet = m[0].slice(0, -1); i += m[0].length; }
      }
      if (sheet !== null || boundary) {
        REF.lastIndex = i;
        var r = REF.exec(s), after = r ? s[i + r[0].length] || "" : "";
        if (r && !/[A-Za-z0-9_(!.]/.test(after)) {
          var text = fn(sheet, r[0]);
          if (typeof text === "object") out += sheetPrefix(text.sheet) + text.ref;
          else out += (text === "#REF!" ? "" : s.slice(start, i)) + text;
          i += r[0].length;
          continue;
        }
      }
      if (sheet !== null) { out += s.slice(start, i); continue; }
      // An identifier (a function or a name) is passed over whole.
      var e = i + 1;
      if (NAME_CHAR.test(ch)) while (e < s.length && NAME_CHAR.test(s[e])) e++;
      out += s.slice(i, e);
      i = e;
    }
    return out;
  }

  function sheetPrefix(name) {
    return (/^[A-Za-z_][A-Za-z0-9_.]*$/.test(name) && !/^[A-Za-z]{1,3}[0-9]+$/.test(name) ? name : "'" + name.replace(/'/g, "''") + "'") + "!";
  }

  // The formula with references to the sheet `from` naming `to` instead.
  function renameSheet(formula, from, to) {
    var lower = String(from).toLowerCase();
    return rewriteRefs(formula, function (sheet, ref) {
      return sheet !== null && sheet.toLowerCase() === lower ? { sheet: to, ref: ref } : ref;
    });
  }

  function parsePart(text) {
    var m = /^(\$?)([A-Za-z]{1,3})(\$?)([0-9]+)$/.exec(text);
    var c = 0, letters = m[2].toUpperCase();
    for (var k = 0; k < letters.length; k++) c = c * 26 + letters.charCodeAt(k) - 64;
    return { colAbs: !!m[1], c: c - 1, rowAbs: !!m[3], r: parseInt(m[4], 10) - 1 };
  }
  function partText(p) {
    return (p.colAbs ? "$" : "") + AscCell.colName(p.c) + (p.rowAbs ? "$" : "") + (p.r + 1);
  }

  // The formula as it reads when copied dr rows down and dc columns right:
  // relative references move, $-fixed parts stay; one that leaves the
  // sheet becomes #REF!.
  function shiftFormula(formula, dr, dc) {
    if (!dr && !dc) return formula;
    return rewriteRefs(formula, function (sheet, ref) {
      var parts = ref.split(":").map(parsePart), bad = false;
      parts.forEach(function (p) {
        if (!p.rowAbs) p.r += dr;
        if (!p.colAbs) p.c += dc;
        if (p.r < 0 || p.r > MAX_ROW || p.c < 0 || p.c > MAX_COL) bad = true;
      });
      return bad ? "#REF!" : parts.map(partText).join(":");
    });
  }

  // The formula after rows (axis "r") or columns ("c") were inserted (count
  // > 0) or deleted (count < 0) at index `at` of the sheet named `target`;
  // `own` is the name of the formula's own sheet. References move with the
  // cells they name, $-fixed or not; a reference to deleted cells is #REF!,
  // a range loses its deleted part.
  function moveRefs(formula, own, target, axis, at, count) {
    var lower = function (n) { return String(n).toLowerCase(); };
    return rewriteRefs(formula, function (sheet, ref) {
      if (lower(sheet === null ? own : sheet) !== lower(target)) return ref;
      var parts = ref.split(":").map(parsePart), k = axis === "r" ? "r" : "c";
      if (count > 0) {
        parts.forEach(function (p) { if (p[k] >= at) p[k] += count; });
        if (parts.some(function (p) { return p[k] > (k === "r" ? MAX_ROW : MAX_COL); })) return "#REF!";
        return parts.map(partText).join(":");
      }
      var n = -count, end = at + n;
      if (parts.length === 1) {
        var p = parts[0];
        if (p[k] >= at && p[k] < end) return "#REF!";
        if (p[k] >= end) p[k] -= n;
        return partText(p);
      }
      var lo = Math.min(parts[0][k], parts[1][k]), hi = Math.max(parts[0][k], parts[1][k]);
      if (lo >= at && hi < end) return "#REF!";
      var move = function (v, isLo) {
        if (v >= end) return v - n;
        if (v >= at) return isLo ? at : at - 1;
        return v;
      };
      var first = parts[0][k] <= parts[1][k] ? 0 : 1;
      parts[first][k] = move(parts[first][k], true);
      parts[1 - first][k] = move(parts[1 - first][k], false);
      return parts.map(partText).join(":");
    });
  }

  AscCell.Refs = { rewrite: rewriteRefs, shift: shiftFormula, move: moveRefs, renameSheet: renameSheet, sheetPrefix: sheetPrefix };
  AscCell.Calc = Calc;
  AscCell.calcNumText = numText;
  AscCell.mapOutsideQuotes = mapOutsideQuotes;
})(typeof window !== "undefined" ? window : globalThis);
