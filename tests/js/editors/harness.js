// Loads the editor suite's DOM-free scripts into a fresh vm context with a
// fake host object that records every call the editor makes.
"use strict";
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SDK = path.resolve(__dirname, "../../../src-dist/sdkjs");
const COMMON = ["common/Native/native.js", "common/model.js", "common/paragraphs.js", "common/api-base.js"];
const ENGINES = { word: ["word/formatting.js", "word/layout.js", "word/sdk-all-min.js"], slide: ["slide/sdk-all-min.js"],
  cell: ["cell/vendor/hyperformula.js", "cell/vendor/ssf.js", "cell/calc.js", "cell/numfmt.js", "cell/geometry.js", "cell/sdk-all-min.js", "cell/tools.js"] };

function fakeHost(overrides) {
  const calls = [];
  const host = new Proxy({ openChangesCount: 0 }, {
    get(target, name) {
      if (name === "calls") return calls;
      if (overrides && name in overrides) return overrides[name];
      if (name === "LocalFileGetOpenChangesCount") return () => target.openChangesCount;
      if (name === "openChangesCount") return target.openChangesCount;
      if (typeof name !== "string") return undefined;
      return (...args) => { calls.push({ name, args }); return undefined; };
    },
    set(target, name, value) { target[name] = value; return true; }
  });
  return host;
}

function load(kind, options = {}) {
  const host = options.host === null ? undefined : (options.host || fakeHost(options.hostOverrides));
  // The editors' own log lines are not test output.
  const quiet = { log() {}, info() {}, warn: console.warn, error: console.error };
  const ctx = { console: quiet, TextEncoder, TextDecoder, setTimeout: (fn) => { fn(); return 0; }, clearTimeout() {} };
  ctx.globalThis = ctx;
  vm.createContext(ctx);
  if (host) ctx.AscDesktopEditor = host;
  for (const file of COMMON.concat(ENGINES[kind] || [])) {
    vm.runInContext(fs.readFileSync(path.join(SDK, file), "utf8"), ctx, { filename: file });
  }
  return { ctx, host };
}

// An editor API of the kind with a document opened from a model object.
function openEditor(kind, model, options = {}) {
  const { ctx, host } = load(kind, options);
  const ns = { word: "AscWord", cell: "AscCell", slide: "AscSlide" }[kind];
  const api = new ctx[ns].asc_docs_api({});
  ctx.Asc.editor = api;
  const bin = ctx.AscCommon.EditorBin.encode(kind, model);
  if (options.changes) {
    api.isApplyChangesOnOpenEnabled = true;
    ctx.DesktopOfflineAppDocumentApplyChanges(options.changes);
  }
  const file = new ctx.AscCommon.OpenFileResult();
  file.data = bin;
  file.bSerFormat = true;
  assertTrue(api.openDocument(file), "openDocument failed");
  return { api, ctx, host, base: bin };
}

function assertTrue(v, msg) { if (!v) throw new Error(msg); }

// Change texts recorded by the host, as the recovery store keeps them:
// batches append, a deleteIndex cuts the log back first.
function recordedChanges(host) {
  let log = [];
  for (const call of host.calls) {
    if (call.name !== "LocalFileSaveChanges") continue;
    const [batch, deleteIndex] = call.args;
    if (deleteIndex !== null && deleteIndex !== undefined && deleteIndex < log.length) log = log.slice(0, Math.max(0, deleteIndex));
    const list = Array.isArray(batch) ? batch : batch === "" ? [] : batch.split("\",\"");
    log = log.concat(list);
  }
  return log;
}

const plain = (v) => JSON.parse(JSON.stringify(v));

module.exports = { load, openEditor, fakeHost, recordedChanges, plain, SDK };
