/*
 * Slide editor view: the slide list, the slide being edited with its text
 * boxes and pictures, selection frames with move and resize handles
 * (locked pictures keep their proportions), and text editing inside a box.
 */
(function (root) {
  "use strict";

  var doc = root.document, AscCommon = root.AscCommon, AscSlide = root.AscSlide, Para = AscCommon.Para, D = root.AscDom;
  var resolve = AscCommon.Ops.resolve;
  var PX = 96 / 72;
  var t = function () { return root.VZShell.t.apply(null, arguments); };
  var FONT_SIZES = [10, 12, 14, 16, 18, 20, 24, 28, 32, 36, 40, 44, 54, 60, 72, 96];
  var HANDLES = ["nw", "n", "ne", "e", "se", "s", "sw", "w"];
  var TABLE_COMMANDS = ["rowAbove", "rowBelow", "columnLeft", "columnRight", "deleteRow", "deleteColumn"];

  function SlideView(api, shell) {
    this.api = api;
    this.shell = shell;
    this.sel = { slide: 0, shapes: [], text: null };
    this.fit = true;
    this.scale = 1;
    this.paraEls = new Map();
    this.buildToolbar();
    this.buildArea();
    this.buildStatus();
    this.bind();
  }
  var V = SlideView.prototype;

  // ---------------------------------------------------------------- chrome

  V.buildToolbar = function () {
    var s = this.shell, api = this.api, self = this;
    s.commonButtons();
    var g = s.group();
    this.btnAddSlide = s.button(g, { id: "id-toolbar-btn-add-slide", icon: "slide", hint: t("addSlide") + " (Ctrl+M)", handler: function () {
      var r = self.btnAddSlide.el.getBoundingClientRect();
      self.shell.popup(r.left, r.bottom + 2, api.asc_getLayouts().map(function (l) { return [t(l.name), function () { api.asc_addSlide(l.key); self.focus(); }]; }));
    } });
    this.layoutSel = s.select(g, "layout", t("changeLayout"), [["", t("layout")]].concat(api.asc_getLayouts().map(function (l) { return [l.key, t(l.name)]; })), function (v) {
      if (v) api.asc_changeLayout(v);
      self.layoutSel.value = "";
      self.focus();
    });
    s.button(g, { icon: "textbox", hint: t("textBox"), handler: function () { api.asc_addTextBox(); } });
    this.shapeSel = s.select(g, "shape", t("insertShape"), [["", t("insertShape")]].concat(AscSlide.PRESETS.map(function (p) { return [p, t("shape_" + p)]; })), function (v) {
      if (v) api.asc_addShape(v);
      self.shapeSel.value = "";
      self.focus();
    });
    s.button(g, { id: "id-toolbar-btn-insertimage", icon: "picture", hint: t("insertPicture"), handler: function () { api.asc_addImage(); } });
    this.btnTable = s.button(g, { id: "id-toolbar-btn-inserttable", html: "<span class=\"g-table\">\u25A6</span>", hint: t("insertTable"), handler: function () {
      var r = self.btnTable.el.getBoundingClientRect();
      self.shell.popup(r.left, r.bottom + 2, [[2, 2], [3, 3], [4, 4], [5, 3], [6, 4]].map(function (n) {
        return [n[0] + " \u00D7 " + n[1], function () { api.asc_addTable(n[0], n[1]); self.focus(); }];
      })).classList.add("vz-table-sizes");
    } });
    this.tableSel = s.select(g, "table", t("insertTable"), [["", t("insertTable")]].concat(TABLE_COMMANDS.map(function (c) { return [c, t(c.replace(/^(row|column|delete)/, function (w) { return "table" + w[0].toUpperCase() + w.slice(1); }))]; })), function (v) {
      if (v) api.asc_tableCommand(v);
      self.tableSel.value = "";
      self.refocus();
    });
    this.cellFillIn = s.colorInput(g, t("cellFill"), function (v) { api.asc_setCellFill(String(v).replace(/^#/, "")); self.refocus(); });
    var f = s.group();
    this.fontSel = s.select(f, "font", t("font"), fontList().map(function (n) { return [n, n]; }), function (v) { api.put_TextPrFontName(v); self.refocus(); });
    this.sizeSel = s.select(f, "size", t("size"), FONT_SIZES.map(function (n) { return [String(n), String(n)]; }), function (v) { api.put_TextPrFontSize(Number(v)); self.refocus(); });
    this.btnBold = s.button(f, { html: "<span class=\"g-b\">B</span>", hint: t("bold") + " (Ctrl+B)", handler: function () { api.toggleRunProp("bold"); } });
    this.btnItalic = s.button(f, { html: "<span class=\"g-i\">I</span>", hint: t("italic") + " (Ctrl+I)", handler: function () { api.toggleRunProp("italic"); } });
    this.btnUnderline = s.button(f, { html: "<span class=\"g-u\">U</span>", hint: t("underline") + " (Ctrl+U)", handler: function () { api.toggleRunProp("underline"); } });
    this.colorIn = s.colorInput(f, t("color"), function (v) { api.put_TextColor(v); self.refocus(); });
    var a = s.group();
    s.button(a, { id: "id-toolbar-btn-bullets", html: "<span class=\"g-list\">\u2022\u2261</span>", hint: t("bullets"), handler: function () { api.asc_toggleList("bullet"); self.refocus(); } });
    s.button(a, { id: "id-toolbar-btn-numbering", html: "<span class=\"g-list\">1\u2261</span>", hint: t("numbering"), handler: function () { api.asc_toggleList("number"); self.refocus(); } });
    this.alignBtns = {};
    [["left", "alignLeft"], ["center", "alignCenter"], ["right", "alignRight"], ["justify", "justify"]].forEach(function (x) {
      self.alignBtns[x[0]] = s.button(a, { icon: x[1], hint: t(x[1]), handler: function () { api.put_PrAlign(x[0]); } });
    });
    var show = s.group();
    s.button(show, { id: "id-toolbar-btn-slideshow", icon: "play", hint: t("slideShow") + " (F5)", handler: function () { self.startShow(0); } });
    var o = s.group();
    s.button(o, { icon: "front", hint: t("bringFront"), handler: function () { api.asc_bringToFront(); } });
    s.button(o, { icon: "back", hint: t("sendBack"), handler: function () { api.asc_sendToBack(); } });
    this.btnGroup = s.button(o, { id: "id-toolbar-btn-group", html: "<span class=\"g-group\">\u2B1A</span>", hint: t("groupShapes") + " (Ctrl+G)", handler: function () { api.asc_groupShapes(); self.focus(); } });
    this.btnUngroup = s.button(o, { id: "id-toolbar-btn-ungroup", html: "<span class=\"g-group\">\u2B1A\u0338</span>", hint: t("ungroupShapes") + " (Ctrl+Shift+G)", handler: function () { api.asc_ungroupShapes(); self.focus(); } });
    this.btnLock = s.button(o, { icon: "lock", hint: t("lockAspect"), handler: function () { self.toggleLock(); } });
    this.sizeSelect = s.select(o, "wide", t("slideSize"), [["16:9", t("wide")], ["4:3", t("standard")]], function (v) {
      if (v === "4:3") api.asc_setSlideSize(720, 540); else api.asc_setSlideSize(720, 405);
    });
  };

  function fontList() {
    var names = [], infos = root.AscFonts && root.AscFonts.g_font_infos;
    if (infos && infos.length) infos.forEach(function (fi) { if (fi && fi.Name && fi.Name !== "ASCW3") names.push(fi.Name); });
    if (!names.length) names = ["Carlito", "Liberation Sans", "Liberation Serif", "Liberation Mono"];
    return names.filter(function (n, i) { return names.indexOf(n) === i; }).sort();
  }

  V.buildArea = function () {
    var main = this.shell.main;
    main.classList.add("vz-slide-main");
    this.thumbs = D.el("div", { className: "vz-thumbs" });
    this.stage = D.el("div", { id: "id_viewer", className: "vz-stage" });
    this.slideBox = D.el("div", { className: "vz-slide-box" });
    this.slideEl = D.el("div", { id: "id_viewer_slide", className: "vz-slide" });
    this.overlay = D.el("div", { className: "vz-overlay" });
    this.slideBox.append(this.slideEl, this.overlay);
    this.stage.append(this.slideBox);
    this.sink = D.el("textarea", { className: "vz-sink", "aria-label": "slide" });
    // The speaker notes of the slide, under it.
    this.notesEl = D.el("textarea", { id: "id_slide_notes", className: "vz-notes", placeholder: t("notesPrompt"), "aria-label": t("notes"), spellcheck: true });
    var column = D.el("div", { className: "vz-slide-column" });
    column.append(this.stage, this.notesEl);
    main.append(this.thumbs, column, this.sink);
    this.slideSel = [0];
    this.notesSlide = -1;
    AscCommon.g_clipboardBase.inputContext.HtmlArea = this.sink;
  };

  V.buildStatus = function () {
    var self = this;
    this.slideLabel = D.el("span");
    this.shell.status.append(this.slideLabel);
    this.shell.statusZoom(function () { return Math.round(self.scale * 100); }, function (z) { self.api.zoom(z); }, 10);
  };

  V.showError = function (message) { this.shell.setLoading(false); this.shell.toast(t("openError") + " " + message, 8000); };
  V.setSaving = function (on, code) { this.shell.setSaving(on, code); };
  V.focus = function () {
    if (this.sel.text && this.editEl) { this.editEl.focus({ preventScroll: true }); this.applyTextSelection(); return; }
    this.sink.value = " ";
    this.sink.focus({ preventScroll: true });
    this.sink.select();
  };
  V.refocus = function () { this.focus(); };

  // ---------------------------------------------------------------- rendering

  V.renderParagraph = function (p, register, label) {
    var el = doc.createElement("p");
    el.className = "vz-p";
    // List levels indent by half an inch; a bullet or number hangs in front of the text.
    if (p.level) el.style.marginLeft = (p.level | 0) * 36 + "pt";
    if (label) { el.setAttribute("data-bullet", label); el.classList.add("listed"); }
    if (p.style && p.style !== "Normal") el.setAttribute("data-style", p.style);
    // What the paragraph inherits from its placeholder comes first; its own formatting wins.
    if (p.base && typeof p.base === "object") {
      var base = D.runCss(p.base);
      if (base) el.setAttribute("style", base);
      if (!p.align && Para.ALIGNS.indexOf(p.base.align) >= 0) el.style.textAlign = p.base.align;
    }
    if (p.align && p.align !== "left") el.style.textAlign = p.align;
    (p.runs || []).forEach(function (run) {
      if (!run.text) return;
      var span = doc.createElement("span");
      var css = D.runCss(run);
      if (css) span.setAttribute("style", css);
      span.textContent = run.text;
      el.append(span);
    });
    if (!el.firstChild) { var br = doc.createElement("br"); br.setAttribute("data-filler", ""); el.append(br); }
    el._vzPara = p;
    if (register) this.paraEls.set(p, el);
    return el;
  };

  // `origin`: the top left corner of the group the shape is drawn in (children's frames are slide
  // coordinates); `s`: the slide, for the paths of table cells.
  V.renderShape = function (sh, k, register, origin, s) {
    var el = D.el("div", { className: "vz-shape " + sh.type });
    el.style.left = sh.x - (origin ? origin.x : 0) + "pt";
    el.style.top = sh.y - (origin ? origin.y : 0) + "pt";
    el.style.width = sh.width + "pt";
    el.style.height = sh.height + "pt";
    if (sh.rotation) el.style.transform = "rotate(" + Number(sh.rotation) + "deg)";
    el._k = k;
    if (sh.type === "picture") {
      var img = D.el("img", { alt: "", draggable: false });
      img.src = AscCommon.getImageUrl(sh.picture);
      el.append(img);
    } else if (sh.type === "table") {
      el.append(this.renderTable(sh, k, register, s));
    } else if (sh.type === "group") {
      var me = this;
      sh.children.forEach(function (c, i) { el.append(me.renderShape(c, i, false, sh, s)); });
    } else if (sh.type === "opaque") {
      // An object the editor shows but does not edit: its text in its box.
      var text = typeof sh.text === "string" ? sh.text : "";
      el.setAttribute("data-object", "");
      el.title = text;
      el.textContent = text;
    } else {
      var self = this, empty = true;
      if (sh.geometry || sh.fill || sh.outline) paintGeometry(el, sh);
      var labels = AscSlide.bulletLabels(sh.paragraphs);
      sh.paragraphs.forEach(function (p, i) { el.append(self.renderParagraph(p, register, labels[i])); if (Para.paraLen(p)) empty = false; });
      if (empty) el.classList.add("empty");
      // An empty placeholder shows what it is for; the prompt is never its text.
      if (empty && sh.placeholder && el.firstChild) el.firstChild.setAttribute("data-prompt", promptFor(sh.placeholder));
    }
    return el;
  };

  function borderCss(b) {
    return b && /^[0-9A-Fa-f]{6}$/.test(b.color || "") ? Math.max(0.25, Number(b.width) || 1) + "pt solid #" + b.color : "";
  }
  // A table's cells with their fills, borders and text; merged cells are covered by their span.
  V.renderTable = function (sh, k, register, s) {
    var self = this, table = doc.createElement("table"), cols = doc.createElement("colgroup");
    table.className = "vz-table";
    sh.columns.forEach(function (w) { var col = doc.createElement("col"); col.style.width = w + "pt"; cols.append(col); });
    table.append(cols);
    sh.rows.forEach(function (row, r) {
      var tr = doc.createElement("tr");
      tr.style.height = row.height + "pt";
      row.cells.forEach(function (cell, c) {
        if (cell.merged) return;
        var td = doc.createElement("td");
        if (cell.span > 1) td.colSpan = cell.span;
        if (cell.rowSpan > 1) td.rowSpan = cell.rowSpan;
        if (/^[0-9A-Fa-f]{6}$/.test(cell.fill || "")) td.style.background = "#" + cell.fill;
        var b = cell.borders || {};
        [["l", "Left"], ["r", "Right"], ["t", "Top"], ["b", "Bottom"]].forEach(function (side) {
          var css = borderCss(b[side[0]]);
          if (css) td.style["border" + side[1]] = css;
        });
        var box = D.el("div", { className: "vz-cell" });
        box._vzC = AscSlide.cellContainer(s, k, r, c);
        box._cell = { r: r, c: c };
        var labels = AscSlide.bulletLabels(cell.paragraphs);
        cell.paragraphs.forEach(function (p, i) { box.append(self.renderParagraph(p, register, labels[i])); });
        td.append(box);
        tr.append(td);
      });
      table.append(tr);
    });
    return table;
  };

  // A shape's geometry, fill and outline as the box's background picture; its text lies over it.
  function paintGeometry(el, sh) {
    var w = Math.max(1, sh.width), h = Math.max(1, sh.height), line = AscSlide.isLineGeometry(sh.geometry);
    var stroke = sh.outline && /^[0-9A-Fa-f]{6}$/.test(sh.outline.color) ? "#" + sh.outline.color : "none";
    var sw = sh.outline ? Math.max(0.25, Number(sh.outline.width) || 1) : 0;
    var fill = !line && /^[0-9A-Fa-f]{6}$/.test(sh.fill || "") ? "#" + sh.fill : "none";
    var svg = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + [-sw, -sw, w + 2 * sw, h + 2 * sw].join(" ") + "' preserveAspectRatio='none'>" +
      "<path d='" + AscSlide.presetPath(sh.geometry || "rect", w, h) + "' fill='" + fill + "' stroke='" + stroke + "' stroke-width='" + sw + "'/></svg>";
    el.classList.add("geometry");
    el.style.setProperty("--vz-outline", sw + "pt");
    el.style.backgroundImage = "url(\"data:image/svg+xml," + encodeURIComponent(svg).replace(/'/g, "%27") + "\")";
  }

  function promptFor(placeholder) {
    var group = AscSlide.placeholderGroup(placeholder);
    return placeholder === "subTitle" ? t("promptSubtitle") : group === "title" ? t("promptTitle") : t("promptText");
  }

  V.renderSlideInto = function (container, s, register) {
    var model = this.api.model, sl = model.slides[s], self = this;
    D.clear(container);
    container.style.width = model.size.width + "pt";
    container.style.height = model.size.height + "pt";
    sl.shapes.forEach(function (sh, k) { container.append(self.renderShape(sh, k, register, null, s)); });
  };

  // `only`: the slides an edit changed, when it changed no slide list; their thumbnails alone are
  // drawn again.
  V.render = function (only) {
    var model = this.api.model;
    if (!model) return;
    this.sel = this.clampSel(this.sel);
    var n = model.slides.length, cur = this.sel.slide;
    this.slideSel = (this.slideSel || []).filter(function (i) { return i < n; });
    if (this.slideSel.indexOf(cur) < 0) this.slideSel = [cur];
    this.showNotes();
    this.renderThumbs(only);
    this.renderSlide();
    this.sizeSelect.value = Math.abs(model.size.width / model.size.height - 4 / 3) < 0.01 ? "4:3" : "16:9";
    this.shell.updateHistoryButtons();
  };
  V.clampSel = function (sel) {
    var n = this.api.model.slides.length, s = Math.max(0, Math.min(n - 1, sel.slide | 0));
    var count = this.api.model.slides[s].shapes.length;
    var shapes = (sel.slide === s ? sel.shapes : []).filter(function (k) { return k < count; });
    var type = shapes.length === 1 ? this.api.model.slides[s].shapes[shapes[0]].type : "";
    var text = sel.text && (type === "text" || type === "table") ? sel.text : null;
    return { slide: s, shapes: shapes, text: text };
  };

  V.renderSlide = function () {
    this.paraEls = new Map();
    this.renderSlideInto(this.slideEl, this.sel.slide, true);
    this.editEl = null;
    this.layout();
    this.drawSelection();
    if (this.sel.text) this.enterText(this.sel.shapes[0], true);
    this.slideLabel.textContent = t("slideOf", this.sel.slide + 1, this.api.model.slides.length);
    this.updateToolbar();
  };

  // The notes box shows the current slide's notes; typed notes are committed first.
  V.showNotes = function () {
    var s = this.sel.slide;
    // Typing not yet committed stays as it is.
    if (this.notesSlide === s && doc.activeElement === this.notesEl && this.notesTimer) return;
    this.commitNotes();
    this.notesSlide = s;
    var text = this.api.asc_getNotes(s);
    if (this.notesEl.value !== text) this.notesEl.value = text;
  };
  V.commitNotes = function () {
    clearTimeout(this.notesTimer);
    this.notesTimer = null;
    var s = this.notesSlide, model = this.api.model;
    if (s < 0 || !model || !model.slides[s] || this.committingNotes) return;
    if (this.api.asc_getNotes(s) === this.notesEl.value.replace(/\r\n?/g, "\n")) return;
    this.committingNotes = true;
    try { this.api.asc_setNotes(s, this.notesEl.value); } finally { this.committingNotes = false; }
  };

  // The slide list: every item at once, their pictures the current slide's first and the others
  // a few at a time after, so that a long deck shows its slide without waiting for the list.
  V.renderThumbs = function (only) {
    var self = this, model = this.api.model, items = this.thumbs.querySelectorAll(".vz-thumb");
    var w = 160, scale = w / (model.size.width * PX);
    if (only && items.length === model.slides.length) {
      Array.prototype.forEach.call(items, function (item, s) {
        var sl = model.slides[s];
        item.className = "vz-thumb" + (s === self.sel.slide ? " active" : "") + (self.slideSel.indexOf(s) >= 0 ? " selected" : "") + (sl.hidden ? " hidden-slide" : "");
        if (only.indexOf(s) >= 0) self.renderSlideInto(item._mini, s, false);
      });
      return;
    }
    D.clear(this.thumbs);
    this.thumbQueue = [];
    clearTimeout(this.thumbTimer);
    model.slides.forEach(function (sl, s) {
      var item = D.el("div", { className: "vz-thumb" + (s === self.sel.slide ? " active" : "") + (self.slideSel.indexOf(s) >= 0 ? " selected" : "") + (sl.hidden ? " hidden-slide" : "") });
      item._s = s;
      var num = D.el("span", { className: "vz-thumb-num", text: String(s + 1) });
      var frame = D.el("div", { className: "vz-thumb-frame" });
      frame.style.width = w + "px";
      frame.style.height = model.size.height * PX * scale + "px";
      var mini = D.el("div", { className: "vz-slide mini" });
      mini.style.transform = "scale(" + scale + ")";
      item._mini = mini;
      if (s === self.sel.slide) self.renderSlideInto(mini, s, false); else self.thumbQueue.push(s);
      frame.append(mini);
      item.append(num, frame);
      item.addEventListener("mousedown", function (e) { if (e.button === 0) self.onThumbDown(e, s); });
      item.addEventListener("contextmenu", function (e) {
        e.preventDefault();
        if (self.slideSel.indexOf(s) < 0) { self.slideSel = [s]; self.setSelection({ slide: s, shapes: [], text: null }); }
        var list = self.slideSel.slice(), hidden = list.every(function (i) { return self.api.model.slides[i] && self.api.model.slides[i].hidden; });
        self.shell.popup(e.clientX, e.clientY, [
          [t("addSlide"), function () { self.api.asc_addSlide(); }], [t("duplicateSlide"), function () { self.api.asc_duplicateSlide(); }],
          [hidden ? t("showSlide") : t("hideSlide"), function () { self.api.asc_hideSlides(list, !hidden); }],
          [t("moveUp"), function () { self.api.asc_moveSlide(-1); }], [t("moveDown"), function () { self.api.asc_moveSlide(1); }],
          "-", [t("deleteSlide"), function () { self.api.asc_deleteSlide(); }]
        ]);
      });
      self.thumbs.append(item);
    });
    // After the slide is on screen.
    if (root.requestAnimationFrame) root.requestAnimationFrame(function () { self.thumbTimer = setTimeout(function () { self.fillThumbs(); }, 0); });
    else this.fillThumbs();
  };
  V.fillThumbs = function () {
    var self = this, queue = this.thumbQueue, items = this.thumbs.children;
    if (!queue || !queue.length) { this.thumbQueue = null; return; }
    var stop = Date.now() + 8;
    while (queue.length && Date.now() < stop) {
      var s = queue.shift();
      if (items[s] && items[s]._mini && this.api.model.slides[s]) this.renderSlideInto(items[s]._mini, s, false);
    }
    this.thumbTimer = setTimeout(function () { self.fillThumbs(); }, 0);
  };

  // A press on a slide in the panel selects it (Ctrl adds or removes, Shift a range); dragging
  // the selected slides drops them where the marker shows.
  V.onThumbDown = function (e, s) {
    e.preventDefault();
    var self = this;
    this.leaveText();
    this.commitNotes();
    if (e.ctrlKey || e.metaKey) {
      var at = this.slideSel.indexOf(s);
      if (at >= 0 && this.slideSel.length > 1) this.slideSel.splice(at, 1); else if (at < 0) this.slideSel.push(s);
      s = at >= 0 && this.slideSel.length ? this.slideSel[this.slideSel.length - 1] : s;
    } else if (e.shiftKey) {
      var from = this.sel.slide;
      this.slideSel = [];
      for (var i = Math.min(from, s); i <= Math.max(from, s); i++) this.slideSel.push(i);
    } else if (this.slideSel.indexOf(s) < 0) this.slideSel = [s];
    var keep = this.slideSel.slice();
    this.setSelection({ slide: s, shapes: [], text: null });
    this.slideSel = keep;
    this.renderThumbs();
    this.focus();
    var startY = e.clientY, dragging = false, marker = null, drop = -1;
    var onMove = function (ev) {
      if (!dragging && Math.abs(ev.clientY - startY) < 6) return;
      dragging = true;
      drop = self.dropIndex(ev.clientY);
      if (!marker) { marker = D.el("div", { className: "vz-drop-marker" }); self.thumbs.append(marker); }
      var items = self.thumbs.querySelectorAll(".vz-thumb"), r0 = self.thumbs.getBoundingClientRect();
      var ref = items[Math.min(drop, items.length - 1)], rr = ref ? ref.getBoundingClientRect() : r0;
      marker.style.top = (drop < items.length ? rr.top - 6 : rr.bottom + 2) - r0.top + self.thumbs.scrollTop + "px";
    };
    var onUp = function () {
      doc.removeEventListener("mousemove", onMove);
      doc.removeEventListener("mouseup", onUp);
      if (marker) marker.remove();
      if (!dragging || drop < 0) return;
      var list = self.slideSel.slice().sort(function (a, b) { return a - b; });
      var at = drop - list.filter(function (i) { return i < drop; }).length;
      if (self.api.asc_moveSlides(list, drop)) {
        self.slideSel = list.map(function (_, k) { return at + k; });
        self.setSelection({ slide: at, shapes: [], text: null });
        self.renderThumbs();
      }
    };
    doc.addEventListener("mousemove", onMove);
    doc.addEventListener("mouseup", onUp);
  };
  // The slide before which a drop at `y` lands: the first whose middle is below it.
  V.dropIndex = function (y) {
    var items = this.thumbs.querySelectorAll(".vz-thumb");
    for (var i = 0; i < items.length; i++) {
      var r = items[i].getBoundingClientRect();
      if (y < r.top + r.height / 2) return i;
    }
    return items.length;
  };

  V.layout = function () {
    var model = this.api.model, wpx = model.size.width * PX, hpx = model.size.height * PX;
    if (this.fit) {
      var sw = Math.max(200, this.stage.clientWidth - 60), sh = Math.max(150, this.stage.clientHeight - 60);
      this.scale = Math.max(0.1, Math.min(sw / wpx, sh / hpx));
      this.api.WordControl.m_nZoomValue = Math.round(this.scale * 100);
      this.shell.showZoom(this.scale * 100);
    }
    this.slideEl.style.transform = "scale(" + this.scale + ")";
    this.slideBox.style.width = wpx * this.scale + "px";
    this.slideBox.style.height = hpx * this.scale + "px";
  };
  V.setZoom = function (percent) {
    this.fit = false;
    this.scale = Math.max(0.25, Math.min(5, percent / 100));
    this.layout();
    this.drawSelection();
    this.shell.showZoom(this.scale * 100);
  };

  // Selection frames live in an overlay in screen pixels.
  V.drawSelection = function () {
    var self = this, model = this.api.model, sl = model.slides[this.sel.slide], k0 = PX * this.scale;
    D.clear(this.overlay);
    this.sel.shapes.forEach(function (k) {
      var sh = sl.shapes[k];
      if (!sh) return;
      var fr = D.el("div", { className: "vz-frame" + (self.sel.text ? " editing" : "") });
      Object.assign(fr.style, { left: sh.x * k0 + "px", top: sh.y * k0 + "px", width: sh.width * k0 + "px", height: sh.height * k0 + "px" });
      fr._k = k;
      // While its text is edited, a box is moved by its edges.
      if (self.sel.text) ["t", "r", "b", "l"].forEach(function (side) { fr.append(D.el("div", { className: "vz-grip g-" + side })); });
      if (self.sel.shapes.length === 1 && sh.type !== "opaque") HANDLES.forEach(function (h) {
        var hd = D.el("div", { className: "vz-handle h-" + h });
        hd._handle = h;
        fr.append(hd);
      });
      self.overlay.append(fr);
    });
  };

  // The slides an edit touched when it kept the slide list, else null.
  function touchedSlides(ops) {
    var out = [];
    for (var i = 0; ops && i < ops.length; i++) {
      var p = ops[i].p || [];
      if (p[0] !== "slides" || p.length < 2 || typeof p[1] !== "number" || (p.length === 2 && ops[i].t !== "set")) return null;
      if (p.length === 2) return null;
      if (out.indexOf(p[1]) < 0) out.push(p[1]);
    }
    return ops && ops.length ? out : null;
  }

  V.refresh = function (ops, selAfter) {
    if (selAfter) this.sel = selAfter;
    this.render(touchedSlides(ops));
    if (this.sel.text) this.applyTextSelection();
    else if (doc.activeElement !== this.sink && !(doc.activeElement && /INPUT|SELECT/.test(doc.activeElement.tagName))) this.focus();
  };

  V.getSelection = function () {
    if (this.sel.text && this.editEl && !this.composing) this.syncText();
    return this.sel;
  };
  V.setSelection = function (sel) {
    var changedSlide = sel.slide !== this.sel.slide;
    var wasText = this.sel.text, textShape = wasText ? this.sel.shapes[0] : -1;
    this.sel = this.clampSel(sel);
    // Another slide changes no thumbnail.
    if (changedSlide) { this.render([]); return; }
    // Text in another box, or in another cell of the table: editing moves there.
    var otherCell = this.sel.text && this.editEl && this.editEl._vzC && JSON.stringify(this.editEl._vzC) !== JSON.stringify(this.sel.text.f.c);
    if (this.sel.text && (!wasText || textShape !== this.sel.shapes[0] || otherCell)) { this.renderSlide(); this.applyTextSelection(); return; }
    if (!this.sel.text && wasText) { this.renderSlide(); return; }
    this.drawSelection();
    if (this.sel.text) this.applyTextSelection();
    this.updateToolbar();
  };

  // ---------------------------------------------------------------- text editing

  // Text editing in a table is in one cell at a time: the cell of the selection when `keep`, else `cell`
  // ({r, c}, the first when absent).
  V.enterCell = function (k, keep, cell) {
    var el = this.slideEl.children[k];
    var at = keep && this.sel.text ? AscSlide.cellOf(this.sel.text.f) : cell || { r: 0, c: 0 };
    var box = el && at && Array.prototype.find.call(el.querySelectorAll(".vz-cell"), function (b) { return b._cell.r === at.r && b._cell.c === at.c; });
    if (!box) return;
    box.contentEditable = "true";
    el.classList.add("editing");
    this.editEl = box;
    if (!keep) {
      var paras = resolve(this.api.model, box._vzC), last = paras.length - 1;
      this.sel = { slide: this.sel.slide, shapes: [k], text: Para.caret(Para.P(box._vzC, last, Para.paraLen(paras[last]))) };
      this.drawSelection();
      box.focus({ preventScroll: true });
      this.applyTextSelection();
    }
  };

  V.enterText = function (k, keep) {
    var el = this.slideEl.children[k];
    if (el && el.classList.contains("table")) { this.enterCell(k, keep); return; }
    if (!el || !el.classList.contains("text")) return;
    el._vzC = AscSlide.textContainer(this.sel.slide, k);
    el.contentEditable = "true";
    el.classList.add("editing");
    el.classList.remove("empty");
    this.editEl = el;
    if (!keep) {
      var shapes = this.api.model.slides[this.sel.slide].shapes;
      var c = AscSlide.textContainer(this.sel.slide, k), paras = shapes[k].paragraphs;
      // The top text box of a slide with several is its title: an empty one
      // starts with title-sized text (kept as run formatting, which every
      // format carries).
      var texts = shapes.filter(function (sh) { return sh.type === "text"; });
      var empty = paras.every(function (p) { return Para.paraLen(p) === 0; });
      if (empty && !shapes[k].placeholder && texts.length > 1 && texts.every(function (sh) { return sh.y >= shapes[k].y; })) this.api._pendingProps = { size: 32 };
      var last = paras.length - 1;
      this.sel = { slide: this.sel.slide, shapes: [k], text: Para.caret(Para.P(c, last, Para.paraLen(paras[last]))) };
      this.drawSelection();
      el.focus({ preventScroll: true });
      this.applyTextSelection();
    }
  };
  V.leaveText = function () {
    if (!this.sel.text) return;
    this.sel = { slide: this.sel.slide, shapes: this.sel.shapes.slice(), text: null };
    this.renderSlide();
  };

  function leaves(el) {
    var out = [], w = doc.createTreeWalker(el, 4, null), n;
    while ((n = w.nextNode())) out.push(n);
    return out;
  }
  V.domToPos = function (node, offset) {
    if (!this.editEl || !node || !this.editEl.contains(node)) return null;
    var el = node.nodeType === 1 ? node : node.parentNode;
    var pel = el.closest("p.vz-p") || (node === this.editEl ? this.editEl.children[Math.min(offset, this.editEl.children.length - 1)] : null);
    if (!pel || !pel._vzPara) return null;
    var c = this.editEl._vzC, i;
    try { i = resolve(this.api.model, c).indexOf(pel._vzPara); } catch (e) { return null; }
    if (i < 0) return null;
    var o = 0, list = leaves(pel);
    if (node.nodeType === 3) {
      for (var j = 0; j < list.length; j++) { if (list[j] === node) { o += offset; break; } o += list[j].length; }
    } else if (node !== this.editEl) {
      var stop = node.childNodes[offset] || null;
      for (j = 0; j < list.length; j++) {
        if (stop && (stop === list[j] || stop.contains(list[j]) || (stop.compareDocumentPosition(list[j]) & 4))) break;
        o += list[j].length;
      }
    }
    return Para.P(c, i, Math.min(o, Para.paraLen(pel._vzPara)));
  };
  V.posToDom = function (pos) {
    var p;
    try { p = resolve(this.api.model, pos.c.concat(pos.i)); } catch (e) { return null; }
    var el = this.paraEls.get(p);
    if (!el) return null;
    var o = pos.o, list = leaves(el);
    for (var j = 0; j < list.length; j++) {
      if (o <= list[j].length) return { node: list[j], offset: o };
      o -= list[j].length;
    }
    return { node: el, offset: 0 };
  };
  V.syncText = function () {
    var s = root.getSelection();
    if (!s || !s.rangeCount) return;
    var a = this.domToPos(s.anchorNode, s.anchorOffset), f = this.domToPos(s.focusNode, s.focusOffset);
    if (a && f) {
      if (!this.sel.text || Para.cmpPos(a, this.sel.text.a) || Para.cmpPos(f, this.sel.text.f)) this.api._pendingProps = null;
      this.sel = { slide: this.sel.slide, shapes: this.sel.shapes, text: { a: a, f: f } };
    }
  };
  V.applyTextSelection = function () {
    if (!this.sel.text) return;
    var a = this.posToDom(this.sel.text.a), f = this.posToDom(this.sel.text.f), s = root.getSelection();
    if (!a || !f || !s) return;
    if (this.editEl && doc.activeElement !== this.editEl) this.editEl.focus({ preventScroll: true });
    try { s.setBaseAndExtent(a.node, a.offset, f.node, f.offset); } catch (e) { /* stale node */ }
  };

  // ---------------------------------------------------------------- events

  V.bind = function () {
    var self = this, api = this.api;
    this.stage.addEventListener("mousedown", function (e) { self.onMouseDown(e); });
    this.stage.addEventListener("dblclick", function (e) {
      var shapeEl = self.shapeElOf(e.target);
      var k = shapeEl ? shapeEl._k : self.hitFrame(e);
      if (k === undefined || k === null) return;
      var sh = api.model.slides[self.sel.slide].shapes[k], box = e.target.closest && e.target.closest(".vz-cell");
      if (sh && sh.type === "table" && !self.sel.text) { self.sel = { slide: self.sel.slide, shapes: [k], text: null }; self.enterCell(k, false, box ? box._cell : null); }
      if (sh && sh.type === "text" && !self.sel.text) { self.sel = { slide: self.sel.slide, shapes: [k], text: null }; self.enterText(k, false); }
    });
    this.stage.addEventListener("beforeinput", function (e) { self.onBeforeInput(e); });
    this.stage.addEventListener("contextmenu", function (e) { self.onContextMenu(e); });
    this.notesEl.addEventListener("input", function () {
      clearTimeout(self.notesTimer);
      self.notesTimer = setTimeout(function () { self.commitNotes(); }, 600);
    });
    this.notesEl.addEventListener("blur", function () { self.commitNotes(); });
    this.notesEl.addEventListener("keydown", function (e) {
      if (e.key === "Escape") { e.preventDefault(); self.commitNotes(); self.focus(); return; }
      if ((e.ctrlKey || e.metaKey) && !e.altKey && /^[zy]$/i.test(e.key)) { self.commitNotes(); }
      if (self.shell.handleShortcut(e)) e.preventDefault();
    });
    // The show's keys come first wherever the focus is.
    doc.addEventListener("keydown", function (e) {
      if (self.show) { self.onShowKey(e); return; }
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === "m" && self.api.model) {
        e.preventDefault();
        e.stopPropagation();
        self.commitNotes();
        if (self.sel.text) self.leaveText();
        self.api.asc_addSlide();
        self.focus();
        return;
      }
      if (e.key === "F5" && !e.ctrlKey && !e.altKey && !e.metaKey && self.api.model) {
        e.preventDefault();
        e.stopPropagation();
        self.startShow(e.shiftKey ? self.sel.slide : 0);
      }
    }, true);
    // Text is never dragged out of a box: a press on it moves the box instead.
    this.stage.addEventListener("dragstart", function (e) { e.preventDefault(); });
    this.stage.addEventListener("compositionstart", function () { self.syncText(); self.composing = true; });
    this.stage.addEventListener("compositionend", function (e) {
      self.composing = false;
      self.renderSlide();
      self.applyTextSelection();
      if (e.data) api.asc_typeText(e.data);
    });
    this.stage.addEventListener("keydown", function (e) { self.onTextKey(e); });
    this.sink.addEventListener("keydown", function (e) { self.onShapeKey(e); });
    this.sink.addEventListener("beforeinput", function (e) {
      e.preventDefault();
      var sel = self.sel;
      if (e.inputType === "insertText" && e.data && sel.shapes.length === 1 && /^(text|table)$/.test(api.model.slides[sel.slide].shapes[sel.shapes[0]].type)) {
        self.enterText(sel.shapes[0], false);
        api.asc_typeText(e.data);
      }
    });
    this.thumbs.addEventListener("keydown", function (e) { self.onShapeKey(e); });
    doc.addEventListener("selectionchange", function () { if (self.sel.text && !self.composing) { self.syncText(); self.updateToolbarSoon(); } });
    doc.addEventListener("copy", function (e) { if (self.owns(e)) { self.getSelection(); AscCommon.g_clipboardBase.fillEvent(e); } });
    doc.addEventListener("cut", function (e) { if (self.owns(e)) { self.getSelection(); if (AscCommon.g_clipboardBase.fillEvent(e)) api.deleteSelection(); } });
    doc.addEventListener("paste", function (e) { if (self.owns(e)) { self.getSelection(); AscCommon.g_clipboardBase.readEvent(e); } });
    doc.addEventListener("keydown", function (e) {
      if (e.defaultPrevented || e.target === self.sink || (self.editEl && self.editEl.contains(e.target)) || /INPUT|SELECT|TEXTAREA/.test(e.target.tagName)) return;
      if (self.shell.handleShortcut(e)) e.preventDefault();
    });
    root.addEventListener("resize", D.throttleFrame(function () { if (self.api.model) { self.layout(); self.drawSelection(); } }));
    this.updateToolbarSoon = D.throttleFrame(function () { self.updateToolbar(); });
    this.stage.addEventListener("wheel", function (e) {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      self.fit = false;
      api.zoom(Math.round(self.scale * 100) + (e.deltaY < 0 ? 10 : -10));
    }, { passive: false });
  };
  V.owns = function (e) {
    return e.target === this.sink || (this.editEl && this.editEl.contains(e.target)) || e.target === doc.body;
  };

  // The slide's own shape under a target: a group's child answers its group.
  V.shapeElOf = function (target) {
    var el = target && target.closest ? target.closest(".vz-shape") : null;
    while (el && el.parentNode !== this.slideEl) el = el.parentNode && el.parentNode.closest ? el.parentNode.closest(".vz-shape") : null;
    return el;
  };

  V.hitFrame = function (e) {
    var fr = e.target.closest && e.target.closest(".vz-frame");
    return fr ? fr._k : null;
  };

  V.onMouseDown = function (e) {
    if (e.button !== 0 || !this.api.model) return;
    var self = this, api = this.api;
    var handle = e.target._handle, frameK = this.hitFrame(e);
    var shapeEl = this.shapeElOf(e.target);
    var grip = !!(e.target.classList && e.target.classList.contains("vz-grip"));
    // In the table being edited, a press in another cell takes the editing there; the browser puts
    // the caret where the press was.
    var cellBox = e.target.closest && e.target.closest(".vz-cell");
    if (this.sel.text && cellBox && this.editEl && this.editEl !== cellBox && this.editEl.classList.contains("vz-cell") && shapeEl && shapeEl._k === this.sel.shapes[0]) {
      this.editEl.contentEditable = "false";
      cellBox.contentEditable = "true";
      this.editEl = cellBox;
      this.sel = { slide: this.sel.slide, shapes: this.sel.shapes, text: Para.caret(Para.P(cellBox._vzC, 0, 0)) };
      return;
    }
    var editShape = this.editEl ? this.shapeElOf(this.editEl) : null;
    // Pressing on the selected text of the box being edited moves the box (the browser would
    // start a text drag); anywhere else in its text places the caret.
    var onSelectedText = this.sel.text && shapeEl && shapeEl === editShape && this.pointInTextSelection(e.clientX, e.clientY);
    if (this.sel.text && shapeEl && shapeEl === editShape && !onSelectedText) return;
    var k = onSelectedText ? this.sel.shapes[0] : handle ? frameK : frameK !== null ? frameK : shapeEl ? shapeEl._k : null;
    if (this.sel.text && this.editEl && k === this.sel.shapes[0] && !handle && !grip && !onSelectedText) {
      return;
    }
    e.preventDefault();
    var textBefore = onSelectedText ? this.sel.text : null;
    if (this.sel.text) this.leaveText();
    if (k === null || k === undefined) {
      this.setSelection({ slide: this.sel.slide, shapes: [], text: null });
      this.focus();
      return;
    }
    if (e.shiftKey && !handle) {
      var list = this.sel.shapes.indexOf(k) >= 0 ? this.sel.shapes.filter(function (x) { return x !== k; }) : this.sel.shapes.concat(k);
      this.setSelection({ slide: this.sel.slide, shapes: list, text: null });
      this.focus();
      return;
    }
    if (this.sel.shapes.indexOf(k) < 0) this.setSelection({ slide: this.sel.slide, shapes: [k], text: null });
    this.focus();
    var startX = e.clientX, startY = e.clientY, k0 = PX * this.scale;
    var shapes = this.api.model.slides[this.sel.slide].shapes;
    var boxes = this.sel.shapes.map(function (i) { var sh = shapes[i]; return { k: i, x: sh.x, y: sh.y, width: sh.width, height: sh.height, locked: sh.type === "picture" && sh.lockAspect !== false, fixed: sh.type === "opaque" }; });
    var moved = false, preview = null;
    var onMove = function (ev) {
      var dx = (ev.clientX - startX) / k0, dy = (ev.clientY - startY) / k0;
      if (!moved && Math.abs(ev.clientX - startX) + Math.abs(ev.clientY - startY) < 3) return;
      moved = true;
      // Objects stay where the file put them.
      // Corner handles keep the proportions of a locked picture, and of any box while Shift is held.
      preview = boxes.map(function (b) { return b.fixed ? b : handle ? resizeBox(b, handle, dx, dy, (b.locked || ev.shiftKey) && handle.length === 2) : { k: b.k, x: b.x + dx, y: b.y + dy, width: b.width, height: b.height }; });
      preview.forEach(function (p) {
        var el = self.slideEl.children[p.k];
        if (!el) return;
        Object.assign(el.style, { left: p.x + "pt", top: p.y + "pt", width: p.width + "pt", height: p.height + "pt" });
        var fr = Array.prototype.find.call(self.overlay.children, function (f) { return f._k === p.k; });
        if (fr) Object.assign(fr.style, { left: p.x * k0 + "px", top: p.y * k0 + "px", width: p.width * k0 + "px", height: p.height * k0 + "px" });
      });
    };
    var onUp = function () {
      doc.removeEventListener("mousemove", onMove);
      doc.removeEventListener("mouseup", onUp);
      if (!moved && textBefore) { self.sel = { slide: self.sel.slide, shapes: [k], text: textBefore }; self.renderSlide(); self.applyTextSelection(); return; }
      if (!moved || !preview) return;
      var lead = boxes.findIndex(function (b) { return !b.fixed; });
      if (lead < 0) return;
      if (handle) api.asc_setShapeBox(preview[lead].k, preview[lead]);
      else api.asc_moveShapes(preview[lead].x - boxes[lead].x, preview[lead].y - boxes[lead].y);
    };
    doc.addEventListener("mousemove", onMove);
    doc.addEventListener("mouseup", onUp);
  };

  V.pointInTextSelection = function (x, y) {
    var s = root.getSelection();
    if (!s || !s.rangeCount || s.isCollapsed || !this.sel.text || Para.collapsed(this.sel.text)) return false;
    var range = s.getRangeAt(0);
    if (typeof range.getClientRects !== "function") return false;
    return Array.prototype.some.call(range.getClientRects(), function (r) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; });
  };

  V.onContextMenu = function (e) {
    e.preventDefault();
    if (!this.api.model) return;
    var self = this, api = this.api, shell = this.shell;
    var shapeEl = this.shapeElOf(e.target), frameK = this.hitFrame(e);
    var k = frameK !== null ? frameK : shapeEl ? shapeEl._k : null;
    if (this.sel.text) this.syncText();
    else if (k !== null && k !== undefined && this.sel.shapes.indexOf(k) < 0) this.setSelection({ slide: this.sel.slide, shapes: [k], text: null });
    var one = !this.sel.text && this.sel.shapes.length === 1, any = !!this.sel.text || this.sel.shapes.length > 0;
    var shapes = api.model.slides[this.sel.slide].shapes;
    var grouped = !this.sel.text && this.sel.shapes.some(function (i) { return shapes[i] && shapes[i].type === "group"; });
    var cellItems = api.asc_getTableCell() ? TABLE_COMMANDS.map(function (c) {
      return [t(c.replace(/^(row|column|delete)/, function (w) { return "table" + w[0].toUpperCase() + w.slice(1); })), function () { api.asc_tableCommand(c); self.refocus(); }];
    }).concat(["-"]) : [];
    shell.popup(e.clientX, e.clientY, cellItems.concat([
      [t("cut"), any ? function () { shell.clipboard("Cut", "cut"); } : null],
      [t("copy"), any ? function () { shell.clipboard("Copy", "copy"); } : null],
      [t("paste"), function () { shell.clipboard("Paste", "paste"); }],
      "-",
      [t("bringForward"), one ? function () { api.asc_bringForward(); self.focus(); } : null],
      [t("sendBackward"), one ? function () { api.asc_sendBackward(); self.focus(); } : null],
      "-",
      [t("groupShapes"), !this.sel.text && this.sel.shapes.length > 1 ? function () { api.asc_groupShapes(); self.focus(); } : null],
      [t("ungroupShapes"), grouped ? function () { api.asc_ungroupShapes(); self.focus(); } : null],
      "-",
      [t("delete"), any ? function () { api.deleteSelection(); self.focus(); } : null]
    ])).classList.add("vz-slide-menu");
  };

  // A box resized by dragging one handle; corner handles of a locked box keep its proportions.
  function resizeBox(b, h, dx, dy, keepRatio) {
    var x1 = b.x, y1 = b.y, x2 = b.x + b.width, y2 = b.y + b.height;
    if (h.indexOf("w") >= 0) x1 = Math.min(x2 - 4, x1 + dx);
    if (h.indexOf("e") >= 0) x2 = Math.max(x1 + 4, x2 + dx);
    if (h.indexOf("n") >= 0) y1 = Math.min(y2 - 4, y1 + dy);
    if (h.indexOf("s") >= 0) y2 = Math.max(y1 + 4, y2 + dy);
    var w = x2 - x1, hgt = y2 - y1;
    if (keepRatio) {
      var k = Math.max(w / b.width, hgt / b.height);
      w = b.width * k; hgt = b.height * k;
      if (h.indexOf("w") >= 0) x1 = x2 - w;
      if (h.indexOf("n") >= 0) y1 = y2 - hgt;
    }
    return { k: b.k, x: x1, y: y1, width: w, height: hgt };
  }

  V.onBeforeInput = function (e) {
    if (!this.sel.text || !this.editEl || !this.editEl.contains(e.target)) return;
    var api = this.api, type = e.inputType;
    if (type === "insertCompositionText") return;
    e.preventDefault();
    this.syncText();
    if (type === "insertText" || type === "insertReplacementText") {
      var text = e.data != null ? e.data : e.dataTransfer ? e.dataTransfer.getData("text/plain") : "";
      if (text) api.asc_typeText(text);
    } else if (type === "insertParagraph" || type === "insertLineBreak") api.asc_enter();
    else if (type === "deleteContentBackward" || type === "deleteWordBackward") api.asc_backspace();
    else if (type === "deleteContentForward" || type === "deleteWordForward") api.asc_delete();
    else if (type === "historyUndo") api.asc_Undo();
    else if (type === "historyRedo") api.asc_Redo();
  };

  V.onTextKey = function (e) {
    if (!this.sel.text || !this.editEl || !this.editEl.contains(e.target) || e.isComposing || this.composing) return;
    var api = this.api, mod = e.ctrlKey || e.metaKey, key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (this.shell.handleShortcut(e)) { e.preventDefault(); return; }
    if (key === "Escape") { e.preventDefault(); this.leaveText(); this.focus(); return; }
    if (mod && !e.shiftKey && !e.altKey) {
      var map = { b: "bold", i: "italic", u: "underline" };
      if (map[key]) { e.preventDefault(); this.syncText(); api.toggleRunProp(map[key]); return; }
      if (key === "e") { e.preventDefault(); api.put_PrAlign("center"); return; }
      if (key === "l") { e.preventDefault(); api.put_PrAlign("left"); return; }
      if (key === "r") { e.preventDefault(); api.put_PrAlign("right"); return; }
    }
    if (key === "Tab" && !mod && !e.altKey) {
      // Tab and Shift+Tab move list paragraphs a level in or out; elsewhere Tab is a tab.
      e.preventDefault();
      this.syncText();
      // In a table Tab and Shift+Tab go from cell to cell.
      if (api.asc_getTableCell()) { api.asc_moveToCell(e.shiftKey ? -1 : 1); return; }
      var sh = api.model.slides[this.sel.slide].shapes[this.sel.shapes[0]], p = sh && sh.paragraphs[this.sel.text.f.i];
      var listed = p && (p.level || AscSlide.bulletLabels([p])[0] || !Para.collapsed(this.sel.text) || this.sel.text.f.o === 0);
      if (listed || e.shiftKey) api.asc_changeLevel(e.shiftKey ? -1 : 1); else api.asc_typeText("\t");
      return;
    }
    if (!mod && !e.altKey) {
      if (key === "Backspace") { e.preventDefault(); this.syncText(); api.asc_backspace(); }
      else if (key === "Delete") { e.preventDefault(); this.syncText(); api.asc_delete(); }
      else if (key === "Enter") { e.preventDefault(); this.syncText(); api.asc_enter(); }
    }
  };

  V.onShapeKey = function (e) {
    var api = this.api, sel = this.sel, mod = e.ctrlKey || e.metaKey;
    if (e.isComposing) return;
    if (this.shell.handleShortcut(e)) { e.preventDefault(); return; }
    var nudge = e.shiftKey ? 10 : 1, moves = { ArrowUp: [0, -nudge], ArrowDown: [0, nudge], ArrowLeft: [-nudge, 0], ArrowRight: [nudge, 0] };
    if (moves[e.key] && sel.shapes.length) { e.preventDefault(); api.asc_moveShapes(moves[e.key][0], moves[e.key][1]); return; }
    if ((e.key === "PageDown" || (moves[e.key] && (e.key === "ArrowDown" || e.key === "ArrowRight"))) && !sel.shapes.length) { e.preventDefault(); this.setSelection({ slide: sel.slide + 1, shapes: [], text: null }); this.focus(); return; }
    if ((e.key === "PageUp" || (moves[e.key] && (e.key === "ArrowUp" || e.key === "ArrowLeft"))) && !sel.shapes.length) { e.preventDefault(); this.setSelection({ slide: sel.slide - 1, shapes: [], text: null }); this.focus(); return; }
    if ((e.key === "Delete" || e.key === "Backspace") && !mod) {
      e.preventDefault();
      if (sel.shapes.length) api.deleteSelection();
      else if (doc.activeElement === this.sink) api.asc_deleteSlide();
      return;
    }
    if (e.key === "Enter" && sel.shapes.length === 1 && /^(text|table)$/.test(api.model.slides[sel.slide].shapes[sel.shapes[0]].type)) { e.preventDefault(); this.enterText(sel.shapes[0], false); return; }
    if (mod && !e.altKey && e.key.toLowerCase() === "g") {
      e.preventDefault();
      if (e.shiftKey) api.asc_ungroupShapes(); else api.asc_groupShapes();
      return;
    }
    if (e.key === "Escape") { this.setSelection({ slide: sel.slide, shapes: [], text: null }); return; }
    if (mod && e.key.toLowerCase() === "a") {
      e.preventDefault();
      this.setSelection({ slide: sel.slide, shapes: api.model.slides[sel.slide].shapes.map(function (s, i) { return i; }), text: null });
      return;
    }
    if (mod && !e.shiftKey) {
      var map = { b: "bold", i: "italic", u: "underline" };
      if (map[e.key.toLowerCase()]) { e.preventDefault(); api.toggleRunProp(map[e.key.toLowerCase()]); }
    }
  };

  V.toggleLock = function () {
    var sel = this.sel, model = this.api.model;
    var pics = sel.shapes.filter(function (k) { return model.slides[sel.slide].shapes[k].type === "picture"; });
    if (!pics.length) return;
    var locked = model.slides[sel.slide].shapes[pics[0]].lockAspect !== false;
    this.api.asc_setLockAspect(!locked);
  };

  V.updateToolbar = function () {
    if (!this.api.model) return;
    var p = this.api.getCurrentProps();
    this.btnBold.toggle(p.run.bold);
    this.btnItalic.toggle(p.run.italic);
    this.btnUnderline.toggle(p.run.underline);
    var font = p.run.font || "Carlito";
    if (!Array.prototype.some.call(this.fontSel.options, function (o) { return o.value === font; })) this.fontSel.append(D.el("option", { value: font, text: font }));
    this.fontSel.value = font;
    var size = String(p.run.size || 18);
    if (!Array.prototype.some.call(this.sizeSel.options, function (o) { return o.value === size; })) this.sizeSel.append(D.el("option", { value: size, text: size }));
    this.sizeSel.value = size;
    this.colorIn.value = "#" + (p.run.color || "000000").toLowerCase();
    var align = p.para.align || "left";
    Object.keys(this.alignBtns).forEach(function (k) { this.alignBtns[k].toggle(k === align && (this.sel.text || this.sel.shapes.length)); }, this);
    var sel = this.sel, shapes = this.api.model.slides[sel.slide].shapes;
    var pic = sel.shapes.length === 1 && shapes[sel.shapes[0]] && shapes[sel.shapes[0]].type === "picture" ? shapes[sel.shapes[0]] : null;
    this.btnLock.setDisabled(!pic);
    var inCell = !!this.api.asc_getTableCell(), tables = sel.shapes.some(function (i) { return shapes[i] && shapes[i].type === "table"; });
    this.tableSel.disabled = !inCell;
    this.cellFillIn.disabled = !inCell && !tables;
    this.btnGroup.setDisabled(!!sel.text || sel.shapes.length < 2);
    this.btnUngroup.setDisabled(!!sel.text || !sel.shapes.some(function (i) { return shapes[i] && shapes[i].type === "group"; }));
    this.btnLock.toggle(pic && pic.lockAspect !== false);
  };

  // ---------------------------------------------------------------- slide show

  // The slides shown, in order: hidden slides are left out of the show.
  V.showList = function () {
    return this.api.model.slides.map(function (sl, i) { return sl.hidden ? -1 : i; }).filter(function (i) { return i >= 0; });
  };

  // Full screen through the host where there is one; the page covers the window either way.
  function hostFullscreen(on) {
    var h = AscCommon.host();
    if (h && typeof h.SetFullscreen === "function") { try { h.SetFullscreen(on); } catch (e) { /* the window stays as it is */ } }
  }

  V.startShow = function (from) {
    if (this.show || !this.api.model) return;
    if (this.sel.text) this.leaveText();
    var list = this.showList();
    if (!list.length) return;
    var at = list.findIndex(function (i) { return i >= from; });
    var self = this, box = D.el("div", { className: "vz-show", tabIndex: -1 });
    var stage = D.el("div", { className: "vz-show-stage" });
    box.append(stage);
    doc.body.append(box);
    this.show = { box: box, stage: stage, list: list, pos: at < 0 ? list.length - 1 : at, current: null };
    box.addEventListener("mousedown", function (e) { e.preventDefault(); if (e.button === 0) self.showStep(1); else if (e.button === 2) self.showStep(-1); });
    box.addEventListener("contextmenu", function (e) { e.preventDefault(); });
    this.showResize = D.throttleFrame(function () { if (self.show) self.fitShow(); });
    root.addEventListener("resize", this.showResize);
    hostFullscreen(true);
    box.focus({ preventScroll: true });
    this.paintShow(0);
  };

  V.fitShow = function () {
    var show = this.show, model = this.api.model, cur = show.current;
    if (!cur) return;
    var wpx = model.size.width * PX, hpx = model.size.height * PX;
    var k = Math.min(show.box.clientWidth / wpx, show.box.clientHeight / hpx) || 1;
    cur.style.transform = "scale(" + k + ")";
    cur.style.left = (show.box.clientWidth - wpx * k) / 2 + "px";
    cur.style.top = (show.box.clientHeight - hpx * k) / 2 + "px";
  };

  // Paints the slide at the show's position: its transition when it has one and the show moved forward.
  V.paintShow = function (direction) {
    var show = this.show, old = show.current;
    var el = D.el("div", { className: "vz-slide vz-show-slide" });
    if (show.pos >= show.list.length) {
      el = D.el("div", { className: "vz-show-end", text: t("showEnd") });
      show.stage.append(el);
      if (old) old.remove();
      show.current = null;
      show.box.setAttribute("data-slide", "end");
      return;
    }
    var s = show.list[show.pos], slide = this.api.model.slides[s];
    this.renderSlideInto(el, s, false);
    show.stage.append(el);
    show.current = el;
    show.box.setAttribute("data-slide", String(s));
    this.fitShow();
    var tr = slide.transition;
    if (direction > 0 && tr && (tr.type === "fade" || tr.type === "push") && typeof el.animate === "function") {
      var ms = Math.max(50, Math.min(5000, Number(tr.duration) || 500));
      var frames = tr.type === "fade" ? [{ opacity: 0 }, { opacity: 1 }]
        : [{ translate: pushFrom(tr.dir) }, { translate: "0 0" }];
      el.animate(frames, { duration: ms, easing: "ease-out" });
      if (old && tr.type === "push") old.animate([{ translate: "0 0" }, { translate: pushTo(tr.dir) }], { duration: ms, easing: "ease-out", fill: "forwards" });
      if (old) setTimeout(function () { old.remove(); }, ms);
    } else if (old) old.remove();
  };
  function pushFrom(dir) { return dir === "r" ? "-100vw 0" : dir === "d" ? "0 -100vh" : dir === "u" ? "0 100vh" : "100vw 0"; }
  function pushTo(dir) { return dir === "r" ? "100vw 0" : dir === "d" ? "0 100vh" : dir === "u" ? "0 -100vh" : "-100vw 0"; }

  V.showStep = function (delta) {
    var show = this.show;
    if (!show) return;
    if (delta > 0 && show.pos >= show.list.length) { this.endShow(); return; }
    var pos = Math.max(0, Math.min(show.list.length, show.pos + delta));
    if (pos === show.pos) return;
    show.pos = pos;
    this.paintShow(delta);
  };

  V.onShowKey = function (e) {
    var k = e.key;
    e.preventDefault();
    e.stopPropagation();
    if (k === "Escape") this.endShow();
    else if (k === "ArrowRight" || k === "ArrowDown" || k === "PageDown" || k === " " || k === "Enter" || k === "n") this.showStep(1);
    else if (k === "ArrowLeft" || k === "ArrowUp" || k === "PageUp" || k === "Backspace" || k === "p") this.showStep(-1);
    else if (k === "Home") this.showStep(-this.show.pos);
    else if (k === "End") this.showStep(this.show.list.length - 1 - this.show.pos);
  };

  V.endShow = function () {
    var show = this.show;
    if (!show) return;
    var last = show.list[Math.min(show.pos, show.list.length - 1)];
    this.show = null;
    root.removeEventListener("resize", this.showResize);
    show.box.remove();
    hostFullscreen(false);
    this.setSelection({ slide: last, shapes: [], text: null });
    this.focus();
  };

  V.prepareCopy = function () { if (!this.editing && !(this.sel && this.sel.text)) this.focus(); };
  V.commitPendingInput = function () { this.commitNotes(); };

  AscSlide.SlideView = SlideView;
  root.Asc = root.Asc || {};
  root.Asc.asc_docs_api = AscSlide.asc_docs_api;
})(window);
