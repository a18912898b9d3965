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

  // Suggestions in the order Hunspell finds them: its replacement table,
  // swapped neighbours, letters swapped further apart, keyboard neighbours,
  // an extra letter, a forgotten letter (from the TRY letters), a moved
  // letter, a wrong letter, a missing space; then the library's own
  // guesses. The library alone misses the plainest typos ("teh").
  function suggestions(d, word) {
    var out = [], seen = {};
    seen[word] = true;
    function add(w) {
      if (!w || seen[w]) return;
      seen[w] = true;
      if (w.indexOf(" ") >= 0 ? w.split(" ").every(function (p) { return p && d.correct(p); }) : d.correct(w)) out.push(w);
    }
    var chars = Array.from(word), n = chars.length, i, j, k;
    var at = function (list) { return list.join(""); };
    (d.replacementTable || []).forEach(function (r) {
      var from = String(r[0]), to = String(r[1]).replace(/_/g, " ");
      var start = from.charAt(0) === "^", end = from.charAt(from.length - 1) === "$";
      var core = from.slice(start ? 1 : 0, end ? -1 : undefined);
      if (!core) return;
      for (var pos = word.indexOf(core); pos >= 0; pos = word.indexOf(core, pos + 1)) {
        if ((start && pos !== 0) || (end && pos + core.length !== word.length)) continue;
        add(word.slice(0, pos) + to + word.slice(pos + core.length));
      }
    });
    for (i = 0; i + 1 < n; i++) { var sw = chars.slice(); sw[i] = chars[i + 1]; sw[i + 1] = chars[i]; add(at(sw)); }
    for (i = 0; i < n; i++) for (j = i + 2; j < Math.min(n, i + 5); j++) { var ls = chars.slice(); ls[i] = chars[j]; ls[j] = chars[i]; add(at(ls)); }
    var keys = (d.flags && d.flags.KEY) || [];
    for (i = 0; i < n; i++) keys.forEach(function (group) {
      var p = group.indexOf(chars[i].toLowerCase());
      if (p < 0) return;
      [group.charAt(p - 1), group.charAt(p + 1)].forEach(function (c) { if (c) { var kb = chars.slice(); kb[i] = c; add(at(kb)); } });
    });
    for (i = 0; i < n; i++) add(at(chars.slice(0, i).concat(chars.slice(i + 1))));
    var tries = Array.from(String((d.flags && d.flags.TRY) || "abcdefghijklmnopqrstuvwxyz"));
    for (i = 0; i <= n; i++) tries.forEach(function (c) { add(at(chars.slice(0, i).concat([c], chars.slice(i)))); });
    for (i = 0; i < n; i++) for (j = 0; j < n; j++) {
      if (Math.abs(i - j) < 2) continue;
      var mv = chars.slice(), c = mv.splice(i, 1)[0];
      mv.splice(j, 0, c);
      add(at(mv));
    }
    for (i = 0; i < n; i++) tries.forEach(function (c) { if (c !== chars[i]) { var bc = chars.slice(); bc[i] = c; add(at(bc)); } });
    for (k = 1; k < n; k++) add(at(chars.slice(0, k)) + " " + at(chars.slice(k)));
    d.suggest(word).forEach(function (w) { if (!seen[w]) { seen[w] = true; out.push(w); } });
    return out;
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
          return d ? suggestions(d, normalise(w)).slice(0, MAX_SUGGESTIONS) : [];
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
