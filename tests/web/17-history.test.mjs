// The selection lives in the address fragment, replaced in place: visiting
// files and tabs adds no entry to the browser's history, and a reload shows
// the last file and tab visited.
import assert from 'node:assert/strict';
import {journey, fileButton, fileHeading, tab, tabIsSelected} from './harness.mjs';

journey('17-history', async (j) => {
  const ws = j.workspace({'a.txt': 'first file\n', 'b.txt': 'second file\n'});
  const studio = await j.studio(ws);
  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  await page.getByRole('heading', {name: 'Choose a file', exact: true}).waitFor();
  const entries = await page.evaluate(() => history.length);

  await fileButton(page, 'a.txt').click();
  await fileHeading(page, 'a.txt').waitFor();
  await tab(page, 'Bytes').click();
  await s.waitForFragment({path: 'a.txt', tab: 'bytes'});
  await fileButton(page, 'b.txt').click();
  await fileHeading(page, 'b.txt').waitFor();
  await tab(page, 'Structure').click();
  await s.waitForFragment({ws, path: 'b.txt', tab: 'structure'});
  assert.equal(await page.evaluate(() => history.length), entries, 'no history entry per file or tab');

  await page.reload();
  await fileHeading(page, 'b.txt').waitFor();
  assert.ok(await tabIsSelected(page, 'Structure'));
  await s.waitForFragment({ws, path: 'b.txt', tab: 'structure', t: studio.token});
});
