// From a Provenance node to the Record tab, and from a bytes node to the Bytes
// tab with the range marked.
import assert from 'node:assert/strict';
import {journey, eventually, fileHeading, tab, tabIsSelected, cssColour, hexCellsWithBackground} from './harness.mjs';

const NOTES = 'Recorded at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\n';

// The node of the graph whose title (its first line) is `title`: the
// smallest SVG group holding that text and a box.
function node(page, title) {
  return page.locator('svg g')
    .filter({has: page.locator('text').filter({hasText: new RegExp(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`)})})
    .filter({has: page.locator('rect')})
    .last();
}

journey('10-provenance', async (j) => {
  const ws = j.workspace({'notes.txt': NOTES});
  const studio = await j.studio(ws);
  const record = await studio.settledRecord(ws, 'notes.txt');
  const fileRun = record.runs.find((r) => r.reader === 'file');
  const formatIndex = fileRun.values.findIndex((v) => v.slot === 'file.format');
  const format = fileRun.values[formatIndex];
  const formatBytes = format.sources.find((src) => src.type === 'bytes');
  const s = await j.open(studio, {fragment: {ws, path: 'notes.txt', tab: 'provenance'}});
  const {page} = s;
  await fileHeading(page, 'notes.txt').waitFor();

  // Without a selected value the focus is the deepest filled value: file.media_type (d2).
  const all = record.runs.flatMap((r) => r.values).filter((v) => v.state === 'filled');
  const deepest = all.reduce((best, v) => (v.depth > best.depth ? v : best));
  assert.equal(deepest.slot, 'file.media_type');
  await page.getByText(`How ${deepest.slot} was reached. Choose another value in the Record view.`).waitFor();
  await page.getByText('Left: what the value rests on (bytes of the file, windows of its time, sources outside it). Arrows run through the reader named on them. Click a node to open it.').waitFor();
  await s.waitForFragment({value: null});
  const trig = page.getByRole('link', {name: 'This file as PROV (TriG)'});
  const href = new URL(await trig.getAttribute('href'), studio.origin + '/');
  assert.equal(href.pathname, '/api/export/prov.trig');
  assert.deepEqual(Object.fromEntries(href.searchParams), {ws, path: 'notes.txt', t: studio.token});

  // The runs table.
  await page.getByText('Reader runs on this file').waitFor();
  for (const header of ['reader', 'version', 'status', 'filled', 'empty', 'inputs', 'ms']) {
    await page.getByRole('columnheader', {name: header, exact: true}).waitFor();
  }
  assert.equal(await page.getByRole('row').filter({has: page.getByRole('cell')}).count() >= record.runs.length, true);

  // Three columns: the bytes, file.format, file.media_type; edges named by reader.
  await node(page, 'file.media_type').waitFor();
  await node(page, 'file.format').waitFor();
  await node(page, `bytes ${formatBytes.start}–${formatBytes.end - 1}`).waitFor();
  const x = async (title) => (await node(page, title).boundingBox()).x;
  const columns = [await x(`bytes ${formatBytes.start}–${formatBytes.end - 1}`), await x('file.format'), await x('file.media_type')];
  assert.ok(columns[0] < columns[1] && columns[1] < columns[2], `columns left to right: ${columns}`);

  // A value node: the Record tab with that value selected.
  await node(page, 'file.format').click();
  const key = `file|file.format|${formatIndex}`;
  await s.waitForFragment({tab: 'record', value: key});
  assert.ok(await tabIsSelected(page, 'Record'));
  const row = page.getByRole('row').filter({has: page.locator('code', {hasText: /^file\.format$/})}).first();
  await eventually(async () => assert.match(await row.evaluate((el) => el.className), /selected/));

  // Back on Provenance the focus is the selected value; its bytes node opens the Bytes tab.
  await tab(page, 'Provenance').click();
  await page.getByText('How file.format was reached. Choose another value in the Record view.').waitFor();
  await node(page, `bytes ${formatBytes.start}–${formatBytes.end - 1}`).click();
  await s.waitForFragment({tab: 'bytes', value: key, range: `${formatBytes.start}-${formatBytes.end}`});
  assert.ok(await tabIsSelected(page, 'Bytes'));
  await page.getByText(`marked: file.format — ${formatBytes.start}–${formatBytes.end - 1}`).waitFor();
  const selected = await cssColour(page, '--selected');
  await eventually(async () => {
    const marked = await hexCellsWithBackground(page, selected);
    assert.deepEqual(marked, Array.from({length: NOTES.length}, (_, i) => i));
  });

  // Provenance again, ending on the graph.
  await tab(page, 'Provenance').click();
  await page.getByText('How file.format was reached.', {exact: false}).waitFor();
  await s.waitForFragment({tab: 'provenance', value: key});
});
