// The Debian package as a user gets it: built by CPack, unpacked into a private root, read-only
// as an installation owned by the system is, and started from its bin link to the start screen.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { build, launch, logText, makeSandbox, waitForLogLine } from './harness.mjs';
import { startScreenShown } from './page-support.mjs';

const decode = (base64) => Buffer.from(base64, 'base64');

function buildPackage() {
  const folder = path.join(build, 'package');
  fs.rmSync(folder, { recursive: true, force: true });
  execFileSync('cpack', ['-G', 'DEB'], { cwd: build, stdio: ['ignore', 'ignore', 'inherit'] });
  const debs = fs.readdirSync(folder).filter((name) => /^velora-lite_.*\.deb$/.test(name));
  assert.equal(debs.length, 1, `one package expected, found ${debs.join(', ') || 'none'}`);
  return path.join(folder, debs[0]);
}

function setWritable(root, writable) {
  execFileSync('chmod', ['-R', writable ? 'u+w' : 'a-w', root]);
}

describe('the Debian package', () => {
  let sandbox;
  let deb;
  let root;

  before(() => {
    sandbox = makeSandbox('package');
    deb = buildPackage();
    root = path.join(sandbox.root, 'installed');
    execFileSync('dpkg-deb', ['-x', deb, root]);
  });

  after(() => {
    if (root) setWritable(root, true);
    sandbox?.cleanup();
  });

  test('declares its libraries, recommends LibreOffice and has a Debian version', () => {
    const field = (name) => execFileSync('dpkg-deb', ['--field', deb, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'velora-lite');
    assert.match(field('Version'), /^\d+\.\d+\.\d+(~[a-z]+)?$/);
    const depends = field('Depends');
    for (const library of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libcairo2', 'libzip4', 'libcups2']) {
      assert.match(depends, new RegExp(`(^|, )${library.replace(/[.+]/g, '\\$&')}( |,|$)`), `Depends: ${depends}`);
    }
    assert.match(field('Recommends'), /libreoffice-writer-nogui/);
  });

  test('is installable by apt with what Debian offers', () => {
    // A simulated install resolves every dependency as a real one would, without touching the system.
    const plan = execFileSync('apt-get', ['--simulate', 'install', '--no-install-recommends', deb], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    assert.match(plan, /^Inst velora-lite \(/m);
  });

  test('installs the program under lib with a relative link in bin and the desktop files in share', () => {
    const usr = path.join(root, 'usr');
    assert.equal(fs.readlinkSync(path.join(usr, 'bin', 'velora-lite')), '../lib/velora-lite/velora-lite');
    for (const file of [
      'lib/velora-lite/velora-lite', 'lib/velora-lite/binaries/x2t', 'lib/velora-lite/templates/blank.docx',
      'lib/velora-lite/editors/sdkjs/word/sdk-all.js', 'lib/velora-lite/dictionaries/en_US/en_US.dic', 'lib/velora-lite/INSTALLED',
      'share/applications/app.velorazedi.lite.desktop', 'share/metainfo/app.velorazedi.lite.metainfo.xml',
      'share/icons/hicolor/scalable/apps/app.velorazedi.lite.svg', 'share/icons/hicolor/16x16/apps/app.velorazedi.lite.png',
      'share/icons/hicolor/256x256/apps/app.velorazedi.lite.png', 'share/doc/velora-lite/THIRD-PARTY-NOTICES.md',
    ]) {
      assert.ok(fs.statSync(path.join(usr, file)).size > 0, file);
    }
  });

  // Writable is how root (or the user who unpacked it) finds the folder: still the system's.
  for (const [state, writable] of [['writable', true], ['read-only', false]]) {
    test(`starts from its bin link to the start screen, and exports a PDF with its folder ${state}`, async () => {
      const installed = path.join(root, 'usr', 'lib', 'velora-lite');
      setWritable(root, writable);
      const fontList = path.join(installed, 'editors', 'sdkjs', 'common', 'AllFonts.js');
      const shipped = fs.readFileSync(fontList);
      const app = await launch(sandbox, { program: path.join(root, 'usr', 'bin', 'velora-lite') });
      try {
        await startScreenShown(app);
        await waitForLogLine(sandbox, '[VL] start screen shown');
        assert.match(logText(sandbox, app.instanceId()), /\[STARTUP\] Velora Zedi \d+\.\d+\.\d+-alpha platform=linux/);

        const created = await app.invoke('create_new', { docType: 'word' });
        assert.equal(created.error, undefined, created.error);
        assert.deepEqual(await app.invoke('write_editor_bin', { data: created.value }), { value: 'ok' });
        const pdf = path.join(sandbox.root, 'letter.pdf');
        assert.deepEqual(await app.invoke('save_file_as', { path: pdf }), { value: 'ok' });
        assert.equal(fs.readFileSync(pdf).subarray(0, 5).toString(), '%PDF-');
        assert.equal(decode(created.value).subarray(0, 4).toString(), 'DOCY');
      } finally {
        await app.quit();
      }
      const mirror = path.join(sandbox.cache, 'app.velorazedi.lite', 'converter');
      assert.ok(fs.statSync(path.join(mirror, 'binaries', 'AllFonts.js')).size > 0);
      assert.ok(fs.lstatSync(path.join(mirror, 'binaries', 'x2t')).isSymbolicLink());
      for (const name of ['AllFonts.js', 'font_selection.bin', 'DoctRenderer.config']) {
        assert.equal(fs.existsSync(path.join(installed, 'binaries', name)), false, name);
      }
      assert.ok(fs.readFileSync(fontList).equals(shipped), 'the installed font list is as shipped');
    });
  }
});
