// From a bytes chip of a record value to the Bytes tab with its range marked;
// going to an offset; a reload restores tab, value and range.
import assert from 'node:assert/strict';
import {journey, eventually, fileHeading, tab, tabIsSelected, cssColour, hexCellsWithBackground} from './harness.mjs';

const NOTES = 'Recorded at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\nSee https://example.org/grid\n';

function span(start, end) {
  return Array.from({length: end - start}, (_, i) => start + i);
}

journey('02-bytes-chip', async (j) => {
  const ws = j.workspace({'notes.txt': NOTES});
  const studio = await j.studio(ws);
  const record = await studio.settledRecord(ws, 'notes.txt');
  const textRun = record.runs.find((run) => run.reader === 'text');
  const index = textRun.values.findIndex((v) => v.slot === 'text.date' && v.state === 'filled');
  const date = textRun.values[index];
  const source = date.sources.find((src) => src.type === 'bytes');
  assert.ok(source, 'the text reader cites the date by its bytes');
  const key = `text|text.date|${index}`;
  const start = NOTES.indexOf('2026-11-15T08:00:00Z');
  assert.deepEqual([source.start, source.end], [start, start + 20]);

  const s = await j.open(studio, {fragment: {ws, path: 'notes.txt'}});
  const {page} = s;
  await fileHeading(page, 'notes.txt').waitFor();

  // The chip of text.date: "bytes {start}–{last}", tooltip "show bytes in the Bytes view".
  const row = page.getByRole('row').filter({has: page.locator('code', {hasText: /^text\.date$/})}).first();
  const chip = row.getByText(`bytes ${start}–${start + 19}`, {exact: true});
  assert.equal(await chip.getAttribute('title'), 'show bytes in the Bytes view');
  await chip.click();

  await s.waitForFragment({tab: 'bytes', value: key, range: `${start}-${start + 20}`});
  assert.ok(await tabIsSelected(page, 'Bytes'));
  await page.getByText(`marked: text.date — ${start}–${start + 19}`).waitFor();
  await page.getByText(`${NOTES.length} bytes`, {exact: true}).waitFor();
  await page.getByText('00000000', {exact: true}).waitFor();

  const selected = await cssColour(page, '--selected');
  const cited = await cssColour(page, '--cited');
  assert.equal(selected, 'rgb(201, 224, 251)', 'the light selected-range colour');
  assert.equal(cited, 'rgb(255, 241, 184)', 'the light cited-bytes colour');
  await eventually(async () => {
    assert.deepEqual(await hexCellsWithBackground(page, selected), span(start, start + 20));
  });
  // The panel describes the start of the selected range as chosen.
  await page.getByText(`byte ${start} (0x${start.toString(16)}) = 0x${NOTES.charCodeAt(start).toString(16)} · ${NOTES.charCodeAt(start)}`).waitFor();
  const citing = record.runs.flatMap((run) => run.values).filter((v) => (v.sources || []).some((src) =>
    src.type === 'bytes' && src.start <= start && start < Math.max(src.end, src.start + 1)));
  await page.getByText(`cited by ${citing.length} value${citing.length > 1 ? 's' : ''}`, {exact: true}).waitFor();

  // Go to an offset: hex, clamped, and nonsense that does nothing.
  const offset = page.getByPlaceholder('go to offset (decimal or 0x…)');
  await offset.fill('0x30');
  await offset.press('Enter');
  await s.waitForFragment({tab: 'bytes', value: key, range: '48-49'});
  await eventually(async () => {
    assert.deepEqual(await hexCellsWithBackground(page, selected), [48]);
    assert.deepEqual(await hexCellsWithBackground(page, cited), span(start, start + 20));
  });
  await page.getByText(`byte 48 (0x30) = 0x${NOTES.charCodeAt(48).toString(16)} · ${NOTES.charCodeAt(48)}`).waitFor();

  await page.getByPlaceholder('go to offset (decimal or 0x…)').fill('99999');
  await page.getByPlaceholder('go to offset (decimal or 0x…)').press('Enter');
  await s.waitForFragment({range: `${NOTES.length - 1}-${NOTES.length}`});
  await page.getByPlaceholder('go to offset (decimal or 0x…)').fill('abc');
  await page.getByPlaceholder('go to offset (decimal or 0x…)').press('Enter');
  await page.waitForTimeout(200);
  await s.waitForFragment({range: `${NOTES.length - 1}-${NOTES.length}`});

  await page.getByPlaceholder('go to offset (decimal or 0x…)').fill('48');
  await page.getByPlaceholder('go to offset (decimal or 0x…)').press('Enter');
  await s.waitForFragment({range: '48-49'});

  // A reload restores the file, the tab, the value and the range.
  await page.reload();
  await fileHeading(page, 'notes.txt').waitFor();
  await s.waitForFragment({ws, path: 'notes.txt', tab: 'bytes', value: key, range: '48-49'});
  assert.ok(await tabIsSelected(page, 'Bytes'), 'the Bytes tab after the reload');
  await page.getByText(`marked: text.date — ${start}–${start + 19}`).waitFor();
  await eventually(async () => {
    assert.deepEqual(await hexCellsWithBackground(page, selected), [48]);
    assert.deepEqual(await hexCellsWithBackground(page, cited), span(start, start + 20));
  });
  await page.getByText(`byte 48 (0x30) = 0x${NOTES.charCodeAt(48).toString(16)} · ${NOTES.charCodeAt(48)}`).waitFor();

  // Back to the Record tab: the selected value's row is the marked one.
  await tab(page, 'Record').click();
  await s.waitForFragment({tab: 'record', value: key});
  const marked = page.getByRole('row').filter({has: page.locator('code', {hasText: /^text\.date$/})}).first();
  const rowState = await marked.evaluate((el) => el.className + ' ' + (el.getAttribute('aria-selected') || ''));
  assert.match(rowState, /selected|true/, 'the selected value\'s row is marked');
});
