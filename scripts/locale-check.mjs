#!/usr/bin/env node
// The interface texts of every offered language, loaded the way the staged page has them: the
// editors' table (locale/strings.js plus one file per language in locale/langs/) and the page's
// own tables (bridge.js plus the same language files). Run directly, it lists per language the
// keys that are missing or whose placeholders differ from English, and exits 1 when there are any:
//   node scripts/locale-check.mjs
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const dist = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src-dist');
const localeDir = path.join(dist, 'web-apps/apps/common/main/locale');

export function languageFiles() {
  return fs.readdirSync(path.join(localeDir, 'langs')).filter((name) => name.endsWith('.js')).sort()
    .map((name) => path.join(localeDir, 'langs', name));
}

// The tables every offered language must fill, by name: {code: {key: text}}.
export const TABLES = ['editor', 'page', 'lossy', 'encoding', 'causes', 'filters'];

// { offered: [{code, name}], and per name of TABLES: {code: {key: text}} }
export function loadTexts() {
  const window = { console: { log() {}, warn() {}, error() {} }, setTimeout, clearTimeout, Promise, TextEncoder, btoa, atob };
  window.window = window;
  const context = vm.createContext(window);
  // Joined as staging joins them, so a language file that does not stand on its own fails here.
  const joined = [path.join(localeDir, 'strings.js'), ...languageFiles()].map((file) => fs.readFileSync(file, 'utf8')).join('\n');
  vm.runInContext(joined, context, { filename: 'strings.js' });
  vm.runInContext(fs.readFileSync(path.join(dist, 'bridge.js'), 'utf8'), context, { filename: 'bridge.js' });
  const keyed = (lists, keys) => Object.fromEntries(Object.entries(lists).map(([code, list]) =>
    [code, Object.fromEntries(keys.map((key, i) => [key, list[i]]).filter(([, text]) => text !== undefined))]));
  return {
    offered: Array.from(window._SUPPORTED_LANGS, (lang) => ({ code: lang.code, name: lang.name })),
    editor: window.VZ_LOCALE,
    page: window._UI_STRINGS,
    lossy: window._vlLossyTexts,
    encoding: keyed(window._vlEncodingQuestion, ['title', 'text']),
    causes: keyed(window._vlCauseLists, window._vlCauseKeys),
    filters: window._vlFilterNames,
  };
}

// The parts a translation must keep as they are: {0}-style and {name}-style placeholders, and
// the line breaks that lay out a message.
export function placeholders(text) {
  const holes = String(text).match(/\{[A-Za-z0-9_]+\}/g) || [];
  return holes.sort().join(' ') + ' ' + '\\n'.repeat(String(text).split('\n').length - 1);
}

// Per language and table: keys missing or empty, keys English does not have, and keys whose
// placeholders differ from English.
export function problems(texts = loadTexts()) {
  const found = [];
  for (const { code } of texts.offered) {
    for (const table of TABLES) {
      const english = texts[table].en;
      const own = texts[table][code] || {};
      for (const key of Object.keys(english)) {
        if (typeof own[key] !== 'string' || own[key].trim() === '') found.push({ code, table, key, problem: 'missing' });
        else if (placeholders(own[key]) !== placeholders(english[key])) found.push({ code, table, key, problem: 'placeholders' });
      }
      for (const key of Object.keys(own)) if (!(key in english)) found.push({ code, table, key, problem: 'unknown key' });
    }
  }
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const found = problems();
  const byLanguage = new Map();
  for (const item of found) {
    const list = byLanguage.get(item.code) || [];
    list.push(`${item.table}.${item.key}${item.problem === 'missing' ? '' : ` (${item.problem})`}`);
    byLanguage.set(item.code, list);
  }
  for (const [code, list] of byLanguage) console.log(`${code}: ${list.length} to do: ${list.join(', ')}`);
  if (found.length === 0) console.log('Every offered language has every text.');
  process.exit(found.length === 0 ? 0 : 1);
}
