/*
 * Shared document layer of the three editors: the Editor.bin codec, edit
 * operations on the JSON model (each apply answers its own inverse), the
 * change texts used for crash recovery, the undo history and the document
 * address helpers. DOM-free: it runs in the editor frame and headless.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon = root.AscCommon || {};

  // ---------------------------------------------------------------- bytes

  function utf8Encode(text) {
    if (typeof root.TextEncoder === "function") return new root.TextEncoder().encode(text);
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var c = text.codePointAt(i);
      if (c > 0xffff) i++;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    }
    return new Uint8Array(out);
  }

  function utf8Decode(bytes) {
    if (typeof root.TextDecoder === "function") return new root.TextDecoder("utf-8").decode(bytes);
    var s = "", i = 0;
    while (i < bytes.length) {
      var b = bytes[i++], c;
      if (b < 0x80) c = b;
      else if (b < 0xe0) c = ((b & 31) << 6) | (bytes[i++] & 63);
      else if (b < 0xf0) c = ((b & 15) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
      else c = ((b & 7) << 18) | ((bytes[i++] & 63) << 12) | ((bytes[i++] & 63) << 6) | (bytes[i++] & 63);
      s += String.fromCodePoint(c);
    }
    return s;
  }

  var B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  var B64_INDEX = (function () {
    var t = new Int16Array(128).fill(-1);
    for (var i = 0; i < B64.length; i++) t[B64.charCodeAt(i)] = i;
    return t;
  })();

  function base64Encode(bytes) {
    var out = "", i = 0, n = bytes.length;
    for (; i + 2 < n; i += 3) {
      var v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
      out += B64[v >> 18] + B64[(v >> 12) & 63] + B64[(v >> 6) & 63] + B64[v & 63];
    }
    if (i < n) {
      var w = bytes[i] << 16 | (i + 1 < n ? bytes[i + 1] << 8 : 0);
      out += B64[w >> 18] + B64[(w >> 12) & 63] + (i + 1 < n ? B64[(w >> 6) & 63] : "=") + "=";
    }
    return out;
  }

  function base64Decode(text) {
    text = String(text).replace(/[\r\n\t ]/g, "");
    if (text.length % 4 !== 0) throw new Error("base64 text has a length that is not a multiple of 4");
    var pad = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
    var out = new Uint8Array(text.length / 4 * 3 - pad), o = 0;
    for (var i = 0; i < text.length; i += 4) {
      var v = 0;
      for (var k = 0; k < 4; k++) {
        var ch = text.charCodeAt(i + k), d;
        if (ch === 61 && i + k >= text.length - pad) d = 0;
        else {
          d = ch < 128 ? B64_INDEX[ch] : -1;
          if (d < 0) throw new Error("invalid base64 character at " + (i + k));
        }
        v = (v << 6) | d;
      }
      if (o < out.length) out[o++] = (v >> 16) & 255;
      if (o < out.length) out[o++] = (v >> 8) & 255;
      if (o < out.length) out[o++] = v & 255;
    }
    return out;
  }

  // Accepts what the page or a test may hand over as document data.
  function toBytes(data) {
    if (data == null) return null;
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (Array.isArray(data)) return Uint8Array.from(data);
    if (typeof data === "string") {
      if (/^(DOCY|XLSY|PPTY);/.test(data)) return utf8Encode(data);
      return base64Decode(data);
    }
    throw new Error("unsupported document data type");
  }

  // ---------------------------------------------------------------- Editor.bin

  var SIGNATURES = { word: "DOCY", cell: "XLSY", slide: "PPTY" };
  var KIND_BY_SIGNATURE = { DOCY: "word", XLSY: "cell", PPTY: "slide" };

  function decodeEditorBin(data) {
    var bytes = toBytes(data);
    if (!bytes || bytes.length < 8) throw new Error("Editor.bin is too short");
    var head = String.fromCharCode(bytes[0], bytes[1], bytes[2], bytes[3]);
    var kind = KIND_BY_SIGNATURE[head];
    if (!kind) throw new Error("Editor.bin has an unknown signature");
    var version = String.fromCharCode(bytes[4], bytes[5], bytes[6], bytes[7]);
    if (version !== ";v1;") throw new Error("Editor.bin has an unsupported version");
    var model = JSON.parse(utf8Decode(bytes.subarray(8)));
    if (!model || typeof model !== "object" || Array.isArray(model)) throw new Error("Editor.bin holds no document object");
    if (model.kind && model.kind !== kind) throw new Error("Editor.bin kind does not match its signature");
    model.kind = kind;
    return { kind: kind, model: model };
  }

  function encodeEditorBin(kind, model) {
    var sig = SIGNATURES[kind];
    if (!sig) throw new Error("unknown editor kind " + kind);
    return utf8Encode(sig + ";v1;" + JSON.stringify(model));
  }

  var EMPTY_MODELS = {
    word: function () {
      return { kind: "word", body: [{ type: "p", runs: [] }] };
    },
    cell: function () {
      return { kind: "cell", active: 0, sheets: [{ name: "Sheet1", cells: [] }] };
    },
    slide: function () {
      // A new presentation opens on a title slide (the layout the converter's blank one has).
      var size = { width: 720, height: 405 }, slide = root.AscSlide && root.AscSlide.LAYOUTS ? root.AscSlide.LAYOUTS[0] : null;
      return { kind: "slide", size: size, slides: [slide ? { layout: slide.key, shapes: slide.placeholders.map(function (ph) { return root.AscSlide.placeholderShape(ph, size); }) } : { shapes: [] }] };
    }
  };

  // ---------------------------------------------------------------- edit operations
  //
  // An operation addresses a value by a path of keys from the model root:
  //   {t:"set", p, v}         set (or, without v, delete) the member at p
  //   {t:"ins", p, i, v:[..]} insert items into the array at p before index i
  //   {t:"del", p, i, n}      remove n items of the array at p from index i
  //   {t:"str", p, i, d, s}   in the text at p, replace d characters at i by s
  // apply() checks the operation fully before it changes anything, so a bad
  // change from a damaged recovery file leaves the model as it was.

  function clone(v) {
    return v === undefined ? undefined : JSON.parse(JSON.stringify(v));
  }

  function resolve(model, path, count) {
    var node = model;
    for (var k = 0; k < count; k++) {
      var key = path[k];
      if (node === null || typeof node !== "object") throw new Error("operation path does not exist at " + k);
      if (Array.isArray(node)) {
        if (typeof key !== "number" || key < 0 || key >= node.length || key % 1) throw new Error("operation index out of range at " + k);
      } else if (typeof key !== "string" || !Object.prototype.hasOwnProperty.call(node, key)) {
        throw new Error("operation path does not exist at " + k);
      }
      node = node[key];
    }
    return node;
  }

  function checkOp(op) {
    if (!op || typeof op !== "object" || !Array.isArray(op.p)) throw new Error("malformed operation");
  }

  function applyOp(model, op) {
    checkOp(op);
    var p = op.p, target, old;
    switch (op.t) {
      case "set": {
        if (!p.length) throw new Error("cannot replace the document root");
        var parent = resolve(model, p, p.length - 1), key = p[p.length - 1];
        if (parent === null || typeof parent !== "object") throw new Error("operation parent is not a container");
        if (Array.isArray(parent)) {
          if (typeof key !== "number" || key < 0 || key >= parent.length || key % 1) throw new Error("operation index out of range");
          if (op.v === undefined) throw new Error("cannot delete an array item with set");
        } else if (typeof key !== "string") throw new Error("member name must be text");
        var had = Object.prototype.hasOwnProperty.call(parent, key);
        old = had ? parent[key] : undefined;
        if (op.v === undefined) delete parent[key];
        else parent[key] = clone(op.v);
        var inv = { t: "set", p: p.slice() };
        if (had) inv.v = clone(old);
        return inv;
      }
      case "ins": {
        target = resolve(model, p, p.length);
        if (!Array.isArray(target) || !Array.isArray(op.v)) throw new Error("ins needs an array");
        if (typeof op.i !== "number" || op.i < 0 || op.i > target.length || op.i % 1) throw new Error("ins index out of range");
        target.splice.apply(target, [op.i, 0].concat(clone(op.v)));
        return { t: "del", p: p.slice(), i: op.i, n: op.v.length };
      }
      case "del": {
        target = resolve(model, p, p.length);
        if (!Array.isArray(target)) throw new Error("del needs an array");
        if (typeof op.i !== "number" || typeof op.n !== "number" || op.i < 0 || op.n < 0 || op.i + op.n > target.length || op.i % 1 || op.n % 1) {
          throw new Error("del range out of bounds");
        }
        var removed = target.splice(op.i, op.n);
        return { t: "ins", p: p.slice(), i: op.i, v: removed };
      }
      case "str": {
        if (!p.length) throw new Error("str needs a path");
        var holder = resolve(model, p, p.length - 1), name = p[p.length - 1];
        var text = resolve(model, p, p.length);
        if (typeof text !== "string" || typeof op.s !== "string") throw new Error("str needs text");
        if (typeof op.i !== "number" || typeof op.d !== "number" || op.i < 0 || op.d < 0 || op.i + op.d > text.length) throw new Error("str range out of bounds");
        var cut = text.substr(op.i, op.d);
        holder[name] = text.slice(0, op.i) + op.s + text.slice(op.i + op.d);
        return { t: "str", p: p.slice(), i: op.i, d: op.s.length, s: cut };
      }
      default:
        throw new Error("unknown operation " + op.t);
    }
  }

  // ---------------------------------------------------------------- carried members
  //
  // Nodes read from a file carry members the editors do not model: "xml"
  // (the node's original markup), "xmlKey" (a fingerprint of its modelled
  // content as read) and whatever property markup the converter keeps. Edits
  // change nodes in place, so these ride along; the fingerprint tells the
  // converter whether the markup still stands for the node. A copy put
  // somewhere else is a new node: the original markup, its start tag and the
  // markers around it ("open", "before", "after") would bring back the
  // original's identifiers (bookmarks, paragraph ids, comment anchors), so a
  // copy loses them and keeps its other members. Opaque nodes are the
  // exception: their markup is all there is of them.

  var IDENTITY_MEMBERS = ["xml", "xmlKey", "open", "before", "after"];

  function isOpaque(node) {
    return !!node && typeof node === "object" && !Array.isArray(node) && node.type === "opaque";
  }

  function dropIdentity(v) {
    if (Array.isArray(v)) { v.forEach(dropIdentity); return v; }
    if (!v || typeof v !== "object") return v;
    // An object keeps its markup, not the markers that stood around it.
    if (isOpaque(v)) { IDENTITY_MEMBERS.slice(2).forEach(function (k) { delete v[k]; }); return v; }
    IDENTITY_MEMBERS.forEach(function (k) { delete v[k]; });
    Object.keys(v).forEach(function (k) { dropIdentity(v[k]); });
    return v;
  }

  // A deep copy of content for placing elsewhere in the same document.
  function copyForPlacing(v) {
    return dropIdentity(clone(v));
  }

  // A deep copy of content that comes from another document. Opaque markup
  // refers to parts and relationships of that document's package, which this
  // one does not have, so each opaque node is replaced by
  // replace(node, nameOfTheArrayHoldingIt): a node, a list of nodes or null
  // (holderName names the array v itself is, when it is one).
  function copyFromElsewhere(v, replace, holderName) {
    function walk(x, holder) {
      if (Array.isArray(x)) {
        var out = [];
        x.forEach(function (item) {
          if (isOpaque(item)) {
            var r = replace(item, holder);
            (Array.isArray(r) ? r : r ? [r] : []).forEach(function (y) { out.push(walk(y, holder)); });
          } else out.push(walk(item, holder));
        });
        return out;
      }
      if (!x || typeof x !== "object") return x;
      Object.keys(x).forEach(function (k) { x[k] = walk(x[k], k); });
      return x;
    }
    return dropIdentity(walk(clone(v), holderName || null));
  }

  // What a document holds beyond plain values, for telling the user what a
  // plain format would lose. One walk over the model.
  var FORMAT_MEMBERS = ["bold", "italic", "underline", "strike", "font", "size", "color", "style", "align", "colWidths"];
  var KNOWN_MEMBERS = ["kind", "type", "text", "runs", "body", "blocks", "rows", "page", "margin", "width", "height", "top", "right",
    "bottom", "left", "picture", "colWidths", "active", "sheets", "name", "cells", "ref", "value", "formula", "size", "slides",
    "shapes", "paragraphs", "x", "y", "lockAspect", "source", "placeholder", "layout", "base", "notes", "hidden", "transition", "geometry", "fill", "outline", "rotation", "level", "bullet", "char", "auto", "start", "duration", "dir"].concat(FORMAT_MEMBERS);
  function saveFacts(model) {
    var facts = { sheets: 0, formulas: false, pictures: false, tables: false, objects: false, formatting: false, carried: false, sourceFormat: null };
    if (!model || typeof model !== "object") return facts;
    if (Array.isArray(model.sheets)) facts.sheets = model.sheets.length;
    if (model.source && typeof model.source.format === "string") facts.sourceFormat = model.source.format;
    // Kinds of content the converter could not take from an opened OpenDocument file.
    if (Array.isArray(model.odfLosses)) facts.odfLosses = model.odfLosses.filter(function (k) { return typeof k === "string"; });
    (function walk(v, inPage) {
      if (Array.isArray(v)) { v.forEach(function (x) { walk(x, inPage); }); return; }
      if (!v || typeof v !== "object") return;
      if (v.type === "opaque") { facts.objects = true; return; }
      if (v.type === "table") facts.tables = true;
      Object.keys(v).forEach(function (k) {
        // What text inherits from its slide layout is no formatting of the document's own.
        if (k === "source" || k === "base") return;
        if (k === "formula") facts.formulas = true;
        else if (k === "picture") facts.pictures = true;
        else if (FORMAT_MEMBERS.indexOf(k) >= 0 && !inPage && !(k === "size" && v.kind)) facts.formatting = true;
        else if (KNOWN_MEMBERS.indexOf(k) < 0) facts.carried = true;
        walk(v[k], inPage || k === "page");
      });
    })(model, false);
    return facts;
  }

  // ---------------------------------------------------------------- change texts

  var CHANGE_RE = /^[0-9]*;[A-Za-z0-9+\-\/=_]+$/;

  function encodeChange(op, seq) {
    return String(seq >>> 0) + ";" + base64Encode(utf8Encode(JSON.stringify(op)));
  }

  function decodeChange(text) {
    if (typeof text !== "string" || !CHANGE_RE.test(text)) throw new Error("change text has not the accepted form");
    var body = text.slice(text.indexOf(";") + 1);
    var op = JSON.parse(utf8Decode(base64Decode(body)));
    checkOp(op);
    return op;
  }

  // Replays change texts on a model; stops at the first change that does not
  // apply (a torn or foreign change must not take the rest down with it).
  function replayChanges(model, changes) {
    var applied = 0;
    for (var i = 0; i < changes.length; i++) {
      var op;
      try {
        op = decodeChange(changes[i]);
        applyOp(model, op);
      } catch (e) {
        return { applied: applied, error: "change " + i + ": " + e.message };
      }
      applied++;
    }
    return { applied: applied, error: null };
  }

  // ---------------------------------------------------------------- history

  // One history point is one user action: the operations it made (what the
  // change log records) and their inverses (what undo applies). The change log
  // is always the operations of points [0, index), so undo only needs to tell
  // the host how many changes remain.
  function CHistory() {
    this.UserSaveMode = false;
    this.reset();
  }
  CHistory.prototype.reset = function () {
    this.points = [];
    this.index = 0;
    this.savedIndex = 0;
    this.current = null;
  };
  CHistory.prototype.changeCountBefore = function (pointIndex) {
    var n = 0;
    for (var i = 0; i < pointIndex; i++) n += this.points[i].ops.length;
    return n;
  };
  CHistory.prototype.canUndo = function () { return this.index > 0; };
  CHistory.prototype.canRedo = function () { return this.index < this.points.length; };
  CHistory.prototype.isModified = function () { return this.index !== this.savedIndex; };
  CHistory.prototype.hasHistory = function () { return this.points.length > 0; };
  CHistory.prototype.push = function (point) {
    if (this.points.length > this.index) {
      this.points.length = this.index;
      if (this.savedIndex > this.index) this.savedIndex = -1;
    }
    this.points.push(point);
    this.index = this.points.length;
  };
  CHistory.prototype.markSaved = function (index) {
    this.savedIndex = index === undefined ? this.index : index;
  };
  CHistory.prototype.Have_Changes = function () { return this.isModified(); };

  // ---------------------------------------------------------------- document addresses

  // The methods are bound to the instance: the page wraps them and may call
  // the previous function without a receiver.
  function CDocumentUrls() {
    var self = this;
    this.documentUrl = "";
    this.getUrl = function (path) {
      if (path == null) return path;
      path = String(path);
      if (isAbsolute(path)) return path;
      var name = path.replace(/^media\//, "");
      return self.documentUrl ? self.documentUrl + "/media/" + name : "media/" + name;
    };
    this.getImageUrl = function (path) {
      return self.getUrl(path);
    };
    // The media name a picture address stands for in this document, or null.
    this.mediaNameOf = function (address) {
      if (typeof address !== "string" || !address) return null;
      var prefix = self.documentUrl ? self.documentUrl + "/media/" : null;
      if (prefix && address.indexOf(prefix) === 0) {
        address = address.slice(prefix.length);
        try { address = decodeURIComponent(address); } catch (e) { return null; }
      } else if (address.indexOf("media/") === 0) {
        address = address.slice(6);
      }
      return isMediaName(address) ? address : null;
    };
  }

  function isAbsolute(path) {
    return /^[a-z][a-z0-9+.\-]*:/i.test(path);
  }

  function isMediaName(name) {
    return typeof name === "string" && /^[^\/\\:?#]+$/.test(name) && name !== "." && name !== "..";
  }

  // ---------------------------------------------------------------- small types

  function OpenFileResult() {
    this.data = null;
    this.bSerFormat = false;
    this.url = null;
    this.changes = null;
  }

  function CCore() {
    this.title = null;
    this.creator = null;
    this.lastModifiedBy = null;
    this.created = null;
    this.modified = null;
  }

  var c_oAscClipboardDataFormat = { Text: 1, Html: 2, Internal: 4, HtmlElement: 8, Rtf: 16, Image: 32 };

  // Languages with a dictionary folder name that the spelling engine knows.
  var SPELL_LANGUAGES = {
    1026: "bg_BG", 1027: "ca_ES", 1029: "cs_CZ", 1030: "da_DK", 1031: "de_DE", 1032: "el_GR",
    1033: "en_US", 1035: "fi_FI", 1036: "fr_FR", 1038: "hu_HU", 1040: "it_IT", 1043: "nl_NL",
    1044: "nb_NO", 1045: "pl_PL", 1046: "pt_BR", 1048: "ro_RO", 1049: "ru_RU", 1051: "sk_SK",
    1053: "sv_SE", 1055: "tr_TR", 1058: "uk_UA", 1060: "sl_SI", 2057: "en_GB", 2070: "pt_PT",
    3081: "en_AU", 3082: "es_ES", 4105: "en_CA", 7177: "en_ZA", 1062: "lv_LV", 1063: "lt_LT",
    1068: "az_Latn_AZ", 1069: "eu_ES", 1110: "gl_ES", 1059: "be_BY", 1067: "hy_AM", 1057: "id_ID",
    1086: "ms_MY", 1066: "vi_VN", 1050: "hr_HR", 2074: "sr_Latn_RS", 3098: "sr_Cyrl_RS"
  };
  function spellcheckGetLanguages() {
    var out = {};
    Object.keys(SPELL_LANGUAGES).forEach(function (lcid) { out[lcid] = { name: SPELL_LANGUAGES[lcid] }; });
    return out;
  }

  AscCommon.utf8Encode = utf8Encode;
  AscCommon.utf8Decode = utf8Decode;
  AscCommon.base64Encode = base64Encode;
  AscCommon.base64Decode = base64Decode;
  AscCommon.toBytes = toBytes;
  AscCommon.EditorBin = {
    decode: decodeEditorBin,
    encode: encodeEditorBin,
    empty: function (kind) { return EMPTY_MODELS[kind](); },
    signature: function (kind) { return SIGNATURES[kind]; }
  };
  AscCommon.Ops = { apply: applyOp, clone: clone, resolve: function (m, p) { return resolve(m, p, p.length); } };
  AscCommon.saveFacts = saveFacts;
  // The members of the documented model; any other member is one the converter carries.
  AscCommon.modelMembers = KNOWN_MEMBERS.filter(function (k) { return k !== "source"; });
  AscCommon.Carry = { isOpaque: isOpaque, forPlacing: copyForPlacing, fromElsewhere: copyFromElsewhere, identity: IDENTITY_MEMBERS };
  AscCommon.Changes = { encode: encodeChange, decode: decodeChange, replay: replayChanges, pattern: CHANGE_RE };
  AscCommon.CHistory = CHistory;
  AscCommon.CDocumentUrls = CDocumentUrls;
  AscCommon.isMediaName = isMediaName;
  AscCommon.OpenFileResult = OpenFileResult;
  AscCommon.CCore = CCore;
  AscCommon.c_oAscClipboardDataFormat = c_oAscClipboardDataFormat;
  AscCommon.spellcheckGetLanguages = spellcheckGetLanguages;
  AscCommon.History = AscCommon.History || new CHistory();
  AscCommon.g_oDocumentUrls = AscCommon.g_oDocumentUrls || new CDocumentUrls();
  AscCommon.getUrl = function (path) { return AscCommon.g_oDocumentUrls.getUrl(path); };
  AscCommon.getImageUrl = function (path) { return AscCommon.g_oDocumentUrls.getImageUrl(path); };
})(typeof window !== "undefined" ? window : globalThis);
