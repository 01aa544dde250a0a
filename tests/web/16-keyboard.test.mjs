// One whole path by the keyboard alone: choose a file, select a value, open
// its bytes, move through them, come back to the Record tab; the tab bar's
// arrow keys, Home and End; a dialog that keeps the focus and gives it back;
// the drawer of a narrow window; the rows of the Structure tab.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileHeading, focused, tabIsSelected, tabUntil} from './harness.mjs';

const NOTES = 'Recorded at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\nSee https://example.org/grid\n';

// The innermost part holding byte b (the shortest, the later of equal lengths), as the Bytes view picks it.
function innermost(parts, b) {
  let best = null;
  for (const part of parts) {
    if (part.start <= b && b < part.end && (!best || part.end - part.start <= best.end - best.start)) best = part;
  }
  return best;
}

journey('16-keyboard', async (j) => {
  const ws = j.workspace({'notes.txt': NOTES, 'other.txt': 'another file\n', 'walk.gpx': make.gpx(12)});
  const studio = await j.studio(ws);
  const record = await studio.settledRecord(ws, 'notes.txt');
  const structure = await studio.get('structure', {ws, path: 'notes.txt'});
  const textRun = record.runs.find((run) => run.reader === 'text');
  const index = textRun.values.findIndex((v) => v.slot === 'text.date' && v.state === 'filled');
  const key = `text|text.date|${index}`;
  const start = NOTES.indexOf('2026-11-15T08:00:00Z');

  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  await page.getByRole('heading', {name: 'Choose a file', exact: true}).waitFor();

  // Choose the file: Tab to its entry in the side bar, Enter.
  await tabUntil(page, () => (document.activeElement.title || '').startsWith('notes.txt\n'), {what: 'the file'});
  await page.keyboard.press('Enter');
  await fileHeading(page, 'notes.txt').waitFor();
  await s.waitForFragment({path: 'notes.txt', tab: 'record'});

  // Select the value: its row is a stop of the Tab order and Enter selects it.
  await tabUntil(page, () => {
    const row = document.activeElement;
    return row.tagName === 'TR' && !!row.querySelector('code') && row.querySelector('code').textContent === 'text.date';
  }, {what: 'the row of text.date'});
  await page.keyboard.press('Enter');
  await s.waitForFragment({value: key, range: `${start}-${start + 20}`, tab: 'record'});
  assert.equal((await focused(page)).focus, 'row:' + key, 'the row keeps the focus after the redraw');

  // Open its bytes: Tab to the row's bytes chip, Enter; the hex view takes the focus.
  await tabUntil(page, () => /^bytes \d+–\d+$/.test(document.activeElement.textContent || ''), {what: 'the bytes chip'});
  assert.equal((await focused(page)).text, `bytes ${start}–${start + 19}`);
  await page.keyboard.press('Enter');
  await s.waitForFragment({tab: 'bytes', value: key, range: `${start}-${start + 20}`});
  assert.ok(await tabIsSelected(page, 'Bytes'));
  await eventually(async () => assert.equal((await focused(page)).label, 'Bytes of the file', 'the hex view has the focus'));

  // The arrow keys move the cursor byte, which the panel describes; Enter selects as a click does.
  const describe = (b) => `byte ${b} (0x${b.toString(16)}) = 0x${NOTES.charCodeAt(b).toString(16).padStart(2, '0')} · ${NOTES.charCodeAt(b)}`;
  await page.keyboard.press('ArrowRight');
  await page.getByText(describe(start + 1), {exact: true}).waitFor();
  await page.keyboard.press('ArrowDown');
  await page.getByText(describe(start + 17), {exact: true}).waitFor();
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.getByText(describe(start - 1), {exact: true}).waitFor();
  await page.keyboard.press('Enter');
  const part = innermost(structure.parts || [], start - 1);
  const chosen = part ? [part.start, part.end] : [start - 1, start];
  await s.waitForFragment({tab: 'bytes', range: `${chosen[0]}-${chosen[1]}`});
  await eventually(async () => assert.equal((await focused(page)).label, 'Bytes of the file', 'the focus stays on the hex view'));
  await page.keyboard.press('Home');
  await page.getByText(describe(0), {exact: true}).waitFor();
  await page.keyboard.press('PageDown');
  await page.keyboard.press('End');
  await page.getByText(describe(NOTES.length - 1), {exact: true}).waitFor();

  // Come back: Shift+Tab to the tab bar, Home selects the Record tab.
  await tabUntil(page, () => document.activeElement.getAttribute('role') === 'tab', {back: true, what: 'the tab bar'});
  assert.deepEqual([(await focused(page)).text, (await focused(page)).selected], ['Bytes', 'true'], 'the selected tab holds the Tab stop');
  await page.keyboard.press('Home');
  await s.waitForFragment({tab: 'record', value: key});
  await eventually(async () => assert.deepEqual([(await focused(page)).text, (await focused(page)).selected], ['Record', 'true']));
  const marked = page.getByRole('row').filter({has: page.locator('code', {hasText: /^text\.date$/})}).first();
  assert.match(await marked.evaluate((row) => row.className), /selected/, 'the value is still selected');

  // The tab pattern: arrows move and select, End and Home jump, one tab in the Tab order.
  await page.keyboard.press('ArrowRight');
  await s.waitForFragment({tab: 'bytes'});
  await eventually(async () => assert.equal((await focused(page)).text, 'Bytes'));
  await page.keyboard.press('End');
  await s.waitForFragment({tab: 'export'});
  await eventually(async () => assert.equal((await focused(page)).text, 'Export'));
  await page.keyboard.press('ArrowRight');
  await s.waitForFragment({tab: 'record'});
  await page.keyboard.press('ArrowLeft');
  await s.waitForFragment({tab: 'export'});
  const stops = await page.getByRole('tab').evaluateAll((tabs) => tabs.map((t) => [t.textContent, t.tabIndex, t.getAttribute('aria-selected')]));
  assert.deepEqual(stops.filter(([, stop]) => stop === 0), [['Export', 0, 'true']]);
  assert.equal(stops.filter(([, , selected]) => selected === 'true').length, 1);
  await page.keyboard.press('Home');
  await s.waitForFragment({tab: 'record'});

  // A dialog keeps the focus while open and gives it back on Escape.
  await tabUntil(page, () => document.activeElement.textContent === 'About', {back: true, what: 'About'});
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', {name: 'About'});
  await dialog.waitFor();
  const inDialog = () => page.evaluate(() => !!document.activeElement.closest('[role="dialog"]'));
  assert.ok(await inDialog(), 'the dialog takes the focus');
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    await page.keyboard.press(key);
    assert.ok(await inDialog(), `${key} stays in the dialog`);
  }
  await page.keyboard.press('Escape');
  await dialog.waitFor({state: 'detached'});
  assert.equal((await focused(page)).text, 'About', 'the focus is back on About');

  // A narrow window: the Files button opens the drawer, Escape closes it and
  // gives the focus back, and a file chosen there leads to the tab bar.
  await page.setViewportSize({width: 390, height: 844});
  await tabUntil(page, () => document.activeElement.getAttribute('aria-controls') === 'shell-files', {back: true, what: 'Files'});
  await page.keyboard.press('Enter');
  await eventually(async () => assert.equal((await focused(page)).tag, 'input', 'the drawer takes the focus'));
  await page.keyboard.press('Escape');
  await eventually(async () => assert.equal((await focused(page)).text, '☰Files', 'the focus is back on Files'));
  assert.equal(await page.getByRole('button', {name: 'Files', exact: true}).getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('Enter');
  // The file list is one Tab stop (the selected file); the arrows move within it.
  await tabUntil(page, () => (document.activeElement.title || '').startsWith('notes.txt\n'), {what: 'notes.txt'});
  await page.keyboard.press('ArrowDown');
  assert.match((await focused(page)).text, /other\.txt/);
  await page.keyboard.press('Enter');
  await fileHeading(page, 'other.txt').waitFor();
  await eventually(async () => assert.deepEqual([(await focused(page)).text, (await focused(page)).selected], ['Record', 'true']));

  // The Structure tab's rows are one Tab stop; the arrows move, Enter opens a row's bytes.
  await page.setViewportSize({width: 1400, height: 900});
  await studio.settledRecord(ws, 'walk.gpx');
  // A new fragment alone is not followed (the page reads it when it loads): load it.
  await page.goto(studio.address({ws, path: 'walk.gpx', tab: 'structure'}));
  await page.reload();
  await fileHeading(page, 'walk.gpx').waitFor();
  await tabUntil(page, () => document.activeElement.matches('tr[data-part]'), {what: 'the rows of the structure'});
  const rowBytes = () => page.evaluate(() => [...document.activeElement.querySelectorAll('td')].slice(1, 3)
    .map((cell) => Number(cell.textContent.replace(/,/g, ''))));
  const firstRow = await rowBytes();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  const third = await rowBytes();
  assert.notDeepEqual(third, firstRow, 'the arrows moved to another row');
  await page.keyboard.press('Enter');
  await s.waitForFragment({tab: 'bytes', range: `${third[0]}-${third[1] + 1}`});
  await eventually(async () => assert.equal((await focused(page)).label, 'Bytes of the file', 'the hex view has the focus'));

  // A part chip of the Record tab leads to the Structure tab, onto its part's row.
  await tabUntil(page, () => document.activeElement.getAttribute('role') === 'tab', {back: true, what: 'the tab bar'});
  await page.keyboard.press('Home');
  await s.waitForFragment({tab: 'record'});
  await tabUntil(page, () => document.activeElement.classList.contains('record-chip-part'), {what: 'a part chip', limit: 200});
  const chip = (await focused(page)).text;
  const partId = Number(/#(\d+)$/.exec(chip)[1]);
  await page.keyboard.press('Enter');
  await s.waitForFragment({tab: 'structure'});
  await eventually(async () => assert.equal((await focused(page)).focus, 'part:' + partId, `the row of ${chip} has the focus`));
  assert.match(await page.evaluate(() => document.activeElement.className), /structure-selected/);
});
