"use strict";
// What asc_nativeGetFile answers is Editor.bin that our converter turns
// into an office file and back without loss. Needs the built x2t: found
// through VELORA_X2T, VELORA_BUILD_DIR or build/binaries/x2t.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { openEditor, plain } = require("./harness.js");

const repo = path.resolve(__dirname, "../../..");
const x2t = [process.env.VELORA_X2T, process.env.VELORA_BUILD_DIR && path.join(process.env.VELORA_BUILD_DIR, "binaries/x2t"), path.join(repo, "build/binaries/x2t")]
  .find((p) => p && fs.existsSync(p));

function convert(from, to, format) {
  const dir = path.dirname(to);
  const xml = `<?xml version="1.0" encoding="utf-8"?>\n<TaskQueueDataConvert><m_sFileFrom>${from}</m_sFileFrom><m_sFileTo>${to}</m_sFileTo><m_nFormatTo>${format}</m_nFormatTo><m_sTempDir>${dir}</m_sTempDir></TaskQueueDataConvert>`;
  const params = path.join(dir, "params-" + format + ".xml");
  fs.writeFileSync(params, xml);
  execFileSync(x2t, [params], { cwd: path.dirname(x2t), stdio: ["ignore", "ignore", "pipe"] });
}

// The editor's view of a file: what it shows after opening it, without the members the
// converter carries for its own next save (the source package, original markup).
function opened(kind, bytes) {
  const { api, ctx } = openEditor(kind, JSON.parse(Buffer.from(bytes).toString("utf8").slice(8)));
  const modelled = new Set(ctx.AscCommon.modelMembers);
  const strip = (v) => {
    if (Array.isArray(v)) return v.map(strip);
    if (!v || typeof v !== "object") return v;
    // Column widths are a map by column index: all its keys belong to the model.
    return Object.fromEntries(Object.entries(v).filter(([k]) => modelled.has(k)).map(([k, x]) => [k, k === "colWidths" ? x : strip(x)]));
  };
  return strip(plain(api.model));
}

const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");

const cases = [
  ["word", "docx", 65, { kind: "word", body: [{ type: "p", style: "Title", runs: [{ text: "Report" }] }, { type: "p", runs: [{ text: "x" }] }] }, (api) => {
    api.setSelection({ a: { c: ["body"], i: 1, o: 1 }, f: { c: ["body"], i: 1, o: 1 } });
    api.asc_typeText(" plain ");
    api.put_TextPrBold(true); api.put_TextPrItalic(true); api.put_TextColor("1F3864"); api.put_TextPrFontSize(14);
    api.asc_typeText("formatted");
    api.asc_enter(); api.put_Style("Heading2"); api.put_PrAlign("center"); api.asc_typeText("Ünïcödé ✓ tab\there");
    api.insertPictures([{ name: "image1.png", width: 40, height: 30 }]);
    api.asc_insertTable(2, 2); api.asc_typeText("cell");
  }],
  ["cell", "xlsx", 257, { kind: "cell", sheets: [{ name: "Data", cells: [] }] }, (api) => {
    api.asc_setCellInput(0, 0, "12.5"); api.asc_setCellInput(0, 1, "text"); api.asc_setCellInput(1, 0, "TRUE");
    api.asc_setCellInput(2, 0, "=A1*2"); api.asc_setColumnWidth(1, 120); api.asc_addWorksheet("Second"); api.asc_setCellInput(4, 3, "x");
  }],
  ["slide", "pptx", 129, { kind: "slide", size: { width: 720, height: 405 }, slides: [{ layout: "blank", shapes: [] }] }, (api) => {
    api.asc_addTextBox(); api.asc_typeText("Hello"); api.asc_enter(); api.put_TextPrBold(true); api.asc_typeText("bold");
    api.setSelection({ slide: 0, shapes: [], text: null });
    api.insertPictures([{ name: "image1.png", width: 200, height: 100 }]);
    api.setSelection({ slide: 0, shapes: [], text: null });
    api.insertPictures([{ name: "image1.png", width: 80, height: 40 }]);
    api.setSelection({ slide: 0, shapes: [2], text: null });
    api.asc_setLockAspect(false);
    assert.equal(api.model.slides[0].shapes[2].lockAspect, false);
    api.asc_addSlide();
  }]
];

