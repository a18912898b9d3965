/*
 * Word formatting as the file gives it, DOM-free: the effective paragraph
 * and run formatting of a paragraph (document defaults, then the style
 * chain, then the list level, then what the paragraph and the run set
 * themselves), the markers of list paragraphs counted in document order,
 * and the built-in styles and list templates of new documents. The model
 * members are described in converter/README.md ("Styles and lists").
 */
(function (root) {
  "use strict";

  var AscWord = root.AscWord = root.AscWord || {};

  var RUN_KEYS = ["bold", "italic", "underline", "strike", "font", "size", "color", "highlight"];
  var PARA_KEYS = ["align", "before", "after", "line", "lineExact", "lineAtLeast", "left", "right", "firstLine",
    "keepNext", "keepLines", "pageBreakBefore", "widowControl", "num"];
  var LINE_KEYS = ["line", "lineExact", "lineAtLeast"];

  // The styles a new document has; the converter writes the same set into
  // the styles part of a fresh package.
  var HEADING_SIZES = [16, 14, 13, 12, 11, 11];
  function builtinStyles() {
    var paragraph = {
      Normal: { name: "Normal", "default": true, canonical: "Normal", run: {}, para: {} },
      Title: { name: "Title", basedOn: "Normal", next: "Normal", canonical: "Title", run: { size: 28 }, para: { after: 12 } }
    };
    HEADING_SIZES.forEach(function (size, k) {
      paragraph["Heading" + (k + 1)] = {
        name: "heading " + (k + 1), basedOn: "Normal", next: "Normal", canonical: "Heading" + (k + 1),
        run: { bold: true, size: size, color: "2F5496" }, para: { keepNext: true, before: 12, after: 3 }
      };
    });
    return { defaults: { run: { font: "Carlito", size: 11 }, para: { after: 6, line: 1.1 } }, paragraph: paragraph, character: {} };
  }
  var BUILTIN = builtinStyles();

  function isObj(v) { return !!v && typeof v === "object" && !Array.isArray(v); }
  function stylesOf(model) {
    var s = model && model.styles;
    return isObj(s) && isObj(s.paragraph) ? s : BUILTIN;
  }

  function canonicalOf(style) { return style && typeof style.canonical === "string" ? style.canonical : "Normal"; }

  function defaultParagraphStyle(styles) {
    var ids = Object.keys(styles.paragraph);
    for (var k = 0; k < ids.length; k++) if (styles.paragraph[ids[k]]["default"]) return ids[k];
    return styles.paragraph.Normal ? "Normal" : null;
  }

  // The file's style id of a paragraph: its own while it stands for the
  // model's style, else the file's style for that model style.
  function paraStyleId(styles, p) {
    var want = p.style || "Normal", table = styles.paragraph;
    if (typeof p.styleId === "string" && table[p.styleId] && canonicalOf(table[p.styleId]) === want) return p.styleId;
    if (want === "Normal") return defaultParagraphStyle(styles);
    if (table[want] && canonicalOf(table[want]) === want) return want;
    var ids = Object.keys(table);
    for (var k = 0; k < ids.length; k++) if (canonicalOf(table[ids[k]]) === want) return ids[k];
    return null;
  }

  // The style and those it is based on, base first (a loop stops the chain).
  function chain(table, id) {
    var out = [], seen = {};
    while (id && isObj(table[id]) && !seen[id] && out.length < 32) {
      seen[id] = true;
      out.unshift(table[id]);
      id = table[id].basedOn;
    }
    return out;
  }

  function put(dst, src, keys) {
    if (!isObj(src)) return dst;
    keys.forEach(function (k) {
      if (src[k] === undefined) return;
      // One line rule at a time: a later one replaces the earlier.
      if (LINE_KEYS.indexOf(k) >= 0) LINE_KEYS.forEach(function (l) { delete dst[l]; });
      dst[k] = src[k];
    });
    return dst;
  }

  function numberingOf(model) {
    var n = model && model.numbering;
    return isObj(n) && isObj(n.nums) && isObj(n.abstract) ? n : null;
  }

  // The level definition of a list reference {id, lvl}, with the list's override.
  function levelOf(model, num) {
    var n = numberingOf(model);
    if (!n || !isObj(num) || num.id === undefined || num.id === "0") return null;
    var def = n.nums[num.id];
    if (!isObj(def)) return null;
    var abs = n.abstract[def.abstract], lvl = Math.max(0, Math.min(8, num.lvl | 0));
    var levels = isObj(abs) && Array.isArray(abs.levels) ? abs.levels : [];
    var out = Object.assign({}, isObj(levels[lvl]) ? levels[lvl] : {});
    var o = isObj(def.overrides) ? def.overrides[String(lvl)] : null;
    if (isObj(o)) Object.assign(out, o);
    if (!out.fmt) out.fmt = "decimal";
    return out;
  }

  // Effective paragraph formatting; "run" holds the run formatting the
  // paragraph's style gives its text.
  function resolvePara(model, p) {
    var styles = stylesOf(model), id = paraStyleId(styles, p);
    var out = put({}, styles.defaults && styles.defaults.para, PARA_KEYS);
    var run = put({}, styles.defaults && styles.defaults.run, RUN_KEYS);
    chain(styles.paragraph, id).forEach(function (s) { put(out, s.para, PARA_KEYS); put(run, s.run, RUN_KEYS); });
    var own = isObj(p.props) ? p.props : {};
    var num = own.num !== undefined ? own.num : out.num;
    var level = levelOf(model, num);
    if (level) {
      if (level.left !== undefined) out.left = level.left;
      if (level.hanging !== undefined) out.firstLine = -level.hanging;
    }
    put(out, own, PARA_KEYS);
    if (p.align) out.align = p.align;
    if (!out.align) out.align = "left";
    out.num = level ? { id: String(num.id), lvl: Math.max(0, Math.min(8, num.lvl | 0)) } : null;
    out.styleId = id;
    out.style = p.style || "Normal";
    out.run = run;
    return out;
  }

  // Effective run formatting: the paragraph's, the character style chain,
  // then the run's own.
  function resolveRun(model, p, run, para) {
    para = para || resolvePara(model, p);
    var out = Object.assign({}, para.run), styles = stylesOf(model);
    if (run && typeof run.charStyle === "string" && isObj(styles.character)) {
      chain(styles.character, run.charStyle).forEach(function (s) { put(out, s.run, RUN_KEYS); });
    }
    if (run) RUN_KEYS.forEach(function (k) { if (run[k] !== undefined && run[k] !== false) out[k] = run[k]; });
    return out;
  }

  // ---------------------------------------------------------------- lists

  var ROMAN = [[1000, "m"], [900, "cm"], [500, "d"], [400, "cd"], [100, "c"], [90, "xc"], [50, "l"], [40, "xl"], [10, "x"], [9, "ix"], [5, "v"], [4, "iv"], [1, "i"]];
  function roman(n) {
    if (n <= 0 || n >= 4000) return String(n);
    var out = "";
    ROMAN.forEach(function (r) { while (n >= r[0]) { out += r[1]; n -= r[0]; } });
    return out;
  }
  function letters(n) {
    if (n <= 0) return String(n);
    // a..z, then aa..zz, as the office formats count.
    var ch = String.fromCharCode(97 + (n - 1) % 26);
    return new Array(Math.floor((n - 1) / 26) + 2).join(ch);
  }
  function formatNumber(n, fmt) {
    switch (fmt) {
      case "lowerLetter": return letters(n);
      case "upperLetter": return letters(n).toUpperCase();
      case "lowerRoman": return roman(n);
      case "upperRoman": return roman(n).toUpperCase();
      case "decimalZero": return (n < 10 ? "0" : "") + n;
      case "none": return "";
      default: return String(n);
    }
  }

  // Bullets written in symbol fonts use private code points; show their
  // usual look in any font.
  var SYMBOLS = { 0xF0B7: "\u2022", 0xF0A7: "\u25aa", 0xF0D8: "\u27a2", 0xF0FC: "\u2713", 0xF076: "\u2756", 0xF0A8: "\u25a0", 0xF06E: "\u25a0", 0xF071: "\u25a1", 0xF0E0: "\u27a2" };
  function bulletText(text) {
    return String(text == null ? "\u2022" : text).replace(/[\uf000-\uf0ff]/g, function (c) { return SYMBOLS[c.charCodeAt(0)] || "\u2022"; });
  }

  // Markers of the list paragraphs, counted in document order: a list
  // counts with the other lists of its definition, a list that restarts a
  // level (a start override) starts again where it is first used, and a
  // level starts again after any paragraph of a higher level.
  function listMarkers(model, paragraphs) {
    var out = new Map(), counters = {}, restarted = {};
    paragraphs.forEach(function (p) {
      var para = resolvePara(model, p);
      if (!para.num) return;
      var n = numberingOf(model), def = n.nums[para.num.id], key = String(def.abstract), lvl = para.num.lvl;
      var c = counters[key] = counters[key] || [];
      var level = levelOf(model, para.num);
      var o = isObj(def.overrides) ? def.overrides[String(lvl)] : null;
      if (o && o.start !== undefined && !restarted[para.num.id + "/" + lvl]) { restarted[para.num.id + "/" + lvl] = true; c[lvl] = undefined; }
      c[lvl] = c[lvl] === undefined ? (typeof level.start === "number" ? level.start : 1) : c[lvl] + 1;
      for (var k = lvl + 1; k < 9; k++) c[k] = undefined;
      var text;
      if (level.fmt === "bullet") text = bulletText(level.text);
      else {
        text = String(level.text == null ? "%" + (lvl + 1) + "." : level.text).replace(/%([1-9])/g, function (m, d) {
          var at = Number(d) - 1, lv = at === lvl ? level : levelOf(model, { id: para.num.id, lvl: at });
          var v = c[at] === undefined ? (lv && typeof lv.start === "number" ? lv.start : 1) : c[at];
          return formatNumber(v, lv ? lv.fmt : "decimal");
        });
      }
      out.set(p, { text: text, lvl: lvl, id: para.num.id, bullet: level.fmt === "bullet" });
    });
    return out;
  }

  // Levels of the lists the editor starts: indents step by half an inch.
  var BULLETS = ["\u2022", "\u25e6", "\u25aa"];
  var NUMBER_FORMATS = [["decimal", "%1."], ["lowerLetter", "%2."], ["lowerRoman", "%3."]];
  function listTemplate(kind) {
    var levels = [];
    for (var k = 0; k < 9; k++) {
      var lv = { start: 1, left: 36 * (k + 1), hanging: 18, align: "left" };
      if (kind === "bullet") { lv.fmt = "bullet"; lv.text = BULLETS[k % 3]; }
      else { lv.fmt = NUMBER_FORMATS[k % 3][0]; lv.text = "%" + (k + 1) + "."; }
      levels.push(lv);
    }
    return { levels: levels };
  }

  // The style list: the file's paragraph styles (the default first), or the built-in set.
  function styleList(model) {
    var styles = stylesOf(model), first = defaultParagraphStyle(styles);
    var ids = Object.keys(styles.paragraph).filter(function (id) { return id !== first; });
    return (first ? [first] : []).concat(ids).map(function (id) {
      var s = styles.paragraph[id];
      return { id: id, name: typeof s.name === "string" && s.name ? s.name : id, canonical: canonicalOf(s) };
    });
  }

  // What choosing a style in the list sets on a paragraph: the model's
  // style and the file's id for it.
  function styleChoice(model, id) {
    var styles = stylesOf(model), table = styles.paragraph;
    if (styles !== BUILTIN && isObj(table[id])) return { style: canonicalOf(table[id]), styleId: id };
    var canon = ["Normal", "Title", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6"].indexOf(id) >= 0 ? id : null;
    if (!canon) return null;
    var fileId = styles === BUILTIN ? null : paraStyleId(styles, { style: canon });
    return { style: canon, styleId: fileId || undefined };
  }

  AscWord.Format = {
    RUN_KEYS: RUN_KEYS, PARA_KEYS: PARA_KEYS, BUILTIN: BUILTIN,
    stylesOf: stylesOf, paraStyleId: paraStyleId, resolvePara: resolvePara, resolveRun: resolveRun,
    levelOf: levelOf, listMarkers: listMarkers, formatNumber: formatNumber, listTemplate: listTemplate,
    styleList: styleList, styleChoice: styleChoice, numberingOf: numberingOf
  };
})(typeof window !== "undefined" ? window : globalThis);
