/*
 * Font tables of the editors (AscFonts): the font files and family list
 * read from the font list script (__fonts_files, __fonts_infos), a loader
 * per file that hands the font's bytes to the browser's font engine, and
 * the selection list that maps a requested family to an available one.
 * The views draw text with the browser's fonts; these tables tell them
 * which families exist and make embedded or system font files usable.
 */
(function (root) {
  "use strict";

  var AscFonts = root.AscFonts = root.AscFonts || {};

  function FontStream(data, size) { this.data = data; this.size = size; }

  // States: -1 not loaded, 2 loading, 0 loaded, 1 failed.
  function CFontFileLoader(id) {
    this.Id = id;
    this.Status = -1;
    this.stream_index = -1;
    this.callback = null;
    this.externalCallback = null;
  }
  CFontFileLoader.prototype.SetStreamIndex = function (index) { this.stream_index = index; };
  // Makes the bytes usable by the browser under every family that uses this file.
  CFontFileLoader.prototype.LoadFontFromData = function (data) {
    var bytes = typeof data === "string" ? Uint8Array.from(data, function (ch) { return ch.charCodeAt(0) & 255; }) : data;
    AscFonts.g_fonts_streams.push(new FontStream(bytes, bytes.length));
    this.SetStreamIndex(AscFonts.g_fonts_streams.length - 1);
    this.Status = 0;
    registerFace(this, bytes);
    return true;
  };
  CFontFileLoader.prototype.LoadFontAsync = function (basePath, callback) {
    this.callback = callback;
    if (this.Status !== -1) return true;
    var self = this;
    this.Status = 2;
    var url = (basePath || "/fonts/") + this.Id;
    if (typeof root.fetch !== "function") { this.Status = 1; return false; }
    root.fetch(url).then(function (r) {
      if (r.status !== 200) throw new Error("status " + r.status);
      return r.arrayBuffer();
    }).then(function (buf) {
      self.LoadFontFromData(new Uint8Array(buf));
      if (self.callback) self.callback();
      if (self.externalCallback) self.externalCallback();
    }).catch(function () { self.Status = 1; });
    return false;
  };

  function registerFace(loader, bytes) {
    if (typeof root.FontFace !== "function" || !root.document || !root.document.fonts) return;
    AscFonts.g_font_infos.forEach(function (info) {
      [["normal", "normal", info.indexR], ["italic", "normal", info.indexI], ["normal", "bold", info.indexB], ["italic", "bold", info.indexBI]].forEach(function (v) {
        if (AscFonts.g_font_files[v[2]] !== loader) return;
        try {
          var face = new root.FontFace(info.Name, bytes, { style: v[0], weight: v[1] });
          face.load().then(function (f) { root.document.fonts.add(f); }).catch(function () {});
        } catch (e) { /* an unusable font file stays unused */ }
      });
    });
  }

  function CFontInfo(name, indexR, faceR, indexI, faceI, indexB, faceB, indexBI, faceBI) {
    this.Name = name;
    this.indexR = indexR; this.faceIndexR = faceR;
    this.indexI = indexI; this.faceIndexI = faceI;
    this.indexB = indexB; this.faceIndexB = faceB;
    this.indexBI = indexBI; this.faceIndexBI = faceBI;
  }

  // An entry of the font menu: name, id and thumbnail index.
  function CFont(name, id, thumbnail) {
    this.name = name;
    this.id = id;
    this.thumbnail = thumbnail;
  }
  CFont.prototype.asc_getFontName = function () { return this.name; };
  CFont.prototype.asc_getFontThumbnail = function () { return this.thumbnail; };

  AscFonts.g_fonts_streams = AscFonts.g_fonts_streams || [];
  AscFonts.g_font_files = AscFonts.g_font_files || [];
  AscFonts.g_font_infos = AscFonts.g_font_infos || [];
  AscFonts.g_map_font_index = AscFonts.g_map_font_index || {};

  // (Re)builds the tables from the font list script's globals.
  AscFonts.checkAllFonts = function () {
    var files = root.__fonts_files || [], infos = root.__fonts_infos || [];
    var known = {};
    AscFonts.g_font_files.forEach(function (f) { known[f.Id] = f; });
    AscFonts.g_font_files = files.map(function (id) { return known[id] || new CFontFileLoader(id); });
    AscFonts.g_font_infos = [];
    infos.forEach(function (e) {
      if (!Array.isArray(e) || typeof e[0] !== "string") return;
      var i = AscFonts.g_font_infos.length;
      AscFonts.g_font_infos.push(new CFontInfo(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]));
      if (AscFonts.g_map_font_index[e[0]] === undefined) AscFonts.g_map_font_index[e[0]] = i;
    });
    var loader = root.AscCommon && root.AscCommon.g_font_loader;
    if (loader) {
      loader.fontFiles = AscFonts.g_font_files;
      loader.fontInfos = AscFonts.g_font_infos;
      loader.map_font_index = AscFonts.g_map_font_index;
    }
    return AscFonts.g_font_infos.length;
  };

  // Font selection: the family to use for a requested name.
  var selections = {
    List: [], ListMap: {}, Languages: [], m_pRanges: null, m_pRangesNums: null, IsInit: false, CurrentLoadedObj: null,
    Init: function () { this.IsInit = true; }
  };
  AscFonts.g_fontApplication = AscFonts.g_fontApplication || {
    g_fontSelections: selections,
    DefaultIndex: 0,
    g_fontDictionary: {
      GetFontIndex: function (req) {
        var name = typeof req === "string" ? req : req && (req.Name || req.name);
        var i = AscFonts.g_map_font_index[name];
        return i === undefined ? AscFonts.g_fontApplication.DefaultIndex : i;
      }
    },
    GetFontInfo: function (name) {
      var i = AscFonts.g_map_font_index[name];
      return i === undefined ? null : AscFonts.g_font_infos[i];
    }
  };

  AscFonts.FontStream = FontStream;
  AscFonts.CFontFileLoader = CFontFileLoader;
  AscFonts.CFontInfo = CFontInfo;
  AscFonts.CFont = CFont;

  root.AscCommon = root.AscCommon || {};
  root.AscCommon.g_font_loader = root.AscCommon.g_font_loader || {
    fontFiles: AscFonts.g_font_files,
    fontInfos: AscFonts.g_font_infos,
    map_font_index: AscFonts.g_map_font_index,
    // The font menus read the family list again when it changes.
    Api: {
      sync_InitEditorFonts: function (fonts) {
        var api = root.Asc && root.Asc.editor;
        if (api) api.sendEvent("asc_onInitEditorFonts", fonts || []);
      }
    }
  };
})(typeof window !== "undefined" ? window : globalThis);
