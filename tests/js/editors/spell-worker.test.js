"use strict";
// The spelling worker, run in a vm context that stands in for a worker
// global, with a tiny dictionary served by a fake fetch.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { SDK } = require("./harness.js");

const SPELL = path.join(SDK, "common/spell");
const AFF = "SET UTF-8\nTRY esianrtolcdugmphbyfvkwz\nSFX S Y 1\nSFX S 0 s .\n";
const DIC = "4\ncat/S\ndog/S\nhouse/S\nniño\n";

function startWorker(files = { "dicts/en_US/en_US.aff": AFF, "dicts/en_US/en_US.dic": DIC }) {
  const posted = [];
  const fetched = [];
  const ctx = {
    console: { warn() {}, error() {} }, TextDecoder, Promise,
    postMessage: (m) => posted.push(JSON.parse(JSON.stringify(m))),
    fetch: async (url) => {
      fetched.push(url);
      const body = files[url];
      return { ok: body !== undefined, status: body !== undefined ? 200 : 404, arrayBuffer: async () => new TextEncoder().encode(body).buffer };
    },
    importScripts: (rel) => {
      assert.equal(rel, "../nspell.js");
      vm.runInContext(fs.readFileSync(path.join(SPELL, "nspell.js"), "utf8"), ctx);
    }
  };
  ctx.self = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(SPELL, "spell/spell.js"), "utf8"), ctx);
  const send = (data) => ctx.onmessage({ data });
  const settle = () => new Promise((r) => setTimeout(r, 20));
  return { send, posted, fetched, settle };
}

test("the worker answers spell tasks per word and echoes every field", async () => {
  const w = startWorker();
  w.send({ type: "init", dictionaries_path: "dicts", languages: { 1033: "en_US" } });
  w.send({ type: "spell", usrWords: ["cats", "dgo", "House", "niño", "word"], usrLang: [1033, 1033, 1033, 1033, 3082], ParagraphId: "p7", RecalcId: 3, usrPos: [0, 5, 9, 15, 20], usrPosEnd: [4, 8, 14, 19, 24], __vlTask: 11 });
  await w.settle();
  assert.equal(w.posted.length, 1);
  const a = w.posted[0];
  assert.deepEqual(a.usrCorrect, [true, false, true, true, false], "a language without a dictionary answers false");
  assert.deepEqual([a.ParagraphId, a.RecalcId, a.__vlTask, a.usrPos, a.usrPosEnd], ["p7", 3, 11, [0, 5, 9, 15, 20], [4, 8, 14, 19, 24]]);
  assert.deepEqual(w.fetched, ["dicts/en_US/en_US.aff", "dicts/en_US/en_US.dic"]);
});

test("suggest tasks answer lists of suggestions and no correctness", async () => {
  const w = startWorker();
  w.send({ type: "init", dictionaries_path: "dicts/", languages: { 1033: "en_US" } });
  w.send({ type: "suggest", usrWords: ["dgo", "hosue"], usrLang: [1033, 1033], __vlTask: 2, usrCorrect: [false, false] });
  await w.settle();
  const a = w.posted[0];
  assert.equal("usrCorrect" in a, false);
  assert.ok(a.usrSuggest[0].includes("dog"));
  assert.ok(a.usrSuggest[1].includes("house"));
});

test("only the first init counts, tasks without words get no answer, and a missing dictionary is fetched once", async () => {
  const w = startWorker({});
  w.send({ type: "init", dictionaries_path: "a", languages: { 1031: "de_DE" } });
  w.send({ type: "init", dictionaries_path: "b", languages: { 1033: "en_US" } });
  w.send({ type: "spell", usrWords: [], usrLang: [], __vlTask: 1 });
  w.send({ type: "spell", usrWords: ["Haus"], usrLang: [1031], __vlTask: 2 });
  w.send({ type: "spell", usrWords: ["Maus", "cat"], usrLang: [1031, 1033], __vlTask: 3 });
  w.send({ type: "other", usrWords: ["x"] });
  await w.settle();
  assert.deepEqual(w.posted.map((p) => [p.__vlTask, p.usrCorrect]), [[2, [false]], [3, [false, false]]]);
  assert.deepEqual(w.fetched.filter((u) => u.endsWith(".aff")), ["a/de_DE/de_DE.aff"]);
});

test("suggestions come in Hunspell's order: replacement table, swapped letters, then single-letter edits", async () => {
  const aff = "SET UTF-8\nTRY eathrsiond\nREP 1\nREP ^alot$ a_lot\n";
  const dic = "7\nthe\nten\ntea\ntheir\nthief\na\nlot\n";
  const w = startWorker({ "dicts/en_US/en_US.aff": aff, "dicts/en_US/en_US.dic": dic });
  w.send({ type: "init", dictionaries_path: "dicts", languages: { 1033: "en_US" } });
  w.send({ type: "suggest", usrWords: ["teh", "thier", "alot", "Teh"], usrLang: [1033, 1033, 1033, 1033], __vlTask: 1 });
  await new Promise((r) => setTimeout(r, 200));
  const [teh, thier, alot, capital] = w.posted[0].usrSuggest;
  assert.equal(teh[0], "the", "a swapped pair comes before other edits");
  assert.ok(teh.includes("ten") && teh.includes("tea"));
  assert.equal(thier[0], "their");
  assert.equal(alot[0], "a lot", "the replacement table first, its _ a space");
  assert.equal(capital[0], "The");
});

// The first suggestions for common typos, with the Debian dictionary, as `hunspell -a` gives them.
const DEBIAN_EN = "/usr/share/hunspell/en_US";
// scripts/install-deps.sh installs it (hunspell-en-us).
test("with the Debian English dictionary the first suggestion is Hunspell's", async () => {
  const w = startWorker({ "dicts/en_US/en_US.aff": fs.readFileSync(DEBIAN_EN + ".aff", "utf8"), "dicts/en_US/en_US.dic": fs.readFileSync(DEBIAN_EN + ".dic", "utf8") });
  w.send({ type: "init", dictionaries_path: "dicts", languages: { 1033: "en_US" } });
  const table = [["teh", "the"], ["recieve", "receive"], ["adn", "and"], ["becuase", "because"], ["thier", "their"], ["alot", "a lot"],
    ["untill", "until"], ["freind", "friend"], ["wierd", "weird"], ["seperate", "separate"], ["occured", "occurred"], ["beleive", "believe"]];
  w.send({ type: "suggest", usrWords: table.map((r) => r[0]), usrLang: table.map(() => 1033), __vlTask: 1 });
  for (let i = 0; i < 300 && !w.posted.length; i++) await new Promise((r) => setTimeout(r, 50));
  const got = w.posted[0].usrSuggest;
  assert.deepEqual(table.map((r, i) => [r[0], got[i][0]]), table);
});
