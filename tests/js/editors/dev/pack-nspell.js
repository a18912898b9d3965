// Packs nspell and is-buffer (CommonJS) into one classic script defining self.NSpell.
const fs = require("fs"), path = require("path");
const root = path.join(__dirname, "node_modules");
const files = [];
(function walk(d) { for (const f of fs.readdirSync(d)) { const p = path.join(d, f); if (fs.statSync(p).isDirectory()) walk(p); else if (f.endsWith(".js")) files.push(p); } })(path.join(root, "nspell/lib"));
files.push(path.join(root, "is-buffer/index.js"));
let out = "/* nspell " + require(root + "/nspell/package.json").version + " and is-buffer " + require(root + "/is-buffer/package.json").version +
  " (MIT licence, see NSPELL-LICENSE.txt), packed as one classic script for the spelling worker. */\n(function (root) {\n\"use strict\";\nvar defs = {};\n";
for (const f of files) {
  const key = path.relative(root, f).split(path.sep).join("/");
  out += "defs[" + JSON.stringify(key) + "] = function (module, exports, require) {\n" + fs.readFileSync(f, "utf8") + "\n};\n";
}
out += `var cache = {};
function resolve(from, name) {
  if (name.charAt(0) !== ".") return name + "/index.js";
  var parts = from.split("/"); parts.pop();
  name.split("/").forEach(function (p) { if (p === "..") parts.pop(); else if (p !== ".") parts.push(p); });
  var key = parts.join("/");
  return /\\.js$/.test(key) ? key : key + ".js";
}
function load(key) {
  if (cache[key]) return cache[key].exports;
  if (!defs[key]) throw new Error("missing module " + key);
  var module = cache[key] = { exports: {} };
  defs[key](module, module.exports, function (name) { return load(resolve(key, name)); });
  return module.exports;
}
root.NSpell = load("nspell/lib/index.js");
})(typeof self !== "undefined" ? self : this);
`;
fs.writeFileSync(process.argv[2], out);
