/*
 * The editor API shared by the three editors: talks to the host object,
 * opens documents (with queued recovery changes), records edits as undo
 * points and change batches, tracks the modified state, saves and prints
 * through the host, and carries pictures and clipboard data.
 *
 * A kind's API subclasses baseEditorsApi and supplies an engine (model
 * commands, DOM-free) and, in the frame, a view.
 */
(function (root) {
  "use strict";

  var AscCommon = root.AscCommon;
  var Ops = AscCommon.Ops, Changes = AscCommon.Changes;

  // ---------------------------------------------------------------- host and log

  // The host object arrives by injection, possibly after our scripts ran;
  // the parent's copy shares the same functions and state.
  function host() {
    if (root.AscDesktopEditor) return root.AscDesktopEditor;
    try {
      if (root.parent && root.parent !== root && root.parent.AscDesktopEditor) return root.parent.AscDesktopEditor;
    } catch (e) { /* cross-origin parent */ }
    return null;
  }

  function callHost(name) {
    var h = host();
    if (!h || typeof h[name] !== "function") return undefined;
    var args = Array.prototype.slice.call(arguments, 1);
    try {
      return h[name].apply(h, args);
    } catch (e) {
      log("[EDITOR] host call " + name + " failed: " + (e && e.message));
      return undefined;
    }
  }

  function log() {
    var args = Array.prototype.slice.call(arguments);
    try {
      if (typeof root._vlLog === "function") { root._vlLog.apply(root, args); return; }
    } catch (e) { /* fall through to the console */ }
    if (root.console) root.console.log.apply(root.console, args);
  }

  // ---------------------------------------------------------------- transactions

  function Transaction(model) {
    this.model = model;
    this.ops = [];
    this.inv = [];
  }
  Transaction.prototype.apply = function (op) {
    var inv = Ops.apply(this.model, op);
    this.ops.push(op);
    this.inv.push(inv);
    return inv;
  };
  Transaction.prototype.set = function (p, v) { return this.apply(v === undefined ? { t: "set", p: p } : { t: "set", p: p, v: v }); };
  Transaction.prototype.ins = function (p, i, items) { return this.apply({ t: "ins", p: p, i: i, v: items }); };
  Transaction.prototype.del = function (p, i, n) { return n > 0 ? this.apply({ t: "del", p: p, i: i, n: n }) : null; };
  Transaction.prototype.str = function (p, i, d, s) { return (d || s) ? this.apply({ t: "str", p: p, i: i, d: d, s: s }) : null; };
  Transaction.prototype.rollback = function () {
    for (var i = this.inv.length - 1; i >= 0; i--) Ops.apply(this.model, this.inv[i]);
    this.ops = [];
    this.inv = [];
  };

  // ---------------------------------------------------------------- options

  function asc_CDownloadOptions(fileType, isDownloadEvent) {
    this.fileType = fileType || 0;
    this.isDownloadEvent = !!isDownloadEvent;
    this.isNaturalDownload = false;
    this.advancedOptions = null;
  }
  asc_CDownloadOptions.prototype.asc_getFileType = function () { return this.fileType; };
  asc_CDownloadOptions.prototype.asc_setFileType = function (v) { this.fileType = v; };
  asc_CDownloadOptions.prototype.asc_getAdvancedOptions = function () { return this.advancedOptions; };
  asc_CDownloadOptions.prototype.asc_setAdvancedOptions = function (v) { this.advancedOptions = v; };
  asc_CDownloadOptions.prototype.asc_setIsNaturalDownload = function (v) { this.isNaturalDownload = !!v; };

  // ---------------------------------------------------------------- the API

  var KIND_TAGS = { word: "docData;", cell: "xslData;", slide: "pptData;" };
  var MAX_JOINED_CHANGES = 100000;
  var TYPING_MERGE_MS = 1500;

  function baseEditorsApi(kind, config) {
    this.kind = kind;
    this.config = config || {};
    this.model = null;
    this.view = null;
    this.History = AscCommon.History;
    this.History.reset();
    this.isApplyChangesOnOpenEnabled = false;
    this.currentPassword = "";
    this.DocInfo = null;
    this.documentIsOpen = false;
    this._callbacks = {};
    this._longActions = 0;
    this._pendingChanges = null;
    this._saveState = null;
    this._savedOnce = false;
    this._reportedModified = false;
    this._recent = [];
    this._spellEnabled = false;
    this._spellLanguages = null;
    this.SpellCheckApi = { checkDictionary: function () { return true; } };
    this.openTiming = null;
    this.version = 0;
    // One editor per frame: the clipboard code works for this one.
    if (AscCommon.g_clipboardBase) AscCommon.g_clipboardBase.Api = this;
  }
  var proto = baseEditorsApi.prototype;

  // -- events

  proto.asc_registerCallback = function (name, fn) {
    (this._callbacks[name] = this._callbacks[name] || []).push(fn);
  };
  proto.asc_unregisterCallback = function (name, fn) {
    var list = this._callbacks[name];
    if (list) this._callbacks[name] = list.filter(function (f) { return f !== fn; });
  };
  proto.sendEvent = function (name) {
    var list = (this._callbacks[name] || []).slice(), args = Array.prototype.slice.call(arguments, 1);
    var self = this;
    list.forEach(function (fn) {
      try { fn.apply(self, args); }
      catch (e) { log("[EDITOR] handler of " + name + " failed: " + e.message); if (name === "asc_onSpellCheckInit") throw e; }
    });
    return list.length > 0;
  };
  proto._fireConfigEvent = function (name, data) {
    var events = this.config.events || {};
    if (typeof events[name] !== "function") return;
    try { events[name]({ target: this.config.docEditor || null, data: data }); }
    catch (e) { log("[EDITOR] " + name + " handler failed: " + e.message); }
  };

  // -- long actions

  proto.incrementCounterLongAction = function () { this._longActions++; };
  proto.decrementCounterLongAction = function () { if (this._longActions > 0) this._longActions--; };
  proto.isLongAction = function () { return this._longActions > 0; };

  proto.asc_isOffline = function () { return true; };
  proto.getAdditionalSaveParams = function () { return {}; };
  proto.asc_getDocumentName = function () { return (this.config.document && this.config.document.title) || ""; };

  // -- opening

  // Called by the page with an OpenFileResult whose data is Editor.bin.
  proto.openDocument = function (file) {
    var t0 = now();
    this.incrementCounterLongAction();
    try {
      var data = file && (file.data !== undefined ? file.data : file);
      var decoded = AscCommon.EditorBin.decode(data);
      if (decoded.kind !== this.kind) throw new Error("a " + decoded.kind + " document cannot open in the " + this.kind + " editor");
      this._loadModel(decoded.model);
    } catch (e) {
      this.decrementCounterLongAction();
      log("[EDITOR] open failed: " + e.message);
      this._fireConfigEvent("onError", { errorCode: -1, errorDescription: e.message });
      if (this.view && this.view.showError) this.view.showError(e.message);
      return false;
    }
    if (this._pendingChanges && this.isApplyChangesOnOpenEnabled) {
      this._replayOnOpen(this._pendingChanges);
    }
    this._pendingChanges = null;
    this.documentIsOpen = true;
    if (this.view) this.view.render();
    this.decrementCounterLongAction();
    var self = this;
    afterPaint(function () {
      self.openTiming = { openToPaintMs: now() - t0 };
      log("[EDITOR] document painted: kind=" + self.kind + " ms=" + Math.round(self.openTiming.openToPaintMs));
      self.sendEvent("asc_onDocumentContentReady");
      self._fireConfigEvent("onDocumentReady");
      self._updateModified(true);
      callHost("LocalFileRecents");
    });
    return true;
  };

  proto._loadModel = function (model) {
    this.version++;
    this.model = this.normalizeModel(model);
    this.History.reset();
    this._savedOnce = false;
    this._reportedModified = false;
    this.Core = null;
    this._origin = null;
    this.modelChanged(null);
  };

  // Copies name the document they came from, so a paste can tell its own
  // content (whose objects refer to this package) from another document's.
  // A document read from a package is named by the package: the same file
  // opened again (or an identical copy) has the same parts and relationships.
  proto.documentOrigin = function () {
    if (!this._origin) {
      var src = this.model && this.model.source;
      this._origin = src && typeof src.package === "string" && src.package
        ? "p" + String(src.format) + "-" + src.package.length + "-" + fnv1a(src.package)
        : "d" + Date.now().toString(36) + Math.random().toString(36).slice(2);
    }
    return this._origin;
  };
  proto.normalizeModel = function (model) { return model; };
  // Told after operations changed the model (null: a new or replayed model),
  // with their inverses (what a removal took), before the view paints; a kind
  // that derives state from its model hooks in.
  proto.modelChanged = function () { /* kind specific */ };

  // Pasted content as it goes into this document: a copy of this document's
  // own content keeps its carried members (not the original's identity);
  // another document's loses its objects to replaceForeign.
  proto.placeableContent = function (frag, content, replaceForeign, holderName) {
    if (frag && frag.origin && frag.origin === this.documentOrigin()) return AscCommon.Carry.forPlacing(content);
    return AscCommon.Carry.fromElsewhere(content, replaceForeign, holderName);
  };

  proto._replayOnOpen = function (changes) {
    this.version++;
    var result = Changes.replay(this.model, changes);
    this.modelChanged(null);
    log("[EDITOR] replayed changes=" + result.applied + " of " + changes.length + (result.error ? " stopped: " + result.error : ""));
    if (result.error) this._fireConfigEvent("onWarning", { warningCode: -1, warningDescription: "recovered changes not applied from " + result.applied + ": " + result.error });
    return result;
  };

  // Recovery: queued before openDocument; applied at once when the document is already open.
  proto._applyChangesFromHost = function (changes) {
    var list = Array.isArray(changes) ? changes.slice() : [];
    if (!this.documentIsOpen) { this._pendingChanges = list; return; }
    this._replayOnOpen(list);
    if (this.view) this.view.render();
    this._updateModified();
  };

  // -- editing

  // A paste runs inside the long action that the clipboard code raised for it.
  proto.canEdit = function () { return this.documentIsOpen && (!this.isLongAction() || this._pasting); };

  // Runs fn(tx) as one user action. fn answers the selection after the action.
  proto.edit = function (name, fn) {
    if (!this.model) return false;
    var tx = new Transaction(this.model);
    var selBefore = this.getSelection();
    var selAfter;
    try {
      selAfter = fn(tx);
    } catch (e) {
      tx.rollback();
      log("[EDITOR] " + name + " failed: " + e.message);
      if (this.view) this.view.render();
      return false;
    }
    if (tx.ops.length) { this.version++; this.modelChanged(tx.ops, tx.inv); }
    if (!tx.ops.length) {
      if (selAfter) this.setSelection(selAfter);
      return true;
    }
    var start = this.History.changeCountBefore(this.History.index);
    var last = this.History.points[this.History.index - 1];
    var t = now();
    if (name === "type" && last && last.name === "type" && !this._saveState && this.History.index === this.History.points.length &&
        this.History.savedIndex !== this.History.index && t - last.time < TYPING_MERGE_MS) {
      last.ops = last.ops.concat(tx.ops);
      last.inv = last.inv.concat(tx.inv);
      last.selAfter = selAfter;
      last.time = t;
    } else {
      this.History.push({ name: name, ops: tx.ops, inv: tx.inv, selBefore: selBefore, selAfter: selAfter, time: t });
    }
    this._reportChanges(tx.ops, start);
    if (this.view) this.view.refresh(tx.ops, selAfter);
    else if (selAfter) this._selection = selAfter;
    this._updateModified();
    return true;
  };

  // The selection lives in the view; headless, the API keeps it.
  proto.getSelection = function () { return this.view ? this.view.getSelection() : this._selection || null; };
  proto.setSelection = function (sel) {
    if (this.view) this.view.setSelection(sel);
    else this._selection = sel;
  };

  proto.asc_Undo = proto.Undo = function () {
    var h = this.History;
    if (!h.canUndo() || !this.canEdit()) return false;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    var point = h.points[h.index - 1];
    this.version++;
    for (var i = point.inv.length - 1; i >= 0; i--) Ops.apply(this.model, point.inv[i]);
    this.modelChanged(point.inv, point.ops);
    h.index--;
    this._reportDelete(h.changeCountBefore(h.index));
    if (this.view) this.view.refresh(point.inv, point.selBefore);
    else this._selection = point.selBefore;
    this._updateModified();
    return true;
  };

  proto.asc_Redo = proto.Redo = function () {
    var h = this.History;
    if (!h.canRedo() || !this.canEdit()) return false;
    var point = h.points[h.index];
    var start = h.changeCountBefore(h.index);
    this.version++;
    point.ops.forEach(function (op) { Ops.apply(this.model, op); }, this);
    this.modelChanged(point.ops, point.inv);
    h.index++;
    this._reportChanges(point.ops, start);
    if (this.view) this.view.refresh(point.ops, point.selAfter);
    else this._selection = point.selAfter;
    this._updateModified();
    return true;
  };

  proto._reportChanges = function (ops, start) {
    var texts = ops.map(function (op, i) { return Changes.encode(op, start + i); });
    var batch = texts.length > MAX_JOINED_CHANGES ? texts : texts.join("\",\"");
    callHost("LocalFileSaveChanges", batch, start, texts.length);
  };
  proto._reportDelete = function (index) {
    callHost("LocalFileSaveChanges", "", index, 0);
  };

  // -- modified state

  proto.isDocumentModified = function () {
    if (this.History.isModified()) return true;
    if (this._savedOnce) return false;
    var n = callHost("LocalFileGetOpenChangesCount");
    return typeof n === "number" && n !== 0;
  };
  proto.asc_isDocumentModified = proto.isDocumentModified;

  proto._updateModified = function (force) {
    var m = this.isDocumentModified();
    if (m !== this._reportedModified || force && m) {
      this._reportedModified = m;
      callHost("onDocumentModifiedChanged", m);
      this.sendEvent("asc_onDocumentModifiedChanged", m);
    }
  };

  // -- saving

  proto.asc_nativeGetFile = function () {
    if (!this.model) return null;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    return AscCommon.EditorBin.encode(this.kind, this.savedModel());
  };
  // The document as a save hands it out (a kind may add derived values).
  proto.savedModel = function () { return this.model; };
  proto.asc_nativeGetFileData = proto.asc_nativeGetFile;

  // What the document holds that a plain format (txt, csv) cannot keep; the
  // page asks the user before such a save.
  proto.asc_getSaveFacts = function () {
    if (!this.model) return null;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    var facts = AscCommon.saveFacts(this.model);
    facts.kind = this.kind;
    return facts;
  };

  proto.asc_closeCellEditor = function () {
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
  };

  proto.asc_Save = function (isAutoSave, isSaveAs, isResave, options) {
    if (isAutoSave || !this.documentIsOpen) return false;
    var fn = root.DesktopOfflineAppDocumentStartSave;
    if (typeof fn === "function") fn(!!isSaveAs, options);
    else this._startSave(!!isSaveAs, options);
    return true;
  };

  proto.asc_DownloadAs = function (options) {
    return this.asc_Save(false, true, undefined, options || new asc_CDownloadOptions(0));
  };

  proto._startSave = function (isSaveAs, options) {
    if (this._saveState || !this.documentIsOpen) return false;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    var fileType = options && (typeof options.asc_getFileType === "function" ? options.asc_getFileType() : options.fileType) || 0;
    var index = this.History.index;
    this._saveState = { pointIndex: index };
    this._reportDelete(this.History.changeCountBefore(index));
    if (this.view && this.view.setSaving) this.view.setSaving(true);
    var params = {};
    try { params = this.getAdditionalSaveParams() || {}; } catch (e) { params = {}; }
    var h = host();
    if (!h || typeof h.LocalFileSave !== "function") {
      this._endSave(1);
      return false;
    }
    try {
      h.LocalFileSave(isSaveAs ? "saveas=true;" : "", this.currentPassword || "", undefined, fileType, JSON.stringify(params));
    } catch (e) {
      log("[EDITOR] LocalFileSave failed: " + e.message);
      this._endSave(1);
    }
    return true;
  };

  // 0: saved; 1: nothing saved; 2: failed with a message.
  proto._endSave = function (code) {
    var st = this._saveState;
    if (!st) return;
    this._saveState = null;
    if (code === 0) {
      this.History.markSaved(st.pointIndex);
      this._savedOnce = true;
    }
    if (this.view && this.view.setSaving) this.view.setSaving(false, code);
    this._updateModified();
  };
  proto.isSaving = function () { return !!this._saveState; };

  proto.asc_Print = function () {
    if (!this.documentIsOpen) return;
    if (this.view && this.view.commitPendingInput) this.view.commitPendingInput();
    callHost("Print", JSON.stringify({ nativeOptions: {} }));
  };

  // -- recent files

  proto._onRecents = function (list) {
    var ok = this.recentFormats || [];
    this._recent = (Array.isArray(list) ? list : []).filter(function (e) {
      return e && typeof e.path === "string" && ok.indexOf(Number(e.type)) >= 0;
    });
    this.sendEvent("asc_onRecentFiles", this._recent);
  };
  proto.asc_getRecentFiles = function () { return this._recent.slice(); };

  // -- pictures

  // Turns picture addresses into media names of this document; the page may
  // replace sendImgUrls, so every insertion goes through it.
  proto.AddImageUrl = function (urls, imgProp, token, obj) {
    if (!this.canEdit()) return;
    var list = (Array.isArray(urls) ? urls : [urls]).filter(function (u) { return typeof u === "string" && u; });
    if (!list.length) return;
    var self = this;
    AscCommon.sendImgUrls(this, list, function (results) {
      var names = [];
      (results || []).forEach(function (r) {
        var name = r && (AscCommon.g_oDocumentUrls.mediaNameOf(r.path) || AscCommon.g_oDocumentUrls.mediaNameOf(r.url));
        if (name) names.push(name);
        else log("[EDITOR] picture not inserted, no media name for " + String(r && r.path).slice(0, 160));
      });
      if (names.length) self._insertPictures(names);
    });
  };

  proto._insertPictures = function (names) {
    var self = this;
    loadImageSizes(names, function (sizes) {
      self.insertPictures(sizes);
    });
  };
  proto.insertPictures = function () { /* kind specific */ };

  proto.asc_addImage = function () {
    var self = this;
    callHost("OpenFilenameDialog", "images", false, function (path) {
      var one = Array.isArray(path) ? path[0] : path;
      if (one) self.AddImageUrl([one]);
    });
  };

  // -- clipboard

  proto.asc_PasteData = function (format, data, unused, text) {
    if (!this.canEdit()) return;
    var F = AscCommon.c_oAscClipboardDataFormat;
    if (format === F.Internal) {
      var frag = decodeInternal(data);
      if (frag) { this.pasteFragment(frag); return; }
      if (typeof text === "string" && text) this.pasteText(text);
      return;
    }
    if (format === F.Html) {
      var inner = findInternalInHtml(String(data || ""));
      if (inner) { this.pasteFragment(inner); return; }
      if (this.pasteHtml && this.pasteHtml(String(data || ""))) return;
      this.pasteText(typeof text === "string" && text ? text : htmlToText(String(data || "")));
      return;
    }
    this.pasteText(String(data == null ? "" : data));
  };

  proto.asc_SelectionCut = function () {
    if (this.canEdit()) this.deleteSelection();
  };

  proto.encodeInternal = function (fragment) {
    return KIND_TAGS[this.kind] + AscCommon.base64Encode(AscCommon.utf8Encode(JSON.stringify(fragment)));
  };

  // -- zoom

  proto.zoom = function (percent) {
    percent = Math.max(25, Math.min(500, Math.round(Number(percent) || 100)));
    if (this.WordControl) this.WordControl.m_nZoomValue = percent;
    if (this.view && this.view.setZoom) this.view.setZoom(percent);
    this.sendEvent("asc_onZoomChange", percent);
  };
  proto.zoomIn = function () { this.zoom(this.getZoom() + 10); };
  proto.zoomOut = function () { this.zoom(this.getZoom() - 10); };
  proto.getZoom = function () { return this.WordControl ? this.WordControl.m_nZoomValue : 100; };

  // -- text formatting: each kind's _runProp applies one run property to its selection

  proto.put_TextPrBold = function (v) { return this._runProp("bold", !!v); };
  proto.put_TextPrItalic = function (v) { return this._runProp("italic", !!v); };
  proto.put_TextPrUnderline = function (v) { return this._runProp("underline", !!v); };
  proto.put_TextPrStrikeout = function (v) { return this._runProp("strike", !!v); };
  proto.put_TextPrFontName = function (v) { return this._runProp("font", String(v || "") || undefined); };
  proto.put_TextPrFontSize = function (v) {
    v = Number(v);
    return isFinite(v) && v >= 1 && v <= 409 ? this._runProp("size", Math.round(v * 2) / 2) : false;
  };
  proto.put_TextColor = function (hex) {
    hex = String(hex || "").replace(/^#/, "").toUpperCase();
    return /^[0-9A-F]{6}$/.test(hex) ? this._runProp("color", hex === "000000" ? undefined : hex) : false;
  };
  proto.toggleRunProp = function (key) {
    return this._runProp(key, !this.getCurrentProps().run[key]);
  };

  // -- spell checking

  // Routes the spelling requests of the view to the host and its answers back.
  proto._coSpellCheckInit = function () {
    var self = this;
    this._spellEnabled = true;
    root.asc_nativeOnSpellCheck = function (answer) {
      if (self.view && self.view.onSpellAnswer) self.view.onSpellAnswer(answer);
    };
    if (!this._spellInitRegistered) {
      this._spellInitRegistered = true;
      this.asc_registerCallback("asc_onSpellCheckInit", function (langs) {
        self._spellLanguages = (langs || []).map(String);
        if (self.view && self.view.onSpellLanguages) self.view.onSpellLanguages(self._spellLanguages);
      });
    }
    if (this.view && this.view.onSpellEnabled) this.view.onSpellEnabled();
  };
  proto.spellRequest = function (request) {
    if (!this._spellEnabled) return false;
    callHost("SpellCheck", typeof request === "string" ? request : JSON.stringify(request));
    return true;
  };
  proto.spellCanCheck = function (lcid) {
    try { return !!this.SpellCheckApi.checkDictionary(lcid); } catch (e) { return false; }
  };

  // ---------------------------------------------------------------- helpers

  function fnv1a(text) {
    var h = 0x811c9dc5;
    for (var i = 0; i < text.length; i++) { h ^= text.charCodeAt(i); h = Math.imul(h, 0x01000193); }
    return (h >>> 0).toString(16);
  }

  function now() {
    return root.performance && root.performance.now ? root.performance.now() : Date.now();
  }

  function afterPaint(fn) {
    if (typeof root.requestAnimationFrame === "function" && root.document) {
      root.requestAnimationFrame(function () { setTimeout(fn, 0); });
    } else {
      setTimeout(fn, 0);
    }
  }

  function loadImageSizes(names, done) {
    var out = [], left = names.length;
    names.forEach(function (name, i) {
      var finish = function (w, h) {
        out[i] = { name: name, width: w, height: h };
        if (--left === 0) done(out);
      };
      if (typeof root.Image !== "function" || !root.document) { finish(0, 0); return; }
      var img = new root.Image();
      img.onload = function () { finish(img.naturalWidth * 0.75, img.naturalHeight * 0.75); };
      img.onerror = function () { finish(0, 0); };
      img.src = AscCommon.getImageUrl(name);
    });
  }

  // Fits a picture of natural size (points) into the box, keeping its shape.
  function fitPicture(w, h, maxW, maxH) {
    if (!(w > 0 && h > 0)) { w = Math.min(200, maxW); h = w * 0.75; }
    var k = Math.min(1, maxW / w, maxH / h);
    return { width: round2(w * k), height: round2(h * k) };
  }

  function round2(v) { return Math.round(v * 100) / 100; }

  function decodeInternal(data) {
    if (typeof data !== "string") return null;
    var m = /^(docData;|xslData;|pptData;)([A-Za-z0-9+\/=]+)$/.exec(data.trim());
    if (!m) return null;
    try { return JSON.parse(AscCommon.utf8Decode(AscCommon.base64Decode(m[2]))); }
    catch (e) { return null; }
  }

  function findInternalInHtml(html) {
    var m = /class\s*=\s*["']?((?:docData|xslData|pptData);[A-Za-z0-9+\/=]+)/.exec(html);
    return m ? decodeInternal(m[1]) : null;
  }

  function htmlToText(html) {
    if (root.DOMParser) {
      try {
        var doc = new root.DOMParser().parseFromString(html, "text/html");
        var blocks = doc.body.querySelectorAll("p,div,li,tr,h1,h2,h3,h4,h5,h6,br");
        for (var i = 0; i < blocks.length; i++) {
          if (blocks[i].tagName === "BR") blocks[i].replaceWith("\n");
          else blocks[i].append("\n");
        }
        return doc.body.textContent.replace(/\n+$/, "");
      } catch (e) { /* fall back to the plain strip */ }
    }
    return html.replace(/<br\s*\/?>/gi, "\n").replace(/<\/(p|div|li|tr|h\d)>/gi, "\n").replace(/<[^>]*>/g, "")
      .replace(/&nbsp;/g, " ").replace(/&lt;/g, "<").replace(/&gt;/g, ">").replace(/&amp;/g, "&").replace(/\n+$/, "");
  }

  function escapeHtml(s) {
    return String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
  }

  // Default picture address resolution: media names stay, any other address
  // becomes a media name through the host. The page may replace it.
  AscCommon.sendImgUrls = function (api, images, callback) {
    var urls = AscCommon.g_oDocumentUrls;
    var out = (images || []).map(function (address) {
      var name = urls.mediaNameOf(address);
      var path = name || callHost("LocalFileGetImageUrl", address) || address;
      return { url: AscCommon.getUrl(path), path: path };
    });
    callback(out);
  };

  // ---------------------------------------------------------------- clipboard base

  function CClipboardBase() {
    this.Api = null;
    this.PasteFlag = false;
    this.pastedFrom = null;
    this.LastCopyBinary = null;
    this.inputContext = { HtmlArea: null };
  }
  CClipboardBase.prototype.isUseNewCopy = function () { return false; };
  CClipboardBase.prototype.CommonDiv_Execute_CopyCut = function () {
    var api = this.Api;
    if (api && api.view && api.view.prepareCopy) api.view.prepareCopy();
  };
  // Pastes clipboard HTML (and its text flavour); always ends with Paste_End.
  CClipboardBase.prototype.CommonIframe_PasteStart = function (html, text) {
    var api = this.Api;
    try {
      if (api && api.documentIsOpen) {
        api._pasting = true;
        var frag = findInternalInHtml(String(html || ""));
        if (frag) api.pasteFragment(frag);
        // A table from another program keeps its cells where the editor has them.
        else if (!(html && api.pasteHtml && api.pasteHtml(String(html)))) api.pasteText(text ? String(text) : htmlToText(String(html || "")));
      }
    } finally {
      if (api) api._pasting = false;
      this.Paste_End();
    }
  };
  CClipboardBase.prototype.Paste_End = function () {
    this.PasteFlag = false;
    if (this.Api) this.Api.decrementCounterLongAction();
  };
  // Fills a copy or cut event from the view's selection.
  CClipboardBase.prototype.fillEvent = function (event) {
    var api = this.Api;
    if (!api || !event.clipboardData) return false;
    var data = api.getCopyData();
    if (!data) return false;
    var internal = api.encodeInternal(data.fragment);
    var html = "<html><body><div class=\"" + internal + "\">" + (data.html || escapeHtml(data.text).replace(/\n/g, "<br>")) + "</div></body></html>";
    var F = AscCommon.c_oAscClipboardDataFormat;
    try {
      event.clipboardData.setData("text/plain", data.text);
      event.clipboardData.setData("text/html", html);
      event.clipboardData.setData("text/x-custom", "asc_internalData2;" + internal);
    } catch (e) { /* some flavours may be refused */ }
    this.LastCopyBinary = [{ format: F.Internal, data: internal }, { format: F.Html, data: html }, { format: F.Text, data: data.text }];
    event.preventDefault();
    return true;
  };
  CClipboardBase.prototype.readEvent = function (event) {
    var api = this.Api, cd = event.clipboardData;
    if (!api || !cd) return false;
    var custom = "", html = "", text = "";
    try { custom = cd.getData("text/x-custom") || ""; } catch (e) { custom = ""; }
    try { html = cd.getData("text/html") || ""; } catch (e) { html = ""; }
    try { text = cd.getData("text/plain") || ""; } catch (e) { text = ""; }
    event.preventDefault();
    if (!api.canEditPaste()) return true;
    var frag = null;
    if (custom.indexOf("asc_internalData2;") === 0) frag = decodeInternal(custom.slice(18));
    if (!frag && html) frag = findInternalInHtml(html);
    if (frag) { api.pasteFragment(frag); return true; }
    var files = cd.files && cd.files.length ? cd.files : null;
    if (html && api.pasteHtml && api.pasteHtml(html)) return true;
    if (!text && html) text = htmlToText(html);
    if (text) { api.pasteText(text); return true; }
    if (files) log("[EDITOR] paste of files left to the host");
    return true;
  };

  proto.canEditPaste = function () { return this.canEdit(); };

  // ---------------------------------------------------------------- frame functions

  // The page calls these on the editor frame; they act on the frame's editor.
  function currentApi() { return root.Asc && root.Asc.editor; }

  root.DesktopOfflineAppDocumentApplyChanges = function (changes) {
    var api = currentApi();
    if (api) api._applyChangesFromHost(changes);
  };
  root.DesktopOfflineAppDocumentStartSave = function (isSaveAs, options) {
    var api = currentApi();
    if (api) api._startSave(!!isSaveAs, options);
  };
  root.DesktopOfflineAppDocumentEndSave = function (code) {
    var api = currentApi();
    if (api) api._endSave(Number(code));
  };
  root.onupdaterecents = function (list) {
    var api = currentApi();
    if (api) api._onRecents(list);
  };
  root.onDocumentCompare = function (folder, base64, length, images, options) {
    var api = currentApi();
    if (api && api.compareWith) api.compareWith(base64, images || {}, options, false);
  };
  // Messages of a native host; the printer list arrives here on systems that have one.
  root.on_native_message = function (name, data) {
    var api = currentApi();
    if (!api || name !== "printer:config") return;
    try { api.printers = typeof data === "string" ? JSON.parse(data) : data; } catch (e) { api.printers = null; }
  };
  root.onDocumentMerge = function (folder, base64, length, images, options) {
    var api = currentApi();
    if (api && api.compareWith) api.compareWith(base64, images || {}, options, true);
  };

  AscCommon.g_clipboardBase = new CClipboardBase();
  AscCommon.g_inputContext = AscCommon.g_clipboardBase.inputContext;
  AscCommon.baseEditorsApi = baseEditorsApi;
  AscCommon.Transaction = Transaction;
  AscCommon.host = host;
  AscCommon.callHost = callHost;
  AscCommon.log = log;
  AscCommon.fitPicture = fitPicture;
  AscCommon.htmlToText = htmlToText;
  AscCommon.escapeHtml = escapeHtml;
  AscCommon.decodeInternal = decodeInternal;
  AscCommon.getEmpty = function () {
    var api = currentApi();
    var kind = api ? api.kind : "word";
    return AscCommon.utf8Decode(AscCommon.EditorBin.encode(kind, AscCommon.EditorBin.empty(kind)));
  };

  root.Asc = root.Asc || {};
  root.Asc.asc_CDownloadOptions = asc_CDownloadOptions;
  root.Asc.c_oAscFileType = { DOCX: 65, DOC: 66, ODT: 67, RTF: 68, TXT: 69, PPTX: 129, PPT: 130, ODP: 131, XLSX: 257, XLS: 258, ODS: 259, CSV: 260, PDF: 513 };
})(typeof window !== "undefined" ? window : globalThis);
