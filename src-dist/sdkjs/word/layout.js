/*
 * Word page layout, DOM-free: lines and pages of a document model from a
 * text-measuring interface. The view paints it, and it runs headless in the
 * tests with a fake measurer.
 *
 *   var layout = new AscWord.Layout({
 *     measure: {
 *       width: function (text, font) { return pt; },      // font: {family, size, bold, italic}
 *       lineHeight: function (font) { return pt; },       // optional; 1.2 × size
 *       rowHeights: function (table, width) { return [pt, ...] or null; }   // optional: rows as the host draws them
 *     },
 *     header: function (pageIndex) { return pt; },        // optional: height of the header text on a page
 *     footer: function (pageIndex) { return pt; },        // optional
 *     noteHeight: function (para, lineIndex) { return pt; },   // optional: space the notes referenced from a line need at the page foot
 *     noteSeparator: pt                                   // optional: added once on a page with notes
 *   });
 *   layout.update(model);                  // the whole document
 *   layout.update(model, changedBlocks);   // after an edit: a Set of body blocks changed in place;
 *                                          // inserted and removed blocks are found by comparing with the last body
 *
 * Results: layout.pages = [{index, section, geometry: {width, height, margin}, top, cap, notes,
 * items: [{block, kind: "p" | "table" | "object", from, to, y, height}]}], where `top` is the body's
 * top from the page's top, `cap` the body's height, `y` an item's top within the body, and
 * `from`/`to` the first and the after-last line (paragraph) or row (table) the page holds.
 * layout.lines(p) gives a paragraph's lines: [{start, end, x, width, height, pageBreak}] with
 * `start`/`end` as character offsets (a picture or an object counts one); layout.fragments(block)
 * the items of a block across pages; layout.pageOf(block, offset) the page index of a position.
 *
 * Rules: lines break at spaces (a word longer than the line breaks anywhere), tabs go to the
 * next 36 pt stop, "\n" ends a line, a page break ends its line and page; line height by the
 * paragraph's rule (multiple, exact, at least); space before and after; page break before;
 * keep with next (the paragraphs kept together move to the next page with the first line of
 * the one they are kept with, unless they start at a page's top); keep lines together;
 * widow and orphan control (on unless the paragraph turns it off): neither the first nor the
 * last line alone on a page; table rows move to the next page whole. Sections: a paragraph
 * with `section` ({width, height, margin, type}) ends a section; the document's `page` is the
 * last one's. A section starts on a new page unless its type is "continuous".
 *
 * Incremental: update() starts again at the first changed block (at the start of the blocks
 * kept with it) and stops as soon as a block after the changes starts where it started before;
 * the rest of the pages are the earlier ones.
 */
