"use strict";
// The suite's files that others rely on by path, and the embedding API.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const DIST = path.resolve(__dirname, "../../../src-dist");

test("the ten renderer files the converter folder check needs are real, non-empty files", () => {
  const files = ["sdkjs/common/Native/native.js", "sdkjs/common/Native/jquery_native.js", "sdkjs/common/libfont/engine/fonts_native.js",
    "sdkjs/word/sdk-all-min.js", "sdkjs/word/sdk-all.js", "sdkjs/cell/sdk-all-min.js", "sdkjs/cell/sdk-all.js",
    "sdkjs/slide/sdk-all-min.js", "sdkjs/slide/sdk-all.js", "web-apps/vendor/xregexp/xregexp-all-min.js"];
  for (const f of files) {
    const st = fs.lstatSync(path.join(DIST, f));
    assert.ok(st.isFile() && !st.isSymbolicLink(), f);
    assert.ok(st.size > 200, f);
    // each parses as a classic script
    new vm.Script(fs.readFileSync(path.join(DIST, f), "utf8"), { filename: f });
  }
});

test("every script and stylesheet an editor page loads exists", () => {
  for (const app of ["documenteditor", "spreadsheeteditor", "presentationeditor"]) {
    const page = path.join(DIST, "web-apps/apps", app, "main/index.html");
    const html = fs.readFileSync(page, "utf8");
    const refs = [...html.matchAll(/(?:src|href)="([^"]+)"/g)].map((m) => m[1]);
    assert.ok(refs.length > 10, app);
    for (const ref of refs) assert.ok(fs.existsSync(path.resolve(path.dirname(page), ref)), app + ": " + ref);
  }
});

test("the built-in font list names 16 files and 10 families", () => {
  const ctx = {};
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(DIST, "sdkjs/common/AllFonts.js"), "utf8"), ctx);
  vm.runInContext(fs.readFileSync(path.join(DIST, "sdkjs/common/libfont/engine/fonts_native.js"), "utf8"), ctx);
  assert.equal(ctx.__fonts_files.length, 16);
  assert.equal(ctx.__fonts_infos.length, 10);
  assert.equal(ctx.AscFonts.checkAllFonts(), 10);
  const calibri = ctx.AscFonts.g_fontApplication.GetFontInfo("Calibri");
  assert.equal(ctx.AscFonts.g_font_files[calibri.indexB].Id, "Carlito-Bold.ttf");
  assert.equal(ctx.AscFonts.g_fontApplication.g_fontDictionary.GetFontIndex({ Name: "Arial" }), 4);
  assert.equal(ctx.AscCommon.g_font_loader.fontInfos.length, 10);
});

test("the interface texts exist in ten languages with the same keys", () => {
  const ctx = {};
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(DIST, "web-apps/apps/common/main/locale/strings.js"), "utf8"), ctx);
  const langs = Object.keys(ctx.VZ_LOCALE);
  assert.deepEqual(langs.sort(), ["de", "en", "es", "fr", "it", "ja", "pt", "ru", "uk", "zh"]);
  const keys = Object.keys(ctx.VZ_LOCALE.en).sort();
  for (const l of langs) {
    assert.deepEqual(Object.keys(ctx.VZ_LOCALE[l]).sort(), keys, l);
    for (const k of keys) {
      assert.ok(ctx.VZ_LOCALE[l][k], l + "." + k);
      const holes = (s) => (s.match(/\{\d\}/g) || []).sort().join();
      assert.equal(holes(ctx.VZ_LOCALE[l][k]), holes(ctx.VZ_LOCALE.en[k]), l + "." + k);
    }
  }
});

// A document just rich enough for DocsAPI.DocEditor.
function fakeDocument(scriptSrc) {
  const made = [];
  const placeholder = { children: [], innerHTML: "x", appendChild(el) { this.children.push(el); el.parentNode = this; } };
  const document = {
    currentScript: { src: scriptSrc },
    getElementById: (id) => (id === "placeholder" ? placeholder : null),
    getElementsByTagName: () => [],
    createElement: (tag) => {
      const el = { tagName: tag.toUpperCase(), style: {}, attrs: {}, setAttribute(k, v) { this.attrs[k] = v; } };
      made.push(el);
      return el;
    }
  };
  return { document, placeholder, made };
}

test("DocsAPI.DocEditor puts the kind's editor page into an iframe named frameEditor", () => {
  const src = fs.readFileSync(path.join(DIST, "web-apps/apps/api/documents/api.js"), "utf8");
  const table = [["word", "documenteditor"], ["cell", "spreadsheeteditor"], ["slide", "presentationeditor"], ["text", "documenteditor"]];
  for (const [kind, app] of table) {
    const { document, placeholder } = fakeDocument("app://localhost/web-apps/apps/api/documents/api.js");
    const ctx = { document };
    ctx.window = ctx;
    vm.createContext(ctx);
    vm.runInContext(src, ctx);
    const config = { documentType: kind, width: "100%", height: "100%", editorConfig: { lang: "pt-BR" }, document: { title: "A" }, events: {} };
    const editor = new ctx.DocsAPI.DocEditor("placeholder", config);
    const frame = placeholder.children[0];
    assert.equal(frame.tagName, "IFRAME");
    assert.equal(frame.name, "frameEditor");
    assert.equal(frame.src, `app://localhost/web-apps/apps/${app}/main/index.html?lang=pt-BR`);
    assert.equal(frame._docsApiConfig, config, "the editor page reads its configuration from its frame element");
    assert.equal(config.docEditor, editor);
    assert.deepEqual([frame.style.width, frame.style.height], ["100%", "100%"]);
  }
  const { document } = fakeDocument("x");
  const ctx = { document };
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(src, ctx);
  assert.throws(() => new ctx.DocsAPI.DocEditor("nowhere", {}), /no element/);
});
