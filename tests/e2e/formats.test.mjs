// OpenDocument, RTF and the old binary formats through the real window: an .odt and an .rtf open
// in the word editor with their text and save back in their own format; an .ods shows its cells'
// looks and saves over its own package; an .rtf list shows as a list; an old .doc without
// LibreOffice is refused with the message that names what to install.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, logText, makeSandbox, waitFor, waitForLogLine, windowOf, windowTitle } from './harness.mjs';
import { unzipEntry, zip } from './ooxml.mjs';
import { answerDialog, documentText, openFresh, pressInEditor, startScreenShown, typeInEditor } from './page-support.mjs';

const NS = 'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" ' +
  'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" ' +
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" ' +
  'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" ' +
  'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"';

function odt() {
  const content = `<?xml version="1.0" encoding="UTF-8"?><office:document-content ${NS}><office:automatic-styles>` +
    '<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>' +
    '</office:automatic-styles><office:body><office:text>' +
    '<text:h text:outline-level="1">Quarterly notes</text:h>' +
    '<text:p>Revenue grew <text:span text:style-name="T1">strongly</text:span>.</text:p>' +
    '<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/><table:table-row>' +
    '<table:table-cell><text:p>North</text:p></table:table-cell><table:table-cell><text:p>South</text:p></table:table-cell>' +
    '</table:table-row></table:table></office:text></office:body></office:document-content>';
  return zip({ mimetype: 'application/vnd.oasis.opendocument.text', 'content.xml': content });
}

// A workbook with a bold red cell on yellow and a styles part another program wrote.
function ods() {
  const styles = `<?xml version="1.0" encoding="UTF-8"?><office:document-styles ${NS}><office:styles>` +
    '<style:style style:name="Default" style:family="table-cell"/></office:styles></office:document-styles>';
  const content = `<?xml version="1.0" encoding="UTF-8"?><office:document-content ${NS}><office:automatic-styles>` +
    '<style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default"><style:table-cell-properties fo:background-color="#ffff00"/>' +
    '<style:text-properties fo:font-weight="bold" fo:color="#c9211e"/></style:style></office:automatic-styles><office:body><office:spreadsheet>' +
    '<table:table table:name="Sums"><table:table-row><table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Total</text:p></table:table-cell>' +
    '<table:table-cell office:value-type="float" office:value="12"><text:p>12</text:p></table:table-cell></table:table-row></table:table>' +
    '</office:spreadsheet></office:body></office:document-content>';
  return zip({ mimetype: 'application/vnd.oasis.opendocument.spreadsheet', 'content.xml': content, 'styles.xml': styles, 'settings.xml': '<settings/>' });
}

// A compound file whose directory names a word document's stream.
function oldWordFile() {
  const bytes = Buffer.alloc(512 * 3);
  Buffer.from('d0cf11e0a1b11ae1', 'hex').copy(bytes, 0);
  bytes.writeUInt16LE(0x3e, 0x18);
  bytes.writeUInt16LE(3, 0x1a);
  bytes.writeUInt16LE(0xfffe, 0x1c);
  bytes.writeUInt16LE(9, 0x1e);
  bytes.writeUInt32LE(1, 0x2c);
  bytes.writeUInt32LE(1, 0x30);
  bytes.writeUInt32LE(0xfffffffe, 0x44);
  for (let i = 0; i < 109; i++) bytes.writeUInt32LE(i === 0 ? 0 : 0xffffffff, 0x4c + 4 * i);
  for (let i = 0; i < 128; i++) bytes.writeUInt32LE(0xffffffff, 512 + 4 * i);
  bytes.writeUInt32LE(0xfffffffd, 512);
  bytes.writeUInt32LE(0xfffffffe, 516);
  ['Root Entry', 'WordDocument'].forEach((name, entry) => {
    const at = 1024 + 128 * entry;
    Buffer.from(name, 'utf16le').copy(bytes, at);
    bytes.writeUInt16LE((name.length + 1) * 2, at + 0x40);
    bytes[at + 0x42] = entry === 0 ? 5 : 2;
  });
  return bytes;
}

async function shownText(app) {
  return app.driver.executeScript('return window.AscDesktopEditor._editorWindow.document.body.innerText;');
}

