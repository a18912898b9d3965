"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { load, plain } = require("./harness.js");

const { ctx } = load("word", { host: null });
const C = ctx.AscCommon;

test("base64 encoding matches the standard alphabet with padding and decodes back", () => {
  const cases = [[], [0], [0xff, 0xfe], [1, 2, 3], [0xfb, 0xff, 0xbf, 0x10], Array.from({ length: 300 }, (_, i) => (i * 37) & 255)];
  for (const bytes of cases) {
    const text = C.base64Encode(Uint8Array.from(bytes));
    assert.equal(text, Buffer.from(bytes).toString("base64"));
    assert.deepEqual(Array.from(C.base64Decode(text)), bytes);
  }
  assert.throws(() => C.base64Decode("abc"), /multiple of 4/);
  assert.throws(() => C.base64Decode("ab$="), /invalid base64/);
});

test("Editor.bin is the signature, the version and the JSON model, and decodes back", () => {
  const model = { kind: "word", body: [{ type: "p", runs: [{ text: "Grüße – ✓ 😀" }] }] };
  const bytes = C.EditorBin.encode("word", model);
  const text = Buffer.from(bytes).toString("utf8");
  assert.ok(text.startsWith("DOCY;v1;{"));
  assert.deepEqual(JSON.parse(text.slice(8)), model);
  assert.deepEqual(plain(C.EditorBin.decode(bytes)), { kind: "word", model });
  // base64 text and raw text are accepted as well as bytes
  assert.equal(C.EditorBin.decode(Buffer.from(bytes).toString("base64")).kind, "word");
  assert.equal(C.EditorBin.decode(text).model.body[0].runs[0].text, "Grüße – ✓ 😀");
  for (const [kind, sig] of [["cell", "XLSY"], ["slide", "PPTY"]]) {
    assert.ok(Buffer.from(C.EditorBin.encode(kind, C.EditorBin.empty(kind))).toString().startsWith(sig + ";v1;"));
  }
});

test("damaged Editor.bin data is refused with a reason", () => {
  const cases = [
    ["DOC", /too short/],
    ["ABCD;v1;{}", /unknown signature/],
    ["DOCY;v2;{}", /unsupported version/],
    ["DOCY;v1;[1,2]", /no document object/],
    ["DOCY;v1;{\"kind\":\"cell\"}", /does not match/],
    ["DOCY;v1;{broken", /JSON|Unexpected|Expected/]
  ];
  for (const [data, re] of cases) assert.throws(() => C.EditorBin.decode(Buffer.from(data)), re, data);
});

test("each operation answers its inverse, and applying the inverse restores the model", () => {
  const base = () => ({ a: { list: [1, 2, 3], text: "hello" }, b: 1 });
  const ops = [
    { t: "set", p: ["a", "new"], v: { x: 1 } },
    { t: "set", p: ["b"], v: 2 },
    { t: "set", p: ["b"] },
    { t: "set", p: ["a", "list", 1], v: 9 },
    { t: "ins", p: ["a", "list"], i: 3, v: [4, 5] },
    { t: "ins", p: ["a", "list"], i: 0, v: [0] },
    { t: "del", p: ["a", "list"], i: 1, n: 2 },
    { t: "str", p: ["a", "text"], i: 5, d: 0, s: " world" },
    { t: "str", p: ["a", "text"], i: 1, d: 3, s: "ELL" }
  ];
  for (const op of ops) {
    const m = base();
    const inv = C.Ops.apply(m, op);
    assert.notDeepEqual(m, base(), JSON.stringify(op));
    C.Ops.apply(m, inv);
    assert.deepEqual(m, base(), JSON.stringify(op));
  }
});

test("an operation that does not fit the model changes nothing", () => {
  const bad = [
    { t: "set", p: [], v: 1 },
    { t: "set", p: ["missing", "x"], v: 1 },
    { t: "set", p: ["a", "list", 7], v: 1 },
    { t: "set", p: ["a", "list", 0] },
    { t: "ins", p: ["a", "text"], i: 0, v: [1] },
    { t: "ins", p: ["a", "list"], i: 9, v: [1] },
    { t: "del", p: ["a", "list"], i: 2, n: 5 },
    { t: "str", p: ["a", "list"], i: 0, d: 0, s: "x" },
    { t: "str", p: ["a", "text"], i: 4, d: 3, s: "" },
    { t: "zap", p: ["a"] },
    { p: "a" }
  ];
  for (const op of bad) {
    const m = { a: { list: [1, 2, 3], text: "hello" } };
    assert.throws(() => C.Ops.apply(m, op), undefined, JSON.stringify(op));
    assert.deepEqual(m, { a: { list: [1, 2, 3], text: "hello" } }, JSON.stringify(op));
  }
});

test("change texts have the accepted form and carry the operation", () => {
  const accepted = /^[0-9]*;[A-Za-z0-9+\-\/=_]+$/;
  const ops = [{ t: "str", p: ["body", 0, "runs", 0, "text"], i: 0, d: 0, s: "é\"\\,\n😀" }, { t: "set", p: ["x"] }];
  ops.forEach((op, i) => {
    const text = C.Changes.encode(op, 40 + i);
    assert.match(text, accepted);
    assert.ok(text.startsWith(40 + i + ";"));
    assert.ok(!text.includes("\",\""), "a change never contains the batch separator");
    assert.deepEqual(plain(C.Changes.decode(text)), op);
  });
  for (const bad of ["", "12", ";", "1;abc def", "x;YQ==", "1;YQ==\""]) assert.throws(() => C.Changes.decode(bad), undefined, bad);
});

test("replay stops at the first change that does not apply and keeps what came before", () => {
  const model = { v: [1] };
  const good = C.Changes.encode({ t: "ins", p: ["v"], i: 1, v: [2] }, 0);
  const bad = C.Changes.encode({ t: "del", p: ["v"], i: 5, n: 1 }, 1);
  const after = C.Changes.encode({ t: "ins", p: ["v"], i: 0, v: [0] }, 2);
  const r = C.Changes.replay(model, [good, bad, after]);
  assert.equal(r.applied, 1);
  assert.match(r.error, /^change 1:/);
  assert.deepEqual(plain(model), { v: [1, 2] });
});

test("document addresses: media names resolve under the document's media address", () => {
  const urls = new C.CDocumentUrls();
  urls.documentUrl = "ascdesktop://docmedia/1700000000000-42/3";
  const get = urls.getImageUrl; // the page may call it without a receiver
  assert.equal(get("image1.png"), "ascdesktop://docmedia/1700000000000-42/3/media/image1.png");
  assert.equal(urls.getUrl("media/image1.png"), "ascdesktop://docmedia/1700000000000-42/3/media/image1.png");
  assert.equal(urls.getUrl("data:image/png;base64,AA=="), "data:image/png;base64,AA==");
  assert.equal(urls.mediaNameOf("ascdesktop://docmedia/1700000000000-42/3/media/a%20b.png"), "a b.png");
  assert.equal(urls.mediaNameOf("image2.jpg"), "image2.jpg");
  for (const notMedia of ["/home/u/pic.png", "C:\\pics\\a.png", "https://example.org/a.png", "ascdesktop://docmedia/other/1/media/x.png", "..", ""]) {
    assert.equal(urls.mediaNameOf(notMedia), null, notMedia);
  }
});
