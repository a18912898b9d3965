// OpenDocument, RTF and the old binary formats through the real window: an .odt and an .rtf open
// in the word editor with their text and save back in their own format; an old .doc without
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