(function (root) {
  "use strict";

  var AscWord = root.AscWord = root.AscWord || {};
  var Format = AscWord.Format;

  var TAB = 36, HEADER_DIST = 36, CELL_PAD_X = 5, CELL_PAD_Y = 2, CELL_BORDER = 0.75, TABLE_AFTER = 8;
  var DEFAULT_PAGE = { width: 595.3, height: 841.9, margin: { top: 72, right: 72, bottom: 72, left: 72 } };

  function num(v, d) { return typeof v === "number" && isFinite(v) && v >= 0 ? v : d; }
  function isObj(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  function isTable(b) { return !!b && b.type === "table"; }
  function isOpaque(b) { return !!b && b.type === "opaque"; }
  function isAtom(run) { return !!run && (run.picture !== undefined || run.type === "opaque"); }
  function isPageBreak(run) { return !!run && run.type === "opaque" && /<w:br\b[^>]*w:type="page"/.test(String(run.xml || "")); }

  // Page size and margins of a section description (the document's `page` or a paragraph's `section`).
  function geometryOf(s) {
    var p = isObj(s) ? s : {}, m = isObj(p.margin) ? p.margin : {}, d = DEFAULT_PAGE, dm = d.margin;
    var g = {
      width: num(p.width, d.width), height: num(p.height, d.height),
      margin: { top: num(m.top, dm.top), right: num(m.right, dm.right), bottom: num(m.bottom, dm.bottom), left: num(m.left, dm.left),
        header: num(m.header, HEADER_DIST), footer: num(m.footer, HEADER_DIST) },
      type: typeof p.type === "string" ? p.type : "nextPage"
    };
    if (g.width < 72) g.width = d.width;
    if (g.height < 72) g.height = d.height;
    g.key = [g.width, g.height, g.margin.top, g.margin.right, g.margin.bottom, g.margin.left, g.margin.header, g.margin.footer].join(",");
    return g;
  }
  function contentWidth(g) { return Math.max(36, g.width - g.margin.left - g.margin.right); }

  function fontOf(eff) {
    var f = { family: eff.font || "Carlito", size: num(eff.size, 11) || 11, bold: !!eff.bold, italic: !!eff.italic };
    f.key = fontKey(f);
    return f;
  }
  function fontKey(f) { return f.family + "|" + f.size + "|" + (f.bold ? 1 : 0) + (f.italic ? 1 : 0); }

  function Layout(options) {
    options = options || {};
    this.measure = options.measure;
    this.header = options.header || null;
    this.footer = options.footer || null;
    this.noteHeight = options.noteHeight || null;
    this.noteSeparator = num(options.noteSeparator, 0);
    this.pages = [];
    this.body = [];
    this.widths = new Map();           // font key -> Map(text -> width)
    this.heights = new Map();          // font key -> natural line height
    this.measured = new WeakMap();     // block -> measured lines / rows
    this.starts = new WeakMap();       // block -> the state it started at
    this.model = null;
    this.relaid = 0;                   // blocks placed by the last update (for tests and benchmarks)
  }
  var L = Layout.prototype;

  // ---------------------------------------------------------------- measuring

  L.textWidth = function (text, font) {
    var key = font.key || fontKey(font), m = this.widths.get(key);
    if (!m) { m = new Map(); this.widths.set(key, m); }
    var w = m.get(text);
    if (w === undefined) {
      w = Number(this.measure.width(text, font)) || 0;
      if (m.size > 20000) m.clear();
      m.set(text, w);
    }
    return w;
  };
  L.lineHeightOf = function (font) {
    var key = font.key || fontKey(font), h = this.heights.get(key);
    if (h === undefined) {
      h = this.measure.lineHeight ? Number(this.measure.lineHeight(font)) : 0;
      if (!(h > 0)) h = font.size * 1.2;
      this.heights.set(key, h);
    }
    return h;
  };

  // The pieces of a paragraph in order: words, spaces, tabs, line ends and atoms, with their offsets.
  L.pieces = function (model, p, para) {
    var out = [], offset = 0, runs = p.runs || [], self = this;
    runs.forEach(function (run) {
      if (isAtom(run)) {
        if (isPageBreak(run)) out.push({ kind: "break", start: offset, end: offset + 1, w: 0, h: 0 });
        else if (run.picture !== undefined) out.push({ kind: "atom", start: offset, end: offset + 1, w: num(run.width, 100), h: num(run.height, 75) });
        else {
          var f = fontOf(para.run), text = typeof run.text === "string" ? run.text : "";
          var w = run.width > 0 ? run.width : self.textWidth(text || "\u00a0", f) + 4;
          out.push({ kind: "atom", start: offset, end: offset + 1, w: w, h: run.height > 0 ? run.height : self.lineHeightOf(f) });
        }
        offset += 1;
        return;
      }
      var text = run.text || "";
      if (!text) return;
      var font = fontOf(Format.resolveRun(model, p, run, para)), h = self.lineHeightOf(font);
      var re = /\n|\t| +|[^ \t\n]+/g, m;
      while ((m = re.exec(text))) {
        var s = m[0], start = offset + m.index, kind = s === "\n" ? "nl" : s === "\t" ? "tab" : s.charAt(0) === " " ? "space" : "word";
        out.push({ kind: kind, start: start, end: start + s.length, text: s, font: font, h: h,
          w: kind === "word" || kind === "space" ? self.textWidth(s, font) : 0 });
      }
      offset += text.length;
    });
    return out;
  };

  // Lines of a paragraph in a column `width` wide.
  L.breakLines = function (model, p, para, width) {
    var pieces = this.pieces(model, p, para), lines = [], self = this;
    var left = num(para.left, 0), right = num(para.right, 0), first = Number(para.firstLine) || 0;
    var markH = this.lineHeightOf(fontOf(para.run));
    var line = null;
    function open(start) {
      var x0 = Math.max(0, left + (lines.length === 0 ? first : 0));
      line = { start: start, end: start, x: x0, width: 0, used: 0, textH: 0, atomH: 0, pageBreak: false, hard: false, any: false, limit: Math.max(12, width - right - x0) };
    }
    function close(end) {
      line.end = end;
      lines.push(line);
      open(end);
    }
    function add(pc, w) {
      line.used += w;
      if (pc.kind !== "space") line.width = line.used;
      if (pc.kind === "atom") line.atomH = Math.max(line.atomH, pc.h);
      else if (pc.h) line.textH = Math.max(line.textH, pc.h);
      line.end = pc.end;
      line.any = true;
    }
    open(0);
    var endsWithNewline = false;
    pieces.forEach(function (pc) {
      endsWithNewline = pc.kind === "nl";
      if (pc.kind === "nl") { add(pc, 0); line.hard = true; close(pc.end); return; }
      if (pc.kind === "break") { add(pc, 0); line.pageBreak = true; close(pc.end); return; }
      if (pc.kind === "space") { add(pc, pc.w); return; }
      if (pc.kind === "tab") {
        var stop = (Math.floor((line.x + line.used) / TAB + 1e-9) + 1) * TAB - line.x;
        if (stop > line.limit && line.any) { close(pc.start); stop = (Math.floor(line.x / TAB + 1e-9) + 1) * TAB - line.x; }
        add(pc, Math.max(0, stop - line.used));
        line.width = line.used;
        return;
      }
      if (line.used + pc.w <= line.limit + 1e-6) { add(pc, pc.w); return; }
      if (line.any) close(pc.start);
      if (pc.w <= line.limit + 1e-6 || pc.kind === "atom") { add(pc, pc.w); return; }
      // A word longer than the line: as many characters as fit on each line, at least one.
      var rest = pc.text, at = pc.start;
      while (rest.length) {
        var lo = 1, hi = rest.length;
        while (lo < hi) {
          var mid = (lo + hi + 1) >> 1;
          if (self.textWidth(rest.slice(0, mid), pc.font) <= line.limit - line.used + 1e-6) lo = mid; else hi = mid - 1;
        }
        var part = rest.slice(0, lo);
        add({ kind: "word", start: at, end: at + lo, h: pc.h }, self.textWidth(part, pc.font));
        rest = rest.slice(lo);
        at += lo;
        if (rest.length) close(at);
      }
    });
    // A line end at the paragraph's end leaves an empty line after it.
    if (line.any || !lines.length || endsWithNewline) lines.push(line);
    return lines.map(function (l) {
      var h;
      if (para.lineExact) h = Number(para.lineExact);
      else if (para.lineAtLeast) h = Math.max(Math.max(l.textH || markH, l.atomH), Number(para.lineAtLeast));
      else h = Math.max(l.atomH, (l.textH || markH) * (Number(para.line) > 0 ? Number(para.line) : 1));
      return { start: l.start, end: l.end, x: l.x, width: l.width, height: h, pageBreak: l.pageBreak, hard: l.hard };
    });
  };

  // Height of a paragraph or an object inside a table cell.
  L.cellBlockHeight = function (model, b, width) {
    if (isOpaque(b)) return Math.max(num(b.height, 0), this.lineHeightOf(fontOf({})));
    var para = Format.resolvePara(model, b);
    var lines = this.breakLines(model, b, para, width), h = num(para.before, 0);
    lines.forEach(function (l) { h += l.height; });
    return h;
  };

  // What a block needs, measured once until it changes: a paragraph's lines and spacing,
  // a table's row heights, an object's height.
  L.measureBlock = function (model, b, g) {
    var width = contentWidth(g), m = this.measured.get(b);
    if (m && m.width === width) return m;
    if (isTable(b)) {
      var rows = this.measure.rowHeights ? this.measure.rowHeights(b, width) : null;
      if (!Array.isArray(rows) || rows.length !== (b.rows || []).length) rows = this.tableRows(model, b, width);
      m = { kind: "table", width: width, rows: rows, after: TABLE_AFTER };
    } else if (isOpaque(b)) {
      m = { kind: "object", width: width, height: Math.max(num(b.height, 0), this.lineHeightOf(fontOf({}))) + 8 };
    } else {
      var para = Format.resolvePara(model, b);
      var lines = this.breakLines(model, b, para, width);
      m = { kind: "p", width: width, lines: lines, before: num(para.before, 0), after: num(para.after, 0),
        keepNext: !!para.keepNext, keepLines: !!para.keepLines, pageBreakBefore: !!para.pageBreakBefore,
        widow: para.widowControl !== false, breakAfter: lines[lines.length - 1].pageBreak };
    }
    this.measured.set(b, m);
    return m;
  };

  L.tableRows = function (model, t, width) {
    var self = this, rows = t.rows || [];
    var cols = 0;
    rows.forEach(function (r) { cols = Math.max(cols, r.length); });
    var widths = [];
    for (var k = 0; k < cols; k++) widths.push(num((t.colWidths || [])[k], 0) || width / Math.max(1, cols));
    return rows.map(function (row) {
      var h = 0;
      row.forEach(function (cell, k) {
        var inner = Math.max(12, widths[k] - 2 * CELL_PAD_X), ch = 0;
        (cell.blocks || []).forEach(function (b) { ch += self.cellBlockHeight(model, b, inner); });
        h = Math.max(h, ch);
      });
      return h + 2 * CELL_PAD_Y + CELL_BORDER;
    });
  };

  // ---------------------------------------------------------------- pages

  function sectionOf(model, ends, k) {
    return k < ends.length ? ends[k].section : model.page;
  }

  L.newPage = function (st) {
    var g = st.geometry, index = st.pages.length;
    var head = this.header ? num(this.header(index), 0) : 0, foot = this.footer ? num(this.footer(index), 0) : 0;
    var top = Math.max(g.margin.top, head > 0 ? g.margin.header + head : 0);
    var bottom = Math.max(g.margin.bottom, foot > 0 ? g.margin.footer + foot : 0);
    var page = { index: index, section: st.sect, geometry: g, top: top, cap: Math.max(12, g.height - top - bottom), notes: 0, items: [] };
    st.pages.push(page);
    st.page = page;
    st.y = 0;
    st.empty = true;
  };

  function snapshot(st, j) {
    return { j: j, pages: st.pages.length, items: st.page.items.length, y: st.y, notes: st.page.notes, empty: st.empty, breakNext: st.breakNext, pageIndex: st.page.index };
  }
  function restore(st, s) {
    st.pages.length = s.pages;
    st.page = st.pages[s.pages - 1];
    st.page.items.length = s.items;
    st.page.notes = s.notes;
    st.y = s.y;
    st.empty = s.empty;
    st.breakNext = s.breakNext;
  }

  L.notesOf = function (p, i) { return this.noteHeight ? num(this.noteHeight(p, i), 0) : 0; };

  // Places a paragraph's lines from the state's position on.
  L.placePara = function (st, p, m) {
    var lines = m.lines, n = lines.length, s = 0, self = this;
    if ((m.pageBreakBefore || st.breakNext) && !st.empty) this.newPage(st);
    st.breakNext = false;
    var before = m.before;
    if (m.keepLines && !st.empty) {
      var total = before + m.after, notes = 0;
      lines.forEach(function (l, i) { total += l.height; notes += self.notesOf(p, i); });
      var sep = notes > 0 && st.page.notes === 0 ? this.noteSeparator : 0;
      if (st.y + total - m.after + st.page.notes + notes + sep > st.page.cap && total + notes <= st.page.cap) this.newPage(st);
    }
    var startedEmpty = st.empty;
    while (s < n) {
      var page = st.page, y = st.y + (s === 0 ? before : 0), notes = page.notes, k = 0, h = 0, lineNotes = 0;
      while (s + k < n) {
        var ln = self.notesOf(p, s + k), extra = ln > 0 && notes + lineNotes === 0 ? this.noteSeparator : 0;
        if (y + h + lines[s + k].height + notes + lineNotes + ln + extra > page.cap + 1e-6) break;
        h += lines[s + k].height;
        lineNotes += ln + extra;
        k++;
        if (lines[s + k - 1].pageBreak && s + k < n) break;
      }
      var forcedBreak = k > 0 && lines[s + k - 1].pageBreak && s + k < n;
      if (!forcedBreak && s + k < n) {
        if (k === 0) {
          if (st.empty) k = 1; else { this.newPage(st); startedEmpty = true; continue; }
        } else if (m.widow && n > 1) {
          // The last line alone on the next page: one more line goes with it.
          if (n - s - k === 1 && k > 1) k--;
          // The first line alone at a page's foot: the paragraph starts on the next page.
          if (s === 0 && k === 1 && !startedEmpty) { this.newPage(st); startedEmpty = true; continue; }
        }
        if (k === 0) k = 1;
      }
      h = 0; lineNotes = 0;
      for (var i = 0; i < k; i++) {
        h += lines[s + i].height;
        var ln2 = self.notesOf(p, s + i);
        if (ln2 > 0 && page.notes === 0) page.notes += this.noteSeparator;
        page.notes += ln2;
      }
      var top = st.y + (s === 0 ? before : 0);
      page.items.push({ block: p, kind: "p", from: s, to: s + k, y: s === 0 ? st.y : top, height: top + h - (s === 0 ? st.y : top) });
      st.y = top + h;
      st.empty = false;
      s += k;
      if (s < n) { this.newPage(st); startedEmpty = true; }
    }
    var last = st.page.items[st.page.items.length - 1];
    st.y += m.after;
    last.height += m.after;
    if (m.breakAfter) st.breakNext = true;
  };

  L.placeTable = function (st, t, m) {
    if (st.breakNext && !st.empty) this.newPage(st);
    st.breakNext = false;
    var rows = m.rows, r = 0;
    while (r < rows.length) {
      var k = 0, h = 0;
      while (r + k < rows.length && st.y + h + rows[r + k] + st.page.notes <= st.page.cap + 1e-6) h += rows[r + k++];
      if (k === 0) {
        if (!st.empty) { this.newPage(st); continue; }
        h = rows[r]; k = 1;
      }
      st.page.items.push({ block: t, kind: "table", from: r, to: r + k, y: st.y, height: h });
      st.y += h;
      st.empty = false;
      r += k;
      if (r < rows.length) this.newPage(st);
    }
    if (!rows.length) st.page.items.push({ block: t, kind: "table", from: 0, to: 0, y: st.y, height: 0 });
    var last = st.page.items[st.page.items.length - 1];
    st.y += m.after;
    last.height += m.after;
  };

  L.placeObject = function (st, b, m) {
    if ((st.breakNext || st.y + m.height + st.page.notes > st.page.cap + 1e-6) && !st.empty) this.newPage(st);
    st.breakNext = false;
    st.page.items.push({ block: b, kind: "object", from: 0, to: 1, y: st.y, height: m.height });
    st.y += m.height;
    st.empty = false;
  };

  // ---------------------------------------------------------------- update

  L.update = function (model, changed) {
    var body = model.body || [], prev = this.body, self = this;
    var full = !changed || this.model !== model || !this.pages.length;
    this.model = model;
    var ends = [];
    body.forEach(function (b) { if (b && !isTable(b) && isObj(b.section)) ends.push(b); });
    // Changed range: blocks changed in place, and where the block list differs from the last one.
    var from = 0, to = body.length - 1;
    if (full) {
      this.measured = new WeakMap();
      this.starts = new WeakMap();
    } else {
      changed.forEach(function (b) { self.measured.delete(b); });
      var n = Math.min(body.length, prev.length);
      while (from < n && body[from] === prev[from] && !changed.has(body[from])) from++;
      var tail = 0;
      while (tail < n - from && body[body.length - 1 - tail] === prev[prev.length - 1 - tail] && !changed.has(body[body.length - 1 - tail])) tail++;
      to = body.length - 1 - tail;
      if (from > to && body.length === prev.length) { this.relaid = 0; return this.pages; }
      // Start again at a block whose place only the blocks before it decide: not one kept
      // with the next, nor one after such (a chain moves with the block after it).
      from = Math.max(0, Math.min(from, body.length - 1) - 1);
      var s1;
      while (from > 0 && (!(s1 = this.starts.get(body[from])) || s1.chain || s1.keepNext)) from--;
      if (!this.starts.get(body[from])) { full = true; from = 0; }
    }
    var st = { pages: [], page: null, y: 0, empty: true, breakNext: false, sect: 0, geometry: null };
    if (full || from === 0) {
      st.sect = 0;
      st.geometry = geometryOf(sectionOf(model, ends, 0));
      this.newPage(st);
      from = 0;
    } else {
      var s0 = this.starts.get(body[from]);
      st.pages = this.pages.slice(0, s0.pageIndex + 1);
      var old = st.pages[s0.pageIndex];
      var copy = Object.assign({}, old, { items: old.items.slice(0, itemIndex(old, body[from])) });
      st.pages[s0.pageIndex] = copy;
      st.page = copy;
      copy.notes = s0.notes;
      st.y = s0.y; st.empty = s0.empty; st.breakNext = s0.breakNext;
      st.sect = s0.sect; st.geometry = copy.geometry;
      // Sections are counted again from the restart point.
      if (s0.sectKey !== geometryOf(sectionOf(model, ends, s0.sect)).key) { return this.update(model); }
    }
    var chain = null, retried = -1, relaid = 0, settledAt = -1;
    for (var j = from; j < body.length; j++) {
      var b = body[j];
      if (!b) continue;
      var here = snapshot(st, j);
      here.sect = st.sect;
      here.sectKey = st.geometry.key;
      if (!full && j > to && chain === null) {
        var was = this.starts.get(b);
        if (was && was.pageIndex === here.pageIndex && was.y === here.y && was.notes === here.notes && was.empty === here.empty &&
            was.breakNext === here.breakNext && was.sect === here.sect && was.sectKey === here.sectKey && !was.chain) {
          settledAt = j;
          break;
        }
      }
      here.chain = chain !== null;
      this.starts.set(b, here);
      var m = this.measureBlock(model, b, st.geometry);
      here.keepNext = m.kind === "p" && m.keepNext;
      relaid++;
      if (m.kind === "p") this.placePara(st, b, m);
      else if (m.kind === "table") this.placeTable(st, b, m);
      else this.placeObject(st, b, m);
      // Kept with the next block: the chain and this block's first line share a page.
      if (chain !== null && m.kind !== "object") {
        var firstItem = this.firstItemOf(st, b, here);
        if (firstItem && firstItem.page !== chain.pageIndex && !chain.empty && retried !== chain.j) {
          retried = chain.j;
          restore(st, chain);
          this.newPage(st);
          j = chain.j - 1;
          chain = null;
          continue;
        }
      }
      if (m.kind === "p" && m.keepNext) { if (chain === null) chain = here; } else chain = null;
      // The end of a section: the next block starts the next one.
      if (isObj(b.section) && !isTable(b) && j < body.length - 1) {
        st.sect++;
        st.geometry = geometryOf(sectionOf(model, ends, st.sect));
        if (st.geometry.type !== "continuous") this.newPage(st);
      }
    }
    if (settledAt >= 0) {
      var was2 = this.starts.get(body[settledAt]), oldPage = this.pages[was2.pageIndex];
      var rest = oldPage.items.slice(itemIndex(oldPage, body[settledAt]));
      st.page.items = st.page.items.concat(rest);
      st.page.notes = oldPage.notes;
      for (var q = was2.pageIndex + 1; q < this.pages.length; q++) st.pages.push(this.pages[q]);
    }
    this.relaid = relaid;
    this.pages = st.pages;
    this.body = body.slice();
    return this.pages;
  };

  function itemIndex(page, b) {
    for (var k = 0; k < page.items.length; k++) if (page.items[k].block === b) return k;
    return page.items.length;
  }

  // The page of a block's first item placed after a snapshot.
  L.firstItemOf = function (st, b, s) {
    for (var pi = s.pages - 1; pi < st.pages.length; pi++) {
      var items = st.pages[pi].items;
      for (var k = pi === s.pages - 1 ? s.items : 0; k < items.length; k++) if (items[k].block === b) return { page: pi, item: items[k] };
    }
    return null;
  };

  // ---------------------------------------------------------------- queries

  L.lines = function (p) {
    var m = this.measured.get(p);
    return m && m.kind === "p" ? m.lines : null;
  };
  L.fragments = function (b) {
    var s = this.starts.get(b), out = [];
    if (!s) return out;
    for (var pi = s.pageIndex; pi < this.pages.length; pi++) {
      var items = this.pages[pi].items, found = false;
      for (var k = 0; k < items.length; k++) if (items[k].block === b) { out.push({ page: pi, item: items[k] }); found = true; }
      if (!found && out.length) break;
    }
    return out;
  };
  L.pageOf = function (b, offset) {
    var frags = this.fragments(b), lines = this.lines(b);
    if (!frags.length) return 0;
    if (!lines) return frags[0].page;
    for (var k = frags.length - 1; k >= 0; k--) {
      var it = frags[k].item;
      if (it.from < lines.length && lines[it.from].start <= offset) return frags[k].page;
    }
    return frags[0].page;
  };
  // Lines of a paragraph as page positions: for each line, the page and its top within the body.
  L.linePlaces = function (p) {
    var lines = this.lines(p), out = [];
    if (!lines) return out;
    this.fragments(p).forEach(function (f) {
      var it = f.item, y = it.y + (it.from === 0 ? this.measured.get(p).before : 0);
      for (var i = it.from; i < it.to; i++) { out[i] = { page: f.page, y: y }; y += lines[i].height; }
    }, this);
    return out;
  };

  AscWord.Layout = Layout;
  AscWord.pageGeometry = geometryOf;
})(typeof window !== "undefined" ? window : globalThis);
