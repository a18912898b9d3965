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
  Calc.prototype.load = function (model) {
    if (this.hf) { try { this.hf.destroy(); } catch (e) { /* a half-built engine */ } }
    this.hf = null;
    this.ids = [];
    this.inputs = [];
    this.names = [];
    if (!Calc.available() || !model) return;
    var hf = this.hf = root.HyperFormula.buildEmpty(this.config(model));
    var self = this;
    hf.batch(function () {
      model.sheets.forEach(function (sheet, s) {
        var name = hf.addSheet(sheet.name);
        self.ids[s] = hf.getSheetId(name);
        self.names[s] = sheet.name;
        self.inputs[s] = new Map();
      });
      model.sheets.forEach(function (sheet, s) { self._writeSheet(s, sheet); });
    });
  };

  Calc.prototype._writeSheet = function (s, sheet) {
    var hf = this.hf, id = this.ids[s], inputs = this.inputs[s], parseRef = AscCell.parseRef;
    sheet.cells.forEach(function (cell) {
      var raw = rawInput(cell), p = parseRef(cell.ref);
      if (raw === null || !p) return;
      inputs.set(cell.ref, raw);
      hf.setCellContents({ sheet: id, row: p.r, col: p.c }, [[raw]]);
    });
  };

  // Brings the engine in step with the model after operations on it (null:
  // anything may have changed). Answers the engine's changed values, or
  // null when it was built anew.
  Calc.prototype.update = function (model, ops) {
    if (!this.hf || !ops || model.sheets.length !== this.ids.length) { this.load(model); return null; }
    var dirty = {}, touched = {}, rebuild = false;
    ops.forEach(function (op) {
      var p = op.p || [];
      if (p[0] !== "sheets") { if (p[0] === "date1904") rebuild = true; return; }
      if (p.length <= 2 || p[2] === "name") { rebuild = true; return; }
      if (p[2] !== "cells") return;
      var s = p[1];
      if (p.length === 3) { dirty[s] = true; return; }
      (touched[s] = touched[s] || []).push(p[3]);
    });
    if (rebuild || model.sheets.some(function (sh, s) { return sh.name !== this.names[s]; }, this)) { this.load(model); return null; }
    var self = this;
    return this.hf.batch(function () {
      Object.keys(dirty).forEach(function (s) { self._diffSheet(Number(s), model.sheets[s]); });
      Object.keys(touched).forEach(function (s) {
        if (dirty[s]) return;
        touched[s].forEach(function (k) { var cell = model.sheets[s].cells[k]; if (cell) self._put(Number(s), cell.ref, rawInput(cell)); });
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

  AscCell.Calc = Calc;
  AscCell.calcNumText = numText;
  AscCell.mapOutsideQuotes = mapOutsideQuotes;
})(typeof window !== "undefined" ? window : globalThis);
