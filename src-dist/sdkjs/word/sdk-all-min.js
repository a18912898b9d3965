/*
 * Word editor engine: the document model of paragraphs, runs, pictures and
 * simple tables, its editing commands and the word editor API. DOM-free, so
 * the same engine runs in the editor frame (with sdk-all.js as its view) and
 * headless.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon, Para = AscCommon.Para, clone = AscCommon.Ops.clone;
  var resolve = AscCommon.Ops.resolve;
  var AscWord = root.AscWord = root.AscWord || {};
  var Format = AscWord.Format;

  var DEFAULT_PAGE = { width: 595.3, height: 841.9, margin: { top: 72, right: 72, bottom: 72, left: 72 } };

  function pageOf(model) {
    var p = model.page || {}, m = p.margin || {};
    var d = DEFAULT_PAGE, dm = d.margin;
    return {
      width: num(p.width, d.width), height: num(p.height, d.height),
      margin: { top: num(m.top, dm.top), right: num(m.right, dm.right), bottom: num(m.bottom, dm.bottom), left: num(m.left, dm.left) }
    };
  }
  function num(v, d) { return typeof v === "number" && isFinite(v) && v >= 0 ? v : d; }

  var isOpaque = AscCommon.Carry.isOpaque;
  var PAGE_BREAK_XML = "<w:r><w:br w:type=\"page\"/></w:r>";
  // A page break as the file has it: an inline object holding a w:br of type page.
  function isPageBreak(run) { return !!run && run.type === "opaque" && /<w:br\b[^>]*w:type="page"/.test(String(run.xml || "")); }

  function normalizeBlocks(blocks) {
    blocks.forEach(function (b) {
      if (b && b.type === "table") normalizeTable(b);
      else if (b && !isOpaque(b)) Para.normalizeParagraph(b);
    });
    return blocks;
  }
  function normalizeTable(t) {
    if (!Array.isArray(t.rows)) t.rows = [];
    t.rows.forEach(function (row) {
      row.forEach(function (cell) {
        if (!Array.isArray(cell.blocks)) cell.blocks = [];
        // A cell keeps its objects; it needs one paragraph to hold a caret.
        cell.blocks = cell.blocks.filter(function (b) { return Para.isPara(b) || isOpaque(b); });
        if (!cell.blocks.some(Para.isPara)) cell.blocks.push({ type: "p", runs: [] });
        normalizeBlocks(cell.blocks);
      });
    });
  }
  function normalize(model) {
    if (!Array.isArray(model.body)) model.body = [];
    model.body = model.body.filter(function (b) { return b && typeof b === "object"; });
    normalizeBlocks(model.body);
    if (!model.body.length || !Para.isPara(model.body[model.body.length - 1])) model.body.push({ type: "p", runs: [] });
    // A note holds at least one paragraph, for its caret.
    notesOf(model).forEach(function (n) {
      n.note.blocks = n.note.blocks.filter(function (b) { return Para.isPara(b) || isOpaque(b); });
      if (!n.note.blocks.some(Para.isPara)) n.note.blocks.push({ type: "p", runs: [] });
      normalizeBlocks(n.note.blocks);
    });
    return model;
  }

  // ---------------------------------------------------------------- notes
  // A footnote or endnote rides on its reference, an inline object in the
  // text: {"type": "opaque", "note": {"kind", "blocks", ...}}. Deleting,
  // undoing and copying the reference take the note along.
  var NOTE_MARK_XML = {
    footnote: "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r>",
    endnote: "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:endnoteRef/></w:r>"
  };
  function noteOf(run) {
    var n = run && run.type === "opaque" ? run.note : null;
    return n && typeof n === "object" && (n.kind === "footnote" || n.kind === "endnote") && Array.isArray(n.blocks) ? n : null;
  }
  // The mark at the start of a note's text that repeats its number.
  function isNoteMark(run) { return !!run && run.type === "opaque" && /<w:(?:footnote|endnote)Ref\/>/.test(String(run.xml || "")); }
  // The notes in the order of their references, each kind numbered on its
  // own as the file says (format and start), else 1, 2, 3:
  // [{kind, path (of the reference run), run, note, label}].
  function notesOf(model) {
    var out = [], count = { footnote: 0, endnote: 0 }, rules = model.noteNumbering || {};
    bodyWalk(model).forEach(function (q) {
      var p = resolve(model, q.c.concat(q.i));
      (p.runs || []).forEach(function (run, k) {
        var note = noteOf(run);
        if (!note) return;
        var rule = rules[note.kind] || {}, first = typeof rule.start === "number" ? rule.start : 1;
        var label = Format.formatNumber(first + count[note.kind]++, rule.fmt || "decimal");
        out.push({ kind: note.kind, path: q.c.concat(q.i, "runs", k), run: run, note: note, label: label });
      });
    });
    return out;
  }
  // The container path of the note a position is in, or null in the body.
  function storyOf(pos) {
    var k = pos && pos.c ? pos.c.lastIndexOf("note") : -1;
    return k >= 0 ? pos.c.slice(0, k + 2) : null;
  }
  function sameStory(a, b) { return JSON.stringify(storyOf(a)) === JSON.stringify(storyOf(b)); }
  // While a command works inside a note, its paragraphs are the whole text.
  var story = null;
  function withStory(path, fn) {
    var before = story;
    story = path;
    try { return fn(); } finally { story = before; }
  }

  // Every paragraph in reading order, table cells row by row (the paragraphs
  // of the note being edited, inside one).
  function walk(model) {
    if (story) {
      var out = [], list = resolve(model, story);
      list.forEach(function (b, i) { if (Para.isPara(b)) out.push({ c: story, i: i }); });
      return out;
    }
    return bodyWalk(model);
  }
  function bodyWalk(model) {
    var out = [];
    function blocks(list, c) {
      list.forEach(function (b, i) {
        if (b.type === "table") {
          b.rows.forEach(function (row, r) {
            row.forEach(function (cell, k) { blocks(cell.blocks, c.concat(i, "rows", r, k, "blocks")); });
          });
        } else if (Para.isPara(b)) out.push({ c: c, i: i });
      });
    }
    blocks(model.body, ["body"]);
    return out;
  }

  function start(model) { var f = walk(model)[0]; return Para.caret(Para.P(f.c, f.i, 0)); }
  function end(model) {
    var all = walk(model), l = all[all.length - 1];
    return Para.P(l.c, l.i, Para.paraLen(resolve(model, l.c.concat(l.i))));
  }

  // The table a position is in: {t: body index, r, k} or null.
  function tableCellOf(pos) {
    if (pos.c.length === 6 && pos.c[0] === "body" && pos.c[2] === "rows") return { t: pos.c[1], r: pos.c[3], k: pos.c[4] };
    return null;
  }

  function contentWidth(model) {
    var pg = pageOf(model);
    return Math.max(72, pg.width - pg.margin.left - pg.margin.right);
  }

  // The caret at the start of a cell's first paragraph (objects take none).
  function cellCaret(model, c) {
    return Para.caret(Para.P(c, Math.max(0, resolve(model, c).findIndex(Para.isPara)), 0));
  }

  // ---------------------------------------------------------------- paragraph formatting and lists

  function selectedParas(model, sel) {
    var r = Para.ordered(sel);
    return Para.paragraphsBetween(model, r.s, r.e, walk);
  }
  function paraAt(model, q) { return resolve(model, q.c.concat(q.i)); }

  // Changes members of a paragraph's own properties ("props"); undefined
  // removes one. A line rule replaces the others.
  function setFormat(tx, q, changes) {
    var pp = q.c.concat(q.i), p = resolve(tx.model, pp);
    var props = Object.assign({}, p.props && typeof p.props === "object" ? p.props : {});
    var lineKeys = ["line", "lineExact", "lineAtLeast"];
    if (lineKeys.some(function (k) { return changes[k] !== undefined; })) lineKeys.forEach(function (k) { delete props[k]; });
    Object.keys(changes).forEach(function (k) { if (changes[k] === undefined) delete props[k]; else props[k] = changes[k]; });
    if (!Object.keys(props).length) { if (p.props !== undefined) tx.set(pp.concat("props")); return; }
    if (JSON.stringify(props) !== JSON.stringify(p.props || {})) tx.set(pp.concat("props"), props);
  }

  function listKind(model, p) {
    var para = Format.resolvePara(model, p), level = para.num && Format.levelOf(model, para.num);
    return level ? (level.fmt === "bullet" ? "bullet" : "number") : null;
  }

  function nextId(table) {
    var max = 0;
    Object.keys(table || {}).forEach(function (k) { if (/^\d+$/.test(k)) max = Math.max(max, Number(k)); });
    return String(max + 1);
  }

  // A new list of the kind in the document's list definitions; its id.
  function newList(tx, kind, start) {
    var n = tx.model.numbering;
    if (!n || typeof n !== "object" || Array.isArray(n)) { tx.set(["numbering"], { abstract: {}, nums: {} }); n = tx.model.numbering; }
    if (!n.abstract || typeof n.abstract !== "object") tx.set(["numbering", "abstract"], {});
    if (!n.nums || typeof n.nums !== "object") tx.set(["numbering", "nums"], {});
    var aid = nextId(tx.model.numbering.abstract), nid = nextId(tx.model.numbering.nums);
    var def = Format.listTemplate(kind === "bullet" ? "bullet" : "number");
    if (kind !== "bullet" && kind !== "number") def.levels[0].fmt = kind;
    if (start > 1) def.levels[0].start = start;
    tx.set(["numbering", "abstract", aid], def);
    tx.set(["numbering", "nums", nid], { abstract: aid });
    return nid;
  }

  // Takes a paragraph out of its list; a list its style gives is switched off.
  function leaveList(tx, q) {
    var p = paraAt(tx.model, q), own = Object.assign({}, p, { props: Object.assign({}, p.props || {}) });
    delete own.props.num;
    setFormat(tx, q, { num: Format.resolvePara(tx.model, own).num ? { id: "0" } : undefined });
  }

  var ListCmd = {
    // Bullets or numbers for the selected paragraphs, off when they all have them.
    toggle: function (tx, sel, kind) {
      var model = tx.model, paras = selectedParas(model, sel);
      if (paras.every(function (q) { return listKind(model, paraAt(model, q)) === kind; })) {
        paras.forEach(function (q) { leaveList(tx, q); });
        return sel;
      }
      // A list of the same kind just before goes on.
      var first = paras[0], container = resolve(model, first.c), prev = first.i > 0 ? container[first.i - 1] : null;
      var id = prev && Para.isPara(prev) && listKind(model, prev) === kind ? Format.resolvePara(model, prev).num.id : newList(tx, kind);
      paras.forEach(function (q) {
        var cur = Format.resolvePara(tx.model, paraAt(tx.model, q)).num;
        setFormat(tx, q, { num: { id: id, lvl: cur ? cur.lvl : 0 } });
      });
      return sel;
    },
    level: function (tx, sel, delta) {
      var model = tx.model;
      selectedParas(model, sel).forEach(function (q) {
        var num = Format.resolvePara(model, paraAt(model, q)).num;
        if (!num) return;
        var lvl = Math.max(0, Math.min(8, num.lvl + delta));
        if (lvl !== num.lvl) setFormat(tx, q, { num: { id: num.id, lvl: lvl } });
      });
      return sel;
    },
    // "* ", "- ", "1. ", "a) " typed at a paragraph's start begin a list.
    autoStart: function (tx, sel, prefix) {
      var m = /^(?:([*\-\u2022])|(\d{1,3})[.)]|([a-z])[.)])$/.exec(prefix);
      var kind = m[1] ? "bullet" : m[2] ? "number" : "lowerLetter";
      var start = m[2] ? Number(m[2]) : m[3] ? m[3].charCodeAt(0) - 96 : 1;
      var q = { c: sel.f.c, i: sel.f.i };
      Para.deleteInPara(tx, q.c.concat(q.i), 0, prefix.length);
      var container = resolve(tx.model, q.c), prev = q.i > 0 ? container[q.i - 1] : null;
      var id = kind === "bullet" && prev && Para.isPara(prev) && listKind(tx.model, prev) === "bullet" ? Format.resolvePara(tx.model, prev).num.id : newList(tx, kind, start);
      setFormat(tx, q, { num: { id: id, lvl: 0 } });
      return Para.caret(Para.P(q.c, q.i, 0));
    }
  };

  // ---------------------------------------------------------------- commands

  var Cmd = {
    typeText: function (tx, sel, text, pending) {
      var pos = Para.deleteRange(tx, sel, walk).f;
      var lines = String(text).replace(/\r\n?/g, "\n").split("\n");
      lines.forEach(function (line, n) {
        if (n > 0) pos = Para.splitParagraph(tx, pos);
        pos = Para.insertText(tx, pos, line, pending);
      });
      return Para.caret(pos);
    },
    enter: function (tx, sel) {
      var pos = Para.deleteRange(tx, sel, walk).f;
      return Para.caret(Para.splitParagraph(tx, pos));
    },
    backspace: function (tx, sel) { return Para.backspace(tx, sel, walk); },
    del: function (tx, sel) { return Para.deleteForward(tx, sel, walk); },
    deleteSelection: function (tx, sel) { return Para.deleteRange(tx, sel, walk); },
    setRunProps: function (tx, sel, props) { return Para.setRunProps(tx, sel, props, walk); },
    setParaProps: function (tx, sel, props) { return Para.setParaProps(tx, sel, props, walk); },
    insertPictures: function (tx, sel, pictures, maxW, maxH) {
      var pos = Para.deleteRange(tx, sel, walk).f;
      pictures.forEach(function (pic) {
        var size = AscCommon.fitPicture(pic.width, pic.height, maxW, maxH);
        var k = Para.splitAt(tx, Para.pathOf(pos), pos.o);
        tx.ins(Para.pathOf(pos).concat("runs"), k, [{ picture: pic.name, width: size.width, height: size.height }]);
        pos = Para.P(pos.c, pos.i, pos.o + 1);
      });
      return Para.caret(pos);
    },
    // A table goes into the body after the paragraph of the caret (after the
    // table when the caret is in one), followed by an empty paragraph.
    insertTable: function (tx, sel, rows, cols) {
      rows = Math.max(1, Math.min(100, rows | 0));
      cols = Math.max(1, Math.min(30, cols | 0));
      var pos = Para.ordered(sel).e, cell = tableCellOf(pos);
      var at = (cell ? cell.t : pos.c.length === 1 ? pos.i : 0) + 1;
      var w = Math.floor(contentWidth(tx.model) / cols * 10) / 10;
      var widths = [], grid = [];
      for (var k = 0; k < cols; k++) widths.push(w);
      for (var r = 0; r < rows; r++) {
        var row = [];
        for (k = 0; k < cols; k++) row.push({ blocks: [{ type: "p", runs: [] }] });
        grid.push(row);
      }
      var items = [{ type: "table", colWidths: widths, rows: grid }];
      var body = tx.model.body;
      if (!(body[at] && Para.isPara(body[at]))) items.push({ type: "p", runs: [] });
      tx.ins(["body"], at, items);
      return Para.caret(Para.P(["body", at, "rows", 0, 0, "blocks"], 0, 0));
    },
    insertRow: function (tx, sel, below) {
      var cell = tableCellOf(sel.f);
      if (!cell) return sel;
      var table = tx.model.body[cell.t], src = table.rows[cell.r];
      var row = src.map(function () { return { blocks: [{ type: "p", runs: [] }] }; });
      var at = cell.r + (below ? 1 : 0);
      tx.ins(["body", cell.t, "rows"], at, [row]);
      // Row properties the converter keeps (rowData) go by row index: keep them in step.
      if (Array.isArray(table.rowData) && at <= table.rowData.length) tx.ins(["body", cell.t, "rowData"], at, [{}]);
      return Para.caret(Para.P(["body", cell.t, "rows", at, cell.k, "blocks"], 0, 0));
    },
    insertColumn: function (tx, sel, right) {
      var cell = tableCellOf(sel.f);
      if (!cell) return sel;
      var table = tx.model.body[cell.t], at = cell.k + (right ? 1 : 0);
      table.rows.forEach(function (row, r) {
        if (at <= row.length) tx.ins(["body", cell.t, "rows", r], at, [{ blocks: [{ type: "p", runs: [] }] }]);
      });
      if (Array.isArray(table.colWidths)) {
        var w = table.colWidths[cell.k] || 72;
        tx.ins(["body", cell.t, "colWidths"], Math.min(at, table.colWidths.length), [w]);
      }
      return Para.caret(Para.P(["body", cell.t, "rows", cell.r, at, "blocks"], 0, 0));
    },
    deleteRow: function (tx, sel) {
      var cell = tableCellOf(sel.f);
      if (!cell) return sel;
      var table = tx.model.body[cell.t];
      if (table.rows.length <= 1) return Cmd.deleteTable(tx, sel);
      tx.del(["body", cell.t, "rows"], cell.r, 1);
      if (Array.isArray(table.rowData) && cell.r < table.rowData.length) tx.del(["body", cell.t, "rowData"], cell.r, 1);
      var r = Math.min(cell.r, table.rows.length - 1), k = Math.min(cell.k, table.rows[r].length - 1);
      return cellCaret(tx.model, ["body", cell.t, "rows", r, k, "blocks"]);
    },
    deleteColumn: function (tx, sel) {
      var cell = tableCellOf(sel.f);
      if (!cell) return sel;
      var table = tx.model.body[cell.t];
      var widest = table.rows.reduce(function (m, row) { return Math.max(m, row.length); }, 0);
      if (widest <= 1) return Cmd.deleteTable(tx, sel);
      table.rows.forEach(function (row, r) {
        if (cell.k < row.length && row.length > 1) tx.del(["body", cell.t, "rows", r], cell.k, 1);
      });
      if (Array.isArray(table.colWidths) && cell.k < table.colWidths.length) tx.del(["body", cell.t, "colWidths"], cell.k, 1);
      var k = Math.max(0, Math.min(cell.k, table.rows[cell.r].length - 1));
      return cellCaret(tx.model, ["body", cell.t, "rows", cell.r, k, "blocks"]);
    },
    deleteTable: function (tx, sel) {
      var cell = tableCellOf(sel.f);
      if (!cell) return sel;
      tx.del(["body"], cell.t, 1);
      var body = tx.model.body;
      if (!body.length || !Para.isPara(body[Math.min(cell.t, body.length - 1)])) tx.ins(["body"], Math.min(cell.t, body.length), [{ type: "p", runs: [] }]);
      return Para.caret(Para.P(["body"], Math.min(cell.t, tx.model.body.length - 1), 0));
    },
    // Pasted blocks: paragraphs join the text at the caret; tables and
    // objects go in as blocks of their own, tables into the body only (never
    // nested: inside a cell a table gives its cells' content).
    // A note at the caret (never inside another note); the caret goes into
    // its text, after its number mark.
    insertNote: function (tx, sel, kind) {
      if (storyOf(sel.f)) return sel;
      var pos = Para.deleteRange(tx, sel, walk).f;
      var k = Para.splitAt(tx, Para.pathOf(pos), pos.o);
      var note = { kind: kind, blocks: [{ type: "p", runs: [{ type: "opaque", xml: NOTE_MARK_XML[kind], text: "" }, { text: " " }] }] };
      tx.ins(Para.pathOf(pos).concat("runs"), k, [{ type: "opaque", xml: "", text: "", note: note }]);
      return Para.caret(Para.P(Para.pathOf(pos).concat("runs", k, "note", "blocks"), 0, 2));
    },
    pasteBlocks: function (tx, sel, blocks) {
      blocks = (blocks || []).filter(function (b) { return b && typeof b === "object"; }).map(clone);
      normalizeBlocks(blocks);
      var pos = Para.deleteRange(tx, sel, walk).f;
      var inCell = !!tableCellOf(pos);
      var groups = [], cur = [];
      function add(b) {
        if (b.type === "table" && inCell) { b.rows.forEach(function (row) { row.forEach(function (c) { c.blocks.forEach(add); }); }); return; }
        if (b.type === "table" || isOpaque(b)) {
          if (cur.length) groups.push(cur);
          groups.push(b);
          cur = [];
        } else cur.push(b);
      }
      blocks.forEach(add);
      if (cur.length) groups.push(cur);
      var s = Para.caret(pos);
      groups.forEach(function (g) {
        if (Array.isArray(g)) { s = Para.insertParagraphs(tx, s, g, walk); return; }
        var here = Para.splitParagraph(tx, s.f);
        tx.ins(here.c, here.i, [g]);
        s = Para.caret(Para.P(here.c, here.i + 1, 0));
      });
      return s;
    }
  };

  // The logic document: the object the page reaches as WordControl.m_oLogicDocument.
  function CDocument(api) {
    this.Api = api;
    this.Core = null;
  }
  CDocument.prototype.GetModel = function () { return this.Api.model; };
  CDocument.prototype.Is_Modified = function () { return this.Api.isDocumentModified(); };

  // ---------------------------------------------------------------- API

  function asc_docs_api(config) {
    AscCommon.baseEditorsApi.call(this, "word", config);
    this.recentFormats = [65, 66, 67, 68, 69];
    this.WordControl = { m_oLogicDocument: new CDocument(this), m_nZoomValue: 100 };
    this._pendingProps = null;
  }
  asc_docs_api.prototype = Object.create(AscCommon.baseEditorsApi.prototype);
  asc_docs_api.prototype.constructor = asc_docs_api;
  var api = asc_docs_api.prototype;

  api.normalizeModel = function (model) {
    normalize(model);
    this._selection = start(model);
    return model;
  };
  api._loadModel = function (model) {
    AscCommon.baseEditorsApi.prototype._loadModel.call(this, model);
    this.WordControl.m_oLogicDocument = new CDocument(this);
  };
  Object.defineProperty(api, "Core", {
    get: function () { return this.WordControl ? this.WordControl.m_oLogicDocument.Core : null; },
    set: function (v) { if (this.WordControl) this.WordControl.m_oLogicDocument.Core = v; }
  });

  api.walk = function () { return walk(this.model); };
  // Commands work in the story of the caret: the body or one note.
  api.edit = function (name, fn) {
    var sel = this.model ? this._sel() : null, path = sel ? storyOf(sel.f) : null;
    return AscCommon.baseEditorsApi.prototype.edit.call(this, name, function (tx) { return withStory(path, function () { return fn(tx); }); });
  };
  api.notes = function () { return this.model ? notesOf(this.model) : []; };

  // Headers and footers are lines of text, [{text, align}], where "{PAGE}" and
  // "{NUMPAGES}" stand for the page number and count fields; by kind
  // ("headers" | "footers") and type ("default", "first" with titlePage,
  // "even" with evenOdd).
  var HF_KINDS = ["headers", "footers"], HF_TYPES = ["default", "first", "even"];
  // The type a page shows (index from 0).
  api.headerFooterType = function (index) {
    var hf = this.model && this.model.headerFooter || {};
    if (index === 0 && hf.titlePage) return "first";
    if (hf.evenOdd && index % 2 === 1) return "even";
    return "default";
  };
  api.getHeaderFooterLines = function (kind, type) {
    var hf = this.model && this.model.headerFooter, set = hf && hf[kind];
    return set && typeof set === "object" && Array.isArray(set[type]) ? set[type] : null;
  };
  api.setHeaderFooterLines = function (kind, type, lines) {
    if (HF_KINDS.indexOf(kind) < 0 || HF_TYPES.indexOf(type) < 0 || !Array.isArray(lines) || !this.canEdit()) return false;
    var clean = lines.map(function (l) {
      var align = l && (l.align === "center" || l.align === "right") ? l.align : "left";
      return { text: String(l && l.text || "").replace(/[\r\n]+/g, " "), align: align };
    });
    return this.edit("headerfooter", function (tx) {
      var hf = tx.model.headerFooter;
      if (!hf || typeof hf !== "object" || Array.isArray(hf)) tx.set(["headerFooter"], {});
      if (!tx.model.headerFooter[kind] || typeof tx.model.headerFooter[kind] !== "object") tx.set(["headerFooter", kind], {});
      if (JSON.stringify(tx.model.headerFooter[kind][type]) !== JSON.stringify(clean)) tx.set(["headerFooter", kind, type], clean);
      return null;
    });
  };
  // "Different first page" (titlePage) and "Different odd & even" (evenOdd).
  api.getHeaderFooterOptions = function () {
    var hf = this.model && this.model.headerFooter || {};
    return { titlePage: hf.titlePage === true, evenOdd: hf.evenOdd === true };
  };
  api.setHeaderFooterOptions = function (opts) {
    if (!this.canEdit() || !opts) return false;
    return this.edit("headerfooter", function (tx) {
      var hf = tx.model.headerFooter;
      if (!hf || typeof hf !== "object" || Array.isArray(hf)) tx.set(["headerFooter"], {});
      ["titlePage", "evenOdd"].forEach(function (key) {
        if (typeof opts[key] !== "boolean" || (tx.model.headerFooter[key] === true) === opts[key]) return;
        if (opts[key]) tx.set(["headerFooter", key], true);
        else tx.set(["headerFooter", key]);
      });
      return null;
    });
  };
  // Insert footnote (Ctrl+Alt+F) and endnote (Ctrl+Alt+D).
  api.asc_insertNote = function (kind) {
    if (kind !== "footnote" && kind !== "endnote") return false;
    if (this.model && storyOf(this._sel().f)) return false;
    return this._cmd("note", function (tx, sel) { return Cmd.insertNote(tx, sel, kind); });
  };
  api.page = function () { return pageOf(this.model); };
  // A selection never spans the body and a note: it shrinks to its focus.
  api._sel = function () {
    var sel = this.getSelection() || start(this.model);
    return sameStory(sel.a, sel.f) ? sel : Para.caret(sel.f);
  };
  api._cmd = function (name, fn) {
    if (!this.canEdit()) return false;
    var self = this, sel = this._sel();
    var pending = this._pendingProps;
    var ok = this.edit(name, function (tx) { return fn(tx, sel, pending); });
    if (name !== "format") this._pendingProps = null;
    return ok;
  };

  api.asc_typeText = function (text) {
    var prefix = text === " " ? this._listPrefix() : null;
    if (prefix) return this._cmd("list", function (tx, sel) { return ListCmd.autoStart(tx, sel, prefix); });
    return this._cmd("type", function (tx, sel, pending) { return Cmd.typeText(tx, sel, text, pending); });
  };
  // The text before a collapsed caret when it would start a list.
  api._listPrefix = function () {
    if (!this.model) return null;
    var sel = this._sel();
    if (!Para.collapsed(sel)) return null;
    var p = Para.para(this.model, sel.f), before = Para.paraText(p).slice(0, sel.f.o);
    if (!/^(?:[*\-\u2022]|\d{1,3}[.)]|[a-z][.)])$/.test(before)) return null;
    return Format.resolvePara(this.model, p).num ? null : before;
  };
  // Enter on an empty list item ends the list.
  api.asc_enter = function () {
    var sel = this._sel(), q = this._emptyListItem(sel);
    if (q) return this._cmd("list", function (tx, s) { leaveList(tx, q); return s; });
    return this._cmd("enter", Cmd.enter);
  };
  api._emptyListItem = function (sel) {
    if (!this.model || !Para.collapsed(sel)) return null;
    var p = Para.para(this.model, sel.f);
    return Para.paraLen(p) === 0 && Format.resolvePara(this.model, p).num ? { c: sel.f.c, i: sel.f.i } : null;
  };
  // Shift+Enter: a line break inside the paragraph (a "\n" in the run's text).
  // Ctrl+Enter: a page break where the caret is; the text after it starts
  // the next page in a paragraph of its own.
  api.asc_pageBreak = function () {
    return this._cmd("pagebreak", function (tx, sel) {
      var pos = Para.deleteRange(tx, sel, walk).f;
      var k = Para.splitAt(tx, Para.pathOf(pos), pos.o);
      tx.ins(Para.pathOf(pos).concat("runs"), k, [{ type: "opaque", xml: PAGE_BREAK_XML, text: "" }]);
      return Para.caret(Para.splitParagraph(tx, Para.P(pos.c, pos.i, pos.o + 1)));
    });
  };
  api.asc_lineBreak = function () {
    return this._cmd("type", function (tx, sel, pending) {
      return Para.caret(Para.insertText(tx, Para.deleteRange(tx, sel, walk).f, "\n", pending));
    });
  };
  // Backspace at the start of a list item takes away its marker first.
  api.asc_backspace = function () {
    var sel = this._sel();
    if (this._objectSelected()) return this._objectKey(false);
    if (this.model && Para.collapsed(sel) && sel.f.o === 0 && Format.resolvePara(this.model, Para.para(this.model, sel.f)).num) {
      var q = { c: sel.f.c, i: sel.f.i };
      return this._cmd("list", function (tx, s) { leaveList(tx, q); return s; });
    }
    return this._objectKey(false) || this._cmd("backspace", Cmd.backspace);
  };
  api.asc_delete = function () { return this._objectKey(true) || this._cmd("delete", Cmd.del); };

  // A block object (a text box, a content control, a chart shown as a
  // stand-in) lies between paragraphs, where no caret goes. Backspace at the
  // start of the paragraph after it, or Delete at the end of the one before,
  // selects it; the next Backspace or Delete removes it. The choice holds
  // while the caret stays where it was made.
  api._objectSelected = function () {
    var o = this._objectSel, model = this.model;
    if (!o || !model) return null;
    var sel = this._sel(), container = resolve(model, o.c);
    if (!Para.collapsed(sel) || !Para.samePath(sel.f.c, o.caret.c) || sel.f.i !== o.caret.i || sel.f.o !== o.caret.o) return null;
    return Array.isArray(container) && isOpaque(container[o.i]) ? o : null;
  };
  api._selectObject = function (o) {
    this._objectSel = o;
    if (this.view && this.view.showSelectedObject) this.view.showSelectedObject(o ? resolve(this.model, o.c)[o.i] : null);
  };
  // Answers whether the key was taken by a block object.
  api._objectKey = function (forward) {
    var chosen = this._objectSelected();
    if (this._objectSel) this._selectObject(null);
    if (!this.model || !this.canEdit()) return false;
    if (chosen) return this._cmd("delete", function (tx) { return removeObject(tx, chosen); });
    var sel = this._sel();
    if (!Para.collapsed(sel)) return false;
    var pos = sel.f, container = resolve(this.model, pos.c);
    var at = forward ? pos.i + 1 : pos.i - 1;
    var edge = forward ? pos.o === Para.paraLen(container[pos.i]) : pos.o === 0;
    if (!edge || at < 0 || at >= container.length || !isOpaque(container[at])) return false;
    this._selectObject({ c: pos.c, i: at, caret: pos });
    return true;
  };
  // The markers that stood before the object (a bookmark's start) go on to
  // the block after it, so that none is left without its other half.
  function removeObject(tx, o) {
    var container = resolve(tx.model, o.c), lead = container[o.i].before, next = container[o.i + 1];
    if (typeof lead === "string" && lead && next)
      tx.set(o.c.concat(o.i + 1, "before"), lead + (typeof next.before === "string" ? next.before : ""));
    tx.del(o.c, o.i, 1);
    return Para.caret(Para.P(o.caret.c, o.caret.i > o.i ? o.caret.i - 1 : o.caret.i, o.caret.o));
  }
  api.deleteSelection = function () { return this._cmd("delete", Cmd.deleteSelection); };
  api.asc_selectAll = function () {
    var model = this.model;
    this.setSelection(withStory(storyOf(this._sel().f), function () { return { a: start(model).a, f: end(model) }; }));
  };

  // Formatting a collapsed selection only changes what the next typing gets.
  api._runProp = function (key, value) {
    var sel = this._sel();
    if (Para.collapsed(sel)) {
      this._pendingProps = this._pendingProps || {};
      this._pendingProps[key] = value;
      if (this.view && this.view.updateToolbar) this.view.updateToolbar();
      return true;
    }
    var props = {}; props[key] = value;
    return this._cmd("format", function (tx, s) { return Cmd.setRunProps(tx, s, props); });
  };
  // Hyperlinks. The link at the caret: the neighbouring runs of its paragraph
  // with the same target, as {href, text, sel}; null outside a link.
  api.getLinkAt = function () {
    if (!this.model) return null;
    var sel = this._sel(), p = Para.para(this.model, sel.f), runs = p.runs || [];
    // A caret between two runs is in a link when either side is.
    var o = 0, at = -1, linked = function (r) { return typeof r.href === "string" && r.href !== ""; };
    for (var k = 0; k < runs.length && at < 0; k++) {
      var len = Para.runLen(runs[k]);
      if (sel.f.o > o && sel.f.o < o + len) at = k;
      else if ((sel.f.o === o + len && len > 0 || sel.f.o === o) && linked(runs[k])) at = k;
      o += len;
    }
    var href = at >= 0 && linked(runs[at]) ? runs[at].href : "";
    if (!href) return null;
    var first = at, last = at;
    while (first > 0 && runs[first - 1].href === href) first--;
    while (last + 1 < runs.length && runs[last + 1].href === href) last++;
    var from = 0, text = "";
    for (k = 0; k < first; k++) from += Para.runLen(runs[k]);
    for (k = first; k <= last; k++) text += Para.isAtom(runs[k]) ? "" : runs[k].text || "";
    var to = from;
    for (k = first; k <= last; k++) to += Para.runLen(runs[k]);
    return { href: href, text: text, sel: { a: Para.P(sel.f.c, sel.f.i, from), f: Para.P(sel.f.c, sel.f.i, to) } };
  };
  // Makes the selection (or the link at the caret) a link to `href`, its text
  // replaced by `text` when one is given and differs; with nothing selected
  // the text (or the address) is inserted as a new link. The file's start tag
  // of a changed link ("link") goes, so that the target is written anew.
  api.asc_setHyperlink = function (opts) {
    var href = String(opts && opts.href || "").trim();
    if (!this.model || !href || !this.canEdit()) return false;
    var text = opts.text === undefined || opts.text === null ? "" : String(opts.text).replace(/[\r\n]+/g, " ");
    var cur = this.getLinkAt(), sel = this._sel();
    var target = Para.collapsed(sel) && cur ? cur.sel : sel;
    var shown = Para.collapsed(target) ? "" : this._selectedText(target);
    if (Para.collapsed(target) && !text) text = href;
    var replace = !!text && shown !== null && text !== shown;
    return this.edit("link", function (tx) {
      var range = Para.ordered(target), s = range.s, e = range.e;
      if (replace) {
        // Typed at the link's end first, so the new text keeps the link's own formatting.
        Para.insertText(tx, e, text, null);
        Para.deleteRange(tx, { a: s, f: e }, walk);
        e = Para.P(s.c, s.i, s.o + text.length);
      }
      Para.setRunProps(tx, { a: s, f: e }, { href: href, link: undefined }, walk);
      return Para.caret(e);
    });
  };
  // Takes the link off the selection, or off the whole link at the caret.
  api.asc_removeHyperlink = function () {
    var cur = this.getLinkAt(), sel = this._sel();
    var target = Para.collapsed(sel) ? cur && cur.sel : sel;
    if (!target || !this.canEdit()) return false;
    return this.edit("link", function (tx) {
      Para.setRunProps(tx, target, { href: undefined, link: undefined }, walk);
      return sel;
    });
  };
  api._selectedText = function (sel) {
    var r = Para.ordered(sel);
    if (!Para.samePath(r.s.c, r.e.c) || r.s.i !== r.e.i) return null;
    return Para.paraText(Para.para(this.model, r.s)).slice(r.s.o, r.e.o);
  };

  // A style by the model's name (Normal, Heading1, ...) or by the file's id.
  api.put_Style = function (style) {
    var choice = this.model ? Format.styleChoice(this.model, style) : null;
    if (!choice) return false;
    return this._cmd("style", function (tx, s) { return Cmd.setParaProps(tx, s, { style: choice.style, styleId: choice.styleId }); });
  };
  api.getStyleList = function () { return this.model ? Format.styleList(this.model) : []; };

  // Lists: "bullet" or "number".
  api.asc_toggleList = function (kind) {
    if (kind !== "bullet" && kind !== "number") return false;
    return this._cmd("list", function (tx, s) { return ListCmd.toggle(tx, s, kind); });
  };
  // Tab and Shift+Tab in list items; false when no selected paragraph is in a list.
  api.asc_listLevel = function (delta) {
    var model = this.model, sel = this._sel();
    if (!model || !selectedParas(model, sel).some(function (q) { return Format.resolvePara(model, paraAt(model, q)).num; })) return false;
    return this._cmd("list", function (tx, s) { return ListCmd.level(tx, s, delta); });
  };
  api.isInList = function () {
    var sel = this._sel();
    return !!(this.model && Format.resolvePara(this.model, Para.para(this.model, sel.f)).num);
  };
  // Indent buttons: a list item changes level, other paragraphs move by half an inch.
  api.asc_indent = function (delta) {
    if (this.asc_listLevel(delta)) return true;
    var model = this.model;
    return this._cmd("indent", function (tx, s) {
      selectedParas(model, s).forEach(function (q) {
        var left = Format.resolvePara(tx.model, paraAt(tx.model, q)).left || 0;
        var next = Math.max(0, (Math.floor(left / 36 + 0.001) + (delta > 0 ? 1 : left % 36 > 0.01 ? 0 : -1)) * 36);
        setFormat(tx, q, { left: next || undefined });
      });
      return s;
    });
  };
  // Paragraph spacing: {line} (a multiple), {before}, {after} in points.
  api.setParagraphSpacing = function (spacing) {
    var changes = {};
    ["line", "before", "after"].forEach(function (k) {
      var v = spacing[k];
      if (v === undefined) return;
      if (!(typeof v === "number" && isFinite(v) && v >= 0 && v <= (k === "line" ? 10 : 1584))) changes = null;
      else if (changes) changes[k] = v;
    });
    if (!changes || !Object.keys(changes).length) return false;
    return this._cmd("spacing", function (tx, s) {
      selectedParas(tx.model, s).forEach(function (q) { setFormat(tx, q, changes); });
      return s;
    });
  };
  // Highlight colours by their names in the word format; null or "" removes it.
  var HIGHLIGHTS = ["yellow", "green", "cyan", "magenta", "blue", "red", "darkBlue", "darkCyan", "darkGreen", "darkMagenta", "darkRed", "darkYellow", "darkGray", "lightGray", "black"];
  api.put_TextHighlight = function (name) {
    if (name && HIGHLIGHTS.indexOf(name) < 0) return false;
    return this._runProp("highlight", name || undefined);
  };
  api.put_PrAlign = function (align) {
    if (Para.ALIGNS.indexOf(align) < 0) return false;
    return this._cmd("align", function (tx, s) { return Cmd.setParaProps(tx, s, { align: align }); });
  };
  // Toggles that the shortcuts use: on unless the current text already has it.
  // What the toolbar shows: the effective formatting at the caret (the
  // document defaults, the styles, then the text's own), with what the next
  // typing gets.
  api.getCurrentProps = function () {
    if (!this.model) return { run: {}, para: {} };
    var sel = this._sel(), direct = Para.propsAt(this.model, sel), r = Para.ordered(sel);
    var pos = Para.collapsed(sel) ? sel.f : r.s, p;
    try { p = Para.para(this.model, pos); } catch (e) { return direct; }
    var loc = Para.locate(p, Para.collapsed(sel) ? pos.o : pos.o + 1, true), run = p.runs[loc.ri] || p.runs[loc.ri - 1] || null;
    var para = Format.resolvePara(this.model, p), eff = Format.resolveRun(this.model, p, run && !Para.isAtom(run) ? run : null, para);
    if (this._pendingProps) Object.keys(this._pendingProps).forEach(function (k) {
      var v = this._pendingProps[k];
      if (v === undefined || v === false) eff[k] = k === "bold" || k === "italic" || k === "underline" || k === "strike" ? false : para.run[k];
      else eff[k] = v;
    }, this);
    var out = { run: eff, para: Object.assign({}, para) };
    delete out.para.run;
    out.para.list = listKind(this.model, p);
    return out;
  };
  api.asc_insertTable = function (rows, cols) {
    return this._cmd("table", function (tx, s) { return Cmd.insertTable(tx, s, rows, cols); });
  };
  api.asc_tableInsertRow = function (below) { return this._cmd("table", function (tx, s) { return Cmd.insertRow(tx, s, below); }); };
  api.asc_tableInsertColumn = function (right) { return this._cmd("table", function (tx, s) { return Cmd.insertColumn(tx, s, right); }); };
  api.asc_tableDeleteRow = function () { return this._cmd("table", Cmd.deleteRow); };
  api.asc_tableDeleteColumn = function () { return this._cmd("table", Cmd.deleteColumn); };
  api.asc_tableDelete = function () { return this._cmd("table", Cmd.deleteTable); };
  api.isInTable = function () { return !!tableCellOf(this._sel().f); };

  api.insertPictures = function (pictures) {
    var pg = pageOf(this.model);
    var maxW = pg.width - pg.margin.left - pg.margin.right, maxH = pg.height - pg.margin.top - pg.margin.bottom;
    return this._cmd("picture", function (tx, s) { return Cmd.insertPictures(tx, s, pictures, maxW, maxH); });
  };

  // Resizes the inline picture at a position (the picture's own offset).
  api.asc_setPictureSize = function (pos, width, height) {
    if (!(width > 0 && height > 0)) return false;
    var model = this.model;
    return this._cmd("picture", function (tx, s) {
      var p = resolve(model, Para.pathOf(pos)), loc = Para.locate(p, pos.o, false), run = p.runs[loc.ri];
      if (!run || run.picture === undefined) return s;
      var path = Para.pathOf(pos).concat("runs", loc.ri);
      var w = Math.round(width * 100) / 100, h = Math.round(height * 100) / 100;
      if (run.width !== w) tx.set(path.concat("width"), w);
      if (run.height !== h) tx.set(path.concat("height"), h);
      return { a: pos, f: Para.P(pos.c, pos.i, pos.o + 1) };
    });
  };

  api.pasteText = function (text) {
    var paras = Para.textToParagraphs(text);
    return this._cmd("paste", function (tx, s) { return Para.insertParagraphs(tx, s, paras, walk); });
  };
  api.pasteFragment = function (frag) {
    if (frag && frag.kind === "word" && Array.isArray(frag.blocks)) {
      var blocks = this.placeableContent(frag, frag.blocks, foreignObject);
      return this._cmd("paste", function (tx, s) { return Cmd.pasteBlocks(tx, s, blocks); });
    }
    if (frag && typeof frag.text === "string") return this.pasteText(frag.text);
    return false;
  };
  api.getCopyData = function () {
    if (!this.model) return null;
    var sel = this._sel();
    if (Para.collapsed(sel)) return null;
    var blocks = fragment(this.model, sel);
    var text = blocks.map(copyText).join("\n");
    return { fragment: { kind: "word", origin: this.documentOrigin(), blocks: blocks, text: text }, text: text, html: null };
  };

  // Inserting another document: its pictures are copied into this document's
  // media first and renamed in the inserted model.
  api.insertDocumentData = function (data, images) {
    var decoded = AscCommon.EditorBin.decode(data);
    if (decoded.kind !== "word") throw new Error("only word documents can be inserted");
    var model = normalize(decoded.model);
    model.body = AscCommon.Carry.fromElsewhere(model.body, foreignObject);
    var names = {};
    Object.keys(images || {}).forEach(function (name) {
      var src = images[name];
      if (typeof src !== "string" || !src) return;
      var got = AscCommon.g_oDocumentUrls.mediaNameOf(src) || AscCommon.callHost("LocalFileGetImageUrl", src);
      var media = AscCommon.g_oDocumentUrls.mediaNameOf(got || "");
      if (media) names[name] = media;
    });
    walk(model).forEach(function (q) {
      var p = resolve(model, q.c.concat(q.i));
      p.runs = p.runs.filter(function (r) {
        if (r.picture === undefined) return true;
        if (names[r.picture]) { r.picture = names[r.picture]; return true; }
        return false;
      });
    });
    return this._cmd("insert", function (tx, s) { return Cmd.pasteBlocks(tx, s, model.body); });
  };
  api.asc_insertDocument = function () {
    var self = this;
    AscCommon.callHost("OpenFilenameDialog", "word", false, function (path) {
      var one = Array.isArray(path) ? path[0] : path;
      if (!one) return;
      AscCommon.callHost("convertFile", one, 8192, function (file) {
        if (!file) return;
        try { self.insertDocumentData(file.get(), file.getImages ? file.getImages() : {}); }
        catch (e) { AscCommon.log("[EDITOR] insert document failed: " + e.message); }
        finally { if (file.close) file.close(); }
      });
    });
  };

  // Compare: lists the paragraphs that differ from the other document.
  // Merge: adds the other document's paragraphs that this one lacks, in place.
  api.compareWith = function (base64, images, options, merge) {
    var other = normalize(AscCommon.EditorBin.decode(base64).model);
    var mine = this.model.body.map(blockText), theirs = other.body.map(blockText);
    var diff = diffLines(mine, theirs);
    if (!merge) {
      this.sendEvent("asc_onCompareResult", diff);
      if (this.view && this.view.showCompare) this.view.showCompare(diff);
      return diff;
    }
    var self = this;
    this.edit("merge", function (tx) {
      var offset = 0;
      diff.forEach(function (d) {
        if (d.op === "add") {
          tx.ins(["body"], d.mineIndex + offset, AscCommon.Carry.fromElsewhere([other.body[d.theirsIndex]], foreignObject));
          offset++;
        }
      });
      return self._sel();
    });
    return diff;
  };

  // ---------------------------------------------------------------- find and replace

  var WORD_CHAR = /[\p{L}\p{M}\p{N}_]/u;
  // Every match of a text, in reading order: [{c, i, start, end}]. Options:
  // matchCase, wholeWord (no letter or digit right before or after).
  function findAll(model, query, opts) {
    opts = opts || {};
    var out = [];
    if (typeof query !== "string" || !query) return out;
    var needle = opts.matchCase ? query : query.toLowerCase();
    walk(model).forEach(function (q) {
      var text = Para.paraText(resolve(model, q.c.concat(q.i)));
      var hay = opts.matchCase ? text : text.toLowerCase();
      // Lower-casing may change lengths; then offsets of the original are used.
      if (hay.length !== text.length) hay = text;
      for (var at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        var end = at + needle.length;
        if (opts.wholeWord && ((at > 0 && WORD_CHAR.test(text[at - 1])) || (end < text.length && WORD_CHAR.test(text[end])))) continue;
        out.push({ c: q.c, i: q.i, start: at, end: end });
        at = end - 1;
      }
    });
    return out;
  }
  function matchSel(m) { return { a: Para.P(m.c, m.i, m.start), f: Para.P(m.c, m.i, m.end) }; }

  api.findAll = function (query, opts) { return this.model ? findAll(this.model, query, opts) : []; };
  // Selects the next (or previous) match from the selection, wrapping
  // around; answers {index, count} or null when there is none.
  api.asc_findText = function (query, opts, backward) {
    var list = this.findAll(query, opts);
    if (!list.length) return null;
    var r = Para.ordered(this._sel()), k;
    if (backward) {
      for (k = list.length - 1; k >= 0 && Para.cmpPos(Para.P(list[k].c, list[k].i, list[k].start), r.s) >= 0; k--);
      if (k < 0) k = list.length - 1;
    } else {
      for (k = 0; k < list.length && Para.cmpPos(Para.P(list[k].c, list[k].i, list[k].start), Para.collapsed(this._sel()) ? r.s : Para.P(r.s.c, r.s.i, r.s.o + 1)) < 0; k++);
      if (k >= list.length) k = 0;
    }
    this.setSelection(matchSel(list[k]));
    return { index: k, count: list.length };
  };
  // Replaces the selected match (then finds the next one), or every match
  // in one undo step; answers how many were replaced.
  api.asc_replaceText = function (query, replacement, opts, all) {
    var list = this.findAll(query, opts), self = this;
    replacement = String(replacement == null ? "" : replacement);
    if (!list.length || !this.canEdit()) return 0;
    if (all) {
      this.edit("replace", function (tx) {
        for (var k = list.length - 1; k >= 0; k--) Cmd.typeText(tx, matchSel(list[k]), replacement, null);
        var last = list[0];
        return Para.caret(Para.P(last.c, last.i, last.start + replacement.length));
      });
      return list.length;
    }
    var r = Para.ordered(this._sel());
    var hit = list.filter(function (m) { return Para.samePath(m.c, r.s.c) && m.i === r.s.i && m.start === r.s.o && Para.samePath(m.c, r.e.c) && m.i === r.e.i && m.end === r.e.o; })[0];
    if (!hit) { this.asc_findText(query, opts); return 0; }
    this._cmd("replace", function (tx, s) { return Cmd.typeText(tx, s, replacement, null); });
    this.asc_findText(query, opts);
    return 1;
  };

  // Words and characters of the document's text (objects count as one character, no word).
  api.getCounts = function () {
    var words = 0, chars = 0, model = this.model;
    if (!model) return { words: 0, chars: 0 };
    walk(model).forEach(function (q) {
      var text = Para.paraText(resolve(model, q.c.concat(q.i))).replace(/\ufffc/g, " ");
      chars += text.length;
      var m = text.match(/\S+/g);
      words += m ? m.length : 0;
    });
    return { words: words, chars: chars };
  };

  // The content of a range: within one block list, whole tables and objects
  // between its ends come along (a cut removes them); across a table border
  // only paragraph text.
  function fragment(model, sel) {
    var r = Para.ordered(sel), s = r.s, e = r.e;
    if (!Para.samePath(s.c, e.c)) return Para.fragment(model, sel, walk);
    var list = resolve(model, s.c), out = [];
    for (var k = s.i; k <= e.i; k++) {
      var b = list[k];
      if (!Para.isPara(b)) { out.push(clone(b)); continue; }
      out.push(Para.sliceParagraph(b, k === s.i ? s.o : 0, k === e.i ? e.o : Para.paraLen(b)));
    }
    return out;
  }

  function copyText(b) {
    if (isOpaque(b)) return String(b.text || "");
    if (b.type === "table") return b.rows.map(function (row) { return row.map(function (c) { return c.blocks.map(copyText).join("\n"); }).join("\t"); }).join("\n");
    return (b.runs || []).map(function (run) { return run.type === "opaque" ? String(run.text || "") : run.picture !== undefined ? "" : (run.text || ""); }).join("");
  }

  // Another document's object becomes its text: its markup refers to that
  // document's package.
  function foreignObject(node, holder) {
    var text = typeof node.text === "string" ? node.text : "";
    if (holder === "runs") return text ? { text: text } : null;
    return Para.textToParagraphs(text);
  }

  function blockText(b) {
    if (isOpaque(b)) return "\u0002object:" + String(b.text || "");
    if (b.type === "table") return "\u0001table:" + b.rows.map(function (r) { return r.map(function (c) { return c.blocks.map(Para.paraText).join("\n"); }).join("\t"); }).join("\n");
    return Para.paraText(b);
  }

  // Line diff by longest common subsequence: "same", "add" (only in theirs)
  // and "remove" (only in mine), with the index in mine where an add goes.
  function diffLines(a, b) {
    var n = a.length, m = b.length;
    if (n * m > 4e6) return [{ op: "too-large" }];
    var L = [];
    for (var i = 0; i <= n; i++) L.push(new Int32Array(m + 1));
    for (i = n - 1; i >= 0; i--) for (var j = m - 1; j >= 0; j--) L[i][j] = a[i] === b[j] ? L[i + 1][j + 1] + 1 : Math.max(L[i + 1][j], L[i][j + 1]);
    var out = [];
    i = 0; j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[i] === b[j]) { out.push({ op: "same", mineIndex: i, theirsIndex: j, text: a[i] }); i++; j++; }
      else if (j < m && (i >= n || L[i][j + 1] >= L[i + 1][j])) { out.push({ op: "add", mineIndex: i, theirsIndex: j, text: b[j] }); j++; }
      else { out.push({ op: "remove", mineIndex: i, text: a[i] }); i++; }
    }
    return out;
  }

  AscWord.asc_docs_api = asc_docs_api;
  AscWord.CDocument = CDocument;
  AscWord.Cmd = Cmd;
  AscWord.ListCmd = ListCmd;
  AscWord.walk = walk;
  AscWord.notesOf = notesOf;
  AscWord.noteOf = noteOf;
  AscWord.isNoteMark = isNoteMark;
  AscWord.storyOf = storyOf;
  AscWord.normalize = normalize;
  AscWord.pageOf = pageOf;
  AscWord.tableCellOf = tableCellOf;
  AscWord.diffLines = diffLines;
  AscWord.findAll = findAll;
  AscWord.isPageBreak = isPageBreak;
  AscWord.start = start;
  AscWord.end = end;
})(typeof window !== "undefined" ? window : globalThis);
