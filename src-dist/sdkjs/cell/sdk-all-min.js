/*
 * Cell editor engine: workbook model (sheets of cells kept in row-major
 * order, values and formulas as text), cell input parsing and the cell
 * editor API. Formula results come from the calculation (calc.js), never
 * from the model. DOM-free.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon, clone = AscCommon.Ops.clone;
  var AscCell = root.AscCell = root.AscCell || {};

  var MAX_ROWS = 1048576, MAX_COLS = 16384, DEFAULT_COL_WIDTH = 64;

  // ---------------------------------------------------------------- references

  function colName(c) {
    var s = "";
    c++;
    while (c > 0) { var m = (c - 1) % 26; s = String.fromCharCode(65 + m) + s; c = Math.floor((c - 1) / 26); }
    return s;
  }
  // "A1", "$B$7": {r, c} zero-based, or null. Read by hand: large sheets
  // parse every reference several times on open.
  function parseRef(ref) {
    var t = typeof ref === "string" ? ref : String(ref), n = t.length, i = 0, c = 0, r = 0, letters = 0, digits = 0;
    if (t.charCodeAt(i) === 36) i++;
    for (; i < n; i++) {
      var ch = t.charCodeAt(i);
      if (ch >= 97 && ch <= 122) ch -= 32;
      if (ch < 65 || ch > 90) break;
      c = c * 26 + (ch - 64);
      letters++;
    }
    if (letters < 1 || letters > 3) return null;
    if (t.charCodeAt(i) === 36) i++;
    for (; i < n; i++) {
      var d = t.charCodeAt(i) - 48;
      if (d < 0 || d > 9) return null;
      r = r * 10 + d;
      digits++;
    }
    if (digits < 1 || digits > 7 || r < 1 || r > MAX_ROWS || c > MAX_COLS) return null;
    return { r: r - 1, c: c - 1 };
  }
  function refOf(r, c) { return colName(c) + (r + 1); }
  function cmpRC(a, b) { return a.r !== b.r ? a.r - b.r : a.c - b.c; }

  // Index of the cell at (r, c), or -(insertion point) - 1.
  function search(cells, rc) {
    var lo = 0, hi = cells.length - 1;
    while (lo <= hi) {
      var mid = (lo + hi) >> 1, p = parseRef(cells[mid].ref) || { r: MAX_ROWS, c: 0 };
      var d = cmpRC(p, rc);
      if (d === 0) return mid;
      if (d < 0) lo = mid + 1; else hi = mid - 1;
    }
    return -lo - 1;
  }

  var CANONICAL_REF = /^[A-Z]{1,3}[1-9][0-9]*$/;

  // Puts the model in the form the editor works on. `index`, when given, receives each sheet's
  // cell lookup and used range, built in the same single pass over the cells.
  function normalize(model, index) {
    if (!Array.isArray(model.sheets) || !model.sheets.length) model.sheets = [{ name: "Sheet1", cells: [] }];
    model.sheets.forEach(function (sh, i) {
      if (typeof sh.name !== "string" || !sh.name) sh.name = "Sheet" + (i + 1);
      if (!Array.isArray(sh.cells)) sh.cells = [];
      var sorted = true, last = null, kept = [], rows = 0, cols = 0, lookup = index ? new Map() : null;
      sh.cells.forEach(function (c) {
        var p = c && parseRef(c.ref);
        if (!p) return;
        if (!CANONICAL_REF.test(c.ref)) c.ref = refOf(p.r, p.c);
        if (last && cmpRC(last, p) >= 0) sorted = false;
        last = p;
        kept.push(c);
        if (p.r >= rows) rows = p.r + 1;
        if (p.c >= cols) cols = p.c + 1;
        if (lookup) lookup.set(c.ref, c);
      });
      sh.cells = kept;
      // Files list their cells in order; only others are sorted.
      if (!sorted) sh.cells.sort(function (a, b) { return cmpRC(parseRef(a.ref), parseRef(b.ref)); });
      if (index) { index.sheets[i] = lookup; index.used[i] = { rows: rows, cols: cols }; }
    });
    if (typeof model.active !== "number" || model.active < 0 || model.active >= model.sheets.length) model.active = 0;
    return model;
  }

  // ---------------------------------------------------------------- input

  var NUMBER_RE = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

  // What a typed text becomes: null clears the cell.
  function parseInput(text) {
    text = String(text == null ? "" : text);
    if (text === "") return null;
    if (text[0] === "=" && text.length > 1) return { formula: text.slice(1) };
    if (text[0] === "'") return { value: text.slice(1), type: "s" };
    var t = text.trim();
    if (NUMBER_RE.test(t)) return { value: numText(parseFloat(t)), type: "n" };
    if (/^(true|false)$/i.test(t)) return { value: t.toUpperCase(), type: "b" };
    return { value: text, type: "s" };
  }

  function numText(v) {
    if (!isFinite(v)) return "#NUM!";
    var s = String(parseFloat(v.toPrecision(15)));
    return s === "-0" ? "0" : s;
  }

  // What the cell editor shows for a cell.
  function inputText(cell) {
    if (!cell) return "";
    if (cell.formula !== undefined) return "=" + cell.formula;
    if (cell.type === "s" && cell.value !== undefined && (NUMBER_RE.test(String(cell.value).trim()) || /^(true|false)$/i.test(cell.value) ||
        cell.value[0] === "=" || (AscCell.NumFmt && AscCell.NumFmt.recognise(cell.value)))) return "'" + cell.value;
    return cell.value === undefined ? "" : String(cell.value);
  }

  // What the grid shows for a cell.
  function displayText(cell) {
    if (!cell) return "";
    if (cell.value !== undefined) return String(cell.value);
    if (cell.formula !== undefined) return "=" + cell.formula;
    return "";
  }

  // ---------------------------------------------------------------- commands

  function sheetPath(s) { return ["sheets", s]; }

  var CONTENT = ["formula", "value", "type"];

  // Whether a cell holds more than its content: a style, its row's or the
  // file's own settings (the converter's members; "xml" and "xmlKey" only
  // describe the cell as read).
  function carriesMore(cell) {
    return Object.keys(cell).some(function (key) {
      return key !== "ref" && CONTENT.indexOf(key) < 0 && AscCommon.Carry.identity.indexOf(key) < 0;
    });
  }

  // Emptying a cell takes its content; a cell that carries more (a style)
  // stays, as it does in other spreadsheet programs.
  function clearCell(tx, s, k) {
    var path = sheetPath(s).concat("cells"), old = tx.model.sheets[s].cells[k];
    if (!carriesMore(old)) { tx.del(path, k, 1); return; }
    CONTENT.forEach(function (key) { if (old[key] !== undefined) tx.set(path.concat(k, key)); });
  }

  // input: typed text, {formula, value, type}, or {whole: cell} for a cell
  // copied in this workbook, which replaces everything the target held.
  function setCell(tx, s, r, c, input) {
    var cells = tx.model.sheets[s].cells, path = sheetPath(s).concat("cells");
    var k = search(cells, { r: r, c: c });
    var parsed = typeof input === "object" && input !== null ? input : parseInput(input);
    if (!parsed) { if (k >= 0) clearCell(tx, s, k); return; }
    var cell = { ref: refOf(r, c) }, keys = CONTENT;
    if (parsed.whole) {
      Object.keys(parsed.whole).forEach(function (key) { if (key !== "ref") cell[key] = clone(parsed.whole[key]); });
    } else {
      CONTENT.forEach(function (key) { if (parsed[key] !== undefined) cell[key] = parsed[key]; });
      // A format that comes with the input (a typed percentage or date).
      if (parsed.format !== undefined) { cell.format = parsed.format; keys = CONTENT.concat("format"); }
      // A look that comes with it (cells of another workbook) replaces the cell's own.
      if (parsed.withLook) { if (parsed.look) cell.look = clone(parsed.look); keys = keys.concat("look"); }
    }
    if (k < 0) { if (Object.keys(cell).length > 1) tx.ins(path, -k - 1, [cell]); return; }
    var old = cells[k];
    if (parsed.whole) keys = Object.keys(old).concat(Object.keys(cell)).filter(function (key, i, all) { return key !== "ref" && all.indexOf(key) === i; });
    keys.forEach(function (key) {
      if (JSON.stringify(cell[key]) === JSON.stringify(old[key])) return;
      if (cell[key] === undefined) tx.set(path.concat(k, key));
      else tx.set(path.concat(k, key), cell[key]);
    });
    if (!carriesMore(old) && CONTENT.every(function (key) { return old[key] === undefined; })) tx.del(path, k, 1);
  }

  var Cmd = {
    setCells: function (tx, s, entries) {
      entries.forEach(function (e) { setCell(tx, s, e.r, e.c, e.input); });
    },
    clearRange: function (tx, s, r1, c1, r2, c2) {
      var cells = tx.model.sheets[s].cells;
      for (var k = cells.length - 1; k >= 0; k--) {
        var p = parseRef(cells[k].ref);
        if (p.r >= r1 && p.r <= r2 && p.c >= c1 && p.c <= c2) clearCell(tx, s, k);
      }
    },
    setColWidth: function (tx, s, c, width) {
      var sheet = tx.model.sheets[s];
      width = Math.round(Math.max(2, Math.min(1000, width)) * 10) / 10;
      if (!sheet.colWidths || typeof sheet.colWidths !== "object") tx.set(sheetPath(s).concat("colWidths"), {});
      if (width === DEFAULT_COL_WIDTH) { if (sheet.colWidths[c] !== undefined) tx.set(sheetPath(s).concat("colWidths", String(c))); }
      else tx.set(sheetPath(s).concat("colWidths", String(c)), width);
    },
    // Inserts (count > 0) or deletes (count < 0) rows (axis "r") or columns
    // ("c") at index `at`: the cells after them move, and every formula of the
    // workbook that names the sheet follows its cells.
    moveCells: function (tx, s, axis, at, count) {
      var model = tx.model, sheet = model.sheets[s], path = sheetPath(s).concat("cells"), k, p;
      var limit = axis === "r" ? MAX_ROWS : MAX_COLS;
      for (k = sheet.cells.length - 1; k >= 0; k--) {
        p = parseRef(sheet.cells[k].ref);
        var v = axis === "r" ? p.r : p.c;
        if (v < at) continue;
        if ((count < 0 && v < at - count) || v + count >= limit) { tx.del(path, k, 1); continue; }
      }
      sheet.cells.forEach(function (cell, i) {
        var q = parseRef(cell.ref), v = axis === "r" ? q.r : q.c;
        if (v < at) return;
        var ref = axis === "r" ? refOf(q.r + count, q.c) : refOf(q.r, q.c + count);
        tx.set(path.concat(i, "ref"), ref);
      });
      model.sheets.forEach(function (other, t) {
        other.cells.forEach(function (cell, i) {
          if (cell.formula === undefined) return;
          var moved = AscCell.Refs.move(cell.formula, other.name, sheet.name, axis, at, count);
          if (moved !== cell.formula) tx.set(sheetPath(t).concat("cells", i, "formula"), moved);
        });
      });
      AscCell.Layout.moveIndexes(tx, s, axis, at, count);
      if (axis === "c" && sheet.colWidths && typeof sheet.colWidths === "object") {
        var widths = {}, changed = false;
        Object.keys(sheet.colWidths).forEach(function (key) {
          var c = Number(key);
          if (c < at) { widths[key] = sheet.colWidths[key]; return; }
          changed = true;
          if (count < 0 && c < at - count) return;
          if (c + count < MAX_COLS) widths[String(c + count)] = sheet.colWidths[key];
        });
        if (changed) tx.set(sheetPath(s).concat("colWidths"), widths);
      }
      if (Cmd.moveMerges) Cmd.moveMerges(tx, s, axis, at, count);
    },
    // Fills the range dst from the range src inside it, repeating src:
    // values and formats are copied, formulas move with their place.
    fill: function (tx, s, src, dst) {
      var h = src.r2 - src.r1 + 1, w = src.c2 - src.c1 + 1, cells = tx.model.sheets[s].cells;
      var sources = {};
      for (var r = src.r1; r <= src.r2; r++) {
        for (var c = src.c1; c <= src.c2; c++) {
          var k = search(cells, { r: r, c: c });
          sources[r + ":" + c] = k >= 0 ? clone(cells[k]) : null;
        }
      }
      var mod = function (a, n) { return ((a % n) + n) % n; };
      for (r = dst.r1; r <= dst.r2; r++) {
        for (c = dst.c1; c <= dst.c2; c++) {
          if (r >= src.r1 && r <= src.r2 && c >= src.c1 && c <= src.c2) continue;
          var sr = src.r1 + mod(r - src.r1, h), sc = src.c1 + mod(c - src.c1, w), from = sources[sr + ":" + sc];
          if (!from) { setCell(tx, s, r, c, null); continue; }
          var whole = AscCommon.Carry.forPlacing(from);
          delete whole.ref;
          if (whole.formula !== undefined) { whole.formula = AscCell.Refs.shift(whole.formula, r - sr, c - sc); delete whole.value; delete whole.type; }
          setCell(tx, s, r, c, { whole: whole });
        }
      }
    },
    addSheet: function (tx, name) {
      tx.ins(["sheets"], tx.model.sheets.length, [{ name: name, cells: [] }]);
      return tx.model.sheets.length - 1;
    },
    // A rename also renames the sheet in every formula that names it.
    renameSheet: function (tx, s, name) {
      var old = tx.model.sheets[s].name;
      tx.set(sheetPath(s).concat("name"), name);
      tx.model.sheets.forEach(function (sheet, t) {
        sheet.cells.forEach(function (cell, i) {
          if (cell.formula === undefined) return;
          var renamed = AscCell.Refs.renameSheet(cell.formula, old, name);
          if (renamed !== cell.formula) tx.set(sheetPath(t).concat("cells", i, "formula"), renamed);
        });
      });
    },
    // Gives the cells of a range a number format; a cell whose style in the
    // file already has that format needs none of its own. Empty places get a
    // cell with the format only in ranges of up to 10000 places.
    setFormat: function (tx, s, r1, c1, r2, c2, code) {
      var model = tx.model, cells = model.sheets[s].cells, path = sheetPath(s).concat("cells"), NumFmt = AscCell.NumFmt;
      var apply = function (k) {
        var cell = cells[k], fromFile = NumFmt.formatOf(model, { style: cell.style });
        if (fromFile === code) { if (cell.format !== undefined) tx.set(path.concat(k, "format")); }
        else if (cell.format !== code) tx.set(path.concat(k, "format"), code);
      };
      if ((r2 - r1 + 1) * (c2 - c1 + 1) <= 10000) {
        for (var r = r1; r <= r2; r++) {
          for (var c = c1; c <= c2; c++) {
            var k = search(cells, { r: r, c: c });
            if (k >= 0) apply(k);
            else if (!NumFmt.isGeneral(code)) tx.ins(path, -k - 1, [{ ref: refOf(r, c), format: code }]);
          }
        }
        return;
      }
      cells.forEach(function (cell, k) {
        var p = parseRef(cell.ref);
        if (p.r >= r1 && p.r <= r2 && p.c >= c1 && p.c <= c2) apply(k);
      });
    },
    deleteSheet: function (tx, s) {
      if (tx.model.sheets.length <= 1) return;
      tx.del(["sheets"], s, 1);
      if (tx.model.active >= tx.model.sheets.length || tx.model.active > s) tx.set(["active"], Math.max(0, tx.model.active - 1));
      else if (tx.model.active === s) tx.set(["active"], Math.min(s, tx.model.sheets.length - 1));
    }
  };

  function uniqueSheetName(model, base) {
    var names = model.sheets.map(function (s) { return s.name.toLowerCase(); });
    for (var n = model.sheets.length + 1; ; n++) if (names.indexOf((base + n).toLowerCase()) < 0) return base + n;
  }
  function validSheetName(model, name, except) {
    name = String(name || "").trim();
    if (!name || name.length > 31 || /[\\\/?*\[\]:]/.test(name)) return null;
    var clash = model.sheets.some(function (s, i) { return i !== except && s.name.toLowerCase() === name.toLowerCase(); });
    return clash ? null : name;
  }

  // ---------------------------------------------------------------- API

  function CWorkbook(api) { this.Api = api; this.Core = null; }
  CWorkbook.prototype.getWorksheetCount = function () { return this.Api.model ? this.Api.model.sheets.length : 0; };

  function asc_docs_api(config) {
    AscCommon.baseEditorsApi.call(this, "cell", config);
    this.recentFormats = [257, 258, 259, 260];
    this.wbModel = new CWorkbook(this);
    this.activeSheet = 0;
    this._zoom = 1;
    this._index = null;
    this.calc = new AscCell.Calc();
  }
  asc_docs_api.prototype = Object.create(AscCommon.baseEditorsApi.prototype);
  asc_docs_api.prototype.constructor = asc_docs_api;
  var api = asc_docs_api.prototype;

  api.normalizeModel = function (model) {
    // The lookup and used ranges come out of the same pass; the model's first change notice takes them.
    this._freshIndex = { sheets: [], used: [] };
    normalize(model, this._freshIndex);
    this.activeSheet = model.active;
    this._selection = { a: { r: 0, c: 0 }, f: { r: 0, c: 0 } };
    return model;
  };
  api._loadModel = function (model) {
    AscCommon.baseEditorsApi.prototype._loadModel.call(this, model);
    this.wbModel = new CWorkbook(this);
  };

  // The calculation follows every change of the inputs (edits, undo, redo,
  // replayed changes); a change that closes a circle of references is told.
  api.modelChanged = function (ops, inv) {
    if (!this.model) return;
    this._followCells(ops, inv);
    // A large workbook opened in the window shows its first screen with the
    // values the file cached; the calculation is built right after.
    if (!ops && this.view && !this.documentIsOpen && cellCount(this.model) > DEFER_CELLS) { this.calc.load(null); this._calcLater = true; return; }
    this._calcLater = false;
    var changes = this.calc.update(this.model, ops, inv);
    var cycles = this.calc.cyclesIn(changes, this.model);
    if (cycles.length) this.sendEvent("asc_onCircularReference", cycles);
  };

  var DEFER_CELLS = 20000;
  function cellCount(model) { return model.sheets.reduce(function (n, sh) { return n + sh.cells.length; }, 0); }

  api.openDocument = function (file) {
    var ok = AscCommon.baseEditorsApi.prototype.openDocument.call(this, file), self = this;
    if (ok && this._calcLater) {
      var build = function () {
        if (!self._calcLater) return;
        self.modelChanged(null);
        if (self.view) self.view.paint();
      };
      if (typeof root.requestAnimationFrame === "function") root.requestAnimationFrame(function () { setTimeout(build, 0); });
      else setTimeout(build, 0);
    }
    return ok;
  };

  // A cell's value as the grid shows it: {value, type} (a formula's from the
  // calculation, with its error message when it has one), or null.
  api.cellResult = function (s, r, c) {
    var cell = this.cellAt(s, r, c);
    if (!cell) return null;
    if (cell.formula !== undefined) return this.calc.result(s, r, c, cell);
    return cell.value === undefined ? null : { value: String(cell.value), type: cell.type || "s" };
  };
  // The text the grid shows: the value in the cell's number format.
  api.cellText = function (s, r, c) { return this.textOf(this.cellResult(s, r, c), this.cellAt(s, r, c)); };
  // The text of a cell's result ({value, type}) in its format.
  api.textOf = function (res, cell) {
    if (!res) return "";
    return AscCell.NumFmt.formatValue(res, AscCell.NumFmt.formatOf(this.model, cell), this.model.date1904 === true);
  };
  api.cellFormat = function (s, r, c) { return AscCell.NumFmt.formatOf(this.model, this.cellAt(s, r, c)); };

  // What the cell editor shows: the input, with a percentage, a date or a
  // time written so that typing it back gives the same cell.
  api.cellInputText = function (s, r, c) {
    var cell = this.cellAt(s, r, c);
    if (!cell || cell.formula !== undefined || cell.type !== "n" || cell.value === undefined) return inputText(cell);
    var code = this.cellFormat(s, r, c), v = Number(cell.value), NumFmt = AscCell.NumFmt;
    if (NumFmt.isGeneral(code) || !isFinite(v) || !root.SSF) return inputText(cell);
    var plain = code.replace(/"[^"]*"|\\.|\[[^\]]*\]/g, "");
    if (/%/.test(plain)) return numText(v * 100) + "%";
    var date = /[dy]/i.test(plain), time = /[hs]/i.test(plain);
    if (!date && !time) return inputText(cell);
    var iso = date && time ? "yyyy-mm-dd h:mm:ss" : date ? "yyyy-mm-dd" : "h:mm:ss";
    try { return root.SSF.format(iso, v, { date1904: this.model.date1904 === true }); } catch (e) { return inputText(cell); }
  };

  // The document handed out for a save carries the current results as the
  // formulas' cached values, so other programs show them.
  api.savedModel = function () { return this.calc.withResults(this.model); };

  // Typed or pasted text as cell input; a formula the calculation cannot
  // read stays as the text typed (marked in the grid) and is told.
  // Text that reads as a percentage, a currency amount, a date or a time is
  // a number; a cell still in General takes the matching format.
  api.inputOf = function (text, s, r, c) {
    var parsed = typeof text === "object" && text !== null ? text : parseInput(text);
    if (parsed && parsed.formula !== undefined && !parsed.whole && !this.calc.validFormula(parsed.formula)) {
      this.sendEvent("asc_onFormulaSyntaxError", "=" + parsed.formula);
      return { value: "=" + parsed.formula, type: "s" };
    }
    if (parsed && typeof text === "string" && parsed.type === "s" && text[0] !== "'") {
      var seen = AscCell.NumFmt.recognise(text, this.model && this.model.date1904 === true);
      if (seen) {
        parsed = { value: numText(seen.value), type: "n" };
        if (s === undefined || AscCell.NumFmt.isGeneral(this.cellFormat(s, r, c))) parsed.format = seen.format;
      }
    }
    return parsed;
  };
  api.isFormulaError = function (cell) {
    return !!cell && cell.formula === undefined && cell.type === "s" && typeof cell.value === "string" && cell.value[0] === "=" &&
      cell.value.length > 1 && !this.calc.validFormula(cell.value.slice(1));
  };
  Object.defineProperty(api, "Core", {
    get: function () { return this.wbModel ? this.wbModel.Core : null; },
    set: function (v) { if (this.wbModel) this.wbModel.Core = v; }
  });

  // Cell lookup by position. Typing into existing cells changes them in
  // place and keeps the lookup; new cells are added to it; anything else
  // (cells removed or moved, sheets changed) builds it again when asked.
  api.cellAt = function (s, r, c) {
    if (!this._index) this._index = { sheets: [], used: [] };
    var idx = this._index.sheets[s];
    if (!idx) {
      idx = this._index.sheets[s] = new Map();
      (this.model.sheets[s] ? this.model.sheets[s].cells : []).forEach(function (cell) { idx.set(cell.ref, cell); });
    }
    return idx.get(refOf(r, c)) || null;
  };
  // The look of a cell: its style's entry in the file's cell styles with the
  // cell's own look over it ({} when plain; see tools.js).
  api.cellLook = function (s, r, c) { return this.lookOf(this.cellAt(s, r, c)); };
  // The sheet's merged ranges as {r1, c1, r2, c2}, from its "merges" ("A1:B2").
  api.merges = function (s) {
    var sh = this.model.sheets[s], out = [];
    (sh && Array.isArray(sh.merges) ? sh.merges : []).forEach(function (ref) {
      var ends = typeof ref === "string" ? ref.split(":") : [];
      var a = ends.length === 2 && parseRef(ends[0]), b = a && parseRef(ends[1]);
      if (b && b.r >= a.r && b.c >= a.c) out.push({ r1: a.r, c1: a.c, r2: b.r, c2: b.c });
    });
    return out;
  };
  // The active sheet's geometry at a scale (pixels per point), built again
  // when a change touched the sheet's layout members.
  api.geometry = function (s, scale) {
    var g = this._geometry, sheet = this.model && this.model.sheets[s];
    if (!g || g.sheet !== sheet || g.scale !== scale || g.version !== this._layoutVersion) {
      g = this._geometry = { sheet: sheet, scale: scale, version: this._layoutVersion, geometry: new AscCell.Geometry(sheet, scale) };
    }
    return g.geometry;
  };
  api._layoutVersion = 0;
  api._followCells = function (ops, inv) {
    var index = this._index, model = this.model;
    if (!ops || ops.some(function (op) { var p = op.p || []; return p[0] === "sheets" && p[2] !== "cells"; })) this._layoutVersion++;
    if (!ops) { this._index = this._freshIndex || null; this._freshIndex = null; return; }
    if (!index) return;
    var added = [];
    ops.forEach(function (op, i) {
      var p = op.p || [];
      if (p[0] !== "sheets") return;
      if (p.length <= 2 || p[2] !== "cells") { if (p.length <= 2) index.sheets = [], index.used = []; return; }
      var s = p[1], undo = inv && inv[i];
      if (p.length === 3 && op.t === "ins") { (op.v || []).forEach(function (cell) { added.push([s, cell.ref]); }); return; }
      // Removed cells leave the lookup; the used range may stay larger than the cells left.
      if (p.length === 3 && op.t === "del" && undo && undo.t === "ins" && index.sheets[s]) {
        (undo.v || []).forEach(function (cell) { if (cell) index.sheets[s].delete(cell.ref); });
        return;
      }
      if (p.length <= 4 || p[4] === "ref") { index.sheets[s] = null; index.used[s] = null; }
    });
    added.forEach(function (a) {
      var idx = index.sheets[a[0]], cells = model.sheets[a[0]] && model.sheets[a[0]].cells, p = parseRef(a[1]);
      if (!idx || !cells || !p) return;
      var k = search(cells, p);
      if (k >= 0) idx.set(a[1], cells[k]);
      var used = index.used[a[0]];
      if (used) { used.rows = Math.max(used.rows, p.r + 1); used.cols = Math.max(used.cols, p.c + 1); }
    });
  };
  api.colWidth = function (s, c) {
    var w = this.model.sheets[s] && this.model.sheets[s].colWidths;
    var v = w && w[String(c)];
    return typeof v === "number" && v > 0 ? v : DEFAULT_COL_WIDTH;
  };
  api.usedRange = function (s) {
    if (!this._index) this._index = { sheets: [], used: [] };
    if (this._index.used[s]) return { rows: this._index.used[s].rows, cols: this._index.used[s].cols };
    var cells = this.model.sheets[s] ? this.model.sheets[s].cells : [], rows = 0, cols = 0;
    cells.forEach(function (cell) { var p = parseRef(cell.ref); rows = Math.max(rows, p.r + 1); cols = Math.max(cols, p.c + 1); });
    this._index.used[s] = { rows: rows, cols: cols };
    return { rows: rows, cols: cols };
  };

  api._range = function () {
    var sel = this.getSelection() || { a: { r: 0, c: 0 }, f: { r: 0, c: 0 } };
    return { r1: Math.min(sel.a.r, sel.f.r), c1: Math.min(sel.a.c, sel.f.c), r2: Math.max(sel.a.r, sel.f.r), c2: Math.max(sel.a.c, sel.f.c), sel: sel };
  };
  api._cellCmd = function (name, fn) {
    if (!this.canEdit()) return false;
    var self = this, s = this.activeSheet;
    return this.edit(name, function (tx) { return fn(tx, s) || self.getSelection(); });
  };

  api.asc_setCellInput = function (r, c, text) {
    var input = this.inputOf(text, this.activeSheet, r, c);
    return this._cellCmd("cell", function (tx, s) { Cmd.setCells(tx, s, [{ r: r, c: c, input: input }]); });
  };
  // Enters text into the active cell of the selection.
  api.asc_setActiveCellValue = function (text) {
    var f = this._range().sel.f;
    return this.asc_setCellInput(f.r, f.c, text);
  };
  // The number format of the selection (a code; see AscCell.NumFmt.PRESETS).
  api.asc_setCellFormat = function (code) {
    if (!AscCell.NumFmt.validCode(code)) return false;
    var g = this._range();
    return this._cellCmd("format", function (tx, s) { Cmd.setFormat(tx, s, g.r1, g.c1, g.r2, g.c2, code); });
  };
  api.asc_getCellFormat = function () {
    var f = this._range().sel.f;
    return this.model ? this.cellFormat(this.activeSheet, f.r, f.c) : AscCell.NumFmt.GENERAL;
  };
  // Sum, average and count of the selection as the status bar shows them:
  // count is of cells with a value, sum and average of numbers.
  api.asc_getSelectionStats = function () {
    if (!this.model) return null;
    var g = this._range(), s = this.activeSheet, self = this, count = 0, numbers = 0, sum = 0;
    var add = function (r, c) {
      var res = self.cellResult(s, r, c);
      if (!res || res.value === "") return;
      count++;
      if (res.type === "n") { numbers++; sum += Number(res.value); }
    };
    // A range smaller than the sheet's cells is looked up place by place; a larger one walks the cells.
    var cells = this.model.sheets[s].cells, used = this.usedRange(s);
    var r2 = Math.min(g.r2, used.rows - 1), c2 = Math.min(g.c2, used.cols - 1);
    if ((r2 - g.r1 + 1) * (c2 - g.c1 + 1) <= cells.length) {
      for (var r = g.r1; r <= r2; r++) for (var c = g.c1; c <= c2; c++) add(r, c);
    } else {
      cells.forEach(function (cell) {
        var p = parseRef(cell.ref);
        if (p.r >= g.r1 && p.r <= g.r2 && p.c >= g.c1 && p.c <= g.c2) add(p.r, p.c);
      });
    }
    return { count: count, numbers: numbers, sum: sum, average: numbers ? sum / numbers : null };
  };
  // Rows or columns of the selection inserted before it or deleted.
  api._moveCells = function (axis, insert) {
    var g = this._range(), at = axis === "r" ? g.r1 : g.c1, n = axis === "r" ? g.r2 - g.r1 + 1 : g.c2 - g.c1 + 1;
    return this._cellCmd(insert ? "insert" : "delete", function (tx, s) { Cmd.moveCells(tx, s, axis, at, insert ? n : -n); });
  };
  api.asc_insertRows = function () { return this._moveCells("r", true); };
  api.asc_deleteRows = function () { return this._moveCells("r", false); };
  api.asc_insertColumns = function () { return this._moveCells("c", true); };
  api.asc_deleteColumns = function () { return this._moveCells("c", false); };

  // Ctrl+D and Ctrl+R: the first row (column) of the selection fills the
  // rest; a single cell takes the one above (left of) it.
  api.asc_fillDown = function () { return this._fillFromEdge("r"); };
  api.asc_fillRight = function () { return this._fillFromEdge("c"); };
  api._fillFromEdge = function (axis) {
    var g = this._range(), src = { r1: g.r1, c1: g.c1, r2: g.r2, c2: g.c2 }, dst = { r1: g.r1, c1: g.c1, r2: g.r2, c2: g.c2 };
    if (axis === "r") { if (g.r1 === g.r2) { if (!g.r1) return false; src.r1 = src.r2 = dst.r1 = g.r1 - 1; } else src.r2 = g.r1; }
    else { if (g.c1 === g.c2) { if (!g.c1) return false; src.c1 = src.c2 = dst.c1 = g.c1 - 1; } else src.c2 = g.c1; }
    return this._cellCmd("fill", function (tx, s) { Cmd.fill(tx, s, src, dst); });
  };
  // The fill handle: the selection repeated over the range it was dragged to.
  api.asc_fillTo = function (r2, c2) {
    var g = this._range(), src = { r1: g.r1, c1: g.c1, r2: g.r2, c2: g.c2 };
    var dst = { r1: Math.min(g.r1, r2), c1: Math.min(g.c1, c2), r2: Math.max(g.r2, r2), c2: Math.max(g.c2, c2) };
    return this._cellCmd("fill", function (tx, s) {
      Cmd.fill(tx, s, src, dst);
      return { a: { r: dst.r1, c: dst.c1 }, f: { r: dst.r2, c: dst.c2 } };
    });
  };

  api.asc_emptyCells = api.deleteSelection = function () {
    var g = this._range();
    return this._cellCmd("clear", function (tx, s) { Cmd.clearRange(tx, s, g.r1, g.c1, g.r2, g.c2); });
  };
  api.asc_setColumnWidth = function (c, width) {
    return this._cellCmd("width", function (tx, s) { Cmd.setColWidth(tx, s, c, width); });
  };
  // Row heights (points); hiding and showing the selection's rows or columns;
  // frozen panes above and left of a cell (0, 0 unfreezes).
  api.asc_setRowHeight = function (r, points) {
    return this._cellCmd("height", function (tx, s) { AscCell.Layout.setSize(tx, s, "r", r, points); });
  };
  api.asc_setHidden = function (axis, hidden) {
    var g = this._range(), from = axis === "r" ? g.r1 : g.c1, to = axis === "r" ? g.r2 : g.c2;
    return this._cellCmd(hidden ? "hide" : "unhide", function (tx, s) { AscCell.Layout.setHidden(tx, s, axis, from, to, hidden); });
  };
  api.asc_freezePanes = function (rows, cols) {
    if (rows === undefined) { var f = this._range().sel.f; rows = f.r; cols = f.c; }
    return this._cellCmd("freeze", function (tx, s) { AscCell.Layout.setFrozen(tx, s, rows, cols); });
  };
  api.asc_unfreezePanes = function () { return this.asc_freezePanes(0, 0); };
  api.asc_getFrozen = function () {
    var g = this.model ? this.geometry(this.activeSheet, 1) : null;
    return g ? { rows: g.frozenRows, cols: g.frozenCols } : { rows: 0, cols: 0 };
  };
  api.asc_addWorksheet = function (name) {
    if (!this.canEdit()) return false;
    var self = this;
    name = validSheetName(this.model, name, -1) || uniqueSheetName(this.model, "Sheet");
    var ok = this.edit("sheet", function (tx) { self.activeSheet = Cmd.addSheet(tx, name); return { a: { r: 0, c: 0 }, f: { r: 0, c: 0 } }; });
    if (this.view && this.view.render) this.view.render();
    return ok;
  };
  api.asc_renameWorksheet = function (index, name) {
    var valid = this.model && validSheetName(this.model, name, index);
    if (!valid || !this.canEdit()) return false;
    return this.edit("sheet", function (tx) { Cmd.renameSheet(tx, index, valid); });
  };
  api.asc_deleteWorksheet = function (index) {
    if (!this.canEdit() || this.model.sheets.length <= 1) return false;
    var ok = this.edit("sheet", function (tx) { Cmd.deleteSheet(tx, index); });
    this.activeSheet = Math.min(this.activeSheet, this.model.sheets.length - 1);
    if (this.view && this.view.render) this.view.render();
    return ok;
  };
  api.asc_showWorksheet = function (index) {
    if (!this.model || index < 0 || index >= this.model.sheets.length) return;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    this.activeSheet = index;
    this.setSelection({ a: { r: 0, c: 0 }, f: { r: 0, c: 0 } });
    if (this.view && this.view.render) this.view.render();
  };
  api.asc_getWorksheetsCount = function () { return this.model ? this.model.sheets.length : 0; };
  api.asc_getWorksheetName = function (i) { return this.model && this.model.sheets[i] ? this.model.sheets[i].name : ""; };
  api.asc_getActiveWorksheetIndex = function () { return this.activeSheet; };

  api.asc_getZoom = function () { return this._zoom; };
  api.asc_setZoom = function (f) {
    this._zoom = Math.max(0.25, Math.min(5, Number(f) || 1));
    if (this.view && this.view.setZoom) this.view.setZoom(this._zoom);
    this.sendEvent("asc_onZoomChange", this._zoom);
  };
  api.zoom = undefined;

  // Pastes a grid of inputs with its top left corner at the active cell.
  api.pasteGrid = function (rows) {
    var f = this._range(), self = this;
    var entries = [];
    rows.forEach(function (row, dr) {
      row.forEach(function (input, dc) {
        var r = f.r1 + dr, c = f.c1 + dc;
        if (r < MAX_ROWS && c < MAX_COLS) entries.push({ r: r, c: c, input: self.inputOf(input, self.activeSheet, r, c) });
      });
    });
    var h = rows.length, w = rows.reduce(function (m, r) { return Math.max(m, r.length); }, 0);
    return this._cellCmd("paste", function (tx, s) {
      Cmd.setCells(tx, s, entries);
      return { a: { r: f.r1, c: f.c1 }, f: { r: f.r1 + Math.max(0, h - 1), c: f.c1 + Math.max(0, w - 1) } };
    });
  };
  api.pasteText = function (text) {
    var lines = String(text).replace(/\r\n?/g, "\n").replace(/\n$/, "").split("\n");
    return this.pasteGrid(lines.map(function (l) { return l.split("\t"); }));
  };
  api.pasteFragment = function (frag) {
    if (frag && frag.kind === "cell" && Array.isArray(frag.rows)) {
      // A copy from this workbook brings the cells whole (their style
      // indexes mean the same here); another workbook's brings content only.
      var own = frag.origin && frag.origin === this.documentOrigin(), to = this._range();
      // Formulas move with the place they are pasted to, as on a fill.
      var from = frag.from && typeof frag.from.r === "number" && typeof frag.from.c === "number" ? frag.from : { r: to.r1, c: to.c1 };
      var dr = to.r1 - from.r, dc = to.c1 - from.c, looks = Array.isArray(frag.looks) ? frag.looks : [];
      return this.pasteGrid(frag.rows.map(function (row, ri) {
        return (Array.isArray(row) ? row : []).map(function (cell, ci) {
          if (!cell || typeof cell !== "object") return null;
          var formula = typeof cell.formula === "string" ? AscCell.Refs.shift(cell.formula, dr, dc) : undefined;
          if (!own) {
            // The look the cell showed there, for its style means nothing here.
            var look = Array.isArray(looks[ri]) && looks[ri][ci] && typeof looks[ri][ci] === "object" && Object.keys(looks[ri][ci]).length ? looks[ri][ci] : undefined;
            var input = formula !== undefined ? { formula: formula } : { value: cell.value, type: cell.type, format: cell.format };
            input.withLook = true;
            input.look = look;
            return input;
          }
          var whole = AscCommon.Carry.forPlacing(cell);
          if (formula !== undefined) { whole.formula = formula; delete whole.value; delete whole.type; }
          return { whole: whole };
        });
      }));
    }
    if (frag && typeof frag.text === "string") return this.pasteText(frag.text);
    return false;
  };
  api.getCopyData = function () {
    if (!this.model) return null;
    var g = this._range(), rows = [], lines = [], looks = [];
    for (var r = g.r1; r <= g.r2; r++) {
      var row = [], line = [], lookRow = [];
      for (var c = g.c1; c <= g.c2; c++) {
        var cell = this.cellAt(this.activeSheet, r, c);
        var copy = cell ? clone(cell) : null;
        if (copy) delete copy.ref;
        row.push(copy);
        lookRow.push(cell ? clone(this.cellLook(this.activeSheet, r, c)) : null);
        line.push(this.cellText(this.activeSheet, r, c));
      }
      rows.push(row);
      looks.push(lookRow);
      lines.push(line.join("\t"));
    }
    var text = lines.join("\n");
    // Other programs take the range as an HTML table with its looks.
    var html = this.rangeHtml ? this.rangeHtml(this.activeSheet, g) : null;
    return { fragment: { kind: "cell", origin: this.documentOrigin(), from: { r: g.r1, c: g.c1 }, rows: rows, looks: looks, text: text }, text: text, html: html };
  };

  AscCell.asc_docs_api = asc_docs_api;
  AscCell.CWorkbook = CWorkbook;
  AscCell.Cmd = Cmd;
  AscCell.colName = colName;
  AscCell.parseRef = parseRef;
  AscCell.search = search;
  AscCell.refOf = refOf;
  AscCell.parseInput = parseInput;
  AscCell.inputText = inputText;
  AscCell.displayText = displayText;
  AscCell.normalize = normalize;
  // The cell at a reference of a sheet, or null (a binary search of its ordered cells).
  AscCell.cellIn = function (sheet, ref) {
    var p = parseRef(ref), k = p && sheet ? search(sheet.cells, p) : -1;
    return k >= 0 ? sheet.cells[k] : null;
  };
  AscCell.DEFAULT_COL_WIDTH = DEFAULT_COL_WIDTH;

  // The spreadsheet copy has no picture flavour here; the page guards this hook.
  root.AscCommonExcel = root.AscCommonExcel || {};
  root.AscCommonExcel.g_clipboardExcel = root.AscCommonExcel.g_clipboardExcel || {
    drawSelectedArea: function () { return null; }
  };
})(typeof window !== "undefined" ? window : globalThis);
