// Every language the selector offers has every interface text, and numbers and dates follow the
// interface language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';

import { TABLES, languageFiles, loadTexts, problems } from '../../scripts/locale-check.mjs';
import { fakeChannel, loadScripts } from './load.mjs';

const texts = loadTexts();

test('every offered language has every text, with the placeholders and line breaks of English', () => {
  assert.equal(texts.offered.length >= 40, true);
  const found = problems(texts).map((p) => `${p.code} ${p.table}.${p.key}: ${p.problem}`);
  assert.deepEqual(found.slice(0, 30), [], `${found.length} problems`);
});

test('a missing text, a lost placeholder or an unknown key is reported', () => {
  const copy = structuredClone(texts);
  delete copy.editor.hu.bold;
  copy.page.hu.openingFile = 'Megnyitás…';
  copy.editor.hu.pageOf = '{0}. oldal';
  copy.page.hu.saveErrorMsg = copy.page.hu.saveErrorMsg.replace('\n\n', ' ');
  copy.editor.hu.boldd = 'Félkövér';
  const found = problems(copy).filter((p) => p.code === 'hu').map((p) => `${p.table}.${p.key} ${p.problem}`).sort();
  assert.deepEqual(found, [
    'editor.bold missing', 'editor.boldd unknown key', 'editor.pageOf placeholders',
    'page.openingFile placeholders', 'page.saveErrorMsg placeholders',
  ]);
});

test('no offered language passes English off under its name', () => {
  const keys = TABLES.flatMap((table) => Object.keys(texts[table].en).map((key) => [table, key]));
  for (const { code } of texts.offered) {
    if (code === 'en') continue;
    const same = keys.filter(([table, key]) => (texts[table][code] || {})[key] === texts[table].en[key]);
    // A few texts are the same in many languages (OK, XML, {0} / {1}, words borrowed from English).
    assert.ok(same.length <= keys.length / 10, `${code}: ${same.length} English texts: ${same.join(', ')}`);
  }
});

test('the language selector and the editors find each language by its code', () => {
  for (const { code } of texts.offered) {
    for (const table of TABLES) assert.ok(texts[table][code], `${table} ${code}`);
  }
});

test('the page\'s messages and file dialogs are in the chosen language', async () => {
  const channel = fakeChannel(() => null);
  const locale = 'web-apps/apps/common/main/locale';
  const { window: page } = loadScripts([`${locale}/strings.js`,
    ...languageFiles().map((file) => `${locale}/langs/${path.basename(file)}`), 'bridge.js'], { channel });
  const cases = [
    // language, a cause of a failed save, the file dialog's last filter, the lossy-save title
    ['hu', 'Megtelt a lemez. Szabadítson fel helyet, és mentsen újra.', 'Minden fájl', 'Tartalom fog elveszni'],
    ['pt-pt', 'O disco está cheio. Liberte espaço e guarde novamente.', 'Todos os ficheiros', 'Parte do conteúdo será perdida'],
    ['sr-cyrl', 'Диск је пун. Ослободите простор и поново сачувајте.', 'Све датотеке', 'Део садржаја ће бити изгубљен'],
    ['de', 'Der Datenträger ist voll. Geben Sie Speicherplatz frei und speichern Sie erneut.', 'Alle Dateien', null],
  ];
  for (const [code, noSpace, allFiles, lossyTitle] of cases) {
    page._vlCurrentLang = code;
    assert.equal(page._vlCauseText('noSpace'), noSpace, code);
    page.AscDesktopEditor.OpenFilenameDialog('word', false, () => {});
    await new Promise((resolve) => setTimeout(resolve, 0));
    const asked = channel.sent.filter((m) => m.cmd === 'dialog_open').pop();
    assert.equal(asked.args.filters[1].name, allFiles, code);
    if (lossyTitle) assert.equal(page._vlLossyTexts[code].title, lossyTitle, code);
  }
});

const { window } = loadScripts(['web-apps/apps/common/main/locale/intl.js']);
const intl = window.VZ_INTL;

test('numbers are written with the signs of the interface language', () => {
  const nbsp = (s) => s.replace(/[\u00a0\u202f]/g, ' ');
  const cases = [
    // language, value, grouped, ungrouped
    ['en', 1234567.5, '1,234,567.5', '1234567.5'],
    ['de', 1234567.5, '1.234.567,5', '1234567,5'],
    ['fr', 1234567.5, '1 234 567,5', '1234567,5'],
    ['hu', 1234567.5, '1 234 567,5', '1234567,5'],
    ['no', 1234567.5, '1 234 567,5', '1234567,5'],
    ['pt-pt', 1234567.5, '1 234 567,5', '1234567,5'],
    ['pt', 1234567.5, '1.234.567,5', '1234567,5'],
    ['en', 0.1 + 0.2, '0.3', '0.3'],
    ['ru', 1 / 3, '0,3333333333', '0,3333333333'],
    ['en', -2e20, '-2E20', '-2E20'],
    ['en', 17, '17', '17'],
  ];
  for (const [lang, value, grouped, plain] of cases) {
    assert.equal(nbsp(intl.number(lang, value)), grouped, `${lang} ${value}`);
    assert.equal(nbsp(intl.number(lang, value, { grouping: false })), plain, `${lang} ${value} ungrouped`);
  }
  assert.equal(intl.number('en', NaN), 'NaN');
  const zooms = [['en', 100, '100%'], ['de', 125, '125 %'], ['tr', 75, '%75'], ['fr', 99.6, '100 %']];
  for (const [lang, value, shown] of zooms) assert.equal(nbsp(intl.percent(lang, value)), shown, `${lang} ${value}%`);
});

test('dates are written in the interface language and its script', () => {
  const moment = Date.UTC(2026, 11, 15, 12, 0);
  const options = { year: 'numeric', month: 'short', day: 'numeric', timeZone: 'UTC' };
  const cases = [
    ['en', /^Dec 15, 2026$/],
    ['de', /^15\. Dez\. 2026$/],
    ['hu', /^2026\. dec\. 15\.$/],
    ['sr', /^15\. dec/],
    ['sr-cyrl', /^15\. дец/],
    ['zh-tw', /^2026年12月15日$/],
    ['uk', /^15 груд\. 2026/],
  ];
  for (const [lang, pattern] of cases) assert.match(intl.date(lang, moment, options), pattern, lang);
  assert.equal(intl.date('en', NaN, options), '');
});

test('the right-to-left languages turn the page around, and only they', () => {
  const rtl = texts.offered.map((l) => l.code).filter((code) => intl.isRtl(code));
  assert.deepEqual(rtl, ['ar', 'he', 'ur']);
});
