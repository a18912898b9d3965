/*
 * Cell editor view: a virtual grid (only the visible cells exist as
 * elements), column letters and row numbers, the cell editor and formula
 * bar, keyboard and mouse selection, column resizing and sheet tabs.
 */
(function (root) {
  "use strict";

  var doc = root.document, AscCommon = root.AscCommon, AscCell = root.AscCell, D = root.AscDom;
  var PX = 96 / 72, HEAD_W = 46, HEAD_H = 22;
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
    // Freezes the rows above and the columns left of the active cell, or unfreezes.
    s.button(s.group(), { id: "cell-freeze-panes", icon: "lock", hint: t("freezePanes") + " / " + t("unfreezePanes"), handler: function () {
      var fz = self.api.asc_getFrozen();
      if (fz.rows || fz.cols) self.api.asc_unfreezePanes(); else self.api.asc_freezePanes();
      self.focus();
    } });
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
    // Headers of frozen rows and columns stay; the others scroll, clipped beside them.
    this.colHeadParts = [D.el("div", { className: "vz-head-part" }), D.el("div", { className: "vz-head-part" })];
    this.rowHeadParts = [D.el("div", { className: "vz-head-part" }), D.el("div", { className: "vz-head-part" })];
    this.colHead.append.apply(this.colHead, this.colHeadParts);
    this.rowHead.append.apply(this.rowHead, this.rowHeadParts);
    this.scroller = D.el("div", { id: "ws-canvas-outer", className: "vz-grid-scroll" });
    this.spacer = D.el("div", { id: "ws-canvas", className: "vz-grid-spacer" });
    // The stage stays over the viewport while the spacer scrolls under it: everything is drawn in
    // viewport coordinates, in four panes (frozen corner, frozen rows, frozen columns, the rest).
    this.cellsLayer = D.el("div", { className: "vz-cells" });
    this.panes = [0, 1, 2, 3].map(function () {
      var pane = D.el("div", { className: "vz-pane" });
      pane._lines = D.el("div", { className: "vz-lines" });
      pane._cells = D.el("div", { className: "vz-pane-cells" });
      pane.append(pane._lines, pane._cells);
      pane._drawn = new Map();
      pane._lineEls = [];
      return pane;
    });
    this.cellsLayer.append.apply(this.cellsLayer, this.panes);
    // The filter's buttons, over the cells in viewport coordinates.
    this.filterLayer = D.el("div", { className: "vz-filter-layer" });
    this.selBox = D.el("div", { className: "vz-selbox" });
    this.activeBox = D.el("div", { className: "vz-activebox" });
    this.fillHandle = D.el("div", { className: "vz-fillhandle", id: "cell-fill-handle" });
    this.editor = D.el("input", { id: "ce-cell-editor", className: "vz-cell-editor", type: "text", spellcheck: false });
    this.sink = D.el("textarea", { className: "vz-sink", "aria-label": "cells" });
    this.stage = D.el("div", { className: "vz-stage" });
    this.stage.append(this.cellsLayer, this.filterLayer, this.selBox, this.activeBox, this.fillHandle, this.editor);
    this.spacer.append(this.stage);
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
  // The active sheet's geometry in pixels at the zoom (AscCell.Geometry).
  V.geo = function () { return this.api.geometry(this.sheet(), PX * this.zoom); };
  V.colW = function (c) { return this.geo().cols.sizeOf(c); };
  V.rowH = function (r) { var g = this.geo().rows; return r === undefined ? g.def : g.sizeOf(r); };
  V.colX = function (c) { return this.geo().cols.start(c); };
  V.rowY = function (r) { return this.geo().rows.start(r); };
  V.viewport = function () {
    // A grid not laid out yet (hidden frame) is a screenful.
    var sc = this.scroller;
    return { left: sc.scrollLeft, top: sc.scrollTop, w: sc.clientWidth || 1600, h: sc.clientHeight || 1000 };
  };
  // A range's box in viewport coordinates.
  V.rangeBox = function (r1, c1, r2, c2) {
    var g = this.geo(), v = this.viewport(), x = g.screenX(c1, v.left), y = g.screenY(r1, v.top);
    return { x: x, y: y, w: g.screenX(c2, v.left) + g.cols.sizeOf(c2) - x, h: g.screenY(r2, v.top) + g.rows.sizeOf(r2) - y };
  };
  V.placeBox = function (el, box) {
    Object.assign(el.style, { left: box.x + "px", top: box.y + "px", width: Math.max(0, box.w) + "px", height: Math.max(0, box.h) + "px" });
  };

  V.render = function () {
    if (!this.api.model) return;
    var n = this.api.model.sheets.length;
    if (this.api.activeSheet >= n) this.api.activeSheet = n - 1;
    var used = this.api.usedRange(this.sheet()), g = this.geo();
    this.nCols = Math.min(16384, Math.max(26, used.cols + 8, this.sel.f.c + 8, g.frozenCols + 8));
    this.nRows = Math.min(1048576, Math.max(100, used.rows + 50, this.sel.f.r + 50, g.frozenRows + 50));
    this.spacer.style.width = g.cols.start(this.nCols) + "px";
    this.spacer.style.height = g.rows.start(this.nRows) + "px";
    this.corner.style.width = HEAD_W + "px";
    this.renderTabs();
    this.paint();
    this.shell.updateHistoryButtons();
  };

  // Draws the visible cells and headers. Elements are kept from one paint to the next: a cell
  // whose place, text and look did not change is left alone, others take an element that
  // went out of view; the panes' children are reordered only when what they show changed.
  V.paint = function () {
    if (!this.api.model) return;
    var g = this.geo(), v = this.viewport(), vis = g.visible(v.left, v.top, v.w, v.h);
    this.stage.style.width = v.w + "px";
    this.stage.style.height = v.h + "px";
    var fr = vis.rows.frozen, fc = vis.cols.frozen, fw = Math.min(g.frozenW, v.w), fh = Math.min(g.frozenH, v.h);
    var rowsFrozen = { first: 0, last: fr - 1 }, colsFrozen = { first: 0, last: fc - 1 };
    // [pane, rows, cols, x, y, width, height]
    var layout = [
      [this.panes[0], rowsFrozen, colsFrozen, 0, 0, fw, fh],
      [this.panes[1], rowsFrozen, vis.cols, fw, 0, v.w - fw, fh],
      [this.panes[2], vis.rows, colsFrozen, 0, fh, fw, v.h - fh],
      [this.panes[3], vis.rows, vis.cols, fw, fh, v.w - fw, v.h - fh]
    ];
    var self = this, merges = this.api.merges(this.sheet());
    layout.forEach(function (p) { self.paintPane(g, v, merges, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); });
    this.cellsLayer.style.fontSize = 11 * this.zoom + "pt";
    if (this.paintFilterButtons) this.paintFilterButtons(g, v, vis);
    this.paintHeads(g, v, vis);
    this.placeSelection();
  };

  var lookIds = new WeakMap(), nextLookId = 1;
  function lookId(look) {
    if (!look || typeof look !== "object" || !Object.keys(look).length) return 0;
    if (!lookIds.has(look)) lookIds.set(look, nextLookId++);
    return lookIds.get(look);
  }

  V.paintPane = function (g, v, merges, pane, rows, cols, px, py, pw, ph) {
    var empty = rows.last < rows.first || cols.last < cols.first || pw <= 0 || ph <= 0;
    pane.style.display = empty ? "none" : "";
    if (empty) { pane._drawn.forEach(function (el) { el.remove(); }); pane._drawn = new Map(); return; }
    Object.assign(pane.style, { left: px + "px", top: py + "px", width: pw + "px", height: ph + "px" });
    // Cells and lines sit at their sheet positions in a layer the scroll moves, so a scroll only
    // touches what comes into view or leaves it.
    var dx = -(cols.first < g.frozenCols ? 0 : v.left) - px, dy = -(rows.first < g.frozenRows ? 0 : v.top) - py;
    pane._lines.style.transform = pane._cells.style.transform = dx || dy ? "translate(" + dx + "px," + dy + "px)" : "";
    var api = this.api, s = this.sheet(), self = this, r, c;

    // Grid lines along the right edge of each shown column and the bottom edge of each shown row.
    // Row lines are elements like the column lines: a repeating gradient is painted in tiles, and
    // tiles past the first lose their lines in software rendering.
    var lines = [], x0 = g.cols.start(cols.first), x1 = g.cols.end(cols.last), y0 = g.rows.start(rows.first), y1 = y0 + ph + g.rows.sizeOf(rows.last);
    for (c = cols.first; c <= cols.last; c++) if (!g.cols.hidden(c)) lines.push(["vz-vline", g.cols.end(c) - 1, y0, 1, y1 - y0]);
    for (r = rows.first; r <= rows.last; r++) if (!g.rows.hidden(r)) lines.push(["vz-hline", x0, g.rows.end(r) - 1, x1 - x0, 1]);
    var els = pane._lineEls;
    lines.forEach(function (l, i) {
      var el = els[i];
      if (!el) { el = els[i] = doc.createElement("div"); pane._lines.append(el); }
      var sig = l.join(",");
      if (el._sig === sig) return;
      el._sig = sig;
      el.className = l[0];
      el.style.cssText = "left:" + l[1] + "px;top:" + l[2] + "px;" + (l[0] === "vz-vline" ? "height:" + l[4] + "px" : "width:" + l[3] + "px");
    });
    while (els.length > lines.length) els.pop().remove();

    // A merged range is drawn as one cell, its top left one, wherever its top left lies.
    var shownMerges = merges.filter(function (m) { return m.r2 >= rows.first && m.r1 <= rows.last && m.c2 >= cols.first && m.c1 <= cols.last; });
    var inMerge = function (r, c) {
      for (var i = 0; i < shownMerges.length; i++) { var m = shownMerges[i]; if (r >= m.r1 && r <= m.r2 && c >= m.c1 && c <= m.c2) return true; }
      return false;
    };
    var before = pane._drawn, now = new Map(), items = [];
    var drawCell = function (r, c, width, height) {
      var cell = api.cellAt(s, r, c), res = cell && api.cellResult(s, r, c), look = api.cellLook(s, r, c);
      var shown = res && res.value;
      if (!shown && !look.fill && !look.borders && width === null) return;
      var text = shown ? api.textOf(res, cell) : "", cls = "vz-c" + (shown ? " t-" + res.type + (api.isFormulaError(cell) ? " vz-bad-formula" : "") : "") + (width !== null ? " vz-merged" : "");
      var item = { key: r + ":" + c, r: r, c: c, cls: cls, text: text, look: look, title: shown && res.message || "",
        w: width === null ? g.cols.sizeOf(c) : width, h: height === null ? g.rows.sizeOf(r) : height };
      item.sig = cls + "|" + g.cols.start(c) + "," + g.rows.start(r) + "," + item.w + "," + item.h + "|" + lookId(look) + "|" + self.zoom + "|" + text + "|" + item.title;
      items.push(item);
      now.set(item.key, before.get(item.key) || null);
    };
    for (r = rows.first; r <= rows.last; r++) {
      if (g.rows.hidden(r)) continue;
      for (c = cols.first; c <= cols.last; c++) if (!g.cols.hidden(c) && (!shownMerges.length || !inMerge(r, c))) drawCell(r, c, null, null);
    }
    shownMerges.forEach(function (m) {
      drawCell(m.r1, m.c1, g.cols.start(m.c2 + 1) - g.cols.start(m.c1), g.rows.start(m.r2 + 1) - g.rows.start(m.r1));
    });
    // Elements of cells gone from view serve the cells come into it.
    var free = [];
    before.forEach(function (el, key) { if (!now.has(key)) free.push(el); });
    var box = pane._cells, next = box.firstChild, spare = new Set(free);
    items.forEach(function (item) {
      var el = now.get(item.key);
      if (!el) { el = free.pop() || doc.createElement("div"); spare.delete(el); now.set(item.key, el); }
      if (el._sig !== item.sig) {
        el._sig = item.sig;
        el.className = item.cls;
        // A line of text sits at the bottom of a taller row, as in other spreadsheet programs.
        var low = item.h > g.rows.def && !item.look.valign && !item.look.wrap ? "padding-top:" + (item.h - g.rows.def) + "px" : "";
        el.style.cssText = "left:" + g.cols.start(item.c) + "px;top:" + g.rows.start(item.r) + "px;width:" + item.w + "px;height:" + item.h + "px;" + low;
        self.applyLook(el, item.look);
        el.textContent = item.text;
        if (item.title) el.title = item.title; else el.removeAttribute("title");
      }
      // The pane's children stay in the order of their cells; moving only what is out of place.
      while (next && spare.has(next)) next = next.nextSibling;
      if (el === next) next = next.nextSibling; else box.insertBefore(el, next);
    });
    free.forEach(function (el) { el.remove(); });
    pane._drawn = now;
  };

  // Column letters and row numbers: the frozen ones in the first part, the scrolled ones in the
  // second, which starts beside them.
  V.paintHeads = function (g, v, vis) {
    var self = this, a = this.sel.a, f = this.sel.f;
    var fw = Math.min(g.frozenW, v.w), fh = Math.min(g.frozenH, v.h);
    var put = function (part, list, axis, offset) {
      var els = part.children, k = 0;
      list.forEach(function (i) {
        var el = els[k];
        if (!el) {
          el = D.el("div", { className: "vz-h" });
          el.append(doc.createTextNode(""), D.el("span", { className: axis === "c" ? "vz-resize" : "vz-resize vz-resize-row" }));
          part.append(el);
        }
        k++;
        var on = axis === "c" ? i >= Math.min(a.c, f.c) && i <= Math.max(a.c, f.c) : i >= Math.min(a.r, f.r) && i <= Math.max(a.r, f.r);
        var pos = axis === "c" ? g.screenX(i, v.left) - offset : g.screenY(i, v.top) - offset;
        var size = axis === "c" ? g.cols.sizeOf(i) : g.rows.sizeOf(i);
        var sig = i + "," + pos + "," + size + "," + on;
        if (el._sig === sig) return;
        el._sig = sig;
        el.className = "vz-h" + (on ? " on" : "");
        el.firstChild.nodeValue = axis === "c" ? AscCell.colName(i) : String(i + 1);
        if (axis === "c") { el.style.left = pos + "px"; el.style.width = size + "px"; el._col = i; el.lastChild._col = i; }
        else { el.style.top = pos + "px"; el.style.height = size + "px"; el._row = i; el.lastChild._row = i; }
      });
      while (els.length > k) part.lastChild.remove();
    };
    var shown = function (ax, from, to) {
      var out = [];
      for (var i = from; i <= to; i++) if (!ax.hidden(i)) out.push(i);
      return out;
    };
    Object.assign(this.colHeadParts[0].style, { left: "0px", width: fw + "px" });
    Object.assign(this.colHeadParts[1].style, { left: fw + "px", right: "0px" });
    Object.assign(this.rowHeadParts[0].style, { top: "0px", height: fh + "px" });
    Object.assign(this.rowHeadParts[1].style, { top: fh + "px", bottom: "0px" });
    put(this.colHeadParts[0], shown(g.cols, 0, vis.cols.frozen - 1), "c", 0);
    put(this.colHeadParts[1], shown(g.cols, vis.cols.first, vis.cols.last), "c", fw);
    put(this.rowHeadParts[0], shown(g.rows, 0, vis.rows.frozen - 1), "r", 0);
    put(this.rowHeadParts[1], shown(g.rows, vis.rows.first, vis.rows.last), "r", fh);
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
    var a = this.sel.a, f = this.sel.f;
    var r1 = Math.min(a.r, f.r), r2 = Math.max(a.r, f.r), c1 = Math.min(a.c, f.c), c2 = Math.max(a.c, f.c);
    var box = this.rangeBox(r1, c1, r2, c2);
    this.placeBox(this.selBox, box);
    this.selBox.style.display = r1 === r2 && c1 === c2 ? "none" : "block";
    this.placeBox(this.activeBox, this.rangeBox(f.r, f.c, f.r, f.c));
    Object.assign(this.fillHandle.style, { left: box.x + box.w - 4 + "px", top: box.y + box.h - 4 + "px" });
    if (this.editing) this.placeEditor();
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
    // Cells of the frozen panes are always in view; the others are scrolled beside them.
    var sc = this.scroller, g = this.geo(), v = this.viewport();
    if (p.c >= g.frozenCols) {
      var x = g.cols.start(p.c) - g.frozenW, w = g.cols.sizeOf(p.c);
      if (x < sc.scrollLeft) sc.scrollLeft = x;
      else if (x + w > sc.scrollLeft + v.w - g.frozenW) sc.scrollLeft = x + w - v.w + g.frozenW;
    }
    if (p.r >= g.frozenRows) {
      var y = g.rows.start(p.r) - g.frozenH, h = g.rows.sizeOf(p.r);
      if (y < sc.scrollTop) sc.scrollTop = y;
      else if (y + h > sc.scrollTop + v.h - g.frozenH) sc.scrollTop = y + h - v.h + g.frozenH;
    }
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
    var ed = this.editor;
    this.placeEditor();
    ed.value = initial !== undefined ? initial : this.api.cellInputText(this.sheet(), f.r, f.c);
    this.formulaInput.value = ed.value;
    ed.focus({ preventScroll: true });
    if (selectAll) ed.select(); else ed.setSelectionRange(ed.value.length, ed.value.length);
  };
  V.placeEditor = function () {
    var e = this.editing, box = this.rangeBox(e.r, e.c, e.r, e.c);
    Object.assign(this.editor.style, { display: "block", left: box.x + "px", top: box.y + "px", minWidth: box.w + "px", height: box.h + "px", fontSize: 11 * this.zoom + "pt" });
  };
  V.finishEdit = function (commit) {
    var e = this.editing;
    if (!e) return false;
    var text = this.editor.value;
    this.editing = null;
    this.pointed = null;
    this.showPointed();
    this.editor.style.display = "none";
    var painted = false;
    if (commit) {
      if (text !== this.api.cellInputText(e.sheet, e.r, e.c)) {
        var keep = this.api.activeSheet;
        this.api.activeSheet = e.sheet;
        // A change repaints the grid itself.
        painted = this.api.asc_setCellInput(e.r, e.c, text) && keep === e.sheet;
        this.api.activeSheet = keep;
      }
    }
    if (!painted) this.paint();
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
    if (!box) { box = this.pointBox = D.el("div", { className: "vz-pointbox" }); this.stage.append(box); }
    if (!p || !this.editing) { box.style.display = "none"; return; }
    var r1 = Math.min(p.a.r, p.f.r), r2 = Math.max(p.a.r, p.f.r), c1 = Math.min(p.a.c, p.f.c), c2 = Math.max(p.a.c, p.f.c);
    this.scrollIntoView(p.f);
    box.style.display = "block";
    this.placeBox(box, this.rangeBox(r1, c1, r2, c2));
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
    this.stage.append(guide);
    var moveFn = function (ev) {
      var q = self.cellFromEvent(ev);
      var down = q.r > g.r2 ? q.r - g.r2 : q.r < g.r1 ? g.r1 - q.r : 0, side = q.c > g.c2 ? q.c - g.c2 : q.c < g.c1 ? g.c1 - q.c : 0;
      target = down >= side ? (down ? { r: q.r, c: q.r > g.r2 ? g.c2 : g.c1 } : null) : { r: q.c > g.c2 ? g.r2 : g.r1, c: q.c };
      if (!target) { guide.style.display = "none"; return; }
      guide.style.display = "block";
      self.placeBox(guide, self.rangeBox(Math.min(g.r1, target.r), Math.min(g.c1, target.c), Math.max(g.r2, target.r), Math.max(g.c2, target.c)));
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
    var f = this.sel.f, g = this.geo();
    var nf = { r: Math.max(0, Math.min(1048575, f.r + dr)), c: Math.max(0, Math.min(16383, f.c + dc)) };
    // Hidden rows and columns are passed over.
    if (dr && g.rows.hidden(nf.r)) nf.r = g.rows.step(nf.r, dr > 0 ? 1 : -1);
    if (dc && g.cols.hidden(nf.c)) nf.c = g.cols.step(nf.c, dc > 0 ? 1 : -1);
    if (g.rows.hidden(nf.r)) nf.r = f.r;
    if (g.cols.hidden(nf.c)) nf.c = f.c;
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
      if (e.target.classList.contains("vz-resize")) { self.resizeHeader(e, "c", e.target._col); return; }
      var c = e.target._col;
      if (c === undefined) return;
      self.commitPendingInput();
      self.sel = { a: { r: self.nRows - 1, c: c }, f: { r: 0, c: c } };
      self.paint();
      self.focus();
    });
    this.rowHead.addEventListener("mousedown", function (e) {
      e.preventDefault();
      if (e.target.classList.contains("vz-resize")) { self.resizeHeader(e, "r", e.target._row); return; }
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
        var items = axis === "r" ? [[t("insertRows"), function () { api.asc_insertRows(); }], [t("deleteRows"), function () { api.asc_deleteRows(); }],
          [t("hideRows"), function () { api.asc_setHidden("r", true); }], [t("unhideRows"), function () { api.asc_setHidden("r", false); }]]
          : [[t("insertColumns"), function () { api.asc_insertColumns(); }], [t("deleteColumns"), function () { api.asc_deleteColumns(); }],
            [t("hideColumns"), function () { api.asc_setHidden("c", true); }], [t("unhideColumns"), function () { api.asc_setHidden("c", false); }]];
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
    var rect = this.stage.getBoundingClientRect(), v = this.viewport();
    var p = this.geo().cellAt(Math.max(0, e.clientX - rect.left), Math.max(0, e.clientY - rect.top), v.left, v.top);
    return { r: Math.min(this.nRows - 1, p.r), c: Math.min(this.nCols - 1, p.c) };
  };

  // Dragging a header's edge sizes its column (axis "c") or row ("r"); a guide follows the mouse.
  V.resizeHeader = function (e, axis, i) {
    var self = this, col = axis === "c", start = col ? e.clientX : e.clientY, size = col ? this.colW(i) : this.rowH(i);
    var guide = D.el("div", { className: col ? "vz-col-guide" : "vz-row-guide" });
    this.shell.main.append(guide);
    var place = function (ev) {
      var rect = self.shell.main.getBoundingClientRect();
      if (col) guide.style.left = Math.max(HEAD_W, ev.clientX - rect.left) + "px";
      else guide.style.top = Math.max(HEAD_H, ev.clientY - rect.top) + "px";
    };
    place(e);
    var up = function (ev) {
      doc.removeEventListener("mousemove", place);
      doc.removeEventListener("mouseup", up);
      guide.remove();
      var moved = (col ? ev.clientX : ev.clientY) - start;
      if (Math.abs(moved) > 1) {
        var points = Math.max(col ? 8 : 4, size + moved) / PX / self.zoom;
        if (col) self.api.asc_setColumnWidth(i, points); else self.api.asc_setRowHeight(i, points);
      }
      self.focus();
    };
    doc.addEventListener("mousemove", place);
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
