/*
 * Word editor view: lays the document out on pages, mirrors the model into
 * an editable element, turns the browser's input events into engine
 * commands, keeps the selection in model terms, and draws spelling marks.
 */
(function (root) {
  "use strict";

  var doc = root.document, AscCommon = root.AscCommon, AscWord = root.AscWord, Para = AscCommon.Para;
  var D = root.AscDom, resolve = AscCommon.Ops.resolve;
  var PX = 96 / 72;

  var FONT_SIZES = [8, 9, 10, 10.5, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72];
  var DEFAULT_FONTS = ["Carlito", "Liberation Sans", "Liberation Serif", "Liberation Mono", "Arial", "Calibri", "Cambria", "Courier New", "Times New Roman"];

  function WordView(api, shell) {
    this.api = api;
    this.shell = shell;
    this.sel = null;
    this.zoom = 100;
    this.paraEls = new Map();
    this.blockEls = new Map();
    this.pathCache = null;
    this.spell = { pending: new Map(), checked: new Map(), bad: new Map(), recalc: 1, lang: 1033, queue: [], timer: 0 };
    this.buildToolbar();
    this.buildCanvas();
    this.buildStatus();
    this.bindInput();
  }
  var V = WordView.prototype;
  var t = function () { return root.VZShell.t.apply(null, arguments); };

  // ---------------------------------------------------------------- chrome

  V.buildToolbar = function () {
    var s = this.shell, api = this.api, self = this;
    s.commonButtons();
    var g = s.group();
    this.styleSel = s.select(g, "style", t("normal"), [["Normal", t("normal")], ["Title", t("title")]].concat([1, 2, 3, 4, 5, 6].map(function (n) { return ["Heading" + n, t("heading", n)]; })), function (v) { api.put_Style(v); self.focus(); });
    this.styleKey = "";
    this.fontSel = s.select(g, "font", t("font"), [], function (v) { api.put_TextPrFontName(v); self.focus(); });
    this.fontKey = "";
    this.refreshFonts();
    this.fontSel.addEventListener("mousedown", function () { self.refreshFonts(); });
    // The size box takes a typed size as well as one from its list.
    var sizes = D.el("datalist", { id: "vz-font-sizes" });
    FONT_SIZES.forEach(function (n) { sizes.append(D.el("option", { value: String(n) })); });
    this.sizeSel = D.el("input", { className: "vz-select size", type: "text", title: t("size") });
    this.sizeSel.setAttribute("list", "vz-font-sizes");
    this.sizeSel.setAttribute("inputmode", "decimal");
    var applySize = function () {
      var v = Number(String(self.sizeSel.value).replace(",", ".").trim());
      if (!api.put_TextPrFontSize(v)) self.updateToolbar();
      self.focus();
    };
    this.sizeSel.addEventListener("change", applySize);
    this.sizeSel.addEventListener("keydown", function (e) {
      if (e.key === "Enter") { e.preventDefault(); applySize(); } else if (e.key === "Escape") { e.preventDefault(); self.updateToolbar(); self.focus(); }
    });
    g.append(this.sizeSel, sizes);
    var f = s.group();
    this.btnBold = s.button(f, { id: "id-toolbar-btn-bold", html: "<span class=\"g-b\">B</span>", hint: t("bold") + " (Ctrl+B)", handler: function () { api.toggleRunProp("bold"); } });
    this.btnItalic = s.button(f, { id: "id-toolbar-btn-italic", html: "<span class=\"g-i\">I</span>", hint: t("italic") + " (Ctrl+I)", handler: function () { api.toggleRunProp("italic"); } });
    this.btnUnderline = s.button(f, { id: "id-toolbar-btn-underline", html: "<span class=\"g-u\">U</span>", hint: t("underline") + " (Ctrl+U)", handler: function () { api.toggleRunProp("underline"); } });
    this.btnStrike = s.button(f, { id: "id-toolbar-btn-strikeout", html: "<span class=\"g-s\">S</span>", hint: t("strike"), handler: function () { api.toggleRunProp("strike"); } });
    this.colorIn = s.colorInput(f, t("color"), function (v) { api.put_TextColor(v); self.focus(); });
    this.btnHighlight = s.button(f, { id: "id-toolbar-btn-highlight", html: "<span class=\"g-hl\">ab</span>", hint: t("highlight"), handler: function (e, b) { self.highlightMenu(b.el); } });
    var a = s.group();
    this.alignBtns = {};
    [["left", "alignLeft", "L"], ["center", "alignCenter", "E"], ["right", "alignRight", "R"], ["justify", "justify", "J"]].forEach(function (x) {
      self.alignBtns[x[0]] = s.button(a, { icon: x[1], hint: t(x[1]) + " (Ctrl+" + x[2] + ")", handler: function () { api.put_PrAlign(x[0]); } });
    });
    var l = s.group();
    this.btnBullets = s.button(l, { id: "id-toolbar-btn-markers", icon: "bullets", hint: t("bullets"), handler: function () { api.asc_toggleList("bullet"); } });
    this.btnNumbers = s.button(l, { id: "id-toolbar-btn-numbering", icon: "numbering", hint: t("numbering"), handler: function () { api.asc_toggleList("number"); } });
    s.button(l, { id: "id-toolbar-btn-decoffset", icon: "indentLess", hint: t("indentLess"), handler: function () { api.asc_indent(-1); } });
    s.button(l, { id: "id-toolbar-btn-incoffset", icon: "indentMore", hint: t("indentMore"), handler: function () { api.asc_indent(1); } });
    s.button(l, { id: "id-toolbar-btn-linespace", icon: "lineSpacing", hint: t("lineSpacing"), handler: function (e, b) { self.spacingMenu(b.el); } });
    var ins = s.group();
    s.button(ins, { id: "id-toolbar-btn-insertimage", icon: "picture", hint: t("insertPicture"), handler: function () { api.asc_addImage(); } });
    s.button(ins, { id: "id-toolbar-btn-inserttable", icon: "table", hint: t("insertTable"), handler: function () { self.insertTableDialog(); } });
    s.button(ins, { icon: "doc", hint: t("insertDocument"), handler: function () { api.asc_insertDocument(); } });
    s.button(ins, { id: "id-toolbar-btn-inserthyperlink", icon: "link", hint: t("hyperlink") + " (Ctrl+K)", handler: function () { self.linkDialog(); } });
    s.button(ins, { id: "id-toolbar-btn-footnote", html: "<span class=\"g-note\">ab<sup>1</sup></span>", hint: t("insertFootnote") + " (Ctrl+Alt+F)", handler: function () { self.insertNote("footnote"); } });
    s.button(ins, { id: "id-toolbar-btn-endnote", html: "<span class=\"g-note\">ab<sup>i</sup></span>", hint: t("insertEndnote") + " (Ctrl+Alt+D)", handler: function () { self.insertNote("endnote"); } });
  };
  V.insertNote = function (kind) {
    this.syncFromDom();
    this.api.asc_insertNote(kind);
    this.focus();
  };

  // Highlight colours: a row of swatches and "none".
  V.highlightMenu = function (anchor) {
    var api = this.api, r = anchor.getBoundingClientRect(), self = this;
    var box = this.shell.popup(r.left, r.bottom + 2, [[t("noHighlight"), function () { api.put_TextHighlight(null); self.focus(); }]]);
    var row = D.el("div", { className: "vz-swatches" });
    ["yellow", "green", "cyan", "magenta", "blue", "red", "darkBlue", "darkCyan", "darkGreen", "darkMagenta", "darkRed", "darkYellow", "darkGray", "lightGray", "black"].forEach(function (name) {
      var sw = D.el("button", { type: "button", className: "vz-swatch", title: name });
      sw.setAttribute("data-highlight", name);
      sw.style.background = "#" + HIGHLIGHTS[name];
      sw.addEventListener("mousedown", function (e) { e.preventDefault(); });
      sw.addEventListener("click", function () { root.VZShell.closePopups(); api.put_TextHighlight(name); self.focus(); });
      row.append(sw);
    });
    box.prepend(row);
  };

  // Line spacing multiples and the space around paragraphs.
  V.spacingMenu = function (anchor) {
    var api = this.api, r = anchor.getBoundingClientRect(), para = api.getCurrentProps().para;
    var items = ["1.0", "1.15", "1.5", "2.0", "2.5", "3.0"].map(function (v) {
      var on = Math.abs((para.line || 1) - Number(v)) < 0.01 && para.lineExact === undefined && para.lineAtLeast === undefined;
      return [(on ? "\u2713 " : "") + v, function () { api.setParagraphSpacing({ line: Number(v) }); }];
    });
    items.push("-", [((para.before || 0) > 0 ? "\u2713 " : "") + t("spaceBefore"), function () { api.setParagraphSpacing({ before: (para.before || 0) > 0 ? 0 : 12 }); }],
      [((para.after || 0) > 0 ? "\u2713 " : "") + t("spaceAfter"), function () { api.setParagraphSpacing({ after: (para.after || 0) > 0 ? 0 : 8 }); }]);
    this.shell.popup(r.left, r.bottom + 2, items);
  };

  // The style list shows the document's own styles; the model's built-in
  // ones by their names in the interface language.
  V.refreshStyles = function () {
    var list = this.api.getStyleList(), key = JSON.stringify(list);
    if (key === this.styleKey) return;
    this.styleKey = key;
    D.clear(this.styleSel);
    list.forEach(function (st) {
      var c = st.canonical, builtin = c === "Normal" ? t("normal") : c === "Title" ? t("title") : /^Heading[1-6]$/.test(c) ? t("heading", c.slice(7)) : null;
      var name = builtin && (st.id === c || /^(normal|title|heading [1-6])$/i.test(st.name)) ? builtin : st.name;
      this.styleSel.append(D.el("option", { value: st.id, text: name }));
    }, this);
  };

  // The font list: the families the font list script names (the machine's
  // fonts once the backend has built its cache), then the document's own
  // families even when this machine lacks them, so a file's choice stays
  // visible and selectable.
  function fontList(docFonts) {
    var names = [], seen = {}, missing = {};
    var add = function (n, isMissing) {
      var key = String(n).toLowerCase();
      if (!n || seen[key]) return;
      seen[key] = true;
      names.push(n);
      if (isMissing) missing[n] = true;
    };
    var infos = root.AscFonts && root.AscFonts.g_font_infos;
    if (infos && infos.length) infos.forEach(function (fi) { if (fi && fi.Name && fi.Name !== "ASCW3" && fi.Name.charAt(0) !== ".") add(fi.Name, false); });
    if (!names.length) DEFAULT_FONTS.forEach(function (n) { add(n, false); });
    (docFonts || []).forEach(function (n) { add(n, true); });
    names.sort(function (x, y) { return x.localeCompare(y); });
    return names.map(function (n) { return { name: n, missing: !!missing[n] }; });
  }
  // Every family a document names: its defaults, styles, runs, headers and footers.
  function documentFonts(model) {
    var out = [];
    var walk = function (v, depth) {
      if (!v || typeof v !== "object" || depth > 64) return;
      if (Array.isArray(v)) { v.forEach(function (x) { walk(x, depth + 1); }); return; }
      Object.keys(v).forEach(function (k) {
        if (k === "xml" || k === "source") return;
        var x = v[k];
        if (k === "font" && typeof x === "string") { if (x && out.indexOf(x) < 0) out.push(x); } else walk(x, depth + 1);
      });
    };
    walk(model, 0);
    return out;
  }
  // A family name as a CSS font-family value, falling back to the default face.
  function cssFamily(name) { return "\"" + String(name).replace(/["\\]/g, "") + "\", \"Carlito\", sans-serif"; }
  V.refreshFonts = function () {
    var list = fontList(this.api.model ? documentFonts(this.api.model) : []);
    var key = list.map(function (f) { return f.name + (f.missing ? "?" : ""); }).join("\n");
    if (key === this.fontKey) return;
    this.fontKey = key;
    var cur = this.fontSel.value;
    D.clear(this.fontSel);
    list.forEach(function (f) {
      // Each name is drawn in its own typeface; a missing one says so.
      var o = D.el("option", { value: f.name, text: f.name });
      o.style.fontFamily = cssFamily(f.name);
      if (f.missing) { o.setAttribute("data-missing", "true"); o.title = t("fontMissing"); }
      this.fontSel.append(o);
    }, this);
    this.fontSel.value = cur;
  };

  V.buildCanvas = function () {
    this.scroller = D.el("div", { id: "id_viewer", className: "vz-word-scroll" });
    this.zoomBox = D.el("div", { className: "vz-zoom-box" });
    this.content = D.el("div", { id: "id_viewer_content", className: "vz-pages" });
    this.content.contentEditable = "true";
    this.content.spellcheck = false;
    this.content.setAttribute("autocorrect", "off");
    this.content.setAttribute("autocapitalize", "off");
    this.content.setAttribute("role", "textbox");
    this.content.setAttribute("aria-multiline", "true");
    this.zoomBox.append(this.content);
    this.scroller.append(this.zoomBox);
    this.shell.main.append(this.scroller);
    AscCommon.g_clipboardBase.inputContext.HtmlArea = this.content;
  };

  V.buildStatus = function () {
    var self = this, st = this.shell.status;
    this.pageLabel = D.el("span", { text: "" });
    this.wordLabel = D.el("span", { className: "vz-word-count", text: "" });
    // Counting walks the whole text: at most a few times a second.
    var countTimer = 0;
    this.updateCountsSoon = function () {
      if (countTimer) return;
      countTimer = setTimeout(function () {
        countTimer = 0;
        var c = self.api.getCounts();
        self.wordLabel.textContent = t("wordCount", c.words, c.chars);
      }, 150);
    };
    this.langSel = D.el("select", { title: t("language") });
    this.langSel.addEventListener("change", function () { self.spell.lang = Number(self.langSel.value); self.resetSpelling(); });
    st.append(this.pageLabel, this.wordLabel, this.langSel);
    this.fillLanguages([1033]);
    this.shell.statusZoom(function () { return self.api.getZoom(); }, function (z) { self.api.zoom(z); }, 10);
  };
  V.fillLanguages = function (lcids) {
    var info = root.Common.util.LanguageInfo.getLanguages(), cur = this.spell.lang;
    var list = lcids.map(Number).filter(function (n, i, a) { return a.indexOf(n) === i; });
    if (list.indexOf(cur) < 0) list.unshift(cur);
    D.clear(this.langSel);
    list.forEach(function (n) { this.langSel.append(D.el("option", { value: String(n), text: info[n] ? info[n][1] : String(n) })); }, this);
    this.langSel.value = String(cur);
  };

  V.showError = function (message) {
    this.shell.setLoading(false);
    this.shell.toast(t("openError") + " " + message, 8000);
  };
  V.setSaving = function (on, code) { this.shell.setSaving(on, code); };
  V.focus = function () { try { this.content.focus({ preventScroll: true }); } catch (e) { this.content.focus(); } if (this.sel) this.applyDomSelection(); };

  // ---------------------------------------------------------------- rendering

  var HIGHLIGHTS = { yellow: "FFFF00", green: "00FF00", cyan: "00FFFF", magenta: "FF00FF", blue: "0000FF", red: "FF0000", darkBlue: "000080", darkCyan: "008080", darkGreen: "008000", darkMagenta: "800080", darkRed: "800000", darkYellow: "808000", darkGray: "808080", lightGray: "C0C0C0", black: "000000", white: "FFFFFF" };

  // The paragraph's effective formatting as the element's own style: the
  // text formatting its style gives, spacing, indents and line height.
  function paragraphCss(para) {
    var st = [], r = para.run;
    if (r.font) st.push("font-family:\"" + String(r.font).replace(/["\\]/g, "") + "\", \"Carlito\", sans-serif");
    if (r.size) st.push("font-size:" + Number(r.size) + "pt");
    if (r.bold) st.push("font-weight:bold");
    if (r.italic) st.push("font-style:italic");
    if (r.color && /^[0-9A-Fa-f]{6}$/.test(r.color)) st.push("color:#" + r.color);
    var deco = [];
    if (r.underline) deco.push("underline");
    if (r.strike) deco.push("line-through");
    if (deco.length) st.push("text-decoration:" + deco.join(" "));
    st.push("padding-top:" + Math.max(0, Number(para.before) || 0) + "pt", "padding-bottom:" + Math.max(0, Number(para.after) || 0) + "pt");
    if (para.left) st.push("padding-left:" + Number(para.left) + "pt");
    if (para.right) st.push("padding-right:" + Number(para.right) + "pt");
    if (para.firstLine) st.push("text-indent:" + Number(para.firstLine) + "pt");
    if (para.num && para.firstLine < 0) st.push("--vz-hang:" + -Number(para.firstLine) + "pt");
    if (para.lineExact) st.push("line-height:" + Number(para.lineExact) + "pt");
    else if (para.lineAtLeast) st.push("line-height:max(1.15em, " + Number(para.lineAtLeast) + "pt)");
    else if (para.line) st.push("line-height:" + Math.max(0.5, Number(para.line) * 1.15));
    if (para.align && para.align !== "left") st.push("text-align:" + para.align);
    return st.join(";");
  }
  // A run's formatting beyond its paragraph's.
  function runDelta(eff, base) {
    var out = {};
    ["bold", "italic", "underline", "strike", "font", "size", "color"].forEach(function (k) { if (eff[k] !== base[k] && eff[k] !== undefined) out[k] = eff[k]; });
    var css = D.runCss(out);
    var hl = eff.highlight && (HIGHLIGHTS[eff.highlight] || (/^[0-9A-Fa-f]{6}$/.test(eff.highlight) ? eff.highlight : null));
    if (hl) css += (css ? ";" : "") + "background-color:#" + hl;
    return css;
  }

  V.renderParagraph = function (p) {
    var el = doc.createElement("p"), model = this.api.model, Format = AscWord.Format;
    el.className = "vz-p";
    if (p.style && p.style !== "Normal") el.setAttribute("data-style", p.style);
    var para = Format.resolvePara(model, p);
    el.setAttribute("style", paragraphCss(para));
    var mark = this.markers && this.markers.get(p);
    if (mark) el.setAttribute("data-marker", mark.text);
    var runs = p.runs || [], any = false;
    for (var k = 0; k < runs.length; k++) {
      var run = runs[k];
      if (run.picture !== undefined) {
        var img = doc.createElement("img");
        img.className = "vz-pic";
        img.src = AscCommon.getImageUrl(run.picture);
        img.alt = "";
        img.draggable = false;
        img.contentEditable = "false";
        img.style.width = Number(run.width || 100) + "pt";
        img.style.height = Number(run.height || 75) + "pt";
        el.append(img);
        any = true;
      } else if (run.type === "opaque") {
        var noteRef = AscWord.noteOf(run) || AscWord.isNoteMark(run) ? this.renderNoteRef(run) : null;
        el.append(noteRef || (AscWord.isPageBreak(run) ? renderPageBreak() : renderObject(run, "span", "vz-obj vz-obj-inline")));
        any = true;
      } else if (run.text) {
        var span = doc.createElement("span");
        var css = runDelta(Format.resolveRun(model, p, run, para), para.run);
        // Link text: shown as a link, opened with Ctrl+click.
        if (typeof run.href === "string" && run.href) {
          span.className = "vz-link";
          span.setAttribute("data-href", run.href);
          span.title = run.href + "\n" + t("ctrlClickLink");
        }
        if (css) span.setAttribute("style", css);
        span.textContent = run.text;
        el.append(span);
        any = true;
      }
    }
    if (!any || Para.paraLen(p) === 0) {
      var br = doc.createElement("br");
      br.setAttribute("data-filler", "");
      el.append(br);
    } else if (/\n$|^$/.test(el.lastChild.textContent || "x")) {
      el.append(doc.createElement("br"));
    }
    el._vzPara = p;
    this.paraEls.set(p, el);
    return el;
  };

  // A note's reference in the text, and the mark at the start of the note's
  // own text: its number, raised; one character.
  V.renderNoteRef = function (run) {
    var el = doc.createElement("sup");
    el.className = "vz-noteref";
    el.contentEditable = "false";
    el.setAttribute("data-object", "");
    if (AscWord.noteOf(run)) {
      el.textContent = this.noteLabels && this.noteLabels.get(run) || "\u00a0";
      this.noteRefEls.set(run, el);
    } else {
      el.textContent = this.markLabel || "\u00a0";
    }
    return el;
  };

  // The notes' texts: footnotes at the foot of the page of their reference
  // (placed by paginate), endnotes after the last block. Both are rebuilt
  // with every change; a document has few.
  V.updateNotes = function () {
    var self = this, notes = this.api.notes();
    this.notes = notes;
    this.noteLabels = new Map(notes.map(function (n) { return [n.run, n.label]; }));
    this.noteRefEls.forEach(function (el, run) {
      var label = self.noteLabels.get(run);
      if (label === undefined) self.noteRefEls.delete(run);
      else if (el.textContent !== label) el.textContent = label;
    });
    this.noteBoxes = new Map();
    notes.forEach(function (n) {
      var box = D.el("div", { className: "vz-note vz-note-" + n.kind });
      self.markLabel = n.label;
      n.note.blocks.forEach(function (b) { box.append(self.renderCellBlock(b)); });
      self.markLabel = null;
      self.noteBoxes.set(n, box);
    });
    if (this.endnotesEl) this.endnotesEl.remove();
    this.endnotesEl = null;
    var ends = notes.filter(function (n) { return n.kind === "endnote"; });
    if (ends.length) {
      this.endnotesEl = D.el("div", { className: "vz-endnotes" });
      ends.forEach(function (n) { self.endnotesEl.append(self.noteBoxes.get(n)); });
      this.sheet.append(this.endnotesEl);
    }
    this.pathCache = null;
  };

  // Footnote heights by the body block holding their references, measured at
  // the text width.
  V.measureFootnotes = function () {
    var self = this, model = this.api.model, out = new Map();
    var probe = D.el("div", { className: "vz-notes vz-notes-probe" });
    probe.style.width = this.sheet.style.width;
    this.sheet.append(probe);
    (this.notes || []).forEach(function (n) {
      if (n.kind !== "footnote") return;
      var box = self.noteBoxes.get(n), block = model.body[n.path[1]];
      probe.append(box);
      var list = out.get(block) || [];
      list.push({ note: n, height: box.offsetHeight });
      out.set(block, list);
    });
    probe.remove();
    return out;
  };
  // The footnotes of one page in its foot, above the bottom margin.
  V.placeFootnotes = function (holder, list) {
    var old = holder.querySelector(":scope > .vz-notes");
    if (old) old.remove();
    if (!list.length) return;
    var pg = this.pageCss, box = D.el("div", { className: "vz-notes" });
    box.contentEditable = "true";
    box.style.left = pg.margin.left + "pt";
    box.style.right = pg.margin.right + "pt";
    box.style.bottom = pg.margin.bottom + "pt";
    var self = this;
    list.forEach(function (f) { box.append(self.noteBoxes.get(f.note)); });
    holder.append(box);
  };
  var NOTE_RULE_PX = 12;

  // An object the editor cannot edit (a field, a content control, a text box,
  // an equation, a chart): its text in its box, framed, and left as it is.
  function renderObject(node, tag, className) {
    var el = doc.createElement(tag);
    el.className = className;
    el.contentEditable = "false";
    el.setAttribute("data-object", "");
    var text = typeof node.text === "string" ? node.text : "";
    el.title = text;
    if (node.width > 0) el.style.width = Number(node.width) + "pt";
    if (node.height > 0) el.style.minHeight = Number(node.height) + "pt";
    el.textContent = text || "\u00a0";
    return el;
  }

  // A page break: a marked line to the end of the paragraph; the text after it starts a new page.
  function renderPageBreak() {
    var el = doc.createElement("span");
    el.className = "vz-pagebreak";
    el.contentEditable = "false";
    el.setAttribute("data-object", "");
    el.setAttribute("data-label", t("pageBreak"));
    el.textContent = "\u00a0";
    return el;
  }

  V.renderCellBlock = function (b) {
    if (AscCommon.Carry.isOpaque(b)) {
      var el = renderObject(b, "div", "vz-obj vz-obj-block");
      el._vzBlock = b;
      return el;
    }
    return this.renderParagraph(b);
  };

  // The block object Backspace or Delete chose (see the API) is framed until
  // it goes or the caret moves.
  V.showSelectedObject = function (block) {
    this.content.querySelectorAll(".vz-obj-selected").forEach(function (el) { el.classList.remove("vz-obj-selected"); });
    if (!block) return;
    var found = null;
    this.content.querySelectorAll(".vz-obj-block").forEach(function (el) { if (el._vzBlock === block) found = el; });
    if (!found) return;
    found.classList.add("vz-obj-selected");
    if (found.scrollIntoView) found.scrollIntoView({ block: "nearest" });
  };
  V.watchSelectedObject = function () {
    var self = this;
    doc.addEventListener("selectionchange", function () {
      if (self.api._objectSel && !self.api._objectSelected()) self.api._selectObject(null);
    });
  };

  V.renderTable = function (tbl) {
    var wrap = D.el("div", { className: "vz-tbl-wrap" });
    var table = D.el("table", { className: "vz-table" });
    var colgroup = D.el("colgroup");
    (tbl.colWidths || []).forEach(function (w) { colgroup.append(D.el("col", { style: { width: Number(w) + "pt" } })); });
    table.append(colgroup);
    var self = this;
    tbl.rows.forEach(function (row) {
      var tr = D.el("tr");
      row.forEach(function (cell) {
        var td = D.el("td");
        cell.blocks.forEach(function (b) { td.append(self.renderCellBlock(b)); });
        tr.append(td);
      });
      table.append(tr);
    });
    wrap.append(table);
    return wrap;
  };

  V.renderBlock = function (b) {
    var el = b.type === "table" ? this.renderTable(b) : this.renderCellBlock(b);
    el._vzBlock = b;
    this.blockEls.set(b, el);
    return el;
  };

  V.render = function () {
    var model = this.api.model;
    if (!model) return;
    this.markers = this.computeMarkers();
    this.refreshStyles();
    this.refreshFonts();
    this.paraEls = new Map();
    this.blockEls = new Map();
    this.noteRefEls = new Map();
    this.endnotesEl = null;
    this.pathCache = null;
    D.clear(this.content);
    this.breaks = [];
    this.applyPageSize();
    var frag = doc.createDocumentFragment();
    model.body.forEach(function (b) { frag.append(this.renderBlock(b)); }, this);
    this.sheet.append(frag);
    this.content.append(this.sheet);
    this.updateNotes();
    this.paginate();
    if (!this.sel) this.sel = AscWord.start(model);
    this.resetSpelling();
    this.updateToolbar();
    this.shell.updateHistoryButtons();
  };

  // The document is one column of page width; page boundaries are spacer
  // elements between blocks, so moving a boundary never re-lays the text.
  V.applyPageSize = function () {
    var pg = this.api.page();
    this.pageCss = pg;
    this.capacity = (pg.height - pg.margin.top - pg.margin.bottom) * PX;
    this.sheet = D.el("div", { className: "vz-sheet vz-page-body" });
    this.sheet.style.width = Math.max(36, pg.width - pg.margin.left - pg.margin.right) + "pt";
    this.sheet.style.padding = pg.margin.top + "pt " + pg.margin.right + "pt " + pg.margin.bottom + "pt " + pg.margin.left + "pt";
  };

  V.makeBreak = function (remainingPx) {
    var pg = this.pageCss;
    var el = D.el("div", { className: "vz-break" });
    el.contentEditable = "false";
    el.style.marginLeft = -pg.margin.left + "pt";
    el.style.marginRight = -pg.margin.right + "pt";
    el.append(D.el("div", { className: "vz-break-end", style: { height: "calc(" + Math.max(0, remainingPx) + "px + " + pg.margin.bottom + "pt)" } }),
      D.el("div", { className: "vz-break-gap" }),
      D.el("div", { className: "vz-break-start", style: { height: pg.margin.top + "pt" } }));
    return el;
  };

  // Places the page boundaries by the measured block heights; a block
  // taller than a page makes its page longer. Boundaries that did not move
  // keep their elements: any change before a block costs a re-layout of
  // everything after it.
  V.paginate = function () {
    var model = this.api.model, self = this, sheet = this.sheet;
    var used = 0, page = 0, breaks = [], start = 0, ENDNOTES = {}, endEl = this.endnotesEl;
    var blocks = endEl ? model.body.concat([ENDNOTES]) : model.body;
    this.pageOfBlock = new Map();
    var elOf = function (b) { return b === ENDNOTES ? endEl : self.blockEls.get(b); };
    var forced = false, heights = blocks.map(function (b) { var el = elOf(b); return el ? el.offsetHeight : 0; });
    var keepNext = blocks.map(function (b) { return Para.isPara(b) && !!AscWord.Format.resolvePara(model, b).keepNext; });
    // Footnotes take their space at the foot of the page of their reference.
    var footnotes = this.measureFootnotes(), pageNotes = [], notesHeight = 0, pages = [];
    var notesOf = function (b) { return footnotes.get(b) || []; };
    var heightOf = function (list) { return list.reduce(function (sum, f) { return sum + f.height; }, 0); };
    blocks.forEach(function (b, j) {
      var h = heights[j], mine = notesOf(b), extra = mine.length ? heightOf(mine) + (pageNotes.length ? 0 : NOTE_RULE_PX) : 0;
      // A page break before the block: one in the block before, or the paragraph's own setting.
      var before = forced || (Para.isPara(b) && AscWord.Format.resolvePara(model, b).pageBreakBefore);
      forced = Para.isPara(b) && (b.runs || []).some(AscWord.isPageBreak);
      if ((used + notesHeight + h + extra > self.capacity || before) && used > 0) {
        // Paragraphs kept with the next one (headings) go to the new page with it,
        // unless they fill their page from its top.
        var at = j, moved = 0, movedNotes = [];
        if (!before) while (at - 1 > start && keepNext[at - 1]) { moved += heights[--at]; movedNotes = notesOf(blocks[at]).concat(movedNotes); }
        var staying = pageNotes.slice(0, pageNotes.length - movedNotes.length);
        breaks.push({ before: blocks[at], remaining: Math.round(self.capacity - used + moved) });
        pages.push(staying);
        page++;
        start = at;
        used = moved;
        pageNotes = movedNotes;
        notesHeight = movedNotes.length ? heightOf(movedNotes) + NOTE_RULE_PX : 0;
        for (var k = at; k < j; k++) self.pageOfBlock.set(blocks[k], page);
        extra = mine.length ? heightOf(mine) + (pageNotes.length ? 0 : NOTE_RULE_PX) : 0;
      }
      used += h;
      pageNotes = pageNotes.concat(mine);
      notesHeight += extra;
      self.pageOfBlock.set(b, page);
    });
    pages.push(pageNotes);
    var old = new Map((this.breaks || []).map(function (br) { return [br.before, br]; }));
    breaks.forEach(function (br) {
      var blockEl = elOf(br.before), prev = old.get(br.before);
      if (prev && prev.remaining === br.remaining && prev.el.parentNode === sheet) {
        br.el = prev.el;
        if (br.el.nextSibling !== blockEl) sheet.insertBefore(br.el, blockEl);
        old.delete(br.before);
        return;
      }
      br.el = self.makeBreak(br.remaining);
      sheet.insertBefore(br.el, blockEl);
    });
    old.forEach(function (br) { if (br.el.parentNode) br.el.remove(); });
    this.breaks = breaks;
    this.pageCount = page + 1;
    this.fillHeadersFooters();
    breaks.forEach(function (br, k) { self.placeFootnotes(br.el.querySelector(".vz-break-end"), pages[k]); });
    this.placeFootnotes(sheet, pages[pages.length - 1]);
    // The last page is as tall as a page.
    var pad = "calc(" + Math.max(0, Math.round(this.capacity - used)) + "px + " + this.pageCss.margin.bottom + "pt)";
    if (sheet.style.paddingBottom !== pad) sheet.style.paddingBottom = pad;
    this.updateZoomBox();
    this.updateStatus();
  };

  // Headers and footers of the file on every page, in the page margins,
  // with page numbers and the page count filled in.
  V.headerFooterLines = function (kind, index) {
    return this.api.getHeaderFooterLines(kind, this.api.headerFooterType(index));
  };
  // Every page has its header and footer areas, empty ones too: a double
  // click there starts editing them.
  V.fillHeaderFooter = function (holder, cls, kind, index) {
    var lines = this.headerFooterLines(kind, index) || [], el = holder.querySelector(":scope > ." + cls);
    if (!el) {
      el = D.el("div", { className: "vz-hf " + cls });
      el.contentEditable = "false";
      holder.append(el);
    }
    el._vzHf = { kind: kind, index: index };
    el.classList.toggle("vz-hf-empty", !lines.length);
    var pg = this.pageCss, count = this.pageCount;
    el.style.left = pg.margin.left + "pt";
    el.style.right = pg.margin.right + "pt";
    var html = lines.map(function (l) {
      var text = String(l.text || "").replace(/\{PAGE\}/g, String(index + 1)).replace(/\{NUMPAGES\}/g, String(count));
      return [text, l.align === "center" || l.align === "right" ? l.align : "left"];
    });
    var key = JSON.stringify(html);
    if (el._vzKey === key) return;
    el._vzKey = key;
    D.clear(el);
    html.forEach(function (l) { el.append(D.el("div", { text: l[0] || "\u00a0", style: { textAlign: l[1] } })); });
  };
  V.fillHeadersFooters = function () {
    var self = this, sheet = this.sheet, last = this.breaks.length;
    this.fillHeaderFooter(sheet, "vz-hf-first-head", "headers", 0);
    this.breaks.forEach(function (br, k) {
      self.fillHeaderFooter(br.el.querySelector(".vz-break-end"), "vz-hf-foot", "footers", k);
      self.fillHeaderFooter(br.el.querySelector(".vz-break-start"), "vz-hf-head", "headers", k + 1);
    });
    this.fillHeaderFooter(sheet, "vz-hf-last-foot", "footers", last);
  };

  // ---------------------------------------------------------------- header and footer editing

  // A field of a header line while it is edited: its value, not editable.
  function fieldSpan(name, index, count) {
    var el = D.el("span", { className: "vz-field", text: name === "PAGE" ? String(index + 1) : String(count) });
    el.contentEditable = "false";
    el.setAttribute("data-field", name);
    return el;
  }
  V.enterHeaderFooter = function (el) {
    this.leaveHeaderFooter();
    var info = el._vzHf, api = this.api, self = this;
    if (!info || !api.canEdit()) return;
    var type = api.headerFooterType(info.index), lines = api.getHeaderFooterLines(info.kind, type) || [];
    this.hfEdit = { el: el, kind: info.kind, type: type, lines: lines };
    el._vzKey = null;
    D.clear(el);
    (lines.length ? lines : [{ text: "", align: "left" }]).forEach(function (l) {
      var line = D.el("div", { style: { textAlign: l.align || "left" } });
      String(l.text || "").split(/(\{PAGE\}|\{NUMPAGES\})/).forEach(function (piece) {
        if (piece === "{PAGE}" || piece === "{NUMPAGES}") line.append(fieldSpan(piece.slice(1, -1), info.index, self.pageCount));
        else if (piece) line.append(doc.createTextNode(piece));
      });
      if (!line.firstChild) line.append(doc.createElement("br"));
      el.append(line);
    });
    el.contentEditable = "true";
    el.classList.add("vz-hf-editing");
    this.content.classList.add("vz-hf-mode");
    this.showHeaderFooterBar(el);
    el.focus();
    var range = doc.createRange();
    range.selectNodeContents(el.lastChild);
    range.collapse(false);
    root.getSelection().removeAllRanges();
    root.getSelection().addRange(range);
  };
  // The lines as edited, fields as "{PAGE}" and "{NUMPAGES}"; the alignment of each line stays.
  // Each block the browser made while editing is a line, and so is a line break inside one.
  function lineTexts(el) {
    var lines = [], cur = null;
    var flush = function () { if (cur !== null) lines.push(cur); cur = null; };
    (function visit(node) {
      for (var c = node.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) cur = (cur || "") + c.data;
        else if (c.nodeType !== 1) continue;
        else if (c.hasAttribute("data-field")) cur = (cur || "") + "{" + c.getAttribute("data-field") + "}";
        else if (c.tagName === "BR") { if (c.nextSibling) { flush(); cur = ""; } else if (cur === null) cur = ""; }
        else if (c.tagName === "DIV" || c.tagName === "P") { flush(); visit(c); if (cur === null) cur = ""; flush(); }
        else visit(c);
      }
    })(el);
    flush();
    return lines;
  }
  V.editedHeaderFooterLines = function () {
    var ed = this.hfEdit;
    var out = lineTexts(ed.el).map(function (text, k) {
      var was = ed.lines[Math.min(k, ed.lines.length - 1)];
      return { text: text.replace(/\u00a0/g, " "), align: was && was.align || "left" };
    });
    while (out.length > 1 && !out[out.length - 1].text) out.pop();
    return out.length === 1 && !out[0].text ? [] : out;
  };
  // Whether an event goes to the header or footer being edited: its target is
  // inside, or (the first page's areas share the text's editing host) the
  // selection is.
  V.inHeaderFooter = function (e) {
    var el = this.hfEdit && this.hfEdit.el, s = root.getSelection();
    return !!el && (el.contains(e.target) || !!(s && s.rangeCount && el.contains(s.anchorNode)));
  };
  V.leaveHeaderFooter = function () {
    var ed = this.hfEdit;
    if (!ed) return;
    var lines = this.editedHeaderFooterLines();
    this.hfEdit = null;
    if (this.hfBar) { this.hfBar.remove(); this.hfBar = null; }
    ed.el.contentEditable = "false";
    ed.el.classList.remove("vz-hf-editing");
    this.content.classList.remove("vz-hf-mode");
    ed.el._vzKey = null;
    var before = JSON.stringify(ed.lines.map(function (l) { return { text: String(l.text || ""), align: l.align === "center" || l.align === "right" ? l.align : "left" }; }));
    if (JSON.stringify(lines) !== before && !(lines.length === 0 && !this.api.getHeaderFooterLines(ed.kind, ed.type)))
      this.api.setHeaderFooterLines(ed.kind, ed.type, lines);
    else this.fillHeadersFooters();
    this.focus();
  };
  // While a header or footer is edited: page number and count fields, the
  // first-page and odd/even switches, and the way back to the text.
  V.showHeaderFooterBar = function (el) {
    var self = this, api = this.api, opts = api.getHeaderFooterOptions();
    var bar = D.el("div", { className: "vz-hf-bar" });
    bar.contentEditable = "false";
    var button = function (id, label, fn) {
      var b = D.el("button", { type: "button", id: id, text: label });
      b.addEventListener("mousedown", function (e) { e.preventDefault(); });
      b.addEventListener("click", fn);
      bar.append(b);
    };
    var insert = function (name) {
      var s = root.getSelection(), span = fieldSpan(name, el._vzHf.index, self.pageCount);
      if (s.rangeCount && el.contains(s.getRangeAt(0).startContainer)) {
        var r = s.getRangeAt(0), at = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentNode;
        // An empty line's placeholder break goes once the line has content.
        if (at !== el && at.childNodes.length === 1 && at.firstChild.nodeName === "BR") {
          at.firstChild.remove();
          r.setStart(at, 0);
          r.collapse(true);
        }
        r.deleteContents();
        r.insertNode(span);
        r.setStartAfter(span);
        r.collapse(true);
        s.removeAllRanges();
        s.addRange(r);
      } else {
        el.lastChild.append(span);
      }
    };
    button("vz-hf-page", t("pageNumber"), function () { insert("PAGE"); });
    button("vz-hf-count", t("pageCount"), function () { insert("NUMPAGES"); });
    var toggle = function (id, label, key) {
      var box = D.el("label", { className: "vz-hf-opt" }), input = D.el("input", { type: "checkbox", id: id });
      input.checked = opts[key];
      input.addEventListener("change", function () {
        var change = {};
        change[key] = input.checked;
        self.leaveHeaderFooter();
        api.setHeaderFooterOptions(change);
      });
      box.append(input, doc.createTextNode(" " + label));
      bar.append(box);
    };
    toggle("vz-hf-first", t("differentFirstPage"), "titlePage");
    toggle("vz-hf-oddeven", t("differentOddEven"), "evenOdd");
    button("vz-hf-close", t("closeHeaderFooter"), function () { self.leaveHeaderFooter(); });
    var r = el.getBoundingClientRect(), host = this.scroller.getBoundingClientRect();
    bar.style.left = Math.max(0, r.left - host.left + this.scroller.scrollLeft) + "px";
    bar.style.top = (el._vzHf.kind === "headers" ? r.bottom + 4 : r.top - 34) - host.top + this.scroller.scrollTop + "px";
    this.scroller.append(bar);
    this.hfBar = bar;
  };

  V.updateZoomBox = function () {
    var z = this.zoom / 100;
    this.content.style.transform = z === 1 ? "" : "scale(" + z + ")";
    this.zoomBox.style.width = this.content.offsetWidth * z + "px";
    this.zoomBox.style.height = this.content.offsetHeight * z + "px";
  };
  V.setZoom = function (percent) {
    this.zoom = percent;
    this.updateZoomBox();
    this.shell.showZoom(percent);
  };

  // Re-renders what the operations touched; a change of the body's block
  // list keeps the elements of untouched blocks.
  V.refresh = function (ops, selAfter) {
    var model = this.api.model, dirty = new Set(), structural = false, self = this;
    this.pathCache = null;
    // List definitions only change markers, which are brought up to date below.
    ops = ops.filter(function (op) { return op.p[0] !== "numbering"; });
    if (ops.some(function (op) { return op.p[0] !== "body"; })) { this.sel = selAfter || this.sel; this.render(); this.applyDomSelection(); return; }
    ops.forEach(function (op) {
      if (op.p.length === 1) structural = true;
      else dirty.add(op.p[1]);
    });
    dirty.forEach(function (i) {
      var b = model.body[i];
      if (!b) return;
      var old = self.blockEls.get(b);
      var el = self.renderBlock(b);
      if (old && old.parentNode) old.parentNode.replaceChild(el, old);
    });
    if (structural) {
      var keep = new Set(model.body);
      this.blockEls.forEach(function (el, b) { if (!keep.has(b)) { el.remove(); self.blockEls.delete(b); } });
      var prev = null;
      model.body.forEach(function (b) {
        var el = self.blockEls.get(b) || self.renderBlock(b);
        var want = prev ? prev.nextSibling : self.sheet.firstChild;
        while (want && want.classList && want.classList.contains("vz-break")) want = want.nextSibling;
        if (want !== el) self.sheet.insertBefore(el, want);
        prev = el;
      });
    }
    this.updateMarkers();
    this.updateNotes();
    if (this.isFindOpen()) { this.findMatches = this.api.findAll(this.findIn.value, this.findOptions()); this.drawFind(); }
    this.clearPictureFrame();
    this.paginate();
    if (selAfter) this.setSelection(selAfter);
    this.updateToolbar();
    this.shell.updateHistoryButtons();
    this.scheduleSpelling();
  };

  // List markers depend on every list paragraph before: after an edit the
  // markers that changed are put on their elements.
  V.computeMarkers = function () {
    var model = this.api.model;
    return AscWord.Format.listMarkers(model, AscWord.walk(model).map(function (q) { return resolve(model, q.c.concat(q.i)); }));
  };
  V.updateMarkers = function () {
    var next = this.computeMarkers(), self = this;
    this.paraEls.forEach(function (el, p) {
      var m = next.get(p), text = m ? m.text : null;
      if (el.getAttribute("data-marker") === text) return;
      if (text === null) el.removeAttribute("data-marker");
      else el.setAttribute("data-marker", text);
    });
    this.markers = next;
    self.refreshStyles();
  };

  // ---------------------------------------------------------------- positions

  V.paraPath = function (p) {
    if (!this.pathCache) {
      var m = new Map(), model = this.api.model;
      AscWord.walk(model).forEach(function (q) { m.set(resolve(model, q.c.concat(q.i)), q); });
      (this.notes || []).forEach(function (n) {
        var c = n.path.concat("note", "blocks");
        n.note.blocks.forEach(function (b, i) { if (Para.isPara(b)) m.set(b, { c: c, i: i }); });
      });
      this.pathCache = m;
    }
    return this.pathCache.get(p) || null;
  };

  // The text nodes, pictures and objects of a paragraph element in order;
  // a picture or an object is one character, whatever it shows inside.
  function leaves(el) {
    var out = [];
    (function visit(n) {
      for (var c = n.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) out.push(c);
        else if (c.nodeType === 1 && (c.tagName === "IMG" || c.hasAttribute("data-object"))) out.push(c);
        else if (c.nodeType === 1) visit(c);
      }
    })(el);
    return out;
  }

  // Model position of a DOM point, or null when it is outside the document.
  V.domToPos = function (node, offset) {
    if (!node || !this.content.contains(node)) return null;
    var el = node.nodeType === 1 ? node : node.parentNode;
    // A point inside an inline object stands before the object.
    var obj = el.closest ? el.closest("[data-object]") : null;
    if (obj && obj.parentNode && obj.tagName === "SPAN") {
      node = obj.parentNode;
      offset = Array.prototype.indexOf.call(node.childNodes, obj);
      el = node;
    }
    var pel = el.closest ? el.closest("p.vz-p") : null;
    if (!pel) {
      // A point between blocks: take the nearest paragraph.
      var child = node.nodeType === 1 ? (node.childNodes[offset] || node.childNodes[offset - 1]) : null;
      var probe = child && child.nodeType === 1 ? child : el;
      pel = probe.querySelector ? probe.querySelector("p.vz-p") : null;
      if (!pel) return null;
      var q0 = this.paraPath(pel._vzPara);
      return q0 ? Para.P(q0.c, q0.i, 0) : null;
    }
    var q = this.paraPath(pel._vzPara);
    if (!q) return null;
    var o = 0, list = leaves(pel);
    if (node === pel || (node.nodeType === 1 && node !== pel && node.tagName !== "IMG")) {
      // Element point: count the leaves before the child at offset.
      var stop = node.childNodes[offset] || null;
      for (var i = 0; i < list.length; i++) {
        if (stop && (stop === list[i] || (stop.compareDocumentPosition(list[i]) & 2) === 0 && stop.contains(list[i]))) break;
        if (stop && (stop.compareDocumentPosition(list[i]) & 4)) break;
        o += list[i].nodeType === 3 ? list[i].length : 1;
      }
    } else {
      for (var k = 0; k < list.length; k++) {
        if (list[k] === node) { o += node.nodeType === 3 ? offset : 0; break; }
        o += list[k].nodeType === 3 ? list[k].length : 1;
      }
    }
    return Para.P(q.c, q.i, Math.min(o, Para.paraLen(pel._vzPara)));
  };

  V.posToDom = function (pos) {
    var p;
    try { p = resolve(this.api.model, pos.c.concat(pos.i)); } catch (e) { return null; }
    var el = this.paraEls.get(p);
    if (!el) return null;
    var o = pos.o, list = leaves(el);
    for (var i = 0; i < list.length; i++) {
      var n = list[i], len = n.nodeType === 3 ? n.length : 1;
      if (o <= len && n.nodeType === 3) return { node: n, offset: o };
      if (o === 0) return { node: n.parentNode, offset: Array.prototype.indexOf.call(n.parentNode.childNodes, n) };
      o -= len;
      if (o === 0 && n.nodeType === 1) return { node: n.parentNode, offset: Array.prototype.indexOf.call(n.parentNode.childNodes, n) + 1 };
    }
    return { node: el, offset: 0 };
  };

  V.syncFromDom = function () {
    var s = root.getSelection();
    if (!s || !s.rangeCount || !this.api.model) return;
    var a = this.domToPos(s.anchorNode, s.anchorOffset), f = this.domToPos(s.focusNode, s.focusOffset);
    if (a && f) {
      var changed = !this.sel || Para.cmpPos(a, this.sel.a) || Para.cmpPos(f, this.sel.f);
      this.sel = { a: a, f: f };
      if (changed) this.api._pendingProps = null;
    }
  };

  V.getSelection = function () {
    if (this.composing) return this.sel;
    this.syncFromDom();
    return this.sel;
  };
  V.setSelection = function (sel) {
    this.sel = sel;
    this.applyDomSelection();
    this.updateToolbar();
  };
  V.applyDomSelection = function () {
    if (!this.sel) return;
    var a = this.posToDom(this.sel.a), f = this.posToDom(this.sel.f), s = root.getSelection();
    if (!a || !f || !s) return;
    try { s.setBaseAndExtent(a.node, a.offset, f.node, f.offset); } catch (e) { return; }
    this.scrollCaretIntoView(f);
    this.updateStatus();
  };
  V.scrollCaretIntoView = function (pt) {
    var r = doc.createRange();
    try { r.setStart(pt.node, pt.offset); r.collapse(true); } catch (e) { return; }
    var rects = typeof r.getClientRects === "function" ? r.getClientRects() : [];
    var rect = rects[0] || (pt.node.nodeType === 1 ? pt.node.getBoundingClientRect() : pt.node.parentNode.getBoundingClientRect());
    var box = this.scroller.getBoundingClientRect();
    if (rect.bottom > box.bottom - 20) this.scroller.scrollTop += rect.bottom - box.bottom + 40;
    else if (rect.top < box.top + 10) this.scroller.scrollTop -= box.top - rect.top + 40;
  };

  // ---------------------------------------------------------------- input

  V.bindInput = function () {
    var self = this, api = this.api, c = this.content;
    c.addEventListener("beforeinput", function (e) { self.onBeforeInput(e); });
    c.addEventListener("compositionstart", function () { self.syncFromDom(); self.composing = true; });
    c.addEventListener("compositionend", function (e) {
      self.composing = false;
      var text = e.data || "";
      // The browser already changed the text; put the model's text back and insert properly.
      self.refresh([{ t: "set", p: ["body", self.sel ? self.topIndex(self.sel.f) : 0] }], null);
      self.applyDomSelection();
      if (text) api.asc_typeText(text);
    });
    c.addEventListener("keydown", function (e) { self.onKeyDown(e); });
    c.addEventListener("contextmenu", function (e) { self.onContextMenu(e); });
    // A double click on a header or footer edits it; one on the text goes back.
    c.addEventListener("dblclick", function (e) {
      var hf = e.target.closest && e.target.closest(".vz-hf");
      if (hf && (!self.hfEdit || self.hfEdit.el !== hf)) { e.preventDefault(); self.enterHeaderFooter(hf); }
      else if (!hf && self.hfEdit) { self.leaveHeaderFooter(); }
    });
    c.addEventListener("drop", function (e) { e.preventDefault(); });
    c.addEventListener("dragstart", function (e) { e.preventDefault(); });
    this.watchSelectedObject();
    doc.addEventListener("selectionchange", function () {
      if (self.composing || !self.api.model) return;
      var s = root.getSelection();
      if (s && s.anchorNode && c.contains(s.anchorNode)) { self.syncFromDom(); self.updateToolbarSoon(); }
    });
    doc.addEventListener("copy", function (e) { if (self.ownsEvent(e)) { self.syncFromDom(); AscCommon.g_clipboardBase.fillEvent(e); } });
    doc.addEventListener("cut", function (e) {
      if (!self.ownsEvent(e)) return;
      self.syncFromDom();
      if (AscCommon.g_clipboardBase.fillEvent(e)) api.deleteSelection();
    });
    doc.addEventListener("paste", function (e) { if (self.ownsEvent(e)) { self.syncFromDom(); AscCommon.g_clipboardBase.readEvent(e); } });
    doc.addEventListener("keydown", function (e) {
      if (e.defaultPrevented) return;
      if (c.contains(e.target)) return;
      if (e.target && /INPUT|SELECT|TEXTAREA/.test(e.target.tagName)) return;
      if (self.shell.handleShortcut(e)) e.preventDefault();
    });
    c.addEventListener("click", function (e) {
      var link = (e.ctrlKey || e.metaKey) && e.target.closest ? e.target.closest(".vz-link") : null;
      if (link) { e.preventDefault(); self.openLink(link.getAttribute("data-href")); }
    });
    c.addEventListener("mousedown", function (e) {
      if (e.target.tagName === "IMG" && e.target.classList.contains("vz-pic")) { e.preventDefault(); self.selectPicture(e.target); }
      else self.clearPictureFrame();
    });
    this.scroller.addEventListener("mousedown", function (e) {
      if (e.target === self.scroller || e.target === self.zoomBox) { e.preventDefault(); self.focus(); }
    });
    this.updateToolbarSoon = D.throttleFrame(function () { self.updateToolbar(); self.updateStatus(); });
    // Ctrl + wheel zooms the document, not the page.
    this.scroller.addEventListener("wheel", function (e) {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      api.zoom(api.getZoom() + (e.deltaY < 0 ? 10 : -10));
    }, { passive: false });
  };
  // A clicked picture is selected (as one character) and gets a corner
  // handle that resizes it with its proportions kept.
  V.selectPicture = function (img) {
    var list = img.parentNode, pel = img.closest("p.vz-p"), q = pel && this.paraPath(pel._vzPara);
    if (!q) return;
    var pos = this.domToPos(list, Array.prototype.indexOf.call(list.childNodes, img));
    if (!pos) return;
    this.setSelection({ a: pos, f: Para.P(pos.c, pos.i, pos.o + 1) });
    this.clearPictureFrame();
    var self = this, frame = D.el("div", { className: "vz-pic-frame" }), handle = D.el("div", { className: "vz-pic-handle" });
    frame.append(handle);
    this.zoomBox.append(frame);
    this.picFrame = frame;
    var place = function (w, h) {
      var r = img.getBoundingClientRect(), box = self.zoomBox.getBoundingClientRect();
      Object.assign(frame.style, { left: r.left - box.left + "px", top: r.top - box.top + "px", width: (w || r.width) + "px", height: (h || r.height) + "px" });
    };
    place();
    handle.addEventListener("mousedown", function (e) {
      e.preventDefault();
      e.stopPropagation();
      var r = img.getBoundingClientRect(), ratio = r.height / r.width, x0 = e.clientX, w0 = r.width, z = self.zoom / 100;
      var move = function (ev) { var w = Math.max(8, w0 + ev.clientX - x0); place(w, w * ratio); };
      var up = function (ev) {
        doc.removeEventListener("mousemove", move);
        doc.removeEventListener("mouseup", up);
        var w = Math.max(8, w0 + ev.clientX - x0) / z / PX;
        self.clearPictureFrame();
        if (Math.abs(ev.clientX - x0) > 1) self.api.asc_setPictureSize(pos, w, w * ratio);
      };
      doc.addEventListener("mousemove", move);
      doc.addEventListener("mouseup", up);
    });
  };
  V.clearPictureFrame = function () {
    if (this.picFrame) { this.picFrame.remove(); this.picFrame = null; }
  };

  V.ownsEvent = function (e) {
    var tgt = e.target;
    if (tgt && tgt.closest && tgt.closest("input,textarea,select")) return false;
    return true;
  };
  V.topIndex = function (pos) { return pos.c.length > 1 ? pos.c[1] : pos.i; };

  V.onBeforeInput = function (e) {
    var api = this.api, type = e.inputType;
    // A header or footer being edited takes the browser's own editing.
    if (this.inHeaderFooter(e)) return;
    if (type === "insertCompositionText") return;
    e.preventDefault();
    if (!api.canEdit()) return;
    this.syncFromDom();
    switch (type) {
      case "insertText":
      case "insertReplacementText": {
        var text = e.data;
        if (text == null && e.dataTransfer) text = e.dataTransfer.getData("text/plain");
        if (text) api.asc_typeText(text);
        break;
      }
      case "insertParagraph":
        api.asc_enter();
        break;
      case "insertLineBreak":
        api.asc_lineBreak();
        break;
      case "deleteContentBackward": api.asc_backspace(); break;
      case "deleteContentForward": api.asc_delete(); break;
      case "deleteWordBackward":
      case "deleteWordForward":
      case "deleteSoftLineBackward":
      case "deleteHardLineBackward":
        this.deleteWord(type === "deleteWordForward");
        break;
      case "historyUndo": api.asc_Undo(); break;
      case "historyRedo": api.asc_Redo(); break;
      case "formatBold": api.toggleRunProp("bold"); break;
      case "formatItalic": api.toggleRunProp("italic"); break;
      case "formatUnderline": api.toggleRunProp("underline"); break;
      default: break;
    }
  };

  V.deleteWord = function (forward) {
    var sel = this.sel;
    if (!sel) return;
    if (!Para.collapsed(sel)) { this.api.deleteSelection(); return; }
    var p = Para.para(this.api.model, sel.f), text = Para.paraText(p), o = sel.f.o, k = o;
    if (forward) { while (k < text.length && /\s/.test(text[k])) k++; while (k < text.length && !/\s/.test(text[k])) k++; }
    else { while (k > 0 && /\s/.test(text[k - 1])) k--; while (k > 0 && !/\s/.test(text[k - 1])) k--; }
    if (k === o) { if (forward) this.api.asc_delete(); else this.api.asc_backspace(); return; }
    // Through the page's selection too: the engine reads the selection from it.
    this.setSelection({ a: Para.P(sel.f.c, sel.f.i, Math.min(o, k)), f: Para.P(sel.f.c, sel.f.i, Math.max(o, k)) });
    this.api.deleteSelection();
  };

  V.onKeyDown = function (e) {
    var api = this.api;
    if (this.composing || e.isComposing) return;
    var mod = e.ctrlKey || e.metaKey, key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (this.inHeaderFooter(e)) {
      if (key === "Escape") { e.preventDefault(); this.leaveHeaderFooter(); return; }
      // Saving and other commands see the header as typed.
      if (!mod) return;
      this.leaveHeaderFooter();
    }
    if (this.shell.handleShortcut(e)) { e.preventDefault(); return; }
    // Ctrl+Alt+F and Ctrl+Alt+D: a footnote or an endnote at the caret.
    if (mod && e.altKey && !e.shiftKey && (e.code === "KeyF" || e.code === "KeyD" || key === "f" || key === "d")) {
      e.preventDefault();
      this.insertNote(e.code === "KeyD" || key === "d" ? "endnote" : "footnote");
      return;
    }
    if (mod && !e.altKey && !e.shiftKey) {
      var handled = true;
      this.syncFromDom();
      switch (key) {
        case "b": api.toggleRunProp("bold"); break;
        case "i": api.toggleRunProp("italic"); break;
        case "u": api.toggleRunProp("underline"); break;
        case "e": api.put_PrAlign("center"); break;
        case "l": api.put_PrAlign("left"); break;
        case "r": api.put_PrAlign("right"); break;
        case "j": api.put_PrAlign("justify"); break;
        case "a": api.asc_selectAll(); break;
        case "f": this.showFind(false); break;
        case "Enter": api.asc_pageBreak(); break;
        case "h": this.showFind(true); break;
        case "k": this.linkDialog(); break;
        case "=": case "+": api.zoomIn(); break;
        case "-": api.zoomOut(); break;
        default: handled = false;
      }
      if (handled) { e.preventDefault(); return; }
    }
    if (key === "Tab" && !mod) {
      e.preventDefault();
      this.syncFromDom();
      var inList = api.isInList(), atStart = Para.collapsed(this.sel) ? this.sel.f.o === 0 : true;
      if (inList && atStart) api.asc_listLevel(e.shiftKey ? -1 : 1);
      else if (AscWord.tableCellOf(this.sel.f)) this.moveCell(e.shiftKey ? -1 : 1);
      else api.asc_typeText("\t");
      return;
    }
    // Ctrl+Backspace and Ctrl+Delete remove a word, whatever the browser would do.
    if ((key === "Backspace" || key === "Delete") && mod && !e.altKey && !e.shiftKey) { e.preventDefault(); this.syncFromDom(); this.deleteWord(key === "Delete"); return; }
    if (key === "Backspace" && !mod && !e.altKey) { e.preventDefault(); this.syncFromDom(); api.asc_backspace(); return; }
    if (key === "Delete" && !mod && !e.altKey) { e.preventDefault(); this.syncFromDom(); api.asc_delete(); return; }
    if (key === "Enter" && !mod && !e.altKey) { e.preventDefault(); this.syncFromDom(); if (e.shiftKey) api.asc_lineBreak(); else api.asc_enter(); return; }
  };

  V.moveCell = function (dir) {
    var cell = AscWord.tableCellOf(this.sel.f), table = this.api.model.body[cell.t];
    var flat = [];
    table.rows.forEach(function (row, r) { row.forEach(function (c, k) { flat.push([r, k]); }); });
    var at = flat.findIndex(function (x) { return x[0] === cell.r && x[1] === cell.k; }) + dir;
    // Tab in the last cell adds a row and goes to its first cell.
    if (at >= flat.length && dir > 0 && this.api.asc_tableInsertRow(true)) {
      var nc = ["body", cell.t, "rows", table.rows.length - 1, 0, "blocks"];
      this.setSelection(Para.caret(Para.P(nc, 0, 0)));
      return;
    }
    if (at < 0 || at >= flat.length) return;
    var c = ["body", cell.t, "rows", flat[at][0], flat[at][1], "blocks"];
    // The cell's first paragraph: an object before it takes no caret.
    var k = Math.max(0, resolve(this.api.model, c).findIndex(Para.isPara));
    var len = Para.paraLen(resolve(this.api.model, c.concat(k)));
    this.setSelection({ a: Para.P(c, k, 0), f: Para.P(c, k, len) });
  };

  V.insertTableDialog = function () {
    var api = this.api, self = this;
    this.syncFromDom();
    this.shell.dialog(t("insertTable"), [["cols", t("columns"), 3], ["rows", t("rows"), 3]], function (v) {
      self.focus();
      api.asc_insertTable(v.rows || 1, v.cols || 1);
    });
  };

  // Insert or edit a link: the address and the text shown; on a link, a
  // button takes the link away.
  V.linkDialog = function () {
    var api = this.api, self = this;
    this.syncFromDom();
    var cur = api.getLinkAt(), sel = api._sel();
    var shown = cur ? cur.text : api._selectedText(sel);
    var extra = null;
    if (cur) {
      extra = D.el("button", { type: "button", className: "vz-link-remove", text: t("removeLink") });
      extra.addEventListener("click", function () {
        var back = extra.closest(".vz-dialog-back");
        if (back) back.remove();
        api.asc_removeHyperlink();
        self.focus();
      });
    }
    this.shell.dialog(t("hyperlink"), [["href", t("linkAddress"), cur ? cur.href : ""], ["text", t("linkText"), shown || ""]], function (v) {
      self.focus();
      // Text over several paragraphs cannot be retyped here; it keeps its text.
      api.asc_setHyperlink({ href: v.href, text: shown === null ? undefined : v.text });
    }, extra);
    if (shown === null) {
      var inputs = doc.querySelectorAll(".vz-dialog input");
      if (inputs.length) inputs[inputs.length - 1].disabled = true;
    }
  };

  V.onContextMenu = function (e) {
    var api = this.api, self = this;
    e.preventDefault();
    this.syncFromDom();
    var items = [];
    var word = this.misspelledAt(this.sel && this.sel.f);
    if (word) {
      this.requestSuggestions(word, e.clientX, e.clientY);
      return;
    }
    items.push([t("cut"), function () { self.shell.clipboard("Cut", "cut"); }], [t("copy"), function () { self.shell.clipboard("Copy", "copy"); }], [t("paste"), function () { self.shell.clipboard("Paste", "paste"); }]);
    if (api.isInTable()) {
      items.push("-",
        [t("rowAbove"), function () { api.asc_tableInsertRow(false); }], [t("rowBelow"), function () { api.asc_tableInsertRow(true); }],
        [t("colLeft"), function () { api.asc_tableInsertColumn(false); }], [t("colRight"), function () { api.asc_tableInsertColumn(true); }],
        "-", [t("deleteRow"), function () { api.asc_tableDeleteRow(); }], [t("deleteColumn"), function () { api.asc_tableDeleteColumn(); }],
        [t("deleteTable"), function () { api.asc_tableDelete(); }]);
    }
    this.shell.popup(e.clientX, e.clientY, items);
  };

  // ---------------------------------------------------------------- toolbar state

  V.updateToolbar = function () {
    if (!this.api.model || !this.btnBold) return;
    var p = this.api.getCurrentProps();
    this.btnBold.toggle(p.run.bold);
    this.btnItalic.toggle(p.run.italic);
    this.btnUnderline.toggle(p.run.underline);
    this.btnStrike.toggle(p.run.strike);
    this.styleSel.value = p.para.styleId || p.para.style || "Normal";
    this.btnBullets.toggle(p.para.list === "bullet");
    this.btnNumbers.toggle(p.para.list === "number");
    var font = p.run.font || "Carlito";
    if (!Array.prototype.some.call(this.fontSel.options, function (o) { return o.value === font; })) this.refreshFonts();
    this.fontSel.value = font;
    this.fontSel.style.fontFamily = cssFamily(font);
    if (doc.activeElement !== this.sizeSel) this.sizeSel.value = String(p.run.size || 11);
    this.colorIn.value = "#" + (p.run.color || "000000").toLowerCase();
    var align = p.para.align || "left";
    Object.keys(this.alignBtns).forEach(function (k) { this.alignBtns[k].toggle(k === align); }, this);
  };

  V.updateStatus = function () {
    if (!this.pageOfBlock || !this.api.model) return;
    this.updateCountsSoon();
    var cur = 1;
    if (this.sel) {
      var top = this.api.model.body[this.sel.f.c.length > 1 ? this.sel.f.c[1] : this.sel.f.i];
      if (this.pageOfBlock.has(top)) cur = this.pageOfBlock.get(top) + 1;
    }
    this.pageLabel.textContent = t("pageOf", cur, this.pageCount);
  };

  V.commitPendingInput = function () {};
  // Before a menu copy or cut: the focus moved to the editing area, so put
  // the document's selection back into it.
  V.prepareCopy = function () { if (this.sel) this.applyDomSelection(); };

  // ---------------------------------------------------------------- spelling

  V.onSpellEnabled = function () { this.resetSpelling(); };
  V.onSpellLanguages = function (lcids) {
    this.fillLanguages(lcids.map(Number).concat([this.spell.lang]));
    this.resetSpelling();
  };
  V.resetSpelling = function () {
    this.spell.checked = new Map();
    this.spell.bad = new Map();
    this.spell.pending = new Map();
    this.scheduleSpelling();
  };
  V.scheduleSpelling = function () {
    var self = this;
    if (!this.api._spellEnabled || !this.api.model) return;
    clearTimeout(this.spell.timer);
    this.spell.timer = setTimeout(function () { self.checkSpelling(); }, 400);
  };
  // Sends the paragraphs whose text changed since their last check, a
  // slice at a time, so a long document does not flood the host.
  V.checkSpelling = function () {
    var sp = this.spell, api = this.api, model = api.model, self = this;
    if (!model || !api.spellCanCheck(sp.lang)) { this.drawSpelling(); return; }
    var sent = 0;
    AscWord.walk(model).some(function (q) {
      var p = resolve(model, q.c.concat(q.i)), text = Para.paraText(p);
      if (sp.checked.get(p) === text) return false;
      sp.checked.set(p, text);
      var words = Para.words(text);
      if (!words.length) { sp.bad.delete(p); return false; }
      var id = sp.recalc++;
      sp.pending.set(id, { para: p, text: text, words: words });
      api.spellRequest({ type: "spell", usrWords: words.map(function (w) { return w.word; }), usrLang: words.map(function () { return sp.lang; }), ParagraphId: id, RecalcId: id });
      return ++sent >= 40;
    });
    if (sent >= 40) sp.timer = setTimeout(function () { self.checkSpelling(); }, 50);
    this.drawSpelling();
  };
  V.onSpellAnswer = function (answer) {
    if (!answer || typeof answer !== "object") return;
    var sp = this.spell, task = sp.pending.get(answer.RecalcId);
    if (!task) return;
    sp.pending.delete(answer.RecalcId);
    if (answer.type === "suggest") { if (task.onSuggest) task.onSuggest(answer.usrSuggest && answer.usrSuggest[0] || []); return; }
    if (Para.paraText(task.para) !== task.text) return;
    var bad = [];
    (answer.usrCorrect || []).forEach(function (ok, i) { if (!ok && task.words[i]) bad.push(task.words[i]); });
    if (bad.length) sp.bad.set(task.para, bad); else sp.bad.delete(task.para);
    var self = this;
    clearTimeout(sp.drawTimer);
    sp.drawTimer = setTimeout(function () { self.drawSpelling(); }, 30);
  };
  V.drawSpelling = function () {
    if (!root.CSS || !root.CSS.highlights || typeof root.Highlight !== "function") return;
    var ranges = [], self = this;
    this.spell.bad.forEach(function (words, p) {
      if (!self.paraEls.has(p)) return;
      var q = self.paraPath(p);
      if (!q) return;
      words.forEach(function (w) {
        var a = self.posToDom(Para.P(q.c, q.i, w.start)), b = self.posToDom(Para.P(q.c, q.i, w.end));
        if (!a || !b) return;
        try { var r = new root.StaticRange({ startContainer: a.node, startOffset: a.offset, endContainer: b.node, endOffset: b.offset }); ranges.push(r); } catch (e) { /* skip */ }
      });
    });
    root.CSS.highlights.set("vz-spell", new root.Highlight(...ranges));
  };
  V.misspelledAt = function (pos) {
    if (!pos) return null;
    var p;
    try { p = Para.para(this.api.model, pos); } catch (e) { return null; }
    var list = this.spell.bad.get(p) || [];
    for (var i = 0; i < list.length; i++) if (pos.o >= list[i].start && pos.o <= list[i].end) return { pos: pos, para: p, w: list[i] };
    return null;
  };
  V.requestSuggestions = function (hit, x, y) {
    var sp = this.spell, api = this.api, self = this, id = sp.recalc++;
    var show = function (list) {
      var items = (list || []).slice(0, 8).map(function (s) {
        return [s, function () {
          self.setSelection({ a: Para.P(hit.pos.c, hit.pos.i, hit.w.start), f: Para.P(hit.pos.c, hit.pos.i, hit.w.end) });
          api.asc_typeText(s);
        }];
      });
      if (!items.length) items.push([t("noSuggestions"), null]);
      items.push("-", [t("addToDictionary"), function () {
        api.spellRequest({ type: "add", usrWords: [hit.w.word] });
        self.resetSpelling();
      }]);
      self.shell.popup(x, y, items);
    };
    sp.pending.set(id, { para: hit.para, text: Para.paraText(hit.para), words: [hit.w], onSuggest: show });
    api.spellRequest({ type: "suggest", usrWords: [hit.w.word], usrLang: [sp.lang], ParagraphId: id, RecalcId: id });
  };

  // A web, mail or telephone link opens in a new window, which the
  // application hands to the system's default handler; a link to a place
  // in the document is not followed.
  V.openLink = function (href) {
    if (!/^(https?:|mailto:|tel:)/i.test(String(href || ""))) return false;
    root.open(href, "_blank", "noopener");
    return true;
  };

  // ---------------------------------------------------------------- find and replace

  // The find bar (Ctrl+F) and its replace row (Ctrl+H); every match is
  // highlighted, the current one more strongly.
  V.buildFind = function () {
    var self = this, api = this.api;
    var bar = this.findBar = D.el("div", { className: "vz-find", id: "vz-find-bar" });
    var row1 = D.el("div", { className: "row" }), row2 = D.el("div", { className: "row replace" });
    this.findIn = D.el("input", { type: "text", className: "find-text", placeholder: t("find") });
    this.replaceIn = D.el("input", { type: "text", className: "replace-text", placeholder: t("replaceWith") });
    var check = function (cls, label) {
      var box = D.el("input", { type: "checkbox", className: cls }), l = D.el("label", {});
      l.append(box, D.el("span", { text: label }));
      box.addEventListener("change", function () { self.updateFind(true); });
      return [l, box];
    };
    var mc = check("match-case", t("matchCase")), ww = check("whole-word", t("wholeWords"));
    this.findCase = mc[1];
    this.findWhole = ww[1];
    this.findCount = D.el("span", { className: "count", text: "" });
    var btn = function (cls, text, fn) {
      var b = D.el("button", { type: "button", className: cls, text: text });
      b.addEventListener("mousedown", function (e) { e.preventDefault(); });
      b.addEventListener("click", fn);
      return b;
    };
    row1.append(this.findIn, btn("prev", "\u2191", function () { self.findStep(true); }), btn("next", "\u2193", function () { self.findStep(false); }),
      mc[0], ww[0], this.findCount, btn("close", "\u00d7", function () { self.hideFind(); }));
    row2.append(this.replaceIn, btn("replace-one", t("replace"), function () { self.replaceStep(false); }),
      btn("replace-all", t("replaceAll"), function () { self.replaceStep(true); }));
    bar.append(row1, row2);
    this.findIn.addEventListener("input", function () { self.updateFind(true); });
    var keys = function (e) {
      if (e.key === "Escape") { e.preventDefault(); self.hideFind(); }
      else if (e.key === "Enter") { e.preventDefault(); if (e.target === self.replaceIn) self.replaceStep(false); else self.findStep(e.shiftKey); }
    };
    this.findIn.addEventListener("keydown", keys);
    this.replaceIn.addEventListener("keydown", keys);
    this.shell.main.append(bar);
  };
  V.findOptions = function () { return { matchCase: this.findCase.checked, wholeWord: this.findWhole.checked }; };
  V.showFind = function (withReplace) {
    if (!this.findBar) this.buildFind();
    this.findBar.classList.add("open");
    this.findBar.classList.toggle("with-replace", !!withReplace);
    var sel = this.sel, text = "";
    if (sel && !Para.collapsed(sel) && Para.samePath(sel.a.c, sel.f.c) && sel.a.i === sel.f.i) {
      var r = Para.ordered(sel);
      text = Para.paraText(Para.para(this.api.model, r.s)).slice(r.s.o, r.e.o);
    }
    if (text && text.indexOf("\ufffc") < 0) this.findIn.value = text;
    this.findIn.focus();
    this.findIn.select();
    this.updateFind(false);
  };
  V.hideFind = function () {
    if (!this.findBar) return;
    this.findBar.classList.remove("open");
    this.findMatches = [];
    this.drawFind();
    this.focus();
  };
  V.isFindOpen = function () { return !!(this.findBar && this.findBar.classList.contains("open")); };
  // Recounts and redraws the matches; `jump` goes to the first one from the caret.
  V.updateFind = function (jump) {
    if (!this.isFindOpen()) return;
    var q = this.findIn.value;
    this.findMatches = this.api.findAll(q, this.findOptions());
    if (jump && q) {
      // Typing on in the find field keeps the match that is selected when it still matches.
      if (this.sel && !Para.collapsed(this.sel)) this.setSelection(Para.caret(Para.ordered(this.sel).s));
      var at = this.api.asc_findText(q, this.findOptions(), false);
      this.findCurrent = at ? at.index : -1;
      this.findIn.focus();
    }
    this.showFindCount();
    this.drawFind();
  };
  V.showFindCount = function () {
    var n = this.findMatches.length;
    this.findCount.textContent = !this.findIn.value ? "" : n ? t("matchOf", this.findCurrent >= 0 ? this.findCurrent + 1 : 0, n) : t("noMatches");
  };
  V.findStep = function (backward) {
    var at = this.api.asc_findText(this.findIn.value, this.findOptions(), backward);
    this.findCurrent = at ? at.index : -1;
    this.findMatches = this.api.findAll(this.findIn.value, this.findOptions());
    this.showFindCount();
    this.drawFind();
  };
  V.replaceStep = function (all) {
    var n = this.api.asc_replaceText(this.findIn.value, this.replaceIn.value, this.findOptions(), all);
    this.findMatches = this.api.findAll(this.findIn.value, this.findOptions());
    var sel = this.sel, self = this;
    this.findCurrent = this.findMatches.findIndex(function (m) { return sel && Para.samePath(m.c, sel.a.c) && m.i === sel.a.i && Math.min(sel.a.o, sel.f.o) === m.start; });
    this.showFindCount();
    if (all) this.findCount.textContent = t("replacedCount", n);
    this.drawFind();
    setTimeout(function () { if (self.isFindOpen()) self.replaceIn.focus(); }, 0);
  };
  V.drawFind = function () {
    if (!root.CSS || !root.CSS.highlights || typeof root.Highlight !== "function") return;
    var all = [], cur = [], self = this;
    (this.findMatches || []).forEach(function (m, k) {
      var a = self.posToDom(Para.P(m.c, m.i, m.start)), b = self.posToDom(Para.P(m.c, m.i, m.end));
      if (!a || !b) return;
      try { (k === self.findCurrent ? cur : all).push(new root.StaticRange({ startContainer: a.node, startOffset: a.offset, endContainer: b.node, endOffset: b.offset })); } catch (e) { /* skip */ }
    });
    root.CSS.highlights.set("vz-find", new root.Highlight(...all));
    root.CSS.highlights.set("vz-find-current", new root.Highlight(...cur));
  };

  // ---------------------------------------------------------------- compare

  V.showCompare = function (diff) {
    var box = D.el("div", { className: "vz-diff" });
    diff.filter(function (d) { return d.op !== "same"; }).slice(0, 500).forEach(function (d) {
      box.append(D.el("div", { className: d.op, text: (d.op === "add" ? "+ " : d.op === "remove" ? "− " : "") + String(d.text || "").replace(/\u0001table:/, "") }));
    });
    this.shell.dialog(t("compare").replace(/…$/, ""), [], null, box);
  };

  AscWord.WordView = WordView;
  root.Asc = root.Asc || {};
  root.Asc.asc_docs_api = AscWord.asc_docs_api;
})(window);