for (const [kind, ext, code, model, edit] of cases) {
  test(`Editor.bin from the ${kind} editor survives x2t to ${ext} and back`, { skip: x2t ? false : "x2t is not built" }, () => {
    const { api } = openEditor(kind, model);
    edit(api);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vz-editors-"));
    try {
      fs.mkdirSync(path.join(dir, "media"));
      fs.writeFileSync(path.join(dir, "media/image1.png"), PNG);
      const bin = path.join(dir, "Editor.bin");
      fs.writeFileSync(bin, api.asc_nativeGetFile());
      const office = path.join(dir, "out." + ext);
      convert(bin, office, code);
      fs.mkdirSync(path.join(dir, "back"));
      const back = path.join(dir, "back/Editor.bin");
      convert(office, back, 8192);
      const again = fs.readFileSync(back);
      assert.equal(again.subarray(0, 8).toString(), { word: "DOCY", cell: "XLSY", slide: "PPTY" }[kind] + ";v1;");
      // A locked aspect ratio is the default, written as no member at all.
      const expected = JSON.parse(JSON.stringify(api.savedModel(), (k, v) => (k === "lockAspect" && v === true ? undefined : v)));
      assert.deepEqual(opened(kind, again), expected);
      if (kind !== "cell") assert.ok(fs.existsSync(path.join(dir, "back/media")), "pictures come back into media/");
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// Files another program wrote, opened in the editor, edited there and saved through x2t: what
// the editor does not show (objects, formats, shared formulas) comes back in the saved file.
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const TABLE_FRAME = '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="4" name="Table 3"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>' +
  '<p:xfrm><a:off x="838200" y="1825625"/><a:ext cx="6096000" cy="741680"/></p:xfrm><a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table"><a:tbl><a:tblPr firstRow="1" bandRow="1"/>' +
  '<a:tblGrid><a:gridCol w="3048000"/><a:gridCol w="3048000"/></a:tblGrid><a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>Q1</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>' +
  '<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>Q2</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>';

function presentationWithTable(zip) {
  const ns = `xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="${REL}" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"`;
  const rels = (list) => '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${REL}/${type}" Target="${target}"/>`).join("") + "</Relationships>";
  const title = '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="838200" y="400000"/><a:ext cx="6000000" cy="900000"/></a:xfrm></p:spPr>' +
    '<p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang="en-US" sz="4000"/><a:t>Budget</a:t></a:r></a:p></p:txBody></p:sp>';
  const type = (t) => `application/vnd.openxmlformats-officedocument.presentationml.${t}+xml`;
  return zip({
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      `<Override PartName="/ppt/presentation.xml" ContentType="${type("presentation.main")}"/><Override PartName="/ppt/slides/slide1.xml" ContentType="${type("slide")}"/></Types>`,
    "_rels/.rels": rels([["rId1", "officeDocument", "ppt/presentation.xml"]]),
    "ppt/presentation.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation ${ns}><p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="12192000" cy="6858000"/></p:presentation>`,
    "ppt/_rels/presentation.xml.rels": rels([["rId2", "slide", "slides/slide1.xml"]]),
    "ppt/slides/slide1.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld ${ns}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>${title}${TABLE_FRAME}</p:spTree></p:cSld></p:sld>`
  });
}

// A letter with a field in its text and a content control between its paragraphs.
function letterWithObjects(zip) {
  const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const run = (text) => `<w:r><w:t xml:space="preserve">${text}</w:t></w:r>`;
  const rels = (list) => '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${REL}/${type}" Target="${target}"/>`).join("") + "</Relationships>";
  return zip({
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    "_rels/.rels": rels([["rId1", "officeDocument", "word/document.xml"]]),
    "word/document.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="${W}"><w:body>` +
      `<w:p>${run("Page ")}<w:fldSimple w:instr=" PAGE ">${run("3")}</w:fldSimple>${run(" of the letter.")}</w:p>` +
      `<w:sdt><w:sdtPr><w:alias w:val="Signature"/><w:id w:val="42"/></w:sdtPr><w:sdtContent><w:p>${run("Signed")}</w:p></w:sdtContent></w:sdt>` +
      `<w:p>${run("Closing words.")}</w:p><w:sectPr/></w:body></w:document>`
  });
}

// A workbook in the way a spreadsheet program writes one: shared strings, a styles part, cells
// that hold only a style, and a shared formula.
function workbookWithStyles(zip) {
  const main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const rels = (list) => '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    list.map(([id, type, target]) => `<Relationship Id="${id}" Type="${REL}/${type}" Target="${target}"/>`).join("") + "</Relationships>";
  const type = (t) => `application/vnd.openxmlformats-officedocument.spreadsheetml.${t}+xml`;
  return zip({
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>' +
      `<Override PartName="/xl/workbook.xml" ContentType="${type("sheet.main")}"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="${type("worksheet")}"/>` +
      `<Override PartName="/xl/styles.xml" ContentType="${type("styles")}"/><Override PartName="/xl/sharedStrings.xml" ContentType="${type("sharedStrings")}"/></Types>`,
    "_rels/.rels": rels([["rId1", "officeDocument", "xl/workbook.xml"]]),
    "xl/workbook.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="${main}" xmlns:r="${REL}"><sheets><sheet name="Costs" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    "xl/_rels/workbook.xml.rels": rels([["rId1", "worksheet", "worksheets/sheet1.xml"], ["rId2", "styles", "styles.xml"], ["rId3", "sharedStrings", "sharedStrings.xml"]]),
    "xl/styles.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="${main}"><fonts count="2"><font><sz val="11"/></font><font><b/><sz val="11"/></font></fonts>` +
      '<fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>' +
      '<cellXfs count="3"><xf/><xf fontId="1" applyFont="1"/><xf numFmtId="4" applyNumberFormat="1"/></cellXfs></styleSheet>',
    "xl/sharedStrings.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><sst xmlns="${main}" count="2" uniqueCount="2"><si><t>Item</t></si><si><t>Amount</t></si></sst>`,
    "xl/worksheets/sheet1.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="${main}"><sheetData>` +
      '<row r="1"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" s="1" t="s"><v>1</v></c><c r="C1" s="1"/></row>' +
      '<row r="2"><c r="A2"><v>10</v></c><c r="B2" s="2"><v>1200</v></c><c r="C2" s="2"><f t="shared" ref="C2:C3" si="0">B2*2</f><v>2400</v></c></row>' +
      '<row r="3"><c r="A3"><v>20</v></c><c r="B3" s="2"><v>340</v></c><c r="C3" s="2"><f t="shared" si="0"/><v>680</v></c></row>' +
      "</sheetData></worksheet>"
  });
}

const edited = [
  ["word", "docx", 65, letterWithObjects, (api) => {
    const P = (i, o) => ({ c: ["body"], i, o });
    assert.deepEqual(plain(api.model.body.map((b) => b.type)), ["p", "opaque", "p"], "the content control is an object");
    assert.ok(api.model.body[0].runs.some((r) => r.type === "opaque" && r.text === "3"), "the field is an object with its text");
    api.setSelection({ a: P(0, 0), f: P(0, 0) }); api.asc_typeText("The ");
    api.setSelection({ a: P(0, 9), f: P(0, 9) }); api.asc_typeText("(p.) ");
    api.setSelection({ a: P(0, 16), f: P(2, 7) }); const data = plain(api.getCopyData().fragment);
    api.setSelection({ a: P(2, 14), f: P(2, 14) }); api.asc_enter(); api.pasteFragment(data);
  }, (unzip) => {
    const document = unzip("word/document.xml");
    assert.match(document, /The Page \(p\.\) /);
    assert.equal((document.match(/<w:fldSimple w:instr=" PAGE ">/g) || []).length, 1, "the field, once");
    assert.equal((document.match(/<w:sdt><w:sdtPr><w:alias w:val="Signature"\/>/g) || []).length, 2, "the content control and its pasted copy");
    assert.match(document, /Closing words\.[\s\S]*Signed[\s\S]*Closing/);
  }],
  ["cell", "xlsx", 257, workbookWithStyles, (api) => {
    api.asc_setCellInput(1, 1, "1500");
    api.setSelection({ a: { r: 2, c: 1 }, f: { r: 2, c: 1 } });
    api.asc_emptyCells();
    api.asc_setCellInput(3, 0, "30");
  }, (unzip) => {
    const sheet = unzip("xl/worksheets/sheet1.xml");
    const cell = (ref) => (new RegExp(`<c r="${ref}"[^>]*?(/>|>[\\s\\S]*?</c>)`).exec(sheet) || [""])[0];
    assert.match(cell("B2"), /s="2"[\s\S]*<v>1500<\/v>/, "the typed value keeps its number format");
    assert.match(cell("B3"), /^<c r="B3" s="2"\s*(\/>|><\/c>)$/, "the emptied cell keeps its format");
    assert.match(cell("C1"), /^<c r="C1" s="1"\s*(\/>|><\/c>)$/, "the cell with only a style");
    assert.match(cell("A1"), /s="1"/);
    assert.match(cell("A4"), /<v>30<\/v>/);
    assert.match(sheet, /<f t="shared" ref="C2:C3" si="0">B2\*2<\/f>/, "the shared formula");
    assert.match(unzip("xl/styles.xml"), /<cellXfs count="3">/);
  }],
  ["slide", "pptx", 129, presentationWithTable, (api) => {
    const tables = api.model.slides[0].shapes.filter((s) => s.type === "table");
    assert.deepEqual(plain(tables.map((t) => t.rows.map((r) => r.cells.map((c) => c.paragraphs[0].runs[0].text)))), [[["Q1", "Q2"]]], "the table with its cells");
    api.setSelection({ slide: 0, shapes: [0], text: { a: { c: ["slides", 0, "shapes", 0, "paragraphs"], i: 0, o: 6 }, f: { c: ["slides", 0, "shapes", 0, "paragraphs"], i: 0, o: 6 } } });
    api.asc_typeText(" 2027");
    api.setSelection({ slide: 0, shapes: [0, 1], text: null });
    api.asc_moveShapes(10, 10);
    api.asc_duplicateSlide();
  }, (unzip) => {
    for (const part of ["ppt/slides/slide1.xml", "ppt/slides/slide2.xml"]) {
      const slide = unzip(part);
      assert.ok(slide, part);
      assert.ok(slide.includes("Budget 2027"), part + ": the typed text");
      // The table moved with the text box, its cells and their properties as they were.
      const frame = slide.replace(/ xmlns:\w+="[^"]*"/g, "");
      const moved = TABLE_FRAME.replace('<a:off x="838200" y="1825625"/>', '<a:off x="965200" y="1952625"/>');
      const cells = (xml) => xml.slice(xml.indexOf("<a:tr "), xml.indexOf("</a:tbl>")).replace(/<a:tcPr\/>|<a:tcPr><\/a:tcPr>/g, "<a:tcPr/>").replace(/<a:endParaRPr [^>]*\/>/g, "");
      assert.ok(frame.includes(moved.slice(0, moved.indexOf("<a:tr "))) || part.endsWith("slide2.xml"), part + ": the table's frame moved, the rest as it was");
      assert.ok(frame.includes('<a:off x="965200" y="1952625"/><a:ext cx="6096000" cy="741680"/>'), part + ": the table moved");
      assert.ok(cells(frame).includes(cells(TABLE_FRAME)), part + ": the cells as they were");
    }
  }]
];

for (const [kind, ext, code, make, edit, check] of edited) {
  test(`a ${ext} another program wrote keeps what the ${kind} editor does not show through edits and a save`, { skip: x2t ? false : "x2t is not built" }, async () => {
    const { zip, unzipEntry } = await import("../../e2e/ooxml.mjs");
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), "vz-editors-"));
    try {
      const original = path.join(dir, "original." + ext);
      fs.writeFileSync(original, make(zip));
      fs.mkdirSync(path.join(dir, "open"));
      const bin = path.join(dir, "open/Editor.bin");
      convert(original, bin, 8192);
      const { api } = openEditor(kind, JSON.parse(fs.readFileSync(bin).toString("utf8").slice(8)));
      edit(api);
      fs.writeFileSync(bin, api.asc_nativeGetFile());
      const saved = path.join(dir, "saved." + ext);
      convert(bin, saved, code);
      const bytes = fs.readFileSync(saved);
      check((name) => unzipEntry(bytes, name));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}
