#!/usr/bin/env node
"use strict";
// Compares the spelling worker's suggestions with `hunspell -a` on the same dictionary, for a
// list of common typos: how often the first suggestions agree, and the worker's time per word.
// Usage: node bench/spelling/hunspell-compare.js [dictionary base, default /usr/share/hunspell/en_US]
// Needs the hunspell program (Debian package hunspell); it is not part of the tests.
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { execFileSync } = require("node:child_process");

const base = process.argv[2] || "/usr/share/hunspell/en_US";
const SPELL = path.resolve(__dirname, "../../src-dist/sdkjs/common/spell");
const TYPOS = ["teh", "recieve", "adn", "wich", "becuase", "thier", "alot", "untill", "freind", "wierd", "seperate", "occured",
  "beleive", "definately", "goverment", "tommorow", "accomodate", "acheive", "agressive", "apparantly", "arguement", "basicly",
  "begining", "calender", "collegue", "comming", "concious", "enviroment", "existance", "familar", "finaly", "foriegn",
  "happend", "immediatly", "independant", "knowlege", "libary", "neccessary", "noticable", "paralel", "posession",
  "prefered", "realy", "recomend", "refered", "relevent", "succesful", "suprise", "truely", "writting"];

function hunspell(words) {
  const out = execFileSync("hunspell", ["-d", base, "-a"], { input: words.join("\n") + "\n", encoding: "utf8" });
  return out.split("\n").filter((l) => /^[&#*+-]/.test(l)).map((l) => (l.startsWith("&") ? l.slice(l.indexOf(":") + 2).split(", ") : []));
}

function worker() {
  const posted = [];
  const ctx = {
    console, TextDecoder, Promise, postMessage: (m) => posted.push(m),
    fetch: async (url) => { const b = fs.readFileSync(base + path.extname(url)); return { ok: true, status: 200, arrayBuffer: async () => b.buffer.slice(b.byteOffset, b.byteOffset + b.length) }; },
    importScripts: () => vm.runInContext(fs.readFileSync(path.join(SPELL, "nspell.js"), "utf8"), ctx)
  };
  ctx.self = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(SPELL, "spell/spell.js"), "utf8"), ctx);
  ctx.onmessage({ data: { type: "init", dictionaries_path: "d", languages: { 1033: "x" } } });
  return { ctx, posted };
}

(async () => {
  const reference = hunspell(TYPOS);
  const w = worker();
  // Loading the dictionary first, so the timing is of suggestions only.
  w.ctx.onmessage({ data: { type: "spell", usrWords: ["the"], usrLang: [1033] } });
  while (!w.posted.length) await new Promise((r) => setTimeout(r, 20));
  const started = process.hrtime.bigint();
  w.ctx.onmessage({ data: { type: "suggest", usrWords: TYPOS, usrLang: TYPOS.map(() => 1033) } });
  while (w.posted.length < 2) await new Promise((r) => setTimeout(r, 5));
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  const ours = w.posted[1].usrSuggest;
  let first = 0, top3 = 0;
  TYPOS.forEach((t, i) => {
    const h = reference[i], o = ours[i];
    if (h[0] && o[0] === h[0]) first++;
    if (h.slice(0, 3).every((s) => o.includes(s))) top3++;
    if (o[0] !== h[0]) console.log(`${t}: hunspell ${h.slice(0, 3).join(", ")} | ours ${o.slice(0, 3).join(", ")}`);
  });
  console.log(`typos ${TYPOS.length}: same first suggestion ${first}, hunspell's first three among ours ${top3}, ${(ms / TYPOS.length).toFixed(1)} ms per word`);
})();
