/*
 * XRegExp-style helper of the editors: Unicode-aware expressions built on
 * the engine's own \p{...} support, with the few calls the suite uses.
 */
(function (root) {
  "use strict";
  function XRegExp(pattern, flags) {
    flags = String(flags || "");
    if (flags.indexOf("u") < 0) flags += "u";
    return new RegExp(pattern, flags);
  }
  XRegExp.escape = function (s) { return String(s).replace(/[-[\]{}()*+?.,\\^$|#\s]/g, "\\$&"); };
  XRegExp.forEach = function (text, re, fn) {
    var g = new RegExp(re.source, re.flags.indexOf("g") < 0 ? re.flags + "g" : re.flags), m, i = 0;
    while ((m = g.exec(text))) { fn(m, i++, text, re); if (m[0] === "") g.lastIndex++; }
  };
  XRegExp.match = function (text, re, scope) {
    var out = [];
    XRegExp.forEach(text, re, function (m) { out.push(m[0]); });
    return scope === "one" ? (out[0] || null) : out;
  };
  XRegExp.test = function (text, re) { return new RegExp(re.source, re.flags.replace("g", "")).test(text); };
  XRegExp.version = "5.1.1-vz";
  root.XRegExp = XRegExp;
})(typeof window !== "undefined" ? window : globalThis);
