/*
 * Spelling worker of the editors. Speaks the host's message contract:
 *   {type: "init", dictionaries_path, languages: {LCID: folder}}   (first one wins)
 *   {type: "spell" | "suggest", usrWords, usrLang, ...}             a task
 * and answers each task with the same object plus usrCorrect (one boolean
 * per word) or usrSuggest (one list per word). A task without words gets no
 * answer. Dictionaries (Hunspell .aff/.dic pairs) are fetched once from
 * <dictionaries_path>/<folder>/<folder>.aff and .dic and checked with nspell.
 * A language without a dictionary is answered as misspelled, like a
 * dictionary that has no words.
 */
/* global importScripts, NSpell */
(function (self) {
  "use strict";

  importScripts("../nspell.js");

  var base = "";
  var languages = {};
  var initialised = false;
  var dictionaries = {};
  var queue = Promise.resolve();
  var MAX_SUGGESTIONS = 8;

  function decode(buffer, label) {
    try { return new TextDecoder(label || "utf-8").decode(buffer); }
    catch (e) { return new TextDecoder("utf-8").decode(buffer); }
  }

  // The .aff file names its own character set; the .dic file uses the same one.
  function charset(affBuffer) {
    var head = new TextDecoder("latin1").decode(new Uint8Array(affBuffer, 0, Math.min(affBuffer.byteLength, 4096)));
    var m = /^\s*SET\s+(\S+)/m.exec(head);
    if (!m) return "iso-8859-1";
    var name = m[1].toLowerCase();
    if (/^microsoft-cp125\d$/.test(name)) return "windows-" + name.slice(-4);
    if (name === "koi8-u" || name === "koi8-r") return name;
    return name.replace(/^iso8859/, "iso-8859");
  }

  function fetchBuffer(url) {
    return fetch(url).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.arrayBuffer();
    });
  }

  function dictionary(folder) {
    if (!folder) return Promise.resolve(null);
    if (dictionaries[folder]) return dictionaries[folder];
    var prefix = base.replace(/\/+$/, "") + "/" + encodeURIComponent(folder) + "/" + encodeURIComponent(folder);
    dictionaries[folder] = Promise.all([fetchBuffer(prefix + ".aff"), fetchBuffer(prefix + ".dic")]).then(function (parts) {
      var set = charset(parts[0]);
      return NSpell({ aff: decode(parts[0], set), dic: decode(parts[1], set) });
    }).catch(function (e) {
      self.console && self.console.warn && self.console.warn("spell: dictionary " + folder + " unavailable: " + e.message);
      return null;
    });
    return dictionaries[folder];
  }

  function normalise(word) {
    return String(word == null ? "" : word).replace(/[\u2019\u02bc]/g, "'");
  }

  function handle(task) {
    var words = task.usrWords, langs = Array.isArray(task.usrLang) ? task.usrLang : [];
    var folders = words.map(function (w, i) { return languages[String(langs[i])] || null; });
    var unique = folders.filter(function (f, i) { return f && folders.indexOf(f) === i; });
    return Promise.all(unique.map(dictionary)).then(function (loaded) {
      var byFolder = {};
      unique.forEach(function (f, i) { byFolder[f] = loaded[i]; });
      var answer = {};
      Object.keys(task).forEach(function (k) { answer[k] = task[k]; });
      if (task.type === "suggest") {
        answer.usrSuggest = words.map(function (w, i) {
          var d = byFolder[folders[i]];
          return d ? d.suggest(normalise(w)).slice(0, MAX_SUGGESTIONS) : [];
        });
        delete answer.usrCorrect;
      } else {
        answer.usrCorrect = words.map(function (w, i) {
          var d = byFolder[folders[i]];
          return d ? d.correct(normalise(w)) : false;
        });
      }
      self.postMessage(answer);
    });
  }

  self.onmessage = function (event) {
    var data = event.data;
    if (!data || typeof data !== "object") return;
    if (data.type === "init") {
      if (initialised) return;
      initialised = true;
      base = String(data.dictionaries_path || "");
      languages = data.languages && typeof data.languages === "object" ? data.languages : {};
      return;
    }
    if (data.type !== "spell" && data.type !== "suggest") return;
    if (!Array.isArray(data.usrWords) || !data.usrWords.length) return;
    queue = queue.then(function () { return handle(data); }).catch(function (e) {
      self.console && self.console.error && self.console.error("spell: task failed: " + e.message);
    });
  };
})(self);
