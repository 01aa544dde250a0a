// A sparse 64 MiB file: going to an offset near its end shows the right
// offsets and bytes, fetching only the pages it shows.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileHeading, hexRows, cssColour, hexCellsWithBackground} from './harness.mjs';

const SIZE = 64 * 1024 * 1024;
const TAIL = 'ORVANE-TAIL-MARK';
const PAGE = 16384;

journey('07-sparse', async (j) => {
  const ws = j.workspace({'big.bin': make.sparse(SIZE, TAIL)});
  const studio = await j.studio(ws);
  await studio.settledRecord(ws, 'big.bin', 60000);
  const s = await j.open(studio, {fragment: {ws, path: 'big.bin', tab: 'bytes'}});
  const {page} = s;
  await fileHeading(page, 'big.bin').waitFor();
  await page.getByText('67,108,864 bytes', {exact: true}).waitFor();
  await eventually(async () => {
    const rows = await hexRows(page);
    assert.equal(rows[0].offset, '00000000');
    assert.deepEqual(rows[0].hex.slice(0, 6), ['53', '50', '41', '52', '53', '45']); // SPARSE
  });

  const offset = page.getByPlaceholder('go to offset (decimal or 0x…)');
  await offset.fill(String(SIZE - 1));
  await offset.press('Enter');
  await s.waitForFragment({range: `${SIZE - 1}-${SIZE}`});
  await eventually(async () => {
    const rows = await hexRows(page);
    const last = rows.find((r) => r.offset === '03fffff0');
    assert.ok(last, `the last row is drawn: ${rows.map((r) => r.offset)}`);
    assert.deepEqual(last.hex, [...TAIL].map((c) => c.charCodeAt(0).toString(16)));
    const before = rows.find((r) => r.offset === '03ffffe0');
    assert.ok(before, 'the row before it');
    assert.deepEqual(before.hex, Array(16).fill('00'));
    assert.ok(!rows.some((r) => parseInt(r.offset, 16) >= SIZE), 'no row past the end');
  }, {timeout: 10000});
  await page.getByText('ORVANE-TAIL-MARK', {exact: true}).or(page.getByText(/ORVANE-TAIL-MARK/)).first().waitFor();
  await page.getByText(`byte ${(SIZE - 1).toLocaleString('en-US')} (0x${(SIZE - 1).toString(16)}) = 0x4b · 75`).waitFor();
  const selected = await cssColour(page, '--selected');
  await eventually(async () => assert.deepEqual(await hexCellsWithBackground(page, selected), [SIZE - 1]));

  // Only the pages of the rows drawn, each once.
  const asked = s.calls('bytes').map((r) => Number(r.params.offset));
  assert.ok(s.calls('bytes').every((r) => Number(r.params.len) === PAGE), 'pages of 16384 bytes');
  assert.equal(new Set(asked).size, asked.length, `no page asked for twice: ${asked}`);
  assert.ok(asked.length <= 4, `a few pages only: ${asked}`);
  assert.ok(asked.includes(SIZE - PAGE), 'the last page');
  assert.ok(asked.every((o) => o === 0 || o >= SIZE - 3 * PAGE), `pages at the two ends only: ${asked}`);

  // An offset in the hole in the middle shows zeros at the right offset.
  await offset.fill('0x2000010');
  await offset.press('Enter');
  await s.waitForFragment({range: '33554448-33554449'});
  await eventually(async () => {
    const row = (await hexRows(page)).find((r) => r.offset === '02000010');
    assert.ok(row, 'the row of 0x2000010');
    assert.deepEqual(row.hex, Array(16).fill('00'));
  });
  await page.getByText('byte 33,554,448 (0x2000010) = 0x00 · 0').waitFor();
});
