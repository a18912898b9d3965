/*
 * Paragraph editing shared by the word editor (body and table cells) and
 * the slide editor (text boxes). A position is {c, i, o}: the path of the
 * array that holds the paragraph, its index there, and a character offset
 * in the paragraph (a picture counts as one character). A selection is
 * {a, f}: anchor and focus positions. Every command takes a Transaction
 * and answers the selection after it.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon;
  var resolve = AscCommon.Ops.resolve, clone = AscCommon.Ops.clone;

  var RUN_PROPS = ["bold", "italic", "underline", "strike", "font", "size", "color", "highlight"];
  var PARA_STYLES = ["Normal", "Title", "Heading1", "Heading2", "Heading3", "Heading4", "Heading5", "Heading6"];
  var ALIGNS = ["left", "center", "right", "justify"];

  function pathOf(pos) { return pos.c.concat(pos.i); }
  function para(model, pos) { return resolve(model, pathOf(pos)); }
  function isPara(block) { return !!block && (block.type === "p" || block.type === undefined) && !block.rows; }
  // A picture and an opaque object (a field, a content control, an equation
  // the editors only show) each count as one character that is never split.
  function isAtom(run) { return !!run && (run.picture !== undefined || run.type === "opaque"); }
  function isObject(run) { return !!run && run.type === "opaque"; }
  function runLen(run) { return isAtom(run) ? 1 : (run.text || "").length; }
  function paraLen(p) {
    var n = 0, runs = p.runs || [];
    for (var k = 0; k < runs.length; k++) n += runLen(runs[k]);
    return n;
  }
  function paraText(p) {
    return (p.runs || []).map(function (r) { return isAtom(r) ? "\ufffc" : (r.text || ""); }).join("");
  }
  function samePath(a, b) {
    if (a.length !== b.length) return false;
    for (var k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
    return true;
  }
  function cmpPos(a, b) {
    if (samePath(a.c, b.c)) return a.i !== b.i ? a.i - b.i : a.o - b.o;
    // Different containers: compare the paths element by element.
    var pa = pathOf(a), pb = pathOf(b);
    for (var k = 0; k < Math.min(pa.length, pb.length); k++) {
      if (pa[k] === pb[k]) continue;
      if (typeof pa[k] === "number" && typeof pb[k] === "number") return pa[k] - pb[k];
      return String(pa[k]) < String(pb[k]) ? -1 : 1;
    }
    return pa.length - pb.length;
  }
  function ordered(sel) {
    return cmpPos(sel.a, sel.f) <= 0 ? { s: sel.a, e: sel.f } : { s: sel.f, e: sel.a };
  }
  function collapsed(sel) { return cmpPos(sel.a, sel.f) === 0; }
  function caret(pos) { return { a: pos, f: pos }; }
  function P(c, i, o) { return { c: c, i: i, o: o }; }

  function propsOf(run) {
    var out = {};
    RUN_PROPS.forEach(function (k) { if (run[k] !== undefined) out[k] = run[k]; });
    return out;
  }
  function sameProps(a, b) {
    return RUN_PROPS.every(function (k) { return a[k] === b[k]; });
  }

  // Run index and offset for a paragraph offset. With preferPrev an offset
  // on a run boundary belongs to the run before it (typing continues it).
  function locate(p, o, preferPrev) {
    var runs = p.runs || [], acc = 0;
    for (var k = 0; k < runs.length; k++) {
      var len = runLen(runs[k]);
      if (o < acc + len || (preferPrev && o === acc + len && o > 0)) return { ri: k, ro: o - acc };
      acc += len;
    }
    return { ri: runs.length, ro: 0 };
  }

  // Makes a run boundary at offset o; answers the index of the run that starts there.
  function splitAt(tx, ppath, o) {
    var p = resolve(tx.model, ppath), runs = p.runs, acc = 0;
    for (var k = 0; k < runs.length; k++) {
      var len = runLen(runs[k]);
      if (o === acc) return k;
      if (o < acc + len) {
        var ro = o - acc, run = runs[k], tail = secondHalf(run);
        tail.text = run.text.slice(ro);
        tx.str(ppath.concat("runs", k, "text"), ro, len - ro, "");
        tx.ins(ppath.concat("runs"), k + 1, [tail]);
        return k + 1;
      }
      acc += len;
    }
    return runs.length;
  }

  // Removes the characters [o1, o2) of one paragraph.
  function deleteInPara(tx, ppath, o1, o2) {
    if (o2 <= o1) return;
    var p = resolve(tx.model, ppath);
    var a = locate(p, o1, false), b = locate(p, o2, true);
    if (a.ri === b.ri && p.runs[a.ri] && !isAtom(p.runs[a.ri])) {
      var run = p.runs[a.ri];
      if (b.ro - a.ro === run.text.length && p.runs.length > 1) tx.del(ppath.concat("runs"), a.ri, 1);
      else tx.str(ppath.concat("runs", a.ri, "text"), a.ro, b.ro - a.ro, "");
      return;
    }
    var i1 = splitAt(tx, ppath, o1), i2 = splitAt(tx, ppath, o2);
    tx.del(ppath.concat("runs"), i1, i2 - i1);
  }

  function insertText(tx, pos, text, pending) {
    if (!text) return pos;
    var ppath = pathOf(pos), p = resolve(tx.model, ppath), runs = p.runs;
    var loc = locate(p, pos.o, true);
    var base = runs[loc.ri] && !isAtom(runs[loc.ri]) ? runs[loc.ri] : null;
    if (!base && pos.o > 0 && runs[loc.ri - 1] && !isAtom(runs[loc.ri - 1])) base = runs[loc.ri - 1];
    var props = base ? propsOf(base) : {};
    if (pending) RUN_PROPS.forEach(function (k) { if (k in pending) { if (pending[k] === undefined || pending[k] === false) delete props[k]; else props[k] = pending[k]; } });
    if (base && sameProps(props, propsOf(base)) && runs[loc.ri] === base) {
      tx.str(ppath.concat("runs", loc.ri, "text"), loc.ro, 0, text);
    } else {
      var k = splitAt(tx, ppath, pos.o);
      // The new run keeps what the neighbouring run carries beyond the
      // modelled properties (language, east-Asian font and the like).
      var fresh = base ? secondHalf(base) : {};
      RUN_PROPS.forEach(function (key) { delete fresh[key]; if (props[key] !== undefined) fresh[key] = props[key]; });
      fresh.text = text;
      tx.ins(ppath.concat("runs"), k, [fresh]);
    }
    return P(pos.c, pos.i, pos.o + text.length);
  }

  // The paragraphs of the range in document order: [{c, i}].
  function paragraphsBetween(model, s, e, walk) {
    if (samePath(s.c, e.c)) {
      var list = [], container = resolve(model, s.c);
      for (var k = s.i; k <= e.i; k++) if (isPara(container[k])) list.push({ c: s.c, i: k });
      return list;
    }
    var all = walk(model), out = [], inside = false;
    for (var j = 0; j < all.length; j++) {
      var q = all[j];
      if (samePath(q.c, s.c) && q.i === s.i) inside = true;
      if (inside) out.push(q);
      if (samePath(q.c, e.c) && q.i === e.i) break;
    }
    return out;
  }

  function deleteRange(tx, sel, walk) {
    var r = ordered(sel), s = r.s, e = r.e;
    if (collapsed(sel)) return caret(s);
    if (samePath(s.c, e.c)) {
      if (s.i === e.i) {
        deleteInPara(tx, pathOf(s), s.o, e.o);
        return caret(s);
      }
      deleteInPara(tx, pathOf(e), 0, e.o);
      var last = resolve(tx.model, pathOf(e)), tail = clone(last.runs), lastAfter = last.after;
      deleteInPara(tx, pathOf(s), s.o, paraLen(para(tx.model, s)));
      tx.del(s.c, s.i + 1, e.i - s.i);
      var first = para(tx.model, s);
      if (tail.length) tx.ins(pathOf(s).concat("runs"), first.runs.length, tail);
      keepMarkers(tx, pathOf(s), first.runs.length, null, lastAfter);
      return caret(s);
    }
    // Across containers (into or out of a table): clear the covered text
    // of each paragraph but keep the structure.
    var paras = paragraphsBetween(tx.model, s, e, walk);
    paras.forEach(function (q, n) {
      var pp = q.c.concat(q.i), len = paraLen(resolve(tx.model, pp));
      var from = n === 0 ? s.o : 0, to = n === paras.length - 1 && samePath(q.c, e.c) && q.i === e.i ? e.o : len;
      deleteInPara(tx, pp, from, to);
    });
    return caret(s);
  }

  function splitParagraph(tx, pos) {
    var ppath = pathOf(pos), p = resolve(tx.model, ppath);
    var atEnd = pos.o >= paraLen(p);
    var k = splitAt(tx, ppath, pos.o);
    var tail = clone(p.runs.slice(k));
    tx.del(ppath.concat("runs"), k, p.runs.length - k);
    // Both halves keep the paragraph's properties; the markup as read, its
    // start tag (paragraph ids) and the markers around it stay with the first.
    var np = secondHalf(p);
    np.type = "p";
    var heading = p.style && p.style !== "Normal";
    // A heading is followed by body text: the new paragraph leaves the
    // heading's style (the file's id for it too).
    if (p.style && atEnd && heading) { delete np.style; delete np.styleId; }
    np.runs = tail;
    tx.ins(pos.c, pos.i + 1, [np]);
    return P(pos.c, pos.i + 1, 0);
  }

  function charBefore(p, o) {
    var loc = locate(p, o, true), run = p.runs[loc.ri];
    if (!run || isAtom(run)) return 1;
    var code = run.text.charCodeAt(loc.ro - 1);
    return code >= 0xdc00 && code <= 0xdfff && loc.ro >= 2 ? 2 : 1;
  }
  function charAfter(p, o) {
    var loc = locate(p, o, false), run = p.runs[loc.ri];
    if (!run || isAtom(run)) return 1;
    var code = run.text.charCodeAt(loc.ro);
    return code >= 0xd800 && code <= 0xdbff ? 2 : 1;
  }

  function mergeInto(tx, target, sourceIndex) {
    var container = resolve(tx.model, target.c), src = container[sourceIndex];
    var dst = container[target.i], at = paraLen(dst), moved = dst.runs.length;
    if (src.runs.length) tx.ins(pathOf(target).concat("runs"), dst.runs.length, clone(src.runs));
    keepMarkers(tx, pathOf(target), moved, src.before, src.after);
    tx.del(target.c, sourceIndex, 1);
    return at;
  }

  // The converter keeps markup that stands around nodes (bookmarks, comment
  // ranges) in "before" and "after", and a node's own start tag and markup
  // as read in "open", "xml" and "xmlKey". The second half of a split node is
  // a new node: it takes the properties but none of these, so no marker or
  // id is written twice.
  function secondHalf(node) {
    var out = clone(node);
    AscCommon.Carry.identity.forEach(function (k) { delete out[k]; });
    return out;
  }

  // A paragraph joined into another gives its markers to it: those before it
  // go before its first run, those after its runs after the joined runs.
  function keepMarkers(tx, ppath, firstMoved, before, after) {
    var p = resolve(tx.model, ppath), lead = typeof before === "string" ? before : "", tail = typeof after === "string" ? after : "";
    if (!lead && !tail) return;
    var run = p.runs[firstMoved];
    if (lead && run) {
      tx.set(ppath.concat("runs", firstMoved, "before"), lead + (typeof run.before === "string" ? run.before : ""));
      lead = "";
    }
    tx.set(ppath.concat("after"), (typeof p.after === "string" ? p.after : "") + lead + tail);
  }

  function backspace(tx, sel, walk) {
    if (!collapsed(sel)) return deleteRange(tx, sel, walk);
    var pos = sel.f, p = para(tx.model, pos);
    // An object is not removed by a stray key: the first press selects it.
    if (pos.o > 0 && isObject(p.runs[locate(p, pos.o, true).ri])) return { a: pos, f: P(pos.c, pos.i, pos.o - 1) };
    if (pos.o > 0) {
      var n = charBefore(p, pos.o);
      deleteInPara(tx, pathOf(pos), pos.o - n, pos.o);
      return caret(P(pos.c, pos.i, pos.o - n));
    }
    if (p.style && p.style !== "Normal" && paraLen(p) === 0) {
      tx.set(pathOf(pos).concat("style"));
      return caret(pos);
    }
    var container = resolve(tx.model, pos.c);
    if (pos.i > 0 && isPara(container[pos.i - 1])) {
      var target = P(pos.c, pos.i - 1, 0);
      var at = mergeInto(tx, target, pos.i);
      return caret(P(pos.c, pos.i - 1, at));
    }
    return caret(pos);
  }

  function deleteForward(tx, sel, walk) {
    if (!collapsed(sel)) return deleteRange(tx, sel, walk);
    var pos = sel.f, p = para(tx.model, pos), len = paraLen(p);
    if (pos.o < len && isObject(p.runs[locate(p, pos.o, false).ri])) return { a: pos, f: P(pos.c, pos.i, pos.o + 1) };
    if (pos.o < len) {
      deleteInPara(tx, pathOf(pos), pos.o, pos.o + charAfter(p, pos.o));
      return caret(pos);
    }
    var container = resolve(tx.model, pos.c);
    if (pos.i + 1 < container.length && isPara(container[pos.i + 1])) mergeInto(tx, pos, pos.i + 1);
    return caret(pos);
  }

  function setRunProps(tx, sel, props, walk) {
    var r = ordered(sel);
    paragraphsBetween(tx.model, r.s, r.e, walk).forEach(function (q) {
      var pp = q.c.concat(q.i), p = resolve(tx.model, pp), len = paraLen(p);
      var from = (samePath(q.c, r.s.c) && q.i === r.s.i) ? r.s.o : 0;
      var to = (samePath(q.c, r.e.c) && q.i === r.e.i) ? r.e.o : len;
      if (to <= from) return;
      var i1 = splitAt(tx, pp, from), i2 = splitAt(tx, pp, to);
      for (var k = i1; k < i2; k++) {
        var run = resolve(tx.model, pp).runs[k];
        if (isAtom(run)) continue;
        Object.keys(props).forEach(function (key) {
          var v = props[key];
          var path = pp.concat("runs", k, key);
          if (v === undefined || v === null || v === false || v === "") { if (run[key] !== undefined) tx.set(path); }
          else if (run[key] !== v) tx.set(path, v);
        });
      }
    });
    return sel;
  }

  function setParaProps(tx, sel, props, walk) {
    var r = ordered(sel);
    paragraphsBetween(tx.model, r.s, r.e, walk).forEach(function (q) {
      var pp = q.c.concat(q.i), p = resolve(tx.model, pp);
      Object.keys(props).forEach(function (key) {
        var v = props[key];
        var isDefault = (key === "style" && v === "Normal") || (key === "align" && v === "left") || v == null;
        if (isDefault) { if (p[key] !== undefined) tx.set(pp.concat(key)); }
        else if (p[key] !== v) tx.set(pp.concat(key), v);
      });
    });
    return sel;
  }

  // Properties shown by the toolbar: the run before the caret (or the first
  // run of the selection) and the paragraph of the focus.
  function propsAt(model, sel) {
    var r = ordered(sel), pos = collapsed(sel) ? sel.f : r.s, p;
    try { p = para(model, pos); } catch (e) { return { run: {}, para: {} }; }
    var loc = locate(p, collapsed(sel) ? pos.o : pos.o + 1, true), run = p.runs[loc.ri] || p.runs[loc.ri - 1] || {};
    return { run: propsOf(run), para: { style: p.style || "Normal", align: p.align || "left" } };
  }

  // The content of a range as paragraphs (partial ones cut to the range).
  function fragment(model, sel, walk) {
    var r = ordered(sel), out = [];
    paragraphsBetween(model, r.s, r.e, walk).forEach(function (q) {
      var p = resolve(model, q.c.concat(q.i)), len = paraLen(p);
      var from = (samePath(q.c, r.s.c) && q.i === r.s.i) ? r.s.o : 0;
      var to = (samePath(q.c, r.e.c) && q.i === r.e.i) ? r.e.o : len;
      out.push(sliceParagraph(p, from, to));
    });
    return out;
  }

  function sliceParagraph(p, from, to) {
    var np = clone(p), runs = [], acc = 0;
    (p.runs || []).forEach(function (run) {
      var len = runLen(run), a = Math.max(from, acc), b = Math.min(to, acc + len);
      if (b > a) {
        var nr = clone(run);
        if (!isAtom(run)) nr.text = run.text.slice(a - acc, b - acc);
        runs.push(nr);
      }
      acc += len;
    });
    np.runs = runs;
    return np;
  }

  // Inserts paragraphs at a position: the first joins the paragraph at the
  // caret, the last takes the rest of it.
  function insertParagraphs(tx, sel, paras, walk) {
    var pos = deleteRange(tx, sel, walk).f;
    paras = paras.filter(isPara);
    if (!paras.length) return caret(pos);
    var ppath = pathOf(pos);
    var k = splitAt(tx, ppath, pos.o);
    if (paras.length === 1) {
      var runs = clone(paras[0].runs || []);
      if (runs.length) tx.ins(ppath.concat("runs"), k, runs);
      return caret(P(pos.c, pos.i, pos.o + paraLen(paras[0])));
    }
    var end = splitParagraph(tx, pos);
    var firstRuns = clone(paras[0].runs || []);
    var cur = resolve(tx.model, ppath);
    if (firstRuns.length) tx.ins(ppath.concat("runs"), cur.runs.length, firstRuns);
    var middle = paras.slice(1, -1).map(function (p) { var c = clone(p); c.runs = c.runs || []; return c; });
    if (middle.length) tx.ins(pos.c, pos.i + 1, middle);
    var lastIndex = end.i + middle.length, lastPath = pos.c.concat(lastIndex);
    var lastRuns = clone(paras[paras.length - 1].runs || []);
    if (lastRuns.length) tx.ins(lastPath.concat("runs"), 0, lastRuns);
    var lp = paras[paras.length - 1];
    if (lp.style && lp.style !== "Normal") tx.set(lastPath.concat("style"), lp.style);
    return caret(P(pos.c, lastIndex, paraLen(lp)));
  }

  function textToParagraphs(text) {
    return String(text).replace(/\r\n?/g, "\n").split("\n").map(function (line) {
      line = line.replace(/[\u0000-\u0008\u000b-\u001f]/g, "");
      return { type: "p", runs: line ? [{ text: line }] : [] };
    });
  }

  // Word boundaries for double click and spell checking.
  var WORD_RE = /[\p{L}\p{M}\p{N}'\u2019]+/gu;
  function words(text) {
    var out = [], m;
    WORD_RE.lastIndex = 0;
    while ((m = WORD_RE.exec(text))) {
      var w = m[0].replace(/^['\u2019]+|['\u2019]+$/g, "");
      if (!w || /^\p{N}+$/u.test(w)) continue;
      var start = m.index + m[0].indexOf(w);
      out.push({ word: w, start: start, end: start + w.length });
    }
    return out;
  }

  // A paragraph with only what the model knows (for another kind of document).
  function modelledOnly(p) {
    var out = { type: "p" };
    if (p.style) out.style = p.style;
    if (p.align) out.align = p.align;
    out.runs = (p.runs || []).filter(function (r) { return r && r.picture === undefined; }).map(function (r) {
      var run = r.type === "opaque" ? {} : propsOf(r);
      run.text = String(r.text || "");
      return run;
    }).filter(function (r) { return r.text; });
    return out;
  }

  function normalizeParagraph(p) {
    if (!Array.isArray(p.runs)) p.runs = [];
    if (!p.type) p.type = "p";
    return p;
  }

  AscCommon.Para = {
    RUN_PROPS: RUN_PROPS, STYLES: PARA_STYLES, ALIGNS: ALIGNS,
    P: P, caret: caret, pathOf: pathOf, para: para, isPara: isPara,
    runLen: runLen, isAtom: isAtom, paraLen: paraLen, paraText: paraText, samePath: samePath,
    cmpPos: cmpPos, ordered: ordered, collapsed: collapsed, locate: locate,
    splitAt: splitAt, deleteInPara: deleteInPara, insertText: insertText,
    deleteRange: deleteRange, splitParagraph: splitParagraph, backspace: backspace,
    deleteForward: deleteForward, setRunProps: setRunProps, setParaProps: setParaProps,
    propsAt: propsAt, fragment: fragment, paragraphsBetween: paragraphsBetween, sliceParagraph: sliceParagraph,
    insertParagraphs: insertParagraphs, textToParagraphs: textToParagraphs,
    words: words, normalizeParagraph: normalizeParagraph, modelledOnly: modelledOnly, propsOf: propsOf
  };
})(typeof window !== "undefined" ? window : globalThis);
