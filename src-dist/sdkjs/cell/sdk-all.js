/*
 * Cell editor view: a virtual grid (only the visible cells exist as
 * elements), column letters and row numbers, the cell editor and formula
 * bar, keyboard and mouse selection, column resizing and sheet tabs.
 */
(function (root) {
  "use strict";

  var doc = root.document, AscCommon = root.AscCommon, AscCell = root.AscCell, D = root.AscDom;
  var PX = 96 / 72, ROW_H = 20, HEAD_W = 46, HEAD_H = 22;
  var t = function () { return root.VZShell.t.apply(null, arguments); };

  function CellView(api, shell) {
    this.api = api;
    this.shell = shell;
    this.sel = { a: { r: 0, c: 0 }, f: { r: 0, c: 0 } };
    this.zoom = 1;
    this.editing = null;
    this.buildToolbar();
    this.buildGrid();
    this.buildStatus();
    this.bind();
    this.bindCalc();
  }
  var V = CellView.prototype;

  V.buildToolbar = function () {
    this.shell.commonButtons();
    var s = this.shell, self = this, g = s.group();
    s.button(g, { icon: "plus", hint: t("addSheet"), handler: function () { self.api.asc_addWorksheet(); } });
    var presets = AscCell.NumFmt.PRESETS.map(function (p) { return [p[1], t(p[0])]; }).concat([["custom", t("fmtCustom")]]);
    this.formatSelect = s.select(s.group(), "vz-numfmt", t("numFormat"), presets, function (code) {
      if (code !== "custom") { self.api.asc_setCellFormat(code); self.focus(); return; }
      s.dialog(t("fmtCustom"), [["code", t("fmtCode"), self.api.asc_getCellFormat()]], function (v) {
        if (!self.api.asc_setCellFormat(v.code)) s.toast(t("fmtCode") + ": " + v.code);
        self.focus();
      });
    });
    this.formatSelect.id = "cell-number-format";
    if (this.buildLookBar) this.buildLookBar();
    var bar = this.formulaBar = D.el("div", { className: "vz-formula-bar" });
    this.nameBox = D.el("input", { className: "vz-name-box", type: "text", readOnly: true, value: "A1" });
    this.formulaInput = D.el("input", { id: "ce-cell-content", className: "vz-formula-input", type: "text", spellcheck: false });
    bar.append(this.nameBox, D.el("span", { className: "vz-fx", text: "fx" }), this.formulaInput);
    this.shell.main.parentNode.insertBefore(bar, this.shell.main);
  };

  V.buildGrid = function () {
    var main = this.shell.main;
    main.classList.add("vz-cell-main");
    this.corner = D.el("div", { className: "vz-corner" });
    this.colHead = D.el("div", { className: "vz-colhead" });
    this.rowHead = D.el("div", { className: "vz-rowhead" });
    this.scroller = D.el("div", { id: "ws-canvas-outer", className: "vz-grid-scroll" });
    this.spacer = D.el("div", { id: "ws-canvas", className: "vz-grid-spacer" });
    this.cellsLayer = D.el("div", { className: "vz-cells" });
    this.selBox = D.el("div", { className: "vz-selbox" });
    this.activeBox = D.el("div", { className: "vz-activebox" });
    this.fillHandle = D.el("div", { className: "vz-fillhandle", id: "cell-fill-handle" });
    this.editor = D.el("input", { id: "ce-cell-editor", className: "vz-cell-editor", type: "text", spellcheck: false });
    this.sink = D.el("textarea", { className: "vz-sink", "aria-label": "cells" });
    this.spacer.append(this.cellsLayer, this.selBox, this.activeBox, this.fillHandle, this.editor);
    this.scroller.append(this.spacer);
    main.append(this.corner, this.colHead, this.rowHead, this.scroller, this.sink);
    AscCommon.g_clipboardBase.inputContext.HtmlArea = this.sink;
  };

  V.buildStatus = function () {
    var self = this;
    this.tabs = D.el("div", { className: "vz-tabs" });
    this.stats = D.el("div", { className: "vz-stats", id: "cell-stats" });
    this.shell.status.append(this.tabs, this.stats);
    this.shell.statusZoom(function () { return Math.round(self.api.asc_getZoom() * 100); }, function (z) { self.api.asc_setZoom(z / 100); }, 10);
  };

  // What the calculation tells the user: a formula kept as text, a circle of references.
  V.bindCalc = function () {
    var shell = this.shell, api = this.api;
    api.asc_registerCallback("asc_onFormulaSyntaxError", function (text) { shell.toast(t("formulaError") + " " + text, 6000); });
    api.asc_registerCallback("asc_onCircularReference", function (cells) {
      var names = cells.slice(0, 8).map(function (c) { return (c.sheet === api.activeSheet ? "" : api.asc_getWorksheetName(c.sheet) + "!") + c.ref; });
      shell.toast(t("circularRef") + " " + names.join(", ") + (cells.length > 8 ? ", …" : ""), 6000);
    });
  };

  V.showError = function (message) { this.shell.setLoading(false); this.shell.toast(t("openError") + " " + message, 8000); };
  V.setSaving = function (on, code) { this.shell.setSaving(on, code); };
  V.focus = function () {
    if (this.editing) { this.editor.focus(); return; }
    this.sink.value = this.sinkText();
    this.sink.focus({ preventScroll: true });
    this.sink.select();
  };
  V.sinkText = function () {
    return this.api.model ? this.api.cellText(this.api.activeSheet, this.sel.f.r, this.sel.f.c) || " " : " ";
  };

  // ---------------------------------------------------------------- geometry

  V.sheet = function () { return this.api.activeSheet; };
  V.colW = function (c) { return Math.round(this.api.colWidth(this.sheet(), c) * PX * this.zoom); };
  V.rowH = function () { return Math.round(ROW_H * this.zoom); };
  V.colX = function (c) {
    var x = 0;
    for (var k = 0; k < c; k++) x += this.colW(k);
    return x;
  };
  V.colAt = function (x) {
    var c = 0, acc = 0;
    while (c < this.nCols - 1 && acc + this.colW(c) <= x) { acc += this.colW(c); c++; }
    return c;
  };

  V.render = function () {
    if (!this.api.model) return;
    var n = this.api.model.sheets.length;
    if (this.api.activeSheet >= n) this.api.activeSheet = n - 1;
    var used = this.api.usedRange(this.sheet());
    this.nCols = Math.max(26, used.cols + 8, this.sel.f.c + 8);
    this.nRows = Math.max(100, used.rows + 50, this.sel.f.r + 50);
    var w = this.colX(this.nCols), h = this.nRows * this.rowH();
    this.spacer.style.width = w + "px";
    this.spacer.style.height = h + "px";
    this.corner.style.width = HEAD_W + "px";
    this.renderTabs();
    this.paint();
    this.shell.updateHistoryButtons();
  };

  // Draws the visible cells and headers.
  V.paint = function () {
    if (!this.api.model) return;
    // A grid not laid out yet (hidden frame) paints a screenful.
    var sc = this.scroller, top = sc.scrollTop, left = sc.scrollLeft, vw = sc.clientWidth || 1600, vh = sc.clientHeight || 1000;
    var rh = this.rowH(), r1 = Math.floor(top / rh), r2 = Math.min(this.nRows - 1, Math.ceil((top + vh) / rh));
    var c1 = this.colAt(left), c2 = this.colAt(left + vw);
    var api = this.api, s = this.sheet(), frag = doc.createDocumentFragment();
    var xs = [], x = this.colX(c1);
    for (var c = c1; c <= c2; c++) {
      xs.push(x);
      x += this.colW(c);
      var line = doc.createElement("div");
      line.className = "vz-vline";
      line.style.left = x - 1 + "px";
      line.style.top = top + "px";
      line.style.height = vh + rh + "px";
      frag.append(line);
    }
    // Row lines are elements like the column lines: a repeating gradient on the tall spacer
    // is painted in tiles, and tiles past the first lose their lines in software rendering.
    var gridW = x - xs[0];
    for (var r = r1; r <= r2; r++) {
      var hline = doc.createElement("div");
      hline.className = "vz-hline";
      hline.style.left = xs[0] + "px";
      hline.style.top = (r + 1) * rh - 1 + "px";
      hline.style.width = gridW + "px";
      frag.append(hline);
    }
    // A merged range is drawn as one cell, its top left one, wherever its top left lies.
    var self = this, merges = api.merges(s).filter(function (m) { return m.r2 >= r1 && m.r1 <= r2 && m.c2 >= c1 && m.c1 <= c2; });
    var inMerge = function (r, c) {
      for (var i = 0; i < merges.length; i++) if (r >= merges[i].r1 && r <= merges[i].r2 && c >= merges[i].c1 && c <= merges[i].c2) return true;
      return false;
    };
    var drawCell = function (r, c, width, height) {
      var cell = api.cellAt(s, r, c), res = cell && api.cellResult(s, r, c), look = api.cellLook(s, r, c);
      var shown = res && res.value;
      if (!shown && !look.fill && !look.borders && width === null) return;
      var el = doc.createElement("div");
      el.className = "vz-c" + (shown ? " t-" + res.type + (api.isFormulaError(cell) ? " vz-bad-formula" : "") : "") +
        (width !== null ? " vz-merged" : "");
      if (shown && res.message) el.title = res.message;
      el.style.left = self.colX(c) + "px";
      el.style.top = r * rh + "px";
      el.style.width = (width === null ? self.colW(c) : width) + "px";
      el.style.height = (height === null ? rh : height) + "px";
      self.applyLook(el, look);
      if (shown) el.textContent = api.textOf(res, cell);
      frag.append(el);
    };
    for (r = r1; r <= r2; r++) {
      for (c = c1; c <= c2; c++) if (!merges.length || !inMerge(r, c)) drawCell(r, c, null, null);
    }
    merges.forEach(function (m) {
      drawCell(m.r1, m.c1, self.colX(m.c2 + 1) - self.colX(m.c1), (m.r2 - m.r1 + 1) * rh);
    });
    if (this.paintFilterButtons) this.paintFilterButtons(frag, rh);
    D.clear(this.cellsLayer).append(frag);
    this.cellsLayer.style.fontSize = 11 * this.zoom + "pt";

    var ch = doc.createDocumentFragment();
    for (c = c1; c <= c2; c++) {
      var hd = D.el("div", { className: "vz-h" + (c >= Math.min(this.sel.a.c, this.sel.f.c) && c <= Math.max(this.sel.a.c, this.sel.f.c) ? " on" : ""), text: AscCell.colName(c) });
      hd.style.left = xs[c - c1] - left + "px";
      hd.style.width = this.colW(c) + "px";
      hd.appendChild(D.el("span", { className: "vz-resize" }))._col = c;
      hd._col = c;
      ch.append(hd);
    }
    D.clear(this.colHead).append(ch);
    var rhf = doc.createDocumentFragment();
    for (r = r1; r <= r2; r++) {
      var rr = D.el("div", { className: "vz-h" + (r >= Math.min(this.sel.a.r, this.sel.f.r) && r <= Math.max(this.sel.a.r, this.sel.f.r) ? " on" : ""), text: String(r + 1) });
      rr.style.top = r * rh - top + "px";
      rr.style.height = rh + "px";
      rr._row = r;
      rhf.append(rr);
    }
    D.clear(this.rowHead).append(rhf);
    this.placeSelection();
  };

  var BORDER_CSS = { thin: "1px solid", hair: "1px dotted", dotted: "1px dotted", dashed: "1px dashed", dashDot: "1px dashed",
    dashDotDot: "1px dashed", medium: "2px solid", mediumDashed: "2px dashed", mediumDashDot: "2px dashed",
    mediumDashDotDot: "2px dashed", slantDashDot: "2px dashed", thick: "3px solid", double: "3px double" };
  var VALIGN = { top: "flex-start", center: "center", bottom: "flex-end", justify: "center", distributed: "center" };
  var HALIGN = { left: "left", center: "center", right: "right", justify: "justify", fill: "left", centerContinuous: "center", distributed: "center" };
  var HEX = /^[0-9A-Fa-f]{6}$/;

  // Puts a cell style's look (font, fill, borders, alignment, wrap) on a cell's element.
  V.applyLook = function (el, look) {
    var st = el.style;
    if (typeof look.font === "string" && look.font) st.fontFamily = JSON.stringify(look.font);
    if (typeof look.size === "number" && look.size > 0) st.fontSize = look.size * this.zoom + "pt";
    if (look.bold) st.fontWeight = "bold";
    if (look.italic) st.fontStyle = "italic";
    if (look.underline || look.strike) st.textDecoration = (look.underline ? "underline " : "") + (look.strike ? "line-through" : "");
    if (HEX.test(look.color)) st.color = "#" + look.color;
    if (HEX.test(look.fill)) st.backgroundColor = "#" + look.fill;
    var borders = look.borders && typeof look.borders === "object" ? look.borders : {};
    ["left", "right", "top", "bottom"].forEach(function (side) {
      var b = borders[side], css = b && BORDER_CSS[b.style];
      if (!css) return;
      st["border" + side[0].toUpperCase() + side.slice(1)] = css + " " + (HEX.test(b.color) ? "#" + b.color : "#000");
    });
    if (HALIGN[look.align]) st.textAlign = HALIGN[look.align];
    // A plain cell's one line already sits at its bottom; a placed or wrapped text is laid out.
    if (VALIGN[look.valign] || look.wrap) {
      st.display = "flex";
      st.flexDirection = "column";
      st.justifyContent = VALIGN[look.valign] || "flex-end";
    }
    if (look.wrap) { st.whiteSpace = "normal"; st.overflowWrap = "anywhere"; st.lineHeight = "normal"; }
  };

  V.placeSelection = function () {
    var a = this.sel.a, f = this.sel.f, rh = this.rowH();
    var r1 = Math.min(a.r, f.r), r2 = Math.max(a.r, f.r), c1 = Math.min(a.c, f.c), c2 = Math.max(a.c, f.c);
    var x1 = this.colX(c1), x2 = this.colX(c2 + 1);
    Object.assign(this.selBox.style, { left: x1 + "px", top: r1 * rh + "px", width: x2 - x1 + "px", height: (r2 - r1 + 1) * rh + "px" });
    this.selBox.style.display = r1 === r2 && c1 === c2 ? "none" : "block";
    var ax = this.colX(f.c);
    Object.assign(this.activeBox.style, { left: ax + "px", top: f.r * rh + "px", width: this.colW(f.c) + "px", height: rh + "px" });
    Object.assign(this.fillHandle.style, { left: x2 - 4 + "px", top: (r2 + 1) * rh - 4 + "px" });
    this.nameBox.value = AscCell.refOf(f.r, f.c);
    this.showSelectionFacts();
    if (!this.editing && doc.activeElement !== this.formulaInput) {
      this.formulaInput.value = this.api.model ? this.api.cellInputText(this.sheet(), f.r, f.c) : "";
    }
  };

  // The status bar's figures of a selection of several cells, and the format menu's choice.
  V.showSelectionFacts = function () {
    var api = this.api, a = this.sel.a, f = this.sel.f;
    if (!api.model) return;
    var code = api.asc_getCellFormat(), preset = AscCell.NumFmt.PRESETS.some(function (p) { return p[1] === code; });
    this.formatSelect.value = preset ? code : "custom";
    if (this.showLook) this.showLook();
    var st = a.r !== f.r || a.c !== f.c ? api.asc_getSelectionStats() : null;
    if (!st || !st.count) { this.stats.textContent = ""; return; }
    // Ungrouped, like the cells' General format, in the interface language's signs.
    var fmt = function (v) { return root.VZShell.number(v, { grouping: false }); };
    this.stats.textContent = (st.numbers ? t("statusAverage") + ": " + fmt(st.average) + "   " : "") + t("statusCount") + ": " + fmt(st.count) +
      (st.numbers ? "   " + t("statusSum") + ": " + fmt(st.sum) : "");
  };

  V.refresh = function (ops, selAfter) {
    if (selAfter) this.sel = selAfter;
    if (this.api.activeSheet >= this.api.model.sheets.length) this.api.activeSheet = this.api.model.sheets.length - 1;
    this.render();
    if (doc.activeElement === this.sink) this.focus();
  };

  V.getSelection = function () { return this.sel; };
  V.setSelection = function (sel) {
    this.sel = sel;
    if (sel.f.c >= this.nCols - 2 || sel.f.r >= this.nRows - 5) this.render();
    this.scrollIntoView(sel.f);
    this.paint();
  };
  V.scrollIntoView = function (p) {
    var sc = this.scroller, x = this.colX(p.c), w = this.colW(p.c), y = p.r * this.rowH(), h = this.rowH();
    var vw = sc.clientWidth || 1600, vh = sc.clientHeight || 1000;
    if (x < sc.scrollLeft) sc.scrollLeft = x;
    else if (x + w > sc.scrollLeft + vw) sc.scrollLeft = x + w - vw;
    if (y < sc.scrollTop) sc.scrollTop = y;
    else if (y + h > sc.scrollTop + vh) sc.scrollTop = y + h - vh;
  };
  V.setZoom = function (f) {
    this.zoom = f;
    this.render();
    this.shell.showZoom(f * 100);
  };

  V.renderTabs = function () {
    var self = this, api = this.api;
    D.clear(this.tabs);
    api.model.sheets.forEach(function (sh, i) {
      var tab = D.el("button", { type: "button", className: "vz-tab" + (i === api.activeSheet ? " active" : ""), text: sh.name });
      tab.addEventListener("click", function () { self.commitPendingInput(); api.asc_showWorksheet(i); self.focus(); });
      tab.addEventListener("dblclick", function () { self.renameDialog(i); });
      tab.addEventListener("contextmenu", function (e) {
        e.preventDefault();
        self.shell.popup(e.clientX, e.clientY - 60, [[t("rename"), function () { self.renameDialog(i); }], [t("delete"), function () { api.asc_deleteWorksheet(i); }]]
          .concat(self.tabMenuItems ? self.tabMenuItems(i) : []));
      });
      if (self.bindTab) self.bindTab(tab, i);
      self.tabs.append(tab);
    });
    var add = D.el("button", { type: "button", className: "vz-tab add", title: t("addSheet"), text: "+" });
    add.addEventListener("click", function () { api.asc_addWorksheet(); self.focus(); });
    this.tabs.append(add);
  };
  V.renameDialog = function (i) {
    var api = this.api, self = this;
    this.shell.dialog(t("rename"), [["name", t("sheet"), api.asc_getWorksheetName(i)]], function (v) {
      api.asc_renameWorksheet(i, v.name);
      self.renderTabs();
      self.focus();
    });
  };

  // ---------------------------------------------------------------- editing

  V.startEdit = function (initial, selectAll) {
    if (!this.api.canEdit()) return;
    var f = this.sel.f;
    this.editing = { r: f.r, c: f.c, sheet: this.sheet() };
    this.pointed = null;
    var ed = this.editor, rh = this.rowH();
    Object.assign(ed.style, { display: "block", left: this.colX(f.c) + "px", top: f.r * rh + "px", minWidth: this.colW(f.c) + "px", height: rh + "px", fontSize: 11 * this.zoom + "pt" });
    ed.value = initial !== undefined ? initial : this.api.cellInputText(this.sheet(), f.r, f.c);
    this.formulaInput.value = ed.value;
    ed.focus({ preventScroll: true });
    if (selectAll) ed.select(); else ed.setSelectionRange(ed.value.length, ed.value.length);
  };
  V.finishEdit = function (commit) {
    var e = this.editing;
    if (!e) return false;
    var text = this.editor.value;
    this.editing = null;
    this.pointed = null;
    this.showPointed();
    this.editor.style.display = "none";
    if (commit) {
      if (text !== this.api.cellInputText(e.sheet, e.r, e.c)) {
        var keep = this.api.activeSheet;
        this.api.activeSheet = e.sheet;
        this.api.asc_setCellInput(e.r, e.c, text);
        this.api.activeSheet = keep;
      }
    }
    this.paint();
    return true;
  };
  V.prepareCopy = function () { if (!this.editing && !(this.sel && this.sel.text)) this.focus(); };
  V.commitPendingInput = function () {
    if (this.editing) this.finishEdit(true);
    else if (this.formulaEditing) this.commitFormulaBar();
  };
  V.commitFormulaBar = function () {
    this.formulaEditing = false;
    var f = this.sel.f;
    if (this.formulaInput.value !== this.api.cellInputText(this.sheet(), f.r, f.c)) this.api.asc_setCellInput(f.r, f.c, this.formulaInput.value);
  };

  // While a formula is typed, a click, a drag or an arrow key puts the
  // reference of the cells pointed at into it: where an operand can start,
  // or over the reference it put there before.
  V.pointingAllowed = function () {
    var ed = this.editor, v = ed.value;
    if (!this.editing || v[0] !== "=" || ed.selectionStart !== ed.selectionEnd) return false;
    if (this.pointed && ed.selectionStart === this.pointed.end) return true;
    return /[=(,;+\-*\/^&<>:%]\s*$/.test(v.slice(0, ed.selectionStart));
  };
  V.insertReference = function (a, f) {
    var ed = this.editor, v = ed.value;
    var start = this.pointed && ed.selectionStart === this.pointed.end ? this.pointed.start : ed.selectionStart;
    var r1 = Math.min(a.r, f.r), r2 = Math.max(a.r, f.r), c1 = Math.min(a.c, f.c), c2 = Math.max(a.c, f.c);
    var ref = AscCell.refOf(r1, c1) + (r1 !== r2 || c1 !== c2 ? ":" + AscCell.refOf(r2, c2) : "");
    if (this.sheet() !== this.editing.sheet) ref = AscCell.Refs.sheetPrefix(this.api.asc_getWorksheetName(this.sheet())) + ref;
    ed.value = v.slice(0, start) + ref + v.slice(this.pointed && ed.selectionStart === this.pointed.end ? this.pointed.end : ed.selectionStart);
    ed.setSelectionRange(start + ref.length, start + ref.length);
    this.pointed = { a: a, f: f, start: start, end: start + ref.length };
    this.formulaInput.value = ed.value;
    this.showPointed();
  };
  V.showPointed = function () {
    var p = this.pointed, box = this.pointBox;
    if (!box) { box = this.pointBox = D.el("div", { className: "vz-pointbox" }); this.spacer.append(box); }
    if (!p || !this.editing) { box.style.display = "none"; return; }
    var r1 = Math.min(p.a.r, p.f.r), r2 = Math.max(p.a.r, p.f.r), c1 = Math.min(p.a.c, p.f.c), c2 = Math.max(p.a.c, p.f.c), rh = this.rowH();
    var x1 = this.colX(c1), x2 = this.colX(c2 + 1);
    Object.assign(box.style, { display: "block", left: x1 + "px", top: r1 * rh + "px", width: x2 - x1 + "px", height: (r2 - r1 + 1) * rh + "px" });
    this.scrollIntoView(p.f);
  };
  V.pointAtCells = function (e) {
    var self = this, start = this.cellFromEvent(e);
    this.insertReference(start, start);
    var moveFn = function (ev) {
      var q = self.cellFromEvent(ev);
      if (q.r !== self.pointed.f.r || q.c !== self.pointed.f.c) self.insertReference(start, q);
    };
    var up = function () { doc.removeEventListener("mousemove", moveFn); doc.removeEventListener("mouseup", up); self.editor.focus({ preventScroll: true }); };
    doc.addEventListener("mousemove", moveFn);
    doc.addEventListener("mouseup", up);
  };

  // The fill handle: dragged down, up, left or right, the selection fills
  // the cells it was dragged over.
  V.dragFill = function (e) {
    var self = this, a = this.sel.a, f = this.sel.f;
    var g = { r1: Math.min(a.r, f.r), r2: Math.max(a.r, f.r), c1: Math.min(a.c, f.c), c2: Math.max(a.c, f.c) };
    var target = null, guide = D.el("div", { className: "vz-fillguide" });
    this.spacer.append(guide);
    var moveFn = function (ev) {
      var q = self.cellFromEvent(ev);
      var down = q.r > g.r2 ? q.r - g.r2 : q.r < g.r1 ? g.r1 - q.r : 0, side = q.c > g.c2 ? q.c - g.c2 : q.c < g.c1 ? g.c1 - q.c : 0;
      target = down >= side ? (down ? { r: q.r, c: q.r > g.r2 ? g.c2 : g.c1 } : null) : { r: q.c > g.c2 ? g.r2 : g.r1, c: q.c };
      if (!target) { guide.style.display = "none"; return; }
      var r1 = Math.min(g.r1, target.r), r2 = Math.max(g.r2, target.r), c1 = Math.min(g.c1, target.c), c2 = Math.max(g.c2, target.c), rh = self.rowH();
      Object.assign(guide.style, { display: "block", left: self.colX(c1) + "px", top: r1 * rh + "px", width: self.colX(c2 + 1) - self.colX(c1) + "px", height: (r2 - r1 + 1) * rh + "px" });
    };
    var up = function () {
      doc.removeEventListener("mousemove", moveFn);
      doc.removeEventListener("mouseup", up);
      guide.remove();
      if (target) self.api.asc_fillTo(target.r, target.c);
      self.focus();
    };
    doc.addEventListener("mousemove", moveFn);
    doc.addEventListener("mouseup", up);
  };

  V.move = function (dr, dc, extend) {
    var f = this.sel.f;
    var nf = { r: Math.max(0, Math.min(1048575, f.r + dr)), c: Math.max(0, Math.min(16383, f.c + dc)) };
    this.setSelection({ a: extend ? this.sel.a : nf, f: nf });
    this.focus();
  };

  // ---------------------------------------------------------------- events

  V.bind = function () {
    var self = this, api = this.api;
    this.scroller.addEventListener("scroll", D.throttleFrame(function () { self.paint(); }));
    this.spacer.addEventListener("mousedown", function (e) {
      if (e.target === self.editor || e.button !== 0) return;
      e.preventDefault();
      if (e.target._filterCol !== undefined) { self.commitPendingInput(); self.filterMenu(e.target._filterCol, e.clientX, e.clientY + 12); return; }
      if (self.editing && self.pointingAllowed()) { self.pointAtCells(e); return; }
      if (e.target === self.fillHandle) { self.dragFill(e); return; }
      self.commitPendingInput();
      var p = self.cellFromEvent(e);
      self.setSelection({ a: e.shiftKey ? self.sel.a : p, f: p });
      self.focus();
      var moveFn = function (ev) { var q = self.cellFromEvent(ev); if (q.r !== self.sel.f.r || q.c !== self.sel.f.c) self.setSelection({ a: self.sel.a, f: q }); };
      var up = function () { doc.removeEventListener("mousemove", moveFn); doc.removeEventListener("mouseup", up); self.focus(); };
      doc.addEventListener("mousemove", moveFn);
      doc.addEventListener("mouseup", up);
    });
    this.spacer.addEventListener("dblclick", function (e) { if (e.target !== self.editor) self.startEdit(); });
    this.colHead.addEventListener("mousedown", function (e) {
      e.preventDefault();
      if (e.target.classList.contains("vz-resize")) { self.resizeColumn(e, e.target._col); return; }
      var c = e.target._col;
      if (c === undefined) return;
      self.commitPendingInput();
      self.sel = { a: { r: self.nRows - 1, c: c }, f: { r: 0, c: c } };
      self.paint();
      self.focus();
    });
    this.rowHead.addEventListener("mousedown", function (e) {
      e.preventDefault();
      var r = e.target._row;
      if (r === undefined) return;
      self.commitPendingInput();
      self.sel = { a: { r: r, c: self.nCols - 1 }, f: { r: r, c: 0 } };
      self.paint();
      self.focus();
    });
    var headerMenu = function (axis) {
      return function (e) {
        var at = axis === "r" ? e.target._row : e.target._col;
        if (at === undefined) return;
        e.preventDefault();
        var a = self.sel.a, f = self.sel.f, inside = axis === "r" ? at >= Math.min(a.r, f.r) && at <= Math.max(a.r, f.r) : at >= Math.min(a.c, f.c) && at <= Math.max(a.c, f.c);
        if (!inside) self.setSelection(axis === "r" ? { a: { r: at, c: self.nCols - 1 }, f: { r: at, c: 0 } } : { a: { r: self.nRows - 1, c: at }, f: { r: 0, c: at } });
        var items = axis === "r" ? [[t("insertRows"), function () { api.asc_insertRows(); }], [t("deleteRows"), function () { api.asc_deleteRows(); }]]
          : [[t("insertColumns"), function () { api.asc_insertColumns(); }], [t("deleteColumns"), function () { api.asc_deleteColumns(); }]];
        self.shell.popup(e.clientX, e.clientY, items);
      };
    };
    this.rowHead.addEventListener("contextmenu", headerMenu("r"));
    this.colHead.addEventListener("contextmenu", headerMenu("c"));
    this.sink.addEventListener("keydown", function (e) { self.onKey(e); });
    this.sink.addEventListener("beforeinput", function (e) {
      e.preventDefault();
      if ((e.inputType === "insertText" || e.inputType === "insertReplacementText") && e.data) self.startEdit(e.data);
    });
    this.sink.addEventListener("compositionstart", function () { self.startEdit(""); });
    this.editor.addEventListener("keydown", function (e) {
      e.stopPropagation();
      if (e.isComposing) return;
      var arrows = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
      if (arrows[e.key] && self.pointingAllowed()) {
        e.preventDefault();
        var from = self.pointed ? self.pointed.f : { r: self.editing.r, c: self.editing.c }, d = arrows[e.key];
        var to = { r: Math.max(0, Math.min(1048575, from.r + d[0])), c: Math.max(0, Math.min(16383, from.c + d[1])) };
        self.insertReference(e.shiftKey && self.pointed ? self.pointed.a : to, to);
        return;
      }
      if (e.key === "Enter") { e.preventDefault(); self.finishEdit(true); self.move(e.shiftKey ? -1 : 1, 0); }
      else if (e.key === "Tab") { e.preventDefault(); self.finishEdit(true); self.move(0, e.shiftKey ? -1 : 1); }
      else if (e.key === "Escape") { e.preventDefault(); self.finishEdit(false); self.focus(); }
      else if ((e.ctrlKey || e.metaKey) && /^[sop]$/i.test(e.key)) { self.finishEdit(true); if (self.shell.handleShortcut(e)) e.preventDefault(); }
    });
    this.editor.addEventListener("input", function () { self.pointed = null; self.formulaInput.value = self.editor.value; });
    this.editor.addEventListener("blur", function () { if (self.editing) self.finishEdit(true); });
    this.formulaInput.addEventListener("focus", function () { if (self.editing) self.finishEdit(true); self.formulaEditing = true; });
    this.formulaInput.addEventListener("keydown", function (e) {
      e.stopPropagation();
      if (e.key === "Enter") { e.preventDefault(); self.commitFormulaBar(); self.move(1, 0); }
      else if (e.key === "Escape") { e.preventDefault(); self.formulaEditing = false; self.placeSelection(); self.focus(); }
    });
    this.formulaInput.addEventListener("blur", function () { if (self.formulaEditing) self.commitFormulaBar(); });
    doc.addEventListener("copy", function (e) { if (e.target === self.sink || e.target === doc.body) AscCommon.g_clipboardBase.fillEvent(e); });
    doc.addEventListener("cut", function (e) { if ((e.target === self.sink || e.target === doc.body) && AscCommon.g_clipboardBase.fillEvent(e)) api.deleteSelection(); });
    doc.addEventListener("paste", function (e) { if (e.target === self.sink || e.target === doc.body) AscCommon.g_clipboardBase.readEvent(e); });
    doc.addEventListener("keydown", function (e) {
      if (e.defaultPrevented || e.target === self.sink || /INPUT|SELECT|TEXTAREA/.test(e.target.tagName)) return;
      if (self.shell.handleShortcut(e)) e.preventDefault();
    });
    root.addEventListener("resize", D.throttleFrame(function () { self.paint(); }));
    this.scroller.addEventListener("wheel", function (e) {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      api.asc_setZoom(api.asc_getZoom() + (e.deltaY < 0 ? 0.1 : -0.1));
    }, { passive: false });
  };

  V.cellFromEvent = function (e) {
    var rect = this.spacer.getBoundingClientRect();
    var x = e.clientX - rect.left, y = e.clientY - rect.top;
    return { r: Math.max(0, Math.min(this.nRows - 1, Math.floor(y / this.rowH()))), c: this.colAt(Math.max(0, x)) };
  };

  V.resizeColumn = function (e, c) {
    var self = this, startX = e.clientX, startW = this.colW(c), guide = D.el("div", { className: "vz-col-guide" });
    this.shell.main.append(guide);
    var place = function (x) { guide.style.left = Math.max(HEAD_W, x - self.shell.main.getBoundingClientRect().left) + "px"; };
    place(e.clientX);
    var moveFn = function (ev) { place(ev.clientX); };
    var up = function (ev) {
      doc.removeEventListener("mousemove", moveFn);
      doc.removeEventListener("mouseup", up);
      guide.remove();
      var w = Math.max(8, startW + ev.clientX - startX);
      if (Math.abs(ev.clientX - startX) > 1) self.api.asc_setColumnWidth(c, w / PX / self.zoom);
      self.focus();
    };
    doc.addEventListener("mousemove", moveFn);
    doc.addEventListener("mouseup", up);
  };

  V.onKey = function (e) {
    var api = this.api, mod = e.ctrlKey || e.metaKey;
    if (e.isComposing) return;
    if (mod && !e.shiftKey && /^[dr]$/i.test(e.key)) {
      e.preventDefault();
      if (e.key.toLowerCase() === "d") api.asc_fillDown(); else api.asc_fillRight();
      return;
    }
    if (mod && !e.shiftKey && !e.altKey && /^[biu]$/i.test(e.key) && api.asc_toggleCellLook) {
      e.preventDefault();
      api.asc_toggleCellLook({ b: "bold", i: "italic", u: "underline" }[e.key.toLowerCase()]);
      return;
    }
    if (this.shell.handleShortcut(e)) { e.preventDefault(); return; }
    var k = e.key;
    var moves = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1], PageDown: [20, 0], PageUp: [-20, 0] };
    if (moves[k]) { e.preventDefault(); this.move(moves[k][0], moves[k][1], e.shiftKey); return; }
    if (k === "Enter") { e.preventDefault(); this.move(e.shiftKey ? -1 : 1, 0); return; }
    if (k === "Tab") { e.preventDefault(); this.move(0, e.shiftKey ? -1 : 1); return; }
    if (k === "Home") { e.preventDefault(); this.setSelection({ a: { r: this.sel.f.r, c: 0 }, f: { r: this.sel.f.r, c: 0 } }); return; }
    if (k === "F2") { e.preventDefault(); this.startEdit(); return; }
    if (k === "Delete" || k === "Backspace") {
      e.preventDefault();
      if (k === "Backspace") this.startEdit("");
      else api.deleteSelection();
      return;
    }
    if (mod && k.toLowerCase() === "a") { e.preventDefault(); this.sel = { a: { r: 0, c: 0 }, f: { r: this.nRows - 1, c: this.nCols - 1 } }; this.paint(); return; }
    if (mod && (k === "=" || k === "+")) { e.preventDefault(); api.asc_setZoom(api.asc_getZoom() + 0.1); return; }
    if (mod && k === "-") { e.preventDefault(); api.asc_setZoom(api.asc_getZoom() - 0.1); return; }
  };

  AscCell.CellView = CellView;
  root.Asc = root.Asc || {};
  root.Asc.asc_docs_api = AscCell.asc_docs_api;
})(window);
