/*
 * Cell editor view tools: the look toolbar (font, size, bold, italic,
 * underline, strike, colours, borders, alignment, wrap, merge), sort and
 * filter commands, sheet tabs moved by dragging or from their menu.
 */
(function (root) {
  "use strict";

  var doc = root.document, AscCell = root.AscCell, D = root.AscDom;
  var V = AscCell.CellView.prototype;
  var t = function () { return root.VZShell.t.apply(null, arguments); };
  var FONT_SIZES = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36, 48, 72];
  var DEFAULT_FONTS = ["Carlito", "Liberation Sans", "Liberation Serif", "Liberation Mono", "Arial", "Calibri", "Cambria", "Courier New", "Times New Roman"];
  var DEFAULT_LOOK = { font: "Carlito", size: 11 };

  function fontNames(model) {
    var names = [], seen = {};
    var add = function (n) { if (n && !seen[n.toLowerCase()]) { seen[n.toLowerCase()] = true; names.push(n); } };
    var infos = root.AscFonts && root.AscFonts.g_font_infos;
    if (infos && infos.length) infos.forEach(function (fi) { if (fi && fi.Name && fi.Name !== "ASCW3" && fi.Name.charAt(0) !== ".") add(fi.Name); });
    if (!names.length) DEFAULT_FONTS.forEach(add);
    (model && Array.isArray(model.cellStyles) ? model.cellStyles : []).forEach(function (l) { if (l && typeof l.font === "string") add(l.font); });
    return names.sort(function (x, y) { return x.localeCompare(y); });
  }

  V.buildLookBar = function () {
    var s = this.shell, api = this.api, self = this, g = s.group();
    var done = function () { self.focus(); };
    this.fontSel = s.select(g, "vz-font", t("font"), [], function (v) { api.asc_setCellLook("font", v); done(); });
    this.fontSel.id = "cell-font-name";
    this.fontSel.addEventListener("mousedown", function () { self.refreshFontList(); });
    this.sizeSel = s.select(g, "vz-size", t("size"), FONT_SIZES.map(function (n) { return [String(n), String(n)]; }), function (v) { api.asc_setCellLook("size", Number(v)); done(); });
    this.sizeSel.id = "cell-font-size";
    var f = s.group();
    var toggle = function (id, html, key, hint) {
      return s.button(f, { id: id, html: html, hint: hint, handler: function () { api.asc_toggleCellLook(key); done(); } });
    };
    this.lookBtns = {
      bold: toggle("cell-btn-bold", "<span class=\"g-b\">B</span>", "bold", t("bold") + " (Ctrl+B)"),
      italic: toggle("cell-btn-italic", "<span class=\"g-i\">I</span>", "italic", t("italic") + " (Ctrl+I)"),
      underline: toggle("cell-btn-underline", "<span class=\"g-u\">U</span>", "underline", t("underline") + " (Ctrl+U)"),
      strike: toggle("cell-btn-strike", "<span class=\"g-s\">S</span>", "strike", t("strike"))
    };
    this.colorIn = s.colorInput(f, t("color"), function (v) { api.asc_setCellLook("color", v); done(); });
    this.colorIn.id = "cell-text-color";
    this.fillIn = s.colorInput(f, t("fillColor"), function (v) { api.asc_setCellLook("fill", v); done(); });
    this.fillIn.id = "cell-fill-color";
    this.fillIn.value = "#ffffff";
    s.button(f, { id: "cell-btn-nofill", html: "<span class=\"g-nofill\">⌀</span>", hint: t("noFill"), handler: function () { api.asc_setCellLook("fill", ""); done(); } });
    s.button(f, { id: "cell-btn-borders", html: "<span class=\"g-borders\">▦</span>", hint: t("borders"), handler: function (e, b) { self.bordersMenu(b.el); } });
    var a = s.group();
    this.alignBtns = {};
    [["left", "alignLeft"], ["center", "alignCenter"], ["right", "alignRight"]].forEach(function (x) {
      self.alignBtns[x[0]] = s.button(a, { id: "cell-btn-align-" + x[0], icon: x[1], hint: t(x[1]), handler: function () {
        api.asc_setCellLook("align", api.asc_getCellLook().align === x[0] ? "general" : x[0]); done();
      } });
    });
    this.valignBtns = {};
    [["top", "▔", "alignTop"], ["center", "═", "alignMiddle"], ["bottom", "▁", "alignBottom"]].forEach(function (x) {
      self.valignBtns[x[0]] = s.button(a, { id: "cell-btn-valign-" + x[0], html: "<span class=\"g-valign\">" + x[1] + "</span>", hint: t(x[2]), handler: function () { api.asc_setCellLook("valign", x[0]); done(); } });
    });
    this.lookBtns.wrap = s.button(a, { id: "cell-btn-wrap", html: "<span class=\"g-wrap\">↵</span>", hint: t("wrapText"), handler: function () { api.asc_toggleCellLook("wrap"); done(); } });
    this.mergeBtn = s.button(a, { id: "cell-btn-merge", html: "<span class=\"g-merge\">⇔</span>", hint: t("mergeCenter"), handler: function () {
      if (api.asc_getCellLook().merged) api.asc_unmergeCells(); else api.asc_mergeCells(true);
      done();
    } });
    var d = s.group();
    s.button(d, { id: "cell-btn-sort-asc", html: "<span class=\"g-sort\">A↓</span>", hint: t("sortAsc"), handler: function () { api.asc_sortCells(false); done(); } });
    s.button(d, { id: "cell-btn-sort-desc", html: "<span class=\"g-sort\">Z↓</span>", hint: t("sortDesc"), handler: function () { api.asc_sortCells(true); done(); } });
    s.button(d, { id: "cell-btn-sort", html: "<span class=\"g-sort\">⇅</span>", hint: t("sortRange"), handler: function () { self.sortDialog(); } });
    this.filterBtn = s.button(d, { id: "cell-btn-filter", html: "<span class=\"g-filter\">▼</span>", hint: t("autoFilter"), handler: function () { api.asc_toggleAutoFilter(); done(); } });
    this.refreshFontList();
    api.asc_registerCallback("asc_onSortRefused", function () { s.toast(t("sortMerged"), 5000); });
  };

  V.refreshFontList = function () {
    var names = fontNames(this.api.model), key = names.join("\n");
    if (key === this.fontKey) return;
    this.fontKey = key;
    var cur = this.fontSel.value;
    D.clear(this.fontSel);
    names.forEach(function (n) { this.fontSel.append(D.el("option", { value: n, text: n })); }, this);
    this.fontSel.value = cur;
  };

  // The toolbar shows the active cell's look.
  V.showLook = function () {
    if (!this.lookBtns || !this.api.model) return;
    var look = this.api.asc_getCellLook(), self = this;
    Object.keys(this.lookBtns).forEach(function (k) { self.lookBtns[k].toggle(!!look[k]); });
    Object.keys(this.alignBtns).forEach(function (k) { self.alignBtns[k].toggle(look.align === k); });
    Object.keys(this.valignBtns).forEach(function (k) { self.valignBtns[k].toggle((look.valign || "bottom") === k); });
    this.mergeBtn.toggle(!!look.merged);
    this.filterBtn.toggle(!!this.api.autoFilterOf(this.sheet()));
    var font = look.font || DEFAULT_LOOK.font;
    if (!Array.prototype.some.call(this.fontSel.options, function (o) { return o.value === font; })) this.fontSel.append(D.el("option", { value: font, text: font }));
    this.fontSel.value = font;
    var size = String(look.size || DEFAULT_LOOK.size);
    if (!Array.prototype.some.call(this.sizeSel.options, function (o) { return o.value === size; })) this.sizeSel.append(D.el("option", { value: size, text: size }));
    this.sizeSel.value = size;
    this.colorIn.value = "#" + (look.color || "000000").toLowerCase();
    this.fillIn.value = "#" + (look.fill || "FFFFFF").toLowerCase();
  };

  V.bordersMenu = function (anchor) {
    var api = this.api, self = this, r = anchor.getBoundingClientRect();
    var item = function (kind, key) { return [t(key), function () { api.asc_setCellBorders(kind); self.focus(); }]; };
    var box = this.shell.popup(r.left, r.bottom + 2, [item("all", "bordersAll"), item("outside", "bordersOutside"), item("none", "bordersNone"), "-",
      item("left", "borderLeft"), item("right", "borderRight"), item("top", "borderTop"), item("bottom", "borderBottom")]);
    box.id = "cell-borders-menu";
  };

  // Sorts by up to three columns of the range, each ascending or descending.
  V.sortDialog = function () {
    var api = this.api, self = this, g = api._dataRange(), s = this.sheet();
    var header = api.hasHeaderRow(s, g), body = D.el("div", { className: "vz-sort-keys" });
    var columns = [];
    for (var c = g.c1; c <= g.c2 && c < g.c1 + 200; c++) {
      var name = header ? api.cellText(s, g.r1, c) : "";
      columns.push([String(c), (name ? name + " (" + AscCell.colName(c) + ")" : t("column") + " " + AscCell.colName(c))]);
    }
    var rows = [0, 1, 2].map(function (i) {
      var line = D.el("div", { className: "row" }), col = D.el("select", { className: "vz-select" }), dir = D.el("select", { className: "vz-select" });
      if (i) col.append(D.el("option", { value: "", text: "—" }));
      columns.forEach(function (x) { col.append(D.el("option", { value: x[0], text: x[1] })); });
      dir.append(D.el("option", { value: "asc", text: t("sortAsc") }), D.el("option", { value: "desc", text: t("sortDesc") }));
      line.append(D.el("span", { text: i ? t("thenBy") : t("sortBy") }), col, dir);
      body.append(line);
      return { col: col, dir: dir };
    });
    var headerBox = D.el("input", { type: "checkbox" });
    headerBox.checked = header;
    var hl = D.el("label", { className: "row" });
    hl.append(headerBox, D.el("span", { text: t("hasHeaders") }));
    body.append(hl);
    this.shell.dialog(t("sortRange"), [], function () {
      var keys = rows.filter(function (x) { return x.col.value !== ""; }).map(function (x) { return { c: Number(x.col.value), desc: x.dir.value === "desc" }; });
      api.setSelection({ a: { r: g.r1, c: g.c1 }, f: { r: g.r2, c: g.c2 } });
      api.asc_sortCells(keys, headerBox.checked);
      self.focus();
    }, body);
  };

  // The filter's drop-down buttons on its header row, where that row and its columns are in view.
  V.paintFilterButtons = function (g, v, vis) {
    var f = this.api.autoFilterOf(this.sheet()), frag = doc.createDocumentFragment();
    var inView = function (ax, span, i) { return !ax.hidden(i) && (i < span.frozen || (i >= span.first && i <= span.last)); };
    var ends = f ? f.ref.split(":") : [], a = f && AscCell.parseRef(ends[0]), b = f && AscCell.parseRef(ends[1] || ends[0]);
    if (a && b && inView(g.rows, vis.rows, a.r)) {
      for (var c = a.c; c <= b.c; c++) {
        if (!inView(g.cols, vis.cols, c)) continue;
        var on = f.columns && f.columns[String(c - a.c)];
        var btn = D.el("div", { className: "vz-filter-btn" + (on ? " on" : ""), text: on ? "⧩" : "▾" });
        btn.style.left = g.screenX(c, v.left) + g.cols.sizeOf(c) - 17 + "px";
        btn.style.top = g.screenY(a.r, v.top) + 2 + "px";
        btn._filterCol = c;
        btn.setAttribute("data-col", AscCell.colName(c));
        frag.append(btn);
      }
    }
    D.clear(this.filterLayer).append(frag);
  };

  // The checklist of a filter column's values.
  V.filterMenu = function (c, x, y) {
    var api = this.api, self = this, values = api.asc_getFilterValues(c);
    if (!values) return;
    var back = D.el("div", { className: "vz-popup vz-filter-menu" }), list = D.el("div", { className: "vz-filter-list" });
    var all = D.el("input", { type: "checkbox" }), boxes = [];
    var allRow = D.el("label", { className: "row" });
    allRow.append(all, D.el("span", { text: t("selectAll") }));
    values.forEach(function (v) {
      var box = D.el("input", { type: "checkbox" }), row = D.el("label", { className: "row" });
      box.checked = v.shown;
      box._text = v.text;
      box.addEventListener("change", function () { all.checked = boxes.every(function (b) { return b.checked; }); });
      row.append(box, D.el("span", { text: v.text === "" ? t("blanks") : v.text }));
      list.append(row);
      boxes.push(box);
    });
    all.checked = boxes.every(function (b) { return b.checked; });
    all.addEventListener("change", function () { boxes.forEach(function (b) { b.checked = all.checked; }); });
    var ok = D.el("button", { type: "button", className: "primary", text: t("ok") }), cancel = D.el("button", { type: "button", text: t("cancel") });
    var close = function () { back.remove(); self.focus(); };
    ok.addEventListener("click", function () {
      var every = boxes.every(function (b) { return b.checked; });
      close();
      api.asc_applyFilter(c, every ? null : boxes.filter(function (b) { return b.checked; }).map(function (b) { return b._text; }));
    });
    cancel.addEventListener("click", close);
    var buttons = D.el("div", { className: "buttons" });
    buttons.append(cancel, ok);
    back.append(allRow, list, buttons);
    doc.body.append(back);
    back.style.left = Math.max(0, Math.min(x, root.innerWidth - 220)) + "px";
    back.style.top = Math.max(0, Math.min(y, root.innerHeight - 300)) + "px";
  };

  // Sheet tabs: dragged along the tab bar they move the sheet; their menu
  // moves it left or right. The drag follows the mouse itself, so that a
  // short move is still a click.
  V.bindTab = function (tab, i) {
    var self = this, api = this.api;
    tab.setAttribute("data-sheet", String(i));
    tab.addEventListener("mousedown", function (e) {
      if (e.button !== 0) return;
      var startX = e.clientX, dragging = false, target = null;
      var tabAt = function (ev) {
        var el = doc.elementFromPoint(ev.clientX, ev.clientY);
        var t2 = el && el.closest ? el.closest(".vz-tab[data-sheet]") : null;
        return t2 && t2.parentNode === self.tabs ? t2 : null;
      };
      var moveFn = function (ev) {
        if (!dragging && Math.abs(ev.clientX - startX) < 6) return;
        dragging = true;
        tab.classList.add("dragging");
        var over = tabAt(ev);
        if (target && target !== over) target.classList.remove("drop");
        target = over && over !== tab ? over : null;
        if (target) target.classList.add("drop");
      };
      var up = function (ev) {
        doc.removeEventListener("mousemove", moveFn);
        doc.removeEventListener("mouseup", up);
        tab.classList.remove("dragging");
        if (target) target.classList.remove("drop");
        if (!dragging) return;
        var over = tabAt(ev), to = over ? Number(over.getAttribute("data-sheet")) : -1;
        if (to >= 0 && to !== i) { self.commitPendingInput(); api.asc_moveWorksheet(i, to); self.focus(); }
      };
      doc.addEventListener("mousemove", moveFn);
      doc.addEventListener("mouseup", up);
    });
  };
  V.tabMenuItems = function (i) {
    var api = this.api, self = this, n = api.asc_getWorksheetsCount(), out = [];
    if (i > 0) out.push([t("moveLeft"), function () { api.asc_moveWorksheet(i, i - 1); self.focus(); }]);
    if (i < n - 1) out.push([t("moveRight"), function () { api.asc_moveWorksheet(i, i + 1); self.focus(); }]);
    return out;
  };
})(window);
