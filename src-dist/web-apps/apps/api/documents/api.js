/*
 * Embedding API of the editor suite: DocsAPI.DocEditor(placeholderId, config)
 * puts the editor of config.documentType into the placeholder, in an iframe
 * named "frameEditor", and calls config.events as the editor comes up.
 */
(function (root) {
  "use strict";

  var DocsAPI = root.DocsAPI = root.DocsAPI || {};

  var APPS = {
    word: "documenteditor",
    text: "documenteditor",
    cell: "spreadsheeteditor",
    spreadsheet: "spreadsheeteditor",
    slide: "presentationeditor",
    presentation: "presentationeditor"
  };

  // The suite's root, from this script's own address (…/web-apps/apps/api/documents/api.js).
  var scriptSrc = (function () {
    try {
      if (root.document && root.document.currentScript && root.document.currentScript.src) return root.document.currentScript.src;
      var scripts = root.document ? root.document.getElementsByTagName("script") : [];
      for (var i = scripts.length - 1; i >= 0; i--) if (/\/api\/documents\/api\.js(\?|#|$)/.test(scripts[i].src)) return scripts[i].src;
    } catch (e) { /* no document */ }
    return "web-apps/apps/api/documents/api.js";
  })();
  var appsBase = scriptSrc.replace(/api\/documents\/api\.js.*$/, "");

  function editorUrl(config) {
    var app = APPS[String(config.documentType || "word").toLowerCase()] || APPS.word;
    var lang = (config.editorConfig && config.editorConfig.lang) || "en";
    return appsBase + app + "/main/index.html?lang=" + encodeURIComponent(lang);
  }

  function size(v) {
    if (v === undefined || v === null || v === "") return "100%";
    return /^\d+$/.test(String(v)) ? v + "px" : String(v);
  }

  function DocEditor(placeholderId, config) {
    if (!(this instanceof DocEditor)) return new DocEditor(placeholderId, config);
    config = config || {};
    this.config = config;
    this.placeholderId = placeholderId;
    var placeholder = root.document.getElementById(placeholderId);
    if (!placeholder) throw new Error("DocsAPI.DocEditor: no element with id " + placeholderId);
    config.docEditor = this;

    var frame = root.document.createElement("iframe");
    frame.name = "frameEditor";
    frame.id = "frameEditor";
    frame.setAttribute("allowfullscreen", "");
    frame.setAttribute("allow", "clipboard-read; clipboard-write");
    frame.setAttribute("title", (config.document && config.document.title) || "Editor");
    frame.style.width = size(config.width);
    frame.style.height = size(config.height);
    frame.style.border = "0";
    frame.style.display = "block";
    // The editor page reads its configuration from its frame element.
    frame._docsApiConfig = config;
    placeholder.innerHTML = "";
    placeholder.appendChild(frame);
    frame.src = editorUrl(config);
    this.frame = frame;
  }

  DocEditor.prototype.destroyEditor = function () {
    if (this.frame && this.frame.parentNode) this.frame.parentNode.removeChild(this.frame);
    this.frame = null;
  };
  DocEditor.prototype.getEditorApi = function () {
    try { return this.frame && this.frame.contentWindow.Asc ? this.frame.contentWindow.Asc.editor : null; }
    catch (e) { return null; }
  };

  DocEditor.version = function () { return "@VELORA_VERSION@"; };
  DocsAPI.DocEditor = DocEditor;
})(typeof window !== "undefined" ? window : globalThis);
