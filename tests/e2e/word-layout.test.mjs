// Page layout of the word editor in the real window: the machine's fonts in the font list.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { waitFor } from './harness.mjs';
import { inEditor } from './lossless-support.mjs';
import { launchWithNewDocument } from './word-support.mjs';

const fontNames = (app) => inEditor(app, 'return [...d.querySelectorAll("select.vz-select.font option")].map((o) => o.value);');

describe('the word editor page layout', () => {
  let sandbox;
  let app;

  before(async () => {
    ({ sandbox, app } = await launchWithNewDocument('word-layout'));
  });
  after(async () => {
    await app?.quit();
    sandbox?.cleanup();
  });

  test('the font list shows the machine fonts from the backend font cache', async () => {
    let names = [];
    await waitFor('the system fonts in the font list', async () => (names = await fontNames(app)).includes('DejaVu Sans'))
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(names)}`); });
    for (const family of ['Carlito', 'Liberation Serif', 'DejaVu Serif']) assert.ok(names.includes(family), `${family} is listed`);
  });
});
