/*
 * Slide editor engine: presentation model (slide size, slides of text boxes
 * and pictures), its commands (slides, shapes, geometry, text in text boxes,
 * slide size with locked picture proportions) and the slide editor API.
 * DOM-free.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon, Para = AscCommon.Para, clone = AscCommon.Ops.clone;
  var resolve = AscCommon.Ops.resolve;
  var AscSlide = root.AscSlide = root.AscSlide || {};

  var MIN_SIZE = 4;
  var isOpaque = AscCommon.Carry.isOpaque;
  function isShape(sh) { return !!sh && (sh.type === "text" || sh.type === "picture" || sh.type === "table" || sh.type === "group" || isOpaque(sh)); }

  function normalizeParagraphs(list) {
    list.forEach(function (p) {
      Para.normalizeParagraph(p);
      p.runs = p.runs.filter(function (r) { return r.picture === undefined; });
    });
  }
  function normalizeFrame(sh) {
    ["x", "y", "width", "height"].forEach(function (k) { if (typeof sh[k] !== "number" || !isFinite(sh[k])) sh[k] = k === "width" || k === "height" ? 100 : 0; });
  }
  // A table has a width for each column and a cell for each column in every row, each with a paragraph.
  function normalizeTable(sh) {
    if (!Array.isArray(sh.rows) || !sh.rows.length) sh.rows = [{ height: sh.height, cells: [] }];
    var n = Math.max.apply(null, sh.rows.map(function (r) { return Array.isArray(r.cells) ? r.cells.length : 0; }).concat([1]));
    if (!Array.isArray(sh.columns)) sh.columns = [];
    while (sh.columns.length < n) sh.columns.push(r2(sh.width / n));
    sh.columns = sh.columns.map(function (w) { return typeof w === "number" && isFinite(w) && w > 0 ? w : MIN_SIZE; });
    sh.rows.forEach(function (row) {
      if (typeof row.height !== "number" || !isFinite(row.height) || row.height < 0) row.height = r2(sh.height / sh.rows.length);
      if (!Array.isArray(row.cells)) row.cells = [];
      while (row.cells.length < sh.columns.length) row.cells.push({ paragraphs: [] });
      row.cells.forEach(function (cell) {
        if (!Array.isArray(cell.paragraphs) || !cell.paragraphs.length) cell.paragraphs = [{ type: "p", runs: [] }];
        normalizeParagraphs(cell.paragraphs);
      });
    });
  }
  function normalizeShapes(list) {
    var kept = list.filter(isShape);
    kept.forEach(function (sh) {
      normalizeFrame(sh);
      if (sh.type === "text") {
        if (!Array.isArray(sh.paragraphs) || !sh.paragraphs.length) sh.paragraphs = [{ type: "p", runs: [] }];
        normalizeParagraphs(sh.paragraphs);
      } else if (sh.type === "table") normalizeTable(sh);
      else if (sh.type === "group") sh.children = normalizeShapes(Array.isArray(sh.children) ? sh.children : []);
    });
    return kept;
  }

  function normalize(model) {
    var size = model.size || {};
    if (!(size.width > 0) || !(size.height > 0)) model.size = { width: 720, height: 405 };
    if (!Array.isArray(model.slides) || !model.slides.length) model.slides = [{ shapes: [] }];
    model.slides.forEach(function (sl) {
      sl.shapes = normalizeShapes(Array.isArray(sl.shapes) ? sl.shapes : []);
    });
    return model;
  }

  // Layouts of new slides: placeholder frames are fractions of the slide size (the converter
  // writes the same layouts into a new package), with the text they hand down.
  var TITLE = { placeholder: "title", x: 0.05, y: 0.06, w: 0.9, h: 0.17, base: { size: 44 } };
  var BODY = { placeholder: "body", x: 0.05, y: 0.27, w: 0.9, h: 0.65, base: { size: 28, bullet: { char: "\u2022" } } };
  var LAYOUTS = [
    { key: "title", name: "layoutTitle", placeholders: [
      { placeholder: "ctrTitle", x: 0.1, y: 0.24, w: 0.8, h: 0.26, base: { size: 44, align: "center" } },
      { placeholder: "subTitle", x: 0.15, y: 0.52, w: 0.7, h: 0.2, base: { size: 24, align: "center" } }] },
    { key: "titleContent", name: "layoutTitleContent", placeholders: [TITLE, BODY] },
    { key: "titleOnly", name: "layoutTitleOnly", placeholders: [TITLE] },
    { key: "blank", name: "layoutBlank", placeholders: [] }
  ];
  function layoutOf(key) { return LAYOUTS.filter(function (l) { return l.key === key; })[0] || null; }
  // Placeholders of the same group take each other's place when a slide changes layout.
  function placeholderGroup(type) {
    if (type === "title" || type === "ctrTitle") return "title";
    if (type === "body" || type === "subTitle" || type === "obj") return "body";
    return type || "";
  }
  function placeholderShape(ph, size) {
    return { type: "text", placeholder: ph.placeholder, x: r2(size.width * ph.x), y: r2(size.height * ph.y),
      width: r2(size.width * ph.w), height: r2(size.height * ph.h), paragraphs: [{ type: "p", base: clone(ph.base), runs: [] }] };
  }
  function isEmptyText(sh) { return sh.type === "text" && sh.paragraphs.every(function (p) { return Para.paraLen(p) === 0; }); }

  // Outlines of the preset geometries, as SVG path data in a w x h box. Lines and connectors
  // run corner to corner; arrows have a shaft half the box high and a head half the box long.
  var PRESETS = ["rect", "roundRect", "ellipse", "triangle", "rightArrow", "leftArrow", "upArrow", "downArrow", "line", "straightConnector1"];
  function n2(v) { return String(Math.round(v * 100) / 100); }
  function pts(list) { return "M" + list.map(function (p) { return n2(p[0]) + " " + n2(p[1]); }).join(" L") + " Z"; }
  function presetPath(geometry, w, h) {
    var r, hw, hh;
    switch (geometry) {
      case "roundRect":
        r = Math.min(w, h) * 0.1667;
        return "M" + n2(r) + " 0 L" + n2(w - r) + " 0 Q" + n2(w) + " 0 " + n2(w) + " " + n2(r) + " L" + n2(w) + " " + n2(h - r) +
          " Q" + n2(w) + " " + n2(h) + " " + n2(w - r) + " " + n2(h) + " L" + n2(r) + " " + n2(h) + " Q0 " + n2(h) + " 0 " + n2(h - r) +
          " L0 " + n2(r) + " Q0 0 " + n2(r) + " 0 Z";
      case "ellipse":
        return "M0 " + n2(h / 2) + " A" + n2(w / 2) + " " + n2(h / 2) + " 0 1 0 " + n2(w) + " " + n2(h / 2) +
          " A" + n2(w / 2) + " " + n2(h / 2) + " 0 1 0 0 " + n2(h / 2) + " Z";
      case "triangle": return pts([[w / 2, 0], [w, h], [0, h]]);
      case "rightArrow": hw = Math.min(w, h) / 2; return pts([[0, h / 4], [w - hw, h / 4], [w - hw, 0], [w, h / 2], [w - hw, h], [w - hw, h * 3 / 4], [0, h * 3 / 4]]);
      case "leftArrow": hw = Math.min(w, h) / 2; return pts([[w, h / 4], [hw, h / 4], [hw, 0], [0, h / 2], [hw, h], [hw, h * 3 / 4], [w, h * 3 / 4]]);
      case "upArrow": hh = Math.min(w, h) / 2; return pts([[w / 4, h], [w / 4, hh], [0, hh], [w / 2, 0], [w, hh], [w * 3 / 4, hh], [w * 3 / 4, h]]);
      case "downArrow": hh = Math.min(w, h) / 2; return pts([[w / 4, 0], [w / 4, h - hh], [0, h - hh], [w / 2, h], [w, h - hh], [w * 3 / 4, h - hh], [w * 3 / 4, 0]]);
      case "line": case "straightConnector1": return "M0 0 L" + n2(w) + " " + n2(h);
      default: return pts([[0, 0], [w, 0], [w, h], [0, h]]);
    }
  }
  function isLineGeometry(g) { return g === "line" || g === "straightConnector1"; }

  // A paragraph's bullet: its own, else what its placeholder hands down; "none" when it has none.
  function effectiveBullet(p) {
    var b = p.bullet !== undefined ? p.bullet : p.base && p.base.bullet;
    return b && typeof b === "object" && (typeof b.char === "string" || typeof b.auto === "string") ? b : "none";
  }
  function listKind(b) { return b === "none" ? "none" : b.auto ? "number" : "bullet"; }
  // The label of each paragraph's bullet: its character, or its number among the paragraphs of its
  // level since a paragraph of a lower level or without numbering.
  function bulletLabels(paragraphs) {
    var counters = [];
    return paragraphs.map(function (p) {
      var level = p.level | 0, b = effectiveBullet(p);
      counters.length = Math.min(counters.length, level + 1);
      if (b === "none" || !b.auto) { counters[level] = 0; return b === "none" ? "" : b.char; }
      counters[level] = (counters[level] || (Number(b.start) || 1) - 1) + 1;
      var n = counters[level];
      if (/^alphaLc/.test(b.auto)) n = String.fromCharCode(96 + ((n - 1) % 26) + 1);
      else if (/^alphaUc/.test(b.auto)) n = String.fromCharCode(64 + ((n - 1) % 26) + 1);
      return n + (/ParenR$/.test(b.auto) ? ")" : /ParenBoth$/.test(b.auto) ? ")" : ".");
    });
  }

  function shapePath(s, k) { return ["slides", s, "shapes", k]; }
  function textContainer(s, k) { return shapePath(s, k).concat("paragraphs"); }
  function walkShape(s, k) {
    return function (model) {
      return resolve(model, textContainer(s, k)).map(function (p, i) { return { c: textContainer(s, k), i: i }; });
    };
  }
  function r2(v) { return Math.round(v * 100) / 100; }

  // An object shape is written back as it was read, so its box stays too.
  function setBox(tx, s, k, box) {
    var sh = tx.model.slides[s].shapes[k];
    if (!sh || isOpaque(sh)) return;
    setFrame(tx, shapePath(s, k), sh, box);
  }
  // The frame of the shape at `at`; a table's columns and rows and a group's children are scaled
  // and moved with it, so that a group's children keep their places in it.
  function setFrame(tx, at, sh, box) {
    var old = { x: sh.x, y: sh.y, width: sh.width, height: sh.height }, next = {};
    ["x", "y", "width", "height"].forEach(function (key) {
      next[key] = box[key] === undefined ? old[key] : r2(key === "width" || key === "height" ? Math.max(MIN_SIZE, box[key]) : box[key]);
      if (sh[key] !== next[key]) tx.set(at.concat(key), next[key]);
    });
    var kw = old.width > 0 ? next.width / old.width : 1, kh = old.height > 0 ? next.height / old.height : 1;
    if (sh.type === "table" && (kw !== 1 || kh !== 1)) {
      sh.columns.forEach(function (w, c) { if (kw !== 1) tx.set(at.concat("columns", c), r2(w * kw)); });
      sh.rows.forEach(function (row, r) { if (kh !== 1) tx.set(at.concat("rows", r, "height"), r2(row.height * kh)); });
    }
    if (sh.type === "group") sh.children.forEach(function (c, i) {
      setFrame(tx, at.concat("children", i), c, { x: next.x + (c.x - old.x) * kw, y: next.y + (c.y - old.y) * kh, width: c.width * kw, height: c.height * kh });
    });
  }

  // Fits a locked shape into the stretch: scaled by the smaller factor, its
  // centre where the stretch puts it.
  function fitBox(sh, kw, kh, locked) {
    if (!locked) return { x: sh.x * kw, y: sh.y * kh, width: sh.width * kw, height: sh.height * kh };
    var k = Math.min(kw, kh), cx = (sh.x + sh.width / 2) * kw, cy = (sh.y + sh.height / 2) * kh;
    var w = sh.width * k, h = sh.height * k;
    return { x: cx - w / 2, y: cy - h / 2, width: w, height: h };
  }

  function isLocked(sh) { return sh.type === "picture" && sh.lockAspect !== false; }

  // An empty cell with the look of `like` (its borders, fill and properties as read), without its
  // text or merging.
  function newCell(like) {
    var edge = { color: "000000", width: 1 };
    if (!like) return { paragraphs: [{ type: "p", runs: [] }], borders: { l: clone(edge), r: clone(edge), t: clone(edge), b: clone(edge) } };
    var cell = clone(like);
    ["span", "rowSpan", "merged", "xml", "xmlKey"].forEach(function (key) { delete cell[key]; });
    var p = clone(like.paragraphs[0] || { type: "p" });
    p.runs = [];
    ["xml", "xmlKey", "endRPr"].forEach(function (key) { delete p[key]; });
    cell.paragraphs = [p];
    return cell;
  }
  // After rows or columns come or go, spans stay inside the table and every merged cell lies
  // under a span.
  function fixMerges(tx, s, k) {
    var t = tx.model.slides[s].shapes[k], n = t.columns.length, covered = {};
    t.rows.forEach(function (row, r) {
      row.cells.forEach(function (cell, c) {
        var at = shapePath(s, k).concat("rows", r, "cells", c);
        if (cell.merged) { if (!covered[r + ":" + c]) tx.set(at.concat("merged")); return; }
        var span = Math.min(cell.span | 0 || 1, n - c), down = Math.min(cell.rowSpan | 0 || 1, t.rows.length - r);
        if (cell.span !== undefined && span !== cell.span) { if (span > 1) tx.set(at.concat("span"), span); else tx.set(at.concat("span")); }
        if (cell.rowSpan !== undefined && down !== cell.rowSpan) { if (down > 1) tx.set(at.concat("rowSpan"), down); else tx.set(at.concat("rowSpan")); }
        for (var i = 0; i < down; i++) for (var j = 0; j < span; j++) if (i || j) covered[(r + i) + ":" + (c + j)] = true;
      });
    });
  }
  // Where a text position lies in a table: {k, r, c} or null.
  function cellOf(pos) {
    var c = pos && pos.c;
    return c && c[4] === "rows" && c[6] === "cells" ? { k: c[3], r: c[5], c: c[7] } : null;
  }
  function cellContainer(s, k, r, c) { return shapePath(s, k).concat("rows", r, "cells", c, "paragraphs"); }
  function walkContainer(c) {
    return function (model) { return resolve(model, c).map(function (p, i) { return { c: c, i: i }; }); };
  }

  var Cmd = {
    addSlide: function (tx, after, key) {
      var size = tx.model.size, layout = layoutOf(key) || layoutOf("titleContent");
      var at = Math.max(0, Math.min(tx.model.slides.length, after + 1));
      tx.ins(["slides"], at, [{ layout: layout.key, shapes: layout.placeholders.map(function (ph) { return placeholderShape(ph, size); }) }]);
      return at;
    },
    // Another layout for a slide: its placeholders move to the layout's places (a title stays a
    // title, body text stays body text), missing ones are added, and empty ones the layout does
    // not have leave; text the user wrote always stays.
    setLayout: function (tx, s, key) {
      var layout = layoutOf(key), size = tx.model.size;
      if (!layout) return;
      var shapes = tx.model.slides[s].shapes, used = [];
      layout.placeholders.forEach(function (ph) {
        var k = shapes.findIndex(function (sh, i) { return used.indexOf(i) < 0 && sh.type === "text" && sh.placeholder && placeholderGroup(sh.placeholder) === placeholderGroup(ph.placeholder); });
        var fresh = placeholderShape(ph, size);
        if (k < 0) { tx.ins(["slides", s, "shapes"], shapes.length, [fresh]); used.push(shapes.length - 1); return; }
        used.push(k);
        if (shapes[k].placeholder !== ph.placeholder) tx.set(shapePath(s, k).concat("placeholder"), ph.placeholder);
        setBox(tx, s, k, fresh);
        shapes[k].paragraphs.forEach(function (p, i) { if (JSON.stringify(p.base) !== JSON.stringify(ph.base)) tx.set(textContainer(s, k).concat(i, "base"), clone(ph.base)); });
      });
      for (var k = shapes.length - 1; k >= 0; k--) if (used.indexOf(k) < 0 && shapes[k].placeholder && isEmptyText(shapes[k])) tx.del(["slides", s, "shapes"], k, 1);
      if (tx.model.slides[s].layout !== key) tx.set(["slides", s, "layout"], key);
    },
    deleteSlide: function (tx, s) {
      if (tx.model.slides.length <= 1) return 0;
      tx.del(["slides"], s, 1);
      return Math.min(s, tx.model.slides.length - 1);
    },
    duplicateSlide: function (tx, s) {
      tx.ins(["slides"], s + 1, [AscCommon.Carry.forPlacing(tx.model.slides[s])]);
      return s + 1;
    },
    moveSlide: function (tx, from, to) {
      if (to < 0 || to >= tx.model.slides.length || from === to) return from;
      var sl = clone(tx.model.slides[from]);
      tx.del(["slides"], from, 1);
      tx.ins(["slides"], to, [sl]);
      return to;
    },
    // Moves several slides at once so that they stand, in their order, before the slide that was
    // at `to` (the end when `to` is the count). Answers the new index of the first moved.
    moveSlides: function (tx, list, to) {
      var n = tx.model.slides.length;
      list = list.filter(function (i, k) { return i >= 0 && i < n && list.indexOf(i) === k; }).sort(function (a, b) { return a - b; });
      to = Math.max(0, Math.min(n, to | 0));
      if (!list.length) return -1;
      var moved = list.map(function (i) { return clone(tx.model.slides[i]); });
      var at = to - list.filter(function (i) { return i < to; }).length;
      if (list.every(function (i, k) { return i === at + k; })) return at;
      list.slice().reverse().forEach(function (i) { tx.del(["slides"], i, 1); });
      tx.ins(["slides"], at, moved);
      return at;
    },
    setHidden: function (tx, list, hidden) {
      list.forEach(function (s) {
        var sl = tx.model.slides[s];
        if (!sl || !!sl.hidden === hidden) return;
        if (hidden) tx.set(["slides", s, "hidden"], true); else tx.set(["slides", s, "hidden"]);
      });
    },
    setNotes: function (tx, s, text) {
      var sl = tx.model.slides[s];
      text = String(text || "").replace(/\r\n?/g, "\n");
      if ((sl.notes || "") === text) return false;
      if (text) tx.set(["slides", s, "notes"], text); else tx.set(["slides", s, "notes"]);
      return true;
    },
    // A shape of a preset geometry with the theme's accent fill and a darker outline; text goes inside.
    addShape: function (tx, s, geometry) {
      var size = tx.model.size, shapes = tx.model.slides[s].shapes, line = isLineGeometry(geometry);
      var w = r2(size.width * 0.25), h = line ? 0 : r2(size.height * 0.25);
      var sh = { type: "text", geometry: geometry, x: r2((size.width - w) / 2), y: r2((size.height - h) / 2), width: w, height: h,
        outline: { color: line ? "000000" : "2F528F", width: 1 }, paragraphs: [{ type: "p", align: "center", runs: [] }] };
      if (!line) sh.fill = "4472C4";
      tx.ins(["slides", s, "shapes"], shapes.length, [sh]);
      return shapes.length - 1;
    },
    setShapeLook: function (tx, s, k, look) {
      var sh = tx.model.slides[s].shapes[k];
      if (!sh || sh.type !== "text") return;
      ["geometry", "fill", "outline", "rotation"].forEach(function (key) {
        if (!(key in look)) return;
        var v = look[key];
        if (JSON.stringify(sh[key]) === JSON.stringify(v)) return;
        if (v === undefined || v === null) tx.set(shapePath(s, k).concat(key)); else tx.set(shapePath(s, k).concat(key), clone(v));
      });
    },
    addTextBox: function (tx, s) {
      var size = tx.model.size, shapes = tx.model.slides[s].shapes;
      var w = r2(size.width * 0.4), h = 40;
      tx.ins(["slides", s, "shapes"], shapes.length, [{ type: "text", x: r2((size.width - w) / 2), y: r2((size.height - h) / 2), width: w, height: h, paragraphs: [{ type: "p", runs: [] }] }]);
      return shapes.length - 1;
    },
    addPictures: function (tx, s, pictures) {
      var size = tx.model.size, shapes = tx.model.slides[s].shapes, added = [];
      pictures.forEach(function (pic, n) {
        var fit = AscCommon.fitPicture(pic.width, pic.height, size.width * 0.6, size.height * 0.6);
        tx.ins(["slides", s, "shapes"], shapes.length, [{
          type: "picture", x: r2((size.width - fit.width) / 2 + n * 12), y: r2((size.height - fit.height) / 2 + n * 12),
          width: fit.width, height: fit.height, picture: pic.name, lockAspect: true
        }]);
        added.push(shapes.length - 1);
      });
      return added;
    },
    setBox: setBox,
    moveShapes: function (tx, s, ks, dx, dy) {
      ks.forEach(function (k) {
        var sh = tx.model.slides[s].shapes[k];
        setBox(tx, s, k, { x: sh.x + dx, y: sh.y + dy });
      });
    },
    deleteShapes: function (tx, s, ks) {
      ks.slice().sort(function (a, b) { return b - a; }).forEach(function (k) { tx.del(["slides", s, "shapes"], k, 1); });
    },
    setLockAspect: function (tx, s, k, locked) {
      var sh = tx.model.slides[s].shapes[k];
      if (sh.type !== "picture") return;
      if (locked && sh.lockAspect !== true) tx.set(shapePath(s, k).concat("lockAspect"), true);
      if (!locked && sh.lockAspect !== false) tx.set(shapePath(s, k).concat("lockAspect"), false);
    },
    // New slide size: every shape is stretched with the slide, except that a
    // picture with a locked aspect ratio keeps its proportions.
    setSlideSize: function (tx, width, height) {
      var old = tx.model.size, kw = width / old.width, kh = height / old.height;
      if (!(kw > 0 && kh > 0 && isFinite(kw) && isFinite(kh))) return;
      tx.set(["size"], { width: r2(width), height: r2(height) });
      tx.model.slides.forEach(function (sl, s) {
        sl.shapes.forEach(function (sh, k) { setBox(tx, s, k, fitBox(sh, kw, kh, isLocked(sh))); });
      });
    },
    // A table of rows x cols in the middle of the slide, with thin borders round every cell.
    addTable: function (tx, s, rows, cols) {
      var size = tx.model.size, shapes = tx.model.slides[s].shapes;
      rows = Math.max(1, Math.min(50, rows | 0)); cols = Math.max(1, Math.min(20, cols | 0));
      var w = r2(size.width * 0.8), rowH = 28.8, colW = r2(w / cols);
      var table = { type: "table", x: r2((size.width - w) / 2), y: r2(Math.max(0, (size.height - rowH * rows) / 2)), width: r2(colW * cols), height: r2(rowH * rows), columns: [], rows: [] };
      for (var c = 0; c < cols; c++) table.columns.push(colW);
      for (var r = 0; r < rows; r++) {
        var cells = [];
        for (c = 0; c < cols; c++) cells.push(newCell(null));
        table.rows.push({ height: rowH, cells: cells });
      }
      tx.ins(["slides", s, "shapes"], shapes.length, [table]);
      return shapes.length - 1;
    },
    // A row like row `ref`, empty, at `at`; the table grows by its height.
    insertRow: function (tx, s, k, at, ref) {
      var t = tx.model.slides[s].shapes[k], from = t.rows[ref];
      var row = { height: from.height, cells: from.cells.map(function (cell) { return newCell(cell); }) };
      tx.ins(shapePath(s, k).concat("rows"), at, [row]);
      tx.set(shapePath(s, k).concat("height"), r2(t.height + row.height));
      fixMerges(tx, s, k);
    },
    deleteRow: function (tx, s, k, r) {
      var t = tx.model.slides[s].shapes[k], h = t.rows[r].height;
      tx.del(shapePath(s, k).concat("rows"), r, 1);
      tx.set(shapePath(s, k).concat("height"), r2(Math.max(MIN_SIZE, t.height - h)));
      fixMerges(tx, s, k);
    },
    insertColumn: function (tx, s, k, at, ref) {
      var t = tx.model.slides[s].shapes[k], w = t.columns[ref];
      tx.ins(shapePath(s, k).concat("columns"), at, [w]);
      t.rows.forEach(function (row, r) { tx.ins(shapePath(s, k).concat("rows", r, "cells"), at, [newCell(row.cells[ref])]); });
      tx.set(shapePath(s, k).concat("width"), r2(t.width + w));
      fixMerges(tx, s, k);
    },
    deleteColumn: function (tx, s, k, c) {
      var t = tx.model.slides[s].shapes[k], w = t.columns[c];
      tx.del(shapePath(s, k).concat("columns"), c, 1);
      t.rows.forEach(function (row, r) { tx.del(shapePath(s, k).concat("rows", r, "cells"), c, 1); });
      tx.set(shapePath(s, k).concat("width"), r2(Math.max(MIN_SIZE, t.width - w)));
      fixMerges(tx, s, k);
    },
    setCellFill: function (tx, s, k, r, c, fill) {
      var cell = tx.model.slides[s].shapes[k].rows[r].cells[c], at = shapePath(s, k).concat("rows", r, "cells", c, "fill");
      if (fill && /^[0-9A-Fa-f]{6}$/.test(fill)) { if (cell.fill !== fill.toUpperCase()) tx.set(at, fill.toUpperCase()); }
      else if (cell.fill !== undefined) tx.set(at);
    },
    // The shapes `ks` become one group, standing where the topmost of them stood.
    group: function (tx, s, ks) {
      var shapes = tx.model.slides[s].shapes;
      ks = ks.filter(function (k, i) { return shapes[k] && ks.indexOf(k) === i; }).sort(function (a, b) { return a - b; });
      if (ks.length < 2) return -1;
      var x1 = Infinity, y1 = Infinity, x2 = -Infinity, y2 = -Infinity;
      var children = ks.map(function (k) {
        var sh = shapes[k];
        x1 = Math.min(x1, sh.x); y1 = Math.min(y1, sh.y); x2 = Math.max(x2, sh.x + sh.width); y2 = Math.max(y2, sh.y + sh.height);
        return clone(sh);
      });
      var at = ks[ks.length - 1] - (ks.length - 1);
      ks.slice().reverse().forEach(function (k) { tx.del(["slides", s, "shapes"], k, 1); });
      tx.ins(["slides", s, "shapes"], at, [{ type: "group", x: r2(x1), y: r2(y1), width: r2(x2 - x1), height: r2(y2 - y1), children: children }]);
      return at;
    },
    // A group gives way to its children, in its place; answers their indexes.
    ungroup: function (tx, s, k) {
      var g = tx.model.slides[s].shapes[k];
      if (!g || g.type !== "group") return [k];
      var children = clone(g.children);
      tx.del(["slides", s, "shapes"], k, 1);
      tx.ins(["slides", s, "shapes"], k, children);
      return children.map(function (c, i) { return k + i; });
    },
    bringToFront: function (tx, s, k) {
      var shapes = tx.model.slides[s].shapes;
      if (k >= shapes.length - 1) return k;
      var sh = clone(shapes[k]);
      tx.del(["slides", s, "shapes"], k, 1);
      tx.ins(["slides", s, "shapes"], shapes.length, [sh]);
      return shapes.length - 1;
    },
    // One step up or down the stacking order.
    moveInOrder: function (tx, s, k, step) {
      var shapes = tx.model.slides[s].shapes, to = k + step;
      if (to < 0 || to >= shapes.length) return k;
      var sh = clone(shapes[k]);
      tx.del(["slides", s, "shapes"], k, 1);
      tx.ins(["slides", s, "shapes"], to, [sh]);
      return to;
    },
    sendToBack: function (tx, s, k) {
      if (k <= 0) return k;
      var sh = clone(tx.model.slides[s].shapes[k]);
      tx.del(["slides", s, "shapes"], k, 1);
      tx.ins(["slides", s, "shapes"], 0, [sh]);
      return 0;
    }
  };

  function CPresentation(api) { this.Api = api; this.Core = null; }
  CPresentation.prototype.GetSlidesCount = function () { return this.Api.model ? this.Api.model.slides.length : 0; };

  // ---------------------------------------------------------------- API

  // Selection: {slide, shapes: [indexes], text: paragraph selection or null}.
  function asc_docs_api(config) {
    AscCommon.baseEditorsApi.call(this, "slide", config);
    this.recentFormats = [129, 130, 131];
    this.WordControl = { m_oLogicDocument: new CPresentation(this), m_nZoomValue: 100 };
    this._pendingProps = null;
    // A new slide size already keeps locked pictures' proportions, in one undo step.
    this.keepsLockedAspectOnResize = true;
  }
  asc_docs_api.prototype = Object.create(AscCommon.baseEditorsApi.prototype);
  asc_docs_api.prototype.constructor = asc_docs_api;
  var api = asc_docs_api.prototype;

  api.normalizeModel = function (model) {
    normalize(model);
    this._selection = { slide: 0, shapes: [], text: null };
    return model;
  };
  api._loadModel = function (model) {
    AscCommon.baseEditorsApi.prototype._loadModel.call(this, model);
    this.WordControl.m_oLogicDocument = new CPresentation(this);
  };
  Object.defineProperty(api, "Core", {
    get: function () { return this.WordControl ? this.WordControl.m_oLogicDocument.Core : null; },
    set: function (v) { if (this.WordControl) this.WordControl.m_oLogicDocument.Core = v; }
  });

  api._sel = function () {
    var s = this.getSelection() || { slide: 0, shapes: [], text: null };
    var n = this.model ? this.model.slides.length : 1;
    return { slide: Math.max(0, Math.min(n - 1, s.slide | 0)), shapes: (s.shapes || []).slice(), text: s.text || null };
  };
  api._slideCmd = function (name, fn) {
    if (!this.canEdit()) return false;
    var sel = this._sel();
    return this.edit(name, function (tx) { return fn(tx, sel) || sel; });
  };
  // Text commands act on the text box being edited.
  api._textCmd = function (name, fn) {
    var sel = this._sel();
    if (!sel.text || sel.shapes.length !== 1) return false;
    // The text being edited is a box's or one table cell's.
    var k = sel.shapes[0], s = sel.slide, walk = walkContainer(sel.text.f.c), pending = this._pendingProps;
    if (name !== "format") this._pendingProps = null;
    return this._slideCmd(name, function (tx) {
      var t = fn(tx, sel.text, walk, pending);
      return { slide: s, shapes: [k], text: t };
    });
  };

  api.asc_getSlidesCount = function () { return this.model ? this.model.slides.length : 0; };
  api.asc_getCurrentSlide = function () { return this._sel().slide; };
  api.goToSlide = function (s) {
    if (!this.model) return;
    s = Math.max(0, Math.min(this.model.slides.length - 1, s | 0));
    this.setSelection({ slide: s, shapes: [], text: null });
  };
  api.asc_addSlide = function (layout) {
    return this._slideCmd("slide", function (tx, sel) { return { slide: Cmd.addSlide(tx, sel.slide, layout), shapes: [], text: null }; });
  };
  api.asc_moveSlides = function (list, to) {
    return this._slideCmd("slide", function (tx) {
      var at = Cmd.moveSlides(tx, list, to);
      return at < 0 ? null : { slide: at, shapes: [], text: null };
    });
  };
  api.asc_hideSlides = function (list, hidden) {
    var sel = this._sel();
    return this._slideCmd("hide", function (tx) { Cmd.setHidden(tx, list && list.length ? list : [sel.slide], !!hidden); return { slide: sel.slide, shapes: [], text: null }; });
  };
  api.asc_getNotes = function (s) {
    var sl = this.model && this.model.slides[s === undefined ? this._sel().slide : s];
    return sl && typeof sl.notes === "string" ? sl.notes : "";
  };
  // One undo step per change of a slide's notes (the view commits them when typing pauses).
  api.asc_setNotes = function (s, text) {
    if (!this.model || !this.model.slides[s] || (this.model.slides[s].notes || "") === String(text || "").replace(/\r\n?/g, "\n")) return false;
    var sel = this._sel();
    return this._slideCmd("notes", function (tx) { Cmd.setNotes(tx, s, text); return sel; });
  };
  api.asc_changeLayout = function (layout) {
    if (!layoutOf(layout)) return false;
    return this._slideCmd("layout", function (tx, sel) { Cmd.setLayout(tx, sel.slide, layout); return { slide: sel.slide, shapes: [], text: null }; });
  };
  api.asc_getLayouts = function () { return LAYOUTS.map(function (l) { return { key: l.key, name: l.name }; }); };
  api.asc_deleteSlide = function () {
    return this._slideCmd("slide", function (tx, sel) { return { slide: Cmd.deleteSlide(tx, sel.slide), shapes: [], text: null }; });
  };
  api.asc_duplicateSlide = function () {
    return this._slideCmd("slide", function (tx, sel) { return { slide: Cmd.duplicateSlide(tx, sel.slide), shapes: [], text: null }; });
  };
  api.asc_moveSlide = function (delta) {
    return this._slideCmd("slide", function (tx, sel) { return { slide: Cmd.moveSlide(tx, sel.slide, sel.slide + delta), shapes: [], text: null }; });
  };
  // The paragraphs a list command acts on: those of the text selection, else all of the selected boxes.
  api._listParagraphs = function (sel) {
    var model = this.model, out = [];
    if (sel.text) {
      var r = Para.ordered(sel.text);
      for (var i = r.s.i; i <= r.e.i; i++) out.push(r.s.c.concat(i));
      return out;
    }
    sel.shapes.forEach(function (k) {
      var sh = model.slides[sel.slide].shapes[k];
      if (sh && sh.type === "text") sh.paragraphs.forEach(function (p, i) { out.push(textContainer(sel.slide, k).concat(i)); });
    });
    return out;
  };
  // List level of the paragraphs, one step in or out (0 to 8).
  api.asc_changeLevel = function (delta) {
    var self = this;
    return this._slideCmd("level", function (tx, sel) {
      self._listParagraphs(sel).forEach(function (pp) {
        var p = resolve(tx.model, pp), level = Math.max(0, Math.min(8, (p.level | 0) + delta));
        if (level === (p.level | 0)) return;
        if (level) tx.set(pp.concat("level"), level); else tx.set(pp.concat("level"));
      });
    });
  };
  // Bullets ("bullet") or numbering ("number") on the paragraphs; applied again, they go.
  api.asc_toggleList = function (kind) {
    var self = this, want = kind === "number" ? { auto: "arabicPeriod" } : { char: "\u2022" };
    return this._slideCmd("list", function (tx, sel) {
      var list = self._listParagraphs(sel);
      var all = list.length && list.every(function (pp) { return listKind(effectiveBullet(resolve(tx.model, pp))) === kind; });
      list.forEach(function (pp) {
        var p = resolve(tx.model, pp);
        // Off: "none" where the layout would still give a bullet.
        var v = all ? (p.base && p.base.bullet && p.base.bullet !== "none" ? "none" : null) : clone(want);
        if (JSON.stringify(p.bullet) === JSON.stringify(v === null ? undefined : v)) return;
        if (v === null) tx.set(pp.concat("bullet")); else tx.set(pp.concat("bullet"), v);
      });
    });
  };
  api.asc_addShape = function (geometry) {
    if (PRESETS.indexOf(geometry) < 0) return false;
    return this._slideCmd("shape", function (tx, sel) { return { slide: sel.slide, shapes: [Cmd.addShape(tx, sel.slide, geometry)], text: null }; });
  };
  // {fill: "RRGGBB" | "none" | null, outline: {color, width} | null, rotation: degrees, geometry}
  api.asc_setShapeLook = function (look) {
    return this._slideCmd("look", function (tx, sel) { sel.shapes.forEach(function (k) { Cmd.setShapeLook(tx, sel.slide, k, look || {}); }); });
  };
  // ---- tables

  // A table of rows x cols; typing goes into its first cell.
  api.asc_addTable = function (rows, cols) {
    return this._slideCmd("table", function (tx, sel) {
      var k = Cmd.addTable(tx, sel.slide, rows, cols);
      return { slide: sel.slide, shapes: [k], text: Para.caret(Para.P(cellContainer(sel.slide, k, 0, 0), 0, 0)) };
    });
  };
  // The table cell of the text selection: {k, r, c}, else null.
  api.asc_getTableCell = function () {
    var sel = this._sel(), at = sel.text && cellOf(sel.text.f);
    return at && at.k === sel.shapes[0] ? at : null;
  };
  // The caret in the next cell (dir 1) or the previous one (-1), merged cells passed over; Tab in
  // the last cell adds a row.
  api.asc_moveToCell = function (dir) {
    var at = this.asc_getTableCell(), self = this;
    if (!at) return false;
    var sel = this._sel(), t = this.model.slides[sel.slide].shapes[at.k], list = [];
    t.rows.forEach(function (row, r) { row.cells.forEach(function (cell, c) { if (!cell.merged) list.push([r, c]); }); });
    var i = list.findIndex(function (x) { return x[0] === at.r && x[1] === at.c; }) + (dir < 0 ? -1 : 1);
    if (i < 0) return false;
    if (i >= list.length) {
      return this._slideCmd("table", function (tx) {
        Cmd.insertRow(tx, sel.slide, at.k, t.rows.length, t.rows.length - 1);
        return { slide: sel.slide, shapes: [at.k], text: Para.caret(Para.P(cellContainer(sel.slide, at.k, t.rows.length - 1, 0), 0, 0)) };
      });
    }
    var c = cellContainer(sel.slide, at.k, list[i][0], list[i][1]), paras = resolve(this.model, c), last = paras.length - 1;
    // The next cell's text is selected, so that typing replaces it.
    self.setSelection({ slide: sel.slide, shapes: [at.k], text: { a: Para.P(c, 0, 0), f: Para.P(c, last, Para.paraLen(paras[last])) } });
    return true;
  };
  // Rows and columns: "rowAbove", "rowBelow", "columnLeft", "columnRight", "deleteRow", "deleteColumn".
  // Deleting the last row or column deletes the table.
  api.asc_tableCommand = function (what) {
    var at = this.asc_getTableCell();
    if (!at) return false;
    return this._slideCmd("table", function (tx, sel) {
      var s = sel.slide, t = tx.model.slides[s].shapes[at.k], r = at.r, c = at.c;
      if ((what === "deleteRow" && t.rows.length === 1) || (what === "deleteColumn" && t.columns.length === 1)) {
        Cmd.deleteShapes(tx, s, [at.k]);
        return { slide: s, shapes: [], text: null };
      }
      if (what === "rowAbove") { Cmd.insertRow(tx, s, at.k, r, r); }
      else if (what === "rowBelow") { Cmd.insertRow(tx, s, at.k, r + 1, r); r++; }
      else if (what === "columnLeft") { Cmd.insertColumn(tx, s, at.k, c, c); }
      else if (what === "columnRight") { Cmd.insertColumn(tx, s, at.k, c + 1, c); c++; }
      else if (what === "deleteRow") { Cmd.deleteRow(tx, s, at.k, r); r = Math.min(r, t.rows.length - 1); }
      else if (what === "deleteColumn") { Cmd.deleteColumn(tx, s, at.k, c); c = Math.min(c, t.columns.length - 1); }
      else return null;
      return { slide: s, shapes: [at.k], text: Para.caret(Para.P(cellContainer(s, at.k, r, c), 0, 0)) };
    });
  };
  // The fill of the cell being edited, or of every cell of the selected tables; null removes it.
  api.asc_setCellFill = function (fill) {
    var at = this.asc_getTableCell();
    return this._slideCmd("fill", function (tx, sel) {
      if (at) { Cmd.setCellFill(tx, sel.slide, at.k, at.r, at.c, fill); return; }
      sel.shapes.forEach(function (k) {
        var t = tx.model.slides[sel.slide].shapes[k];
        if (t && t.type === "table") t.rows.forEach(function (row, r) { row.cells.forEach(function (cell, c) { Cmd.setCellFill(tx, sel.slide, k, r, c, fill); }); });
      });
    });
  };

  // ---- groups

  api.asc_groupShapes = function () {
    var sel = this._sel();
    if (sel.text || sel.shapes.length < 2) return false;
    return this._slideCmd("group", function (tx) {
      var k = Cmd.group(tx, sel.slide, sel.shapes);
      return k < 0 ? null : { slide: sel.slide, shapes: [k], text: null };
    });
  };
  api.asc_ungroupShapes = function () {
    var sel = this._sel(), shapes = this.model.slides[sel.slide].shapes;
    var groups = sel.shapes.filter(function (k) { return shapes[k] && shapes[k].type === "group"; }).sort(function (a, b) { return b - a; });
    if (sel.text || !groups.length) return false;
    return this._slideCmd("ungroup", function (tx) {
      var out = [];
      // From the top down, so that the indexes below stay valid.
      groups.forEach(function (k) {
        var n = tx.model.slides[sel.slide].shapes[k].children.length;
        out = out.map(function (i) { return i + n - 1; }).concat(Cmd.ungroup(tx, sel.slide, k));
      });
      return { slide: sel.slide, shapes: out.sort(function (a, b) { return a - b; }), text: null };
    });
  };

  api.asc_addTextBox = function () {
    return this._slideCmd("shape", function (tx, sel) {
      var k = Cmd.addTextBox(tx, sel.slide);
      var c = textContainer(sel.slide, k);
      return { slide: sel.slide, shapes: [k], text: Para.caret(Para.P(c, 0, 0)) };
    });
  };
  api.insertPictures = function (pictures) {
    return this._slideCmd("picture", function (tx, sel) {
      return { slide: sel.slide, shapes: Cmd.addPictures(tx, sel.slide, pictures), text: null };
    });
  };
  api.asc_setShapeBox = function (k, box) {
    return this._slideCmd("move", function (tx, sel) { Cmd.setBox(tx, sel.slide, k, box); return { slide: sel.slide, shapes: [k], text: null }; });
  };
  api.asc_moveShapes = function (dx, dy) {
    return this._slideCmd("move", function (tx, sel) { Cmd.moveShapes(tx, sel.slide, sel.shapes, dx, dy); });
  };
  api.asc_setLockAspect = function (locked) {
    return this._slideCmd("lock", function (tx, sel) { sel.shapes.forEach(function (k) { Cmd.setLockAspect(tx, sel.slide, k, locked); }); });
  };
  api.asc_setSlideSize = function (width, height) {
    var sel = this._sel();
    return this._slideCmd("size", function (tx) { Cmd.setSlideSize(tx, width, height); return { slide: sel.slide, shapes: [], text: null }; });
  };
  api.asc_bringToFront = function () {
    return this._slideCmd("order", function (tx, sel) { if (sel.shapes.length === 1) return { slide: sel.slide, shapes: [Cmd.bringToFront(tx, sel.slide, sel.shapes[0])], text: null }; });
  };
  api.asc_sendToBack = function () {
    return this._slideCmd("order", function (tx, sel) { if (sel.shapes.length === 1) return { slide: sel.slide, shapes: [Cmd.sendToBack(tx, sel.slide, sel.shapes[0])], text: null }; });
  };
  api.asc_bringForward = function () {
    return this._slideCmd("order", function (tx, sel) { if (sel.shapes.length === 1) return { slide: sel.slide, shapes: [Cmd.moveInOrder(tx, sel.slide, sel.shapes[0], 1)], text: null }; });
  };
  api.asc_sendBackward = function () {
    return this._slideCmd("order", function (tx, sel) { if (sel.shapes.length === 1) return { slide: sel.slide, shapes: [Cmd.moveInOrder(tx, sel.slide, sel.shapes[0], -1)], text: null }; });
  };
  api.deleteSelection = function () {
    var sel = this._sel();
    if (sel.text) return this._textCmd("delete", function (tx, t, walk) { return Para.deleteRange(tx, t, walk); });
    if (!sel.shapes.length) return false;
    return this._slideCmd("delete", function (tx) { Cmd.deleteShapes(tx, sel.slide, sel.shapes); return { slide: sel.slide, shapes: [], text: null }; });
  };

  // Text editing inside a text box, with the word editor's paragraph commands.
  api.asc_typeText = function (text) {
    return this._textCmd("type", function (tx, t, walk, pending) {
      var pos = Para.deleteRange(tx, t, walk).f;
      String(text).replace(/\r\n?/g, "\n").split("\n").forEach(function (line, n) {
        if (n > 0) pos = Para.splitParagraph(tx, pos);
        pos = Para.insertText(tx, pos, line, pending);
      });
      return Para.caret(pos);
    });
  };
  api.asc_enter = function () { return this._textCmd("enter", function (tx, t, walk) { return Para.caret(Para.splitParagraph(tx, Para.deleteRange(tx, t, walk).f)); }); };
  api.asc_backspace = function () { return this._textCmd("backspace", function (tx, t, walk) { return Para.backspace(tx, t, walk); }); };
  api.asc_delete = function () { return this._textCmd("delete", function (tx, t, walk) { return Para.deleteForward(tx, t, walk); }); };
  api._runProp = function (key, value) {
    var sel = this._sel();
    if (!sel.text) {
      // Without a text selection the whole text of the selected boxes changes.
      if (!sel.shapes.length) return false;
      var props = {}; props[key] = value;
      return this._slideCmd("format", function (tx) {
        sel.shapes.forEach(function (k) {
          var sh = tx.model.slides[sel.slide].shapes[k];
          if (sh.type !== "text") return;
          var last = sh.paragraphs.length - 1;
          var all = { a: Para.P(textContainer(sel.slide, k), 0, 0), f: Para.P(textContainer(sel.slide, k), last, Para.paraLen(sh.paragraphs[last])) };
          Para.setRunProps(tx, all, props, walkShape(sel.slide, k));
        });
      });
    }
    if (Para.collapsed(sel.text)) {
      this._pendingProps = this._pendingProps || {};
      this._pendingProps[key] = value;
      if (this.view && this.view.updateToolbar) this.view.updateToolbar();
      return true;
    }
    var p = {}; p[key] = value;
    return this._textCmd("format", function (tx, t, walk) { return Para.setRunProps(tx, t, p, walk); });
  };
  api.put_PrAlign = function (align) {
    if (Para.ALIGNS.indexOf(align) < 0) return false;
    var sel = this._sel();
    if (sel.text) return this._textCmd("align", function (tx, t, walk) { return Para.setParaProps(tx, t, { align: align }, walk); });
    return this._slideCmd("align", function (tx) {
      sel.shapes.forEach(function (k) {
        var sh = tx.model.slides[sel.slide].shapes[k];
        if (sh.type !== "text") return;
        var last = sh.paragraphs.length - 1;
        Para.setParaProps(tx, { a: Para.P(textContainer(sel.slide, k), 0, 0), f: Para.P(textContainer(sel.slide, k), last, 0) }, { align: align }, walkShape(sel.slide, k));
      });
    });
  };
  api.getCurrentProps = function () {
    var sel = this._sel(), out = { run: {}, para: {} };
    if (!this.model) return out;
    if (sel.text) out = Para.propsAt(this.model, sel.text);
    else if (sel.shapes.length === 1) {
      var sh = this.model.slides[sel.slide].shapes[sel.shapes[0]];
      if (sh && sh.type === "text") out = Para.propsAt(this.model, Para.caret(Para.P(textContainer(sel.slide, sel.shapes[0]), 0, 0)));
      else if (sh && sh.type === "table") out = Para.propsAt(this.model, Para.caret(Para.P(cellContainer(sel.slide, sel.shapes[0], 0, 0), 0, 0)));
    }
    if (this._pendingProps) Object.keys(this._pendingProps).forEach(function (k) { out.run[k] = this._pendingProps[k]; }, this);
    return out;
  };

  api.pasteText = function (text) {
    var sel = this._sel(), paras = Para.textToParagraphs(text);
    if (sel.text) return this._textCmd("paste", function (tx, t, walk) { return Para.insertParagraphs(tx, t, paras, walk); });
    return this._addTextBoxWith(paras);
  };
  api._addTextBoxWith = function (paras) {
    return this._slideCmd("paste", function (tx, sel) {
      var k = Cmd.addTextBox(tx, sel.slide);
      var c = textContainer(sel.slide, k);
      tx.set(c, paras.map(function (p) { var q = clone(p); q.runs = (q.runs || []).filter(function (r) { return r.picture === undefined; }); return q; }));
      var h = Math.min(tx.model.size.height * 0.8, 24 * paras.length + 16);
      Cmd.setBox(tx, sel.slide, k, { height: h });
      return { slide: sel.slide, shapes: [k], text: null };
    });
  };
  api.pasteFragment = function (frag) {
    if (!frag) return false;
    var sel = this._sel();
    if (frag.kind === "slide" && Array.isArray(frag.shapes) && frag.shapes.length && !sel.text) {
      // Each slide is a part of its own: an object whose markup names the
      // slide's relationships (a chart, a linked picture) is whole only on its slide.
      var sameSlide = frag.origin === this.documentOrigin() && !!frag.slidePart && frag.slidePart === this.model.slides[sel.slide].part;
      var shapes = this.placeableContent(frag, frag.shapes.filter(isShape).map(function (sh) {
        return isOpaque(sh) && !sameSlide && refersToRelationships(sh.xml) ? foreignObject(sh, "shapes") : sh;
      }), foreignObject, "shapes");
      return this._slideCmd("paste", function (tx) {
        var list = tx.model.slides[sel.slide].shapes, added = [];
        shapes.forEach(function (sh) {
          if (!isOpaque(sh)) { sh.x += 12; sh.y += 12; }
          tx.ins(["slides", sel.slide, "shapes"], list.length, [sh]);
          added.push(list.length - 1);
        });
        normalize(tx.model);
        return { slide: sel.slide, shapes: added, text: null };
      });
    }
    var paras = frag.kind === "slide" && Array.isArray(frag.paragraphs) ? frag.paragraphs
      : frag.kind === "word" && Array.isArray(frag.blocks) ? frag.blocks.filter(Para.isPara) : null;
    if (paras) {
      // What word paragraphs carry is another format's markup: only their modelled content comes over.
      paras = frag.kind === "slide" ? this.placeableContent(frag, paras, foreignObject) : paras.map(Para.modelledOnly);
      paras = paras.map(function (p) { var q = clone(p); Para.normalizeParagraph(q); q.runs = q.runs.filter(function (r) { return r.picture === undefined; }); return q; });
      if (sel.text) return this._textCmd("paste", function (tx, t, walk) { return Para.insertParagraphs(tx, t, paras, walk); });
      return this._addTextBoxWith(paras);
    }
    if (typeof frag.text === "string") return this.pasteText(frag.text);
    return false;
  };
  api.getCopyData = function () {
    var sel = this._sel();
    if (!this.model) return null;
    if (sel.text) {
      if (Para.collapsed(sel.text)) return null;
      var k = sel.shapes[0], paras = Para.fragment(this.model, sel.text, walkShape(sel.slide, k));
      var text = paras.map(Para.paraText).join("\n");
      return { fragment: { kind: "slide", origin: this.documentOrigin(), paragraphs: paras, text: text }, text: text, html: null };
    }
    if (!sel.shapes.length) return null;
    var model = this.model, shapes = sel.shapes.map(function (k) { return clone(model.slides[sel.slide].shapes[k]); });
    var t = shapes.filter(function (s) { return s.type === "text" || isOpaque(s); }).map(function (s) {
      return isOpaque(s) ? String(s.text || "") : s.paragraphs.map(Para.paraText).join("\n");
    }).join("\n");
    var part = model.slides[sel.slide].part;
    return { fragment: { kind: "slide", origin: this.documentOrigin(), slidePart: typeof part === "string" ? part : null, shapes: shapes, text: t }, text: t, html: null };
  };

  function refersToRelationships(xml) {
    return /officeDocument\/2006\/relationships|\br:(id|embed|link|pict|dm|lo|qs|cs)\s*=/.test(String(xml || ""));
  }

  // Another presentation's object becomes a text box with its text.
  function foreignObject(node, holder) {
    var text = typeof node.text === "string" ? node.text : "";
    if (holder === "runs") return text ? { text: text } : null;
    if (holder !== "shapes") return null;
    var box = { type: "text", paragraphs: Para.textToParagraphs(text) };
    ["x", "y", "width", "height"].forEach(function (k) { box[k] = typeof node[k] === "number" && isFinite(node[k]) ? node[k] : k === "width" || k === "height" ? 100 : 0; });
    return box;
  }

  AscSlide.asc_docs_api = asc_docs_api;
  AscSlide.CPresentation = CPresentation;
  AscSlide.Cmd = Cmd;
  AscSlide.normalize = normalize;
  AscSlide.textContainer = textContainer;
  AscSlide.walkShape = walkShape;
  AscSlide.cellContainer = cellContainer;
  AscSlide.cellOf = cellOf;
  AscSlide.fitBox = fitBox;
  AscSlide.LAYOUTS = LAYOUTS;
  AscSlide.PRESETS = PRESETS;
  AscSlide.bulletLabels = bulletLabels;
  AscSlide.presetPath = presetPath;
  AscSlide.isLineGeometry = isLineGeometry;
  AscSlide.placeholderShape = placeholderShape;
  AscSlide.placeholderGroup = placeholderGroup;
})(typeof window !== "undefined" ? window : globalThis);