describe('OpenDocument and RTF files in the window', () => {
  let sandbox;
  let app;
  let window;

  before(async () => {
    sandbox = makeSandbox('formats');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('an .odt opens with its heading, formatting and table, and saves back as OpenDocument', async () => {
    const file = path.join(sandbox.root, 'Notes.odt');
    fs.writeFileSync(file, odt());
    await openFresh(app, file, 'word');
    assert.match(await shownText(app), /Quarterly notes[\s\S]*Revenue grew strongly\.[\s\S]*North[\s\S]*South/);
    await typeInEditor(app, 'word', 'Z');
    await waitFor('the modified mark', () => windowTitle(window) === '● Notes.odt — Velora Zedi');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Notes.odt — Velora Zedi');
    const saved = fs.readFileSync(file);
    assert.equal(unzipEntry(saved, 'mimetype').toString(), 'application/vnd.oasis.opendocument.text');
    assert.match(unzipEntry(saved, 'content.xml').toString(), /Z/);
    assert.match(await documentText(app, file), /Quarterly notes[\s\S]*North/);
  });

  test('an .rtf opens with its text and saves back as RTF', async () => {
    const file = path.join(sandbox.root, 'Letter.rtf');
    fs.writeFileSync(file, '{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\pard\\qc {\\b Dear reader}\\par\\pard Caf\\\'e9 \\u8364? price\\par}');
    await openFresh(app, file, 'word');
    assert.match(await shownText(app), /Dear reader[\s\S]*Café € price/);
    await typeInEditor(app, 'word', 'Q');
    await waitFor('the modified mark', () => windowTitle(window) === '● Letter.rtf — Velora Zedi');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Letter.rtf — Velora Zedi');
    const saved = fs.readFileSync(file, 'latin1');
    assert.match(saved, /^\{\\rtf1/);
    assert.match(saved, /Q/);
    assert.match(await documentText(app, file), /Dear reader/);
  });
});

describe('OpenDocument looks and RTF lists in the window', () => {
  let sandbox;
  let app;
  let window;
  const inEditor = (body, ...args) =>
    app.driver.executeScript(`const w = window.AscDesktopEditor._editorWindow; const d = w.document; ${body}`, ...args);

  before(async () => {
    sandbox = makeSandbox('formats-looks');
    app = await launch(sandbox);
    window = await windowOf(app.pid());
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('an .ods shows its bold red cell on yellow and saves over its own package', async () => {
    const file = path.join(sandbox.root, 'Sums.ods');
    const original = ods();
    fs.writeFileSync(file, original);
    await openFresh(app, file, 'cell');
    let look;
    await waitFor('the styled cell', async () => {
      look = await inEditor('const c = [...d.querySelectorAll(".vz-cells .vz-c")].find((e) => e.textContent === "Total");' +
        'if (!c) return null; const s = w.getComputedStyle(c); return [s.fontWeight, s.color, s.backgroundColor];');
      return look !== null;
    });
    assert.deepEqual(look, ['700', 'rgb(201, 33, 30)', 'rgb(255, 255, 0)']);
    await inEditor('w.Asc.editor.setSelection({ a: { r: 1, c: 1 }, f: { r: 1, c: 1 } });');
    await typeInEditor(app, 'cell', '30');
    await waitFor('the modified mark', () => windowTitle(window) === '● Sums.ods — Velora Zedi');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Sums.ods — Velora Zedi', 30000);
    const saved = fs.readFileSync(file);
    for (const part of ['mimetype', 'styles.xml', 'settings.xml']) assert.deepEqual(unzipEntry(saved, part), unzipEntry(original, part), part);
    const content = unzipEntry(saved, 'content.xml').toString();
    assert.match(content, /<table:table-cell table:style-name="ce1" office:value-type="string"><text:p>Total<\/text:p><\/table:table-cell>/);
    assert.match(content, /office:value="30"/);
  });

  test('an .rtf list shows its numbers and saves back as an RTF list', async () => {
    const file = path.join(sandbox.root, 'Steps.rtf');
    fs.writeFileSync(file, '{\\rtf1\\ansi{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\\'02\\\'00.;}{\\levelnumbers\\\'01;}\\fi-360\\li720}\\listid5}}' +
      '{\\*\\listoverridetable{\\listoverride\\listid5\\listoverridecount0\\ls1}}' +
      '{\\listtext 1.\\tab}\\pard\\ls1 Mix\\par{\\listtext 2.\\tab}\\pard\\ls1 Bake\\par\\pard Done\\par}');
    await openFresh(app, file, 'word');
    const markers = () => inEditor('return [...d.querySelectorAll("p.vz-p")].map((p) => [p.getAttribute("data-marker"), p.textContent]);');
    const want = JSON.stringify([['1.', 'Mix'], ['2.', 'Bake'], [null, 'Done']]);
    let seen;
    await waitFor('the list as a list', async () => JSON.stringify(seen = await markers()) === want).catch(() => assert.fail(JSON.stringify(seen)));
    await typeInEditor(app, 'word', 'Q');
    await waitFor('the modified mark', () => windowTitle(window) === '● Steps.rtf — Velora Zedi');
    await pressInEditor(app, 's');
    await waitFor('the saved title', () => windowTitle(window) === 'Steps.rtf — Velora Zedi');
    const saved = fs.readFileSync(file, 'latin1');
    assert.match(saved, /\{\\\*\\listoverridetable\n\{\\listoverride\\listid5\\listoverridecount0\\ls1\}\}/);
    assert.match(saved, /\\ls1\\ilvl0[^\n]*\{\\listtext 2\.\\tab\}Bake/);
  });
});

describe('an old binary file without LibreOffice', () => {
  let sandbox;
  let app;

  before(async () => {
    sandbox = makeSandbox('formats-legacy');
    // Only the driver is on PATH: the program finds no soffice.
    const bin = path.join(sandbox.root, 'bin');
    fs.mkdirSync(bin);
    fs.symlinkSync('/usr/bin/WebKitWebDriver', path.join(bin, 'WebKitWebDriver'));
    app = await launch(sandbox, { env: { PATH: bin } });
  });
  after(async () => {
    await app?.quit();
    sandbox.cleanup();
  });

  test('is refused with the message that says what to install, and the file stays as it was', async () => {
    const folder = path.join(sandbox.root, 'docs');
    fs.mkdirSync(folder);
    const file = path.join(folder, 'Old.doc');
    const bytes = oldWordFile();
    fs.writeFileSync(file, bytes);
    await startScreenShown(app);
    await app.driver.executeScript('window._vlOpenPath(arguments[0], false)', file);
    await answerDialog('Could not open file', 'Return');
    const expected = 'Opening .doc files needs LibreOffice. Install it, or save the file as .docx in another program.';
    assert.equal(await app.driver.executeScript('return window._vlOpenErrorText(arguments[0], arguments[1]);',
      `x2t conversion failed (exit code 5): ${expected}`, file), expected);
    await waitForLogLine(sandbox, `x2t conversion failed (exit code 5): ${expected}`);
    assert.match(logText(sandbox, app.instanceId()), /\[OPEN\] failed file=Old\.doc/);
    assert.deepEqual(fs.readFileSync(file), bytes);
    assert.deepEqual(fs.readdirSync(folder), ['Old.doc']);
  });
});
