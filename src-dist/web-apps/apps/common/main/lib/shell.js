/*
 * Shell shared by the three editor pages: reads the configuration from the
 * frame element, builds the header, the File menu, the toolbar frame and
 * the status bar, creates the editor API, introduces it to the host and
 * asks the host for the document.
 */
(function (root) {
  "use strict";

  var doc = root.document;
  var AscCommon = root.AscCommon;
  var D = root.AscDom;

  // ---------------------------------------------------------------- configuration and texts

  function readConfig() {
    var cfg = null;
    try { cfg = root.frameElement && root.frameElement._docsApiConfig; } catch (e) { cfg = null; }
    if (!cfg) {
      var m = /[?&]lang=([^&]+)/.exec(root.location ? root.location.search : "");
      cfg = { editorConfig: { lang: m ? decodeURIComponent(m[1]) : "en" }, document: { title: "" }, events: {} };
    }
    cfg.editorConfig = cfg.editorConfig || {};
    cfg.document = cfg.document || {};
    cfg.events = cfg.events || {};
    return cfg;
  }

  var lang = "en";
  function setLang(code) {
    code = String(code || "en").toLowerCase();
    var table = root.VZ_LOCALE || {};
    lang = table[code] ? code : table[code.split("-")[0]] ? code.split("-")[0] : "en";
  }
  function t(key) {
    var table = root.VZ_LOCALE || {}, cur = table[lang] || {}, en = table.en || {};
    var s = cur[key] || en[key] || key;
    for (var i = 1; i < arguments.length; i++) {
      var value = arguments[i];
      s = s.split("{" + (i - 1) + "}").join(typeof value === "number" ? number(value) : String(value));
    }
    return s;
  }
  // A figure written the way the interface language writes it.
  function number(value, options) {
    return root.VZ_INTL ? root.VZ_INTL.number(lang, value, options) : String(value);
  }

  // ---------------------------------------------------------------- icons

  var ICONS = {
    save: "M3 2h9l3 3v9a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1zm1 1v4h7V3H4zm4 6a2 2 0 1 0 0 4 2 2 0 0 0 0-4z",
    undo: "M6 4V1L1 6l5 5V8c4 0 6.5 1.2 8 4.5C13.4 8 11 4.7 6 4z",
    redo: "M10 4V1l5 5-5 5V8C6 8 3.5 9.2 2 12.5 2.6 8 5 4.7 10 4z",
    print: "M4 1h8v4H4zM2 6h12a1 1 0 0 1 1 1v5h-3v3H4v-3H1V7a1 1 0 0 1 1-1zm3 5v3h6v-3z",
    open: "M1 3h5l1 2h7v8H1zM2 6v6h11V6z",
    picture: "M1 2h14v12H1zm1 1v8l3.5-3.5L8 10l3-4 3 4V3zm3 1.5a1.5 1.5 0 1 1 0 3 1.5 1.5 0 0 1 0-3z",
    table: "M1 2h14v12H1zm1 1v3h5V3zm6 0v3h6V3zM2 7v3h5V7zm6 0v3h6V7zm-6 4v2h5v-2zm6 0v2h6v-2z",
    alignLeft: "M1 2h14v1.5H1zm0 3.5h9V7H1zM1 9h14v1.5H1zm0 3.5h9V14H1z",
    alignCenter: "M1 2h14v1.5H1zm3 3.5h8V7H4zM1 9h14v1.5H1zm3 3.5h8V14H4z",
    alignRight: "M1 2h14v1.5H1zm5 3.5h9V7H6zM1 9h14v1.5H1zm5 3.5h9V14H6z",
    justify: "M1 2h14v1.5H1zm0 3.5h14V7H1zM1 9h14v1.5H1zm0 3.5h14V14H1z",
    doc: "M3 1h7l3 3v11H3zm6 1v3h3",
    close: "M3 3l10 10M13 3L3 13",
    home: "M8 1l7 6h-2v7H9v-4H7v4H3V7H1z",
    textbox: "M1 2h14v12H1zm1 1v10h12V3zm2 2h8v1.5H9.5V12h-3V6.5H4z",
    slide: "M1 3h14v10H1zm1 1v8h12V4z",
    plus: "M7 2h2v5h5v2H9v5H7V9H2V7h5z",
    minus: "M2 7h12v2H2z",
    front: "M1 1h9v9H1zM6 6h9v9H6z",
    cut: "M4 2l4 6 4-6h1.5L9 9l1.5 2.2a2.5 2.5 0 1 1-1 .8L8 10l-1.5 2a2.5 2.5 0 1 1-1-.8L7 9 2.5 2z",
    copy: "M5 1h8v10H5zm1 1v8h6V2zM2 4h2v1H3v9h7v-1h1v2H2z",
    paste: "M5 1h6v2h3v12H2V3h3zm1 1v2h4V2zM3 4v10h10V4h-2v1H5V4z",
    lock: "M4 7V5a4 4 0 0 1 8 0v2h1v8H3V7zm2 0h4V5a2 2 0 0 0-4 0z",
    back: "M6 6h9v9H6zM1 1h9v4H5v5H1z",
    bullets: "M1.5 2.5a1.5 1.5 0 1 1 0 .01zM5 2h10v1.5H5zM1.5 7.5a1.5 1.5 0 1 1 0 .01zM5 7h10v1.5H5zM1.5 12.5a1.5 1.5 0 1 1 0 .01zM5 12h10v1.5H5z",
    numbering: "M1 1h2v4H2V2H1zM5 2h10v1.5H5zM1 6h3v1H2v1h2v1H1V7h1V7H1zM5 7h10v1.5H5zM1 11h3v4H1v-1h2v-.5H2v-1h1V12H1zM5 12h10v1.5H5z",
    indentMore: "M1 2h14v1.5H1zm6 3.5h8V7H7zm0 3.5h8v1.5H7zM1 12.5h14V14H1zM1 5l3 2.75L1 10.5z",
    indentLess: "M1 2h14v1.5H1zm6 3.5h8V7H7zm0 3.5h8v1.5H7zM1 12.5h14V14H1zM4 5L1 7.75 4 10.5z",
    lineSpacing: "M3 1l2.5 3H4v8h1.5L3 15 .5 12H2V4H.5zM7 2h8v1.5H7zm0 4h8v1.5H7zm0 4h8v1.5H7zm0 4h8v1.5H7z",
    link: "M6.5 9.5l3-3M7 4.5l1.5-1.5a2.5 2.5 0 0 1 3.5 3.5L10.5 8M9 11.5L7.5 13A2.5 2.5 0 0 1 4 9.5L5.5 8",
    play: "M4 2l10 6-10 6z"
  };
  function icon(name) {
    var path = ICONS[name] || ICONS.doc;
    var stroke = name === "close";
    return "<svg viewBox=\"0 0 16 16\" aria-hidden=\"true\"><path d=\"" + path + "\"" + (stroke ? " stroke=\"currentColor\" stroke-width=\"1.6\" fill=\"none\"" : "") + "/></svg>";
  }

  // ---------------------------------------------------------------- UI classes the page may adjust

  var Common = root.Common = root.Common || {};
  Common.UI = Common.UI || {};
  Common.util = Common.util || {};

  function Button(options) {
    this.options = options || {};
    var el = this.el = doc.createElement("button");
    el.type = "button";
    el.className = "vz-btn";
    el.tabIndex = -1;
    if (options.id) el.id = options.id;
    if (options.icon) el.innerHTML = icon(options.icon);
    else if (options.html) el.innerHTML = options.html;
    else el.textContent = options.caption || "";
    this.updateHint(options.hint);
    var self = this;
    el.addEventListener("mousedown", function (e) { e.preventDefault(); });
    el.addEventListener("click", function (e) { if (self.options.handler) self.options.handler(e, self); });
  }
  Button.prototype.updateHint = function (hint) {
    if (typeof hint === "string") { this.el.title = hint; this.el.setAttribute("aria-label", hint); }
  };
  Button.prototype.toggle = function (on) { this.el.classList.toggle("active", !!on); };
  Button.prototype.setDisabled = function (off) { this.el.disabled = !!off; };
  Common.UI.Button = Button;

  // Notification centre: the spreadsheet announces its spell-check panel here.
  Common.NotificationCenter = Common.NotificationCenter || (function () {
    var handlers = {};
    return {
      on: function (name, fn) {
        if (typeof name === "object") { Object.keys(name).forEach(function (k) { this.on(k, name[k]); }, this); return; }
        (handlers[name] = handlers[name] || []).push(fn);
      },
      off: function (name, fn) { handlers[name] = (handlers[name] || []).filter(function (f) { return f !== fn; }); },
      trigger: function (name) {
        var args = Array.prototype.slice.call(arguments, 1);
        (handlers[name] || []).slice().forEach(function (fn) { try { fn.apply(null, args); } catch (e) { AscCommon.log("[EDITOR] notification " + name + " failed: " + e.message); } });
      }
    };
  })();

  // The user interface's language table: LCID -> [tag, name].
  var LANGUAGES = {
    1026: ["bg-BG", "Български"], 1027: ["ca-ES", "Català"], 1029: ["cs-CZ", "Čeština"], 1030: ["da-DK", "Dansk"],
    1031: ["de-DE", "Deutsch"], 1032: ["el-GR", "Ελληνικά"], 1033: ["en-US", "English (United States)"], 2057: ["en-GB", "English (United Kingdom)"],
    3081: ["en-AU", "English (Australia)"], 4105: ["en-CA", "English (Canada)"], 1034: ["es-ES_tradnl", "Español (alfabetización tradicional)"],
    3082: ["es-ES", "Español (España)"], 2058: ["es-MX", "Español (México)"], 11274: ["es-AR", "Español (Argentina)"], 9226: ["es-CO", "Español (Colombia)"],
    13322: ["es-CL", "Español (Chile)"], 10250: ["es-PE", "Español (Perú)"], 8202: ["es-VE", "Español (Venezuela)"], 21514: ["es-US", "Español (Estados Unidos)"],
    1035: ["fi-FI", "Suomi"], 1036: ["fr-FR", "Français"], 1038: ["hu-HU", "Magyar"], 1040: ["it-IT", "Italiano"], 1041: ["ja-JP", "日本語"],
    1042: ["ko-KR", "한국어"], 1043: ["nl-NL", "Nederlands"], 1044: ["nb-NO", "Norsk bokmål"], 1045: ["pl-PL", "Polski"], 1046: ["pt-BR", "Português (Brasil)"],
    2070: ["pt-PT", "Português (Portugal)"], 1048: ["ro-RO", "Română"], 1049: ["ru-RU", "Русский"], 1051: ["sk-SK", "Slovenčina"], 1053: ["sv-SE", "Svenska"],
    1055: ["tr-TR", "Türkçe"], 1058: ["uk-UA", "Українська"], 1060: ["sl-SI", "Slovenščina"], 2052: ["zh-CN", "中文 (简体)"]
  };
  Common.util.LanguageInfo = Common.util.LanguageInfo || {
    getLanguages: function () { return LANGUAGES; },
    getLocalLanguageName: function (lcid) { return LANGUAGES[lcid] || [String(lcid), String(lcid)]; }
  };

  // Application objects with the Main and LeftMenu controllers: the File
  // menu shows its desktop entries from the left menu's mode.
  function makeApp(shell) {
    var appOptions = { isDesktopApp: true, isOffline: true, canDownload: true, canPrint: true, isEdit: true };
    var leftMenu = {
      showMenu: function (name) { shell.showMenu(name); },
      close: function () { shell.closeFileMenu(); }
    };
    var controllers = {
      Main: { appOptions: appOptions, api: null },
      LeftMenu: {
        mode: appOptions,
        leftMenu: leftMenu,
        setMode: function (mode) { this.mode = mode || this.mode; shell.applyMode(this.mode); return this; }
      }
    };
    return { getController: function (name) { return controllers[name] || null; }, controllers: controllers };
  }

  // ---------------------------------------------------------------- shell

  var FORMATS = {
    word: [[65, "DOCX"], [67, "ODT"], [68, "RTF"], [69, "TXT"], [513, "PDF"]],
    cell: [[257, "XLSX"], [259, "ODS"], [260, "CSV"], [513, "PDF"]],
    slide: [[129, "PPTX"], [131, "ODP"], [513, "PDF"]]
  };
  var APP_NAMES = { word: "DE", cell: "SSE", slide: "PE" };

  function Shell(kind, config) {
    this.kind = kind;
    this.config = config;
    this.api = null;
    this.app = makeApp(this);
    root[APP_NAMES[kind]] = this.app;
    this.build();
  }

  Shell.prototype.build = function () {
    var self = this, body = doc.body;
    body.classList.add("kind-" + this.kind);

    var header = D.el("div", { id: "vz-header" });
    var fileBtn = D.el("button", { className: "vz-file-btn", type: "button", text: t("file") });
    fileBtn.addEventListener("click", function () { self.toggleFileMenu(); });
    var home = D.el("button", { className: "vz-home-btn", type: "button", title: t("home"), html: icon("home") });
    home.querySelector("svg").setAttribute("style", "width:16px;height:16px;fill:#fff");
    home.addEventListener("click", function () { self.goHome(); });
    this.titleInput = D.el("input", { id: "title-doc-name", type: "text", spellcheck: false, value: this.config.document.title || "" });
    this.titleInput.addEventListener("keydown", function (e) {
      if (e.key === "Enter") { e.preventDefault(); self.titleInput.blur(); }
      if (e.key === "Escape") { self.titleInput.value = self.docName(); self.titleInput.blur(); }
      e.stopPropagation();
    });
    this.titleInput.addEventListener("change", function () { self.rename(self.titleInput.value); });
    this.savingLabel = D.el("span", { className: "vz-saving" });
    header.append(home, fileBtn, this.titleInput, this.savingLabel);

    this.toolbar = D.el("div", { id: "vz-toolbar", role: "toolbar" });
    this.main = D.el("div", { id: "vz-main" });
    this.status = D.el("div", { id: "vz-status" });
    this.mask = D.el("div", { id: "vz-mask", html: "<div class=\"vz-mask-box\"><div class=\"vz-spin\"></div><span></span></div>" });
    this.mask.querySelector("span").textContent = t("loading");
    body.append(header, this.toolbar, this.main, this.status, this.buildFileMenu(), this.mask);
    doc.title = this.config.document.title || "";
  };

  Shell.prototype.buildFileMenu = function () {
    var self = this;
    var menu = this.fileMenu = D.el("div", { id: "vz-filemenu" });
    var side = D.el("div", { className: "vz-fm-side" });
    var list = D.el("ul", { id: "vz-fm-list" });
    function entry(id, label, iconName, action, layout) {
      var li = D.el("li", { id: id });
      if (layout) li.setAttribute("data-layout-name", layout);
      var a = D.el("a", { className: "menu-item" });
      a.setAttribute("data-hint-title", label);
      if (iconName) {
        var ic = D.el("span", { className: "menu-item-icon", html: icon(iconName) });
        a.append(ic);
      } else a.setAttribute("data-no-icon", "");
      a.append(doc.createTextNode(label));
      a.addEventListener("click", function (e) { e.preventDefault(); action(); });
      li.append(a);
      list.append(li);
      return li;
    }
    entry("fm-btn-info", t("info"), "doc", function () { self.showPanel("panel-info"); }, "toolbar-file-info");
    entry("fm-btn-save", t("save"), "save", function () { self.closeFileMenu(); self.save(); }, "toolbar-file-save");
    this.saveAsEntry = entry("fm-btn-save-desktop", t("saveAs"), null, function () { self.closeFileMenu(); self.saveAs(0); }, "toolbar-file-saveas");
    this.downloadEntry = entry("fm-btn-download", t("downloadAs"), "doc", function () { self.showPanel("panel-saveas"); }, "toolbar-file-download");
    this.downloadEntry.style.display = "none";
    entry("fm-btn-print", t("print"), "print", function () { self.closeFileMenu(); self.print(); }, "toolbar-file-print");
    if (this.kind === "word") {
      entry("fm-btn-pagesetup", t("pageSetup"), null, function () {
        self.closeFileMenu();
        if (self.api && self.api.view && self.api.view.pageSetupDialog) self.api.view.pageSetupDialog();
      });
    }
    list.append(D.el("li", { className: "vz-fm-sep" }));
    entry("fm-btn-open", t("open"), "open", function () { self.closeFileMenu(); self.execCommand("editor:event", { action: "file:open" }); });
    entry("fm-btn-recent", t("recent"), null, function () { self.showPanel("panel-recent"); });
    if (this.kind === "word") {
      entry("fm-btn-compare", t("compare"), null, function () { self.closeFileMenu(); self.compare(false); });
      entry("fm-btn-merge", t("merge"), null, function () { self.closeFileMenu(); self.compare(true); });
    }
    list.append(D.el("li", { className: "vz-fm-sep" }));
    entry("fm-btn-close", t("close"), "close", function () { self.closeFileMenu(); self.execCommand("editor:event", { action: "file:close" }); });
    list.append(D.el("li", { className: "vz-fm-sep" }));
    entry("fm-btn-about", t("about"), null, function () { self.showPanel("panel-about"); });
    side.append(list);

    var panel = D.el("div", { className: "vz-fm-panel" });
    var info = D.el("div", { id: "panel-info" });
    info.append(D.el("div", { className: "header", text: t("info") }), D.el("label", { text: t("docName") }));
    this.ribName = D.el("input", { id: "rib-doc-name", type: "text", value: this.config.document.title || "" });
    this.ribName.addEventListener("change", function () { self.rename(self.ribName.value); });
    this.ribName.addEventListener("keydown", function (e) { e.stopPropagation(); });
    info.append(this.ribName);

    var saveas = D.el("div", { id: "panel-saveas" });
    saveas.append(D.el("div", { className: "header", text: t("downloadAs") }));
    var items = D.el("div", { className: "format-items" });
    FORMATS[this.kind].forEach(function (f) {
      var item = D.el("div", { className: "format-item" });
      var btn = D.el("button", { className: "btn-doc-format", type: "button" });
      btn.setAttribute("format", String(f[0]));
      btn.append(D.el("span", { className: "fmt-badge", text: f[1] }), D.el("span", { text: f[1] }));
      btn.addEventListener("click", function () { self.closeFileMenu(); self.saveAs(f[0]); });
      item.append(btn);
      items.append(item);
    });
    saveas.append(items);

    var recent = this.recentPanel = D.el("div", { id: "panel-recent" });
    panel.append(info, saveas, recent, this.buildAboutPanel());
    menu.append(side, panel);
    menu.addEventListener("mousedown", function (e) { if (e.target === menu) self.closeFileMenu(); });
    return menu;
  };

  // The program's version (from the page, written there at build time), its licence and the
  // notices of the works it carries, read from the page's own files when the panel first shows.
  function programVersion() {
    try {
      return (root.parent && root.parent._vlVersion) || root._vlVersion || "";
    } catch (e) {
      return root._vlVersion || "";
    }
  }

  Shell.prototype.buildAboutPanel = function () {
    var about = D.el("div", { id: "panel-about" });
    about.append(
      D.el("div", { className: "header", text: t("about") }),
      D.el("div", { className: "vz-about-name", text: "Velora Zedi" }),
      D.el("div", { className: "vz-about-version", text: t("aboutVersion", programVersion()) }),
      D.el("label", { text: t("aboutLicence") }),
      D.el("p", { className: "vz-about-licence", text: t("aboutLicenceText") }));
    // The licence's whole text, folded away until asked for.
    this.licenceText = D.el("pre", { className: "vz-about-notices" });
    var whole = D.el("details", { className: "vz-about-licence-text" });
    whole.append(D.el("summary", { text: "GNU General Public License, version 3" }), this.licenceText);
    this.noticesText = D.el("pre", { className: "vz-about-notices" });
    about.append(whole, D.el("label", { text: t("aboutNotices") }), this.noticesText);
    return about;
  };

  // The page's own copies of the texts, read once.
  Shell.prototype.loadNotices = function () {
    if (typeof root.fetch !== "function") return;
    [[this.licenceText, "/LICENSE.txt"], [this.noticesText, "/THIRD-PARTY-NOTICES.md"]].forEach(function (pair) {
      var pre = pair[0];
      if (!pre || pre.textContent) return;
      root.fetch(pair[1]).then(function (response) {
        return response.ok ? response.text() : "";
      }).then(function (text) { pre.textContent = text; }, function () {});
    });
  };

  Shell.prototype.applyMode = function (mode) {
    mode = mode || {};
    var desktop = mode.isDesktopApp && mode.isOffline;
    this.saveAsEntry.style.display = desktop && mode.canDownload !== false ? "" : "none";
  };

  Shell.prototype.showPanel = function (id) {
    var panels = this.fileMenu.querySelectorAll(".vz-fm-panel > div");
    for (var i = 0; i < panels.length; i++) panels[i].classList.toggle("active", panels[i].id === id);
    if (id === "panel-recent") this.renderRecent();
    if (id === "panel-about") this.loadNotices();
    if (!this.fileMenu.classList.contains("open")) this.openFileMenu(id);
  };
  Shell.prototype.showMenu = function (name) {
    if (name === "file:saveas" || name === "file:download") this.showPanel("panel-saveas");
    else if (name === "file:recent") this.showPanel("panel-recent");
    else if (name === "file:printpreview") { this.closeFileMenu(); this.print(); }
    else if (name === "file" || name === "file:info") this.openFileMenu("panel-info");
  };
  Shell.prototype.openFileMenu = function (panel) {
    if (this.api && this.api.view && this.api.view.commitPendingInput) this.api.view.commitPendingInput();
    this.fileMenu.classList.add("open");
    this.ribName.value = this.docName();
    if (!this.fileMenu.querySelector(".vz-fm-panel > div.active")) this.showPanel(panel || "panel-info");
  };
  Shell.prototype.closeFileMenu = function () {
    this.fileMenu.classList.remove("open");
    if (this.api && this.api.view && this.api.view.focus) this.api.view.focus();
  };
  Shell.prototype.toggleFileMenu = function () {
    if (this.fileMenu.classList.contains("open")) this.closeFileMenu();
    else this.openFileMenu("panel-info");
  };

  Shell.prototype.renderRecent = function () {
    var self = this, panel = this.recentPanel, list = this.api ? this.api.asc_getRecentFiles() : [];
    panel.innerHTML = "";
    panel.append(D.el("div", { className: "header", text: t("recent") }));
    if (!list.length) panel.append(D.el("div", { className: "vz-empty", text: t("noRecent") }));
    list.forEach(function (entry) {
      var b = D.el("button", { className: "vz-recent-item", type: "button", title: entry.path });
      var name = String(entry.path).replace(/\\/g, "/").split("/").pop();
      b.append(D.el("div", { text: name }), D.el("div", { className: "p", text: entry.path }));
      b.addEventListener("click", function () { self.closeFileMenu(); self.execCommand("open:recent", { path: entry.path }); });
      panel.append(b);
    });
    if (list.length) {
      var clear = D.el("button", { className: "vz-link", type: "button", text: t("clearRecent") });
      clear.addEventListener("click", function () { AscCommon.callHost("execCommand", "recent:forget", ""); });
      panel.append(clear);
    }
  };

  Shell.prototype.docName = function () {
    var el = doc.getElementById("title-doc-name");
    return el ? el.value : "";
  };
  Shell.prototype.rename = function (name) {
    name = String(name || "").trim();
    if (!name) { this.titleInput.value = this.ribName.value = this.config.document.title || ""; return; }
    this.titleInput.value = this.ribName.value = name;
    doc.title = name;
    AscCommon.callHost("SetDocumentName", name);
  };

  Shell.prototype.execCommand = function (cmd, param) {
    AscCommon.callHost("execCommand", cmd, typeof param === "string" ? param : JSON.stringify(param || {}));
  };
  Shell.prototype.goHome = function () { this.execCommand("title:button", { click: "home" }); };
  Shell.prototype.save = function () { if (this.api) this.api.asc_Save(false); };
  Shell.prototype.saveAs = function (format) {
    if (this.api) this.api.asc_DownloadAs(new root.Asc.asc_CDownloadOptions(format || 0));
  };
  Shell.prototype.print = function () { if (this.api) this.api.asc_Print(); };
  Shell.prototype.compare = function (merge) {
    var member = merge ? "MergeDocumentFile" : "CompareDocumentFile";
    AscCommon.callHost("OpenFilenameDialog", "word", false, function (path) {
      var one = Array.isArray(path) ? path[0] : path;
      if (one) AscCommon.callHost(member, one, {});
    });
  };

  Shell.prototype.setSaving = function (on, code) {
    this.savingLabel.textContent = on ? t("saving") : "";
    if (!on && code === 2) this.toast(t("saveFailed"));
  };
  Shell.prototype.setLoading = function (on, text) {
    this.mask.classList.toggle("hidden", !on);
    if (text) this.mask.querySelector("span").textContent = text;
  };
  Shell.prototype.toast = function (text, ms) {
    var el = D.el("div", { className: "vz-toast", text: text });
    doc.body.append(el);
    setTimeout(function () { el.remove(); }, ms || 3500);
  };

  // Toolbar helpers.
  Shell.prototype.group = function () {
    var g = D.el("div", { className: "vz-group" });
    this.toolbar.append(g);
    return g;
  };
  Shell.prototype.button = function (group, opts) {
    var b = new Button(opts);
    group.append(b.el);
    return b;
  };
  Shell.prototype.select = function (group, cls, hint, options, onChange) {
    var s = D.el("select", { className: "vz-select " + cls, title: hint });
    s.tabIndex = -1;
    options.forEach(function (o) { var opt = D.el("option", { value: o[0], text: o[1] }); s.append(opt); });
    s.addEventListener("change", function () { onChange(s.value); });
    group.append(s);
    return s;
  };
  Shell.prototype.colorInput = function (group, hint, onChange) {
    var c = D.el("input", { type: "color", className: "vz-color", title: hint, value: "#000000" });
    c.tabIndex = -1;
    c.addEventListener("change", function () { onChange(c.value); });
    group.append(c);
    return c;
  };
  Shell.prototype.commonButtons = function () {
    var self = this, g = this.group();
    this.btnSave = this.button(g, { id: "id-toolbar-btn-save", icon: "save", hint: t("save") + " (Ctrl+S)", handler: function () { self.save(); } });
    this.btnPrint = this.button(g, { id: "id-toolbar-btn-print", icon: "print", hint: t("print") + " (Ctrl+P)", handler: function () { self.print(); } });
    this.btnUndo = this.button(g, { id: "id-toolbar-btn-undo", icon: "undo", hint: t("undo") + " (Ctrl+Z)", handler: function () { self.api.asc_Undo(); } });
    this.btnRedo = this.button(g, { id: "id-toolbar-btn-redo", icon: "redo", hint: t("redo") + " (Ctrl+Y)", handler: function () { self.api.asc_Redo(); } });
    var c = this.group();
    this.button(c, { id: "id-toolbar-btn-cut", icon: "cut", hint: t("cut"), handler: function () { self.clipboard("Cut", "cut"); } });
    this.button(c, { id: "id-toolbar-btn-copy", icon: "copy", hint: t("copy"), handler: function () { self.clipboard("Copy", "copy"); } });
    this.button(c, { id: "id-toolbar-btn-paste", icon: "paste", hint: t("paste"), handler: function () { self.clipboard("Paste", "paste"); } });
  };
  // Menu clipboard commands go through the host, which reaches the system clipboard.
  Shell.prototype.clipboard = function (member, command) {
    var h = AscCommon.host();
    if (this.api && this.api.view && this.api.view.focus) this.api.view.focus();
    if (h && typeof h[member] === "function") { try { h[member](); } catch (e) { AscCommon.log("[EDITOR] " + member + " failed: " + e.message); } return; }
    try { doc.execCommand(command); } catch (e) { /* refused by the browser */ }
  };
  Shell.prototype.updateHistoryButtons = function () {
    if (!this.api || !this.btnUndo) return;
    this.btnUndo.setDisabled(!this.api.History.canUndo());
    this.btnRedo.setDisabled(!this.api.History.canRedo());
  };

  Shell.prototype.statusZoom = function (getZoom, setZoom, step) {
    var self = this, box = D.el("div", { className: "vz-zoom" });
    var minus = D.el("button", { type: "button", title: t("zoomOut"), text: "−" });
    var label = D.el("span");
    var plus = D.el("button", { type: "button", title: t("zoomIn"), text: "+" });
    minus.addEventListener("click", function () { setZoom(getZoom() - step); });
    plus.addEventListener("click", function () { setZoom(getZoom() + step); });
    box.append(minus, label, plus);
    this.status.append(D.el("span", { className: "vz-spacer" }), box);
    this.zoomLabel = label;
    this.showZoom(100);
    void self;
  };
  Shell.prototype.showZoom = function (percent) {
    if (this.zoomLabel) this.zoomLabel.textContent = root.VZ_INTL ? root.VZ_INTL.percent(lang, percent) : Math.round(percent) + "%";
  };

  // Popup menu at a screen position: items are [label, action] or "-".
  Shell.prototype.popup = function (x, y, items) {
    closePopups();
    var box = D.el("div", { className: "vz-popup" });
    items.forEach(function (it) {
      if (it === "-") { box.append(D.el("div", { className: "sep" })); return; }
      if (!it[1]) { box.append(D.el("div", { className: "hint", text: it[0] })); return; }
      var b = D.el("button", { type: "button", text: it[0] });
      b.addEventListener("mousedown", function (e) { e.preventDefault(); });
      b.addEventListener("click", function () { closePopups(); it[1](); });
      box.append(b);
    });
    doc.body.append(box);
    var r = box.getBoundingClientRect();
    box.style.left = Math.max(0, Math.min(x, root.innerWidth - r.width - 4)) + "px";
    box.style.top = Math.max(0, Math.min(y, root.innerHeight - r.height - 4)) + "px";
    return box;
  };
  function closePopups() {
    var list = doc.querySelectorAll(".vz-popup");
    for (var i = 0; i < list.length; i++) list[i].remove();
  }
  doc.addEventListener("mousedown", function (e) { if (!e.target.closest || !e.target.closest(".vz-popup")) closePopups(); }, true);

  // A small modal dialog; fields are [key, label, value]; answers the values.
  Shell.prototype.dialog = function (title, fields, onOk, bodyEl) {
    var back = D.el("div", { className: "vz-dialog-back" }), box = D.el("div", { className: "vz-dialog" });
    box.append(D.el("h3", { text: title }));
    var inputs = {};
    (fields || []).forEach(function (f) {
      var row = D.el("label", { className: "row" });
      var input = D.el("input", { type: typeof f[2] === "number" ? "number" : "text", value: String(f[2]) });
      if (typeof f[2] === "number") { input.min = "1"; input.max = "100"; }
      inputs[f[0]] = input;
      row.append(D.el("span", { text: f[1] }), input);
      box.append(row);
    });
    if (bodyEl) box.append(bodyEl);
    var buttons = D.el("div", { className: "buttons" });
    var ok = D.el("button", { type: "button", className: "primary", text: t("ok") });
    var cancel = D.el("button", { type: "button", text: t("cancel") });
    function close() { back.remove(); }
    ok.addEventListener("click", function () {
      var vals = {};
      Object.keys(inputs).forEach(function (k) { vals[k] = inputs[k].type === "number" ? Number(inputs[k].value) : inputs[k].value; });
      close();
      if (onOk) onOk(vals);
    });
    cancel.addEventListener("click", close);
    back.addEventListener("keydown", function (e) { e.stopPropagation(); if (e.key === "Escape") close(); if (e.key === "Enter") ok.click(); });
    buttons.append(fields && fields.length ? cancel : D.el("span"), ok);
    box.append(buttons);
    back.append(box);
    doc.body.append(back);
    var first = box.querySelector("input");
    (first || ok).focus();
  };

  // Shortcuts every editor shares; the view handles its own editing keys.
  Shell.prototype.handleShortcut = function (e) {
    var mod = e.ctrlKey || e.metaKey;
    if (!mod || e.altKey) return false;
    var key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
    if (key === "s" && e.shiftKey) { this.saveAs(0); return true; }
    if (key === "s") { this.save(); return true; }
    if (key === "p" && !e.shiftKey) { this.print(); return true; }
    if (key === "o" && !e.shiftKey) { this.execCommand("editor:event", { action: "file:open" }); return true; }
    if (key === "z" && !e.shiftKey) { this.api.asc_Undo(); return true; }
    if (key === "y" || (key === "z" && e.shiftKey)) { this.api.asc_Redo(); return true; }
    return false;
  };

  // ---------------------------------------------------------------- start-up

  // The host object is injected into this frame by the page, possibly after
  // our scripts ran: wait for it a little, then go on without one.
  function whenHost(done) {
    var started = Date.now();
    (function poll() {
      if (AscCommon.host() || Date.now() - started > 3000) { done(AscCommon.host()); return; }
      setTimeout(poll, 20);
    })();
  }

  function start(kind, ApiClass, ViewClass) {
    var config = readConfig();
    setLang(config.editorConfig.lang);
    doc.documentElement.lang = lang;
    var shell = new Shell(kind, config);
    // Right-to-left languages turn the interface around; the document keeps its own direction.
    if (root.VZ_INTL && root.VZ_INTL.isRtl(lang)) {
      [doc.getElementById("vz-header"), shell.toolbar, shell.status].forEach(function (el) { if (el) el.dir = "rtl"; });
    }
    var api = new ApiClass(config);
    shell.api = api;
    shell.app.getController("Main").api = api;
    root.Asc = root.Asc || {};
    root.Asc.editor = root.editor = api;
    AscCommon.g_clipboardBase.Api = api;
    api.view = new ViewClass(api, shell);
    api.asc_registerCallback("asc_onDocumentModifiedChanged", function () { shell.updateHistoryButtons(); });
    api.asc_registerCallback("asc_onDocumentContentReady", function () { shell.setLoading(false); shell.updateHistoryButtons(); });
    if (root.AscFonts && root.AscFonts.checkAllFonts) {
      try { root.AscFonts.checkAllFonts(); } catch (e) { AscCommon.log("[EDITOR] font list failed: " + e.message); }
    }
    whenHost(function (host) {
      if (host) {
        try { host.CreateEditorApi(api); } catch (e) { AscCommon.log("[EDITOR] CreateEditorApi failed: " + e.message); }
      }
      api._fireConfigEvent("onAppReady");
      if (host && typeof host.LocalStartOpen === "function") {
        try { host.LocalStartOpen(); } catch (e) { AscCommon.log("[EDITOR] LocalStartOpen failed: " + e.message); }
      } else {
        // No host: a blank document of the kind, so the editor is still usable.
        var file = new AscCommon.OpenFileResult();
        file.data = AscCommon.getEmpty();
        file.bSerFormat = true;
        api.openDocument(file);
      }
    });
    return api;
  }

  root.VZShell = { start: start, t: t, number: number, icon: icon, Shell: Shell, setLang: setLang, closePopups: closePopups };
})(window);
