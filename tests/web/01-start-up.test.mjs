// Start-up: the header, the file list, a record and the document's title; and
// switching tabs on one file fetches nothing again.
import assert from 'node:assert/strict';
import {journey, eventually, fileButton, fileHeading, tab, tabIsSelected} from './harness.mjs';

const NOTES = 'Recorded at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\nSee https://example.org/grid\n';

journey('01-start-up', async (j) => {
  const ws = j.workspace({
    'notes.txt': NOTES,
    'a/x.txt': 'x\n',
    'a/y.txt': 'y\n',
    'b.txt': 'b\n',
  });
  const studio = await j.studio(ws);
  const about = await studio.get('about');
  const record = await studio.settledRecord(ws, 'notes.txt');
  // The address exactly as the program prints it.
  const s = await j.open(studio, {address: studio.url});
  const {page} = s;

  await eventually(async () => assert.equal(await page.title(), about.product));
  assert.equal(about.product, 'Orvane Studio');

  // Header: brand, version tag, no edition tag for "standard", the workspace bar, the actions.
  const header = page.locator('header').first();
  await header.getByText('Orvane Studio', {exact: true}).waitFor();
  await header.getByText('0.1.0', {exact: true}).waitFor();
  assert.equal(await header.getByText('standard', {exact: true}).count(), 0, 'no edition tag for standard');
  const folder = page.getByTitle('Workspace folder');
  assert.equal(await folder.inputValue(), ws);
  await page.getByRole('button', {name: 'Add folder…'}).first().waitFor();
  await page.getByTitle('Remove this folder from the list (the folder is not touched)').waitFor();
  for (const label of ['Updates', 'About', 'Quit']) {
    await page.getByRole('button', {name: label, exact: true}).waitFor();
  }

  // No file chosen yet.
  await page.getByRole('heading', {name: 'Choose a file'}).waitFor();
  await page.getByText('Its record lists every slot the readers filled, with the bytes each value came from, or the reason a slot is empty.').waitFor();

  // File list: the count in the filter's placeholder, folder lines only where the folder changes.
  await page.getByPlaceholder('Filter 4 files').waitFor();
  await page.getByRole('button', {name: 'Rescan'}).waitFor();
  const listed = await page.locator('aside').first().innerText();
  const order = ['a/', 'x.txt', 'y.txt', 'b.txt', 'notes.txt'].map((t) => listed.indexOf(t));
  assert.ok(order.every((i) => i >= 0), `the file list shows every file: ${listed}`);
  assert.ok(order.every((i, k) => k === 0 || i > order[k - 1]), `the file list's order: ${listed}`);
  assert.equal(listed.split('a/').length - 1, 1, 'one folder line "a/"');
  const tooltip = await fileButton(page, 'notes.txt').getAttribute('title');
  assert.equal(tooltip, `notes.txt\ntext/plain · ${NOTES.length} B`);

  // Choose a file: its head, the seven tabs, the record.
  await fileButton(page, 'notes.txt').click();
  await fileHeading(page, 'notes.txt').waitFor();
  await s.waitForFragment({ws, path: 'notes.txt'});
  const values = record.runs.flatMap((run) => run.values);
  const filled = values.filter((v) => v.state === 'filled').length;
  const head = page.getByText(`utf-8 · text/plain · ${NOTES.length} B · `);
  await head.waitFor();
  const headText = await head.innerText();
  assert.match(headText, /TXT/);
  assert.ok(headText.includes(`sha256 ${record.sha256.slice(0, 16)}…`), headText);
  assert.ok(headText.includes(` · ${filled} of ${values.length} slots filled`), headText);
  assert.ok(!headText.includes('running:'), headText);
  await page.getByTitle(record.sha256, {exact: true}).waitFor();

  const labels = ['Record', 'Bytes', 'Structure', 'Provenance', 'Schemas', 'Views', 'Export'];
  for (const label of labels) await tab(page, label).waitFor();
  const tabTexts = await page.getByRole('tab').allInnerTexts();
  if (tabTexts.length) assert.deepEqual(tabTexts.map((t) => t.trim()), labels);
  assert.ok(await tabIsSelected(page, 'Record'), 'the Record tab is marked');

  await page.getByText(' hide empty slots').or(page.getByLabel('hide empty slots')).first().waitFor();
  await page.getByRole('button', {name: 'Supply a value…'}).waitFor();
  // Every value of the record is there: the digest, the date, the coordinate.
  await page.getByText(record.sha256, {exact: true}).waitFor();
  await page.getByText('2026-11-15T08:00:00Z', {exact: true}).first().waitFor();
  await page.getByText('51.053500, 13.741600', {exact: true}).waitFor();
  await page.getByText('https://example.org/grid', {exact: true}).waitFor();
  for (const run of record.runs) {
    await page.getByText(` ${run.reader} ${run.version}`).first().waitFor();
  }
  // Reader labels come from the catalogue once it is held.
  await page.getByRole('code').or(page.locator('code')).filter({hasText: /^file\.sha256$/}).first().waitFor();

  // Switching tabs back and forth on one file asks for no record, structure or byte page again.
  await tab(page, 'Bytes').click();
  await page.getByText('00000000', {exact: true}).first().waitFor();
  const mark = s.mark();
  for (const label of ['Record', 'Structure', 'Bytes', 'Provenance', 'Views', 'Export', 'Record', 'Bytes']) {
    await tab(page, label).click();
    await s.waitForFragment({tab: label.toLowerCase()});
  }
  await page.getByText('00000000', {exact: true}).first().waitFor();
  const again = s.callsSince(mark).filter((r) => ['record', 'structure', 'bytes', 'series', 'about', 'folders', 'files'].includes(r.route));
  assert.deepEqual(again.map((r) => r.route), [], 'nothing asked for again on switching tabs');
  // Start-up asked for about, folders, files once each, and record and structure once.
  for (const route of ['about', 'folders', 'files', 'record', 'structure']) {
    assert.equal(s.calls(route).length, 1, `${route} asked for once`);
  }
  assert.equal(s.calls('ping').length, 0, 'ping is not used');
  await tab(page, 'Record').click();
  await page.getByText(record.sha256, {exact: true}).waitFor();

  // "hide empty slots" leaves empty values out, and the choice survives a change of file.
  const reason = 'no ISO 8601 date in the text';
  await fileButton(page, 'b.txt').click();
  await fileHeading(page, 'b.txt').waitFor();
  await page.getByText(reason).waitFor();
  await page.getByRole('checkbox').first().check();
  await page.getByText(reason).waitFor({state: 'detached'});
  await fileButton(page, 'a/x.txt').click();
  await fileHeading(page, 'x.txt').waitFor();
  assert.ok(await page.getByRole('checkbox').first().isChecked(), 'still ticked on the next file');
  assert.equal(await page.getByText(reason).count(), 0);
  await page.getByRole('checkbox').first().uncheck();
  await page.getByText(reason).waitFor();

  // About: the product, the tools, the readers; Escape closes it.
  await page.getByRole('button', {name: 'About', exact: true}).click();
  await page.getByRole('heading', {name: 'About'}).waitFor();
  await page.getByRole('heading', {name: 'Readers'}).waitFor();
  for (const reader of about.readers) {
    await page.getByText(`${reader.label} — ${reader.id} ${reader.version}`, {exact: true}).waitFor();
  }
  await page.getByText(about.edition.tagline, {exact: true}).first().waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('heading', {name: 'About'}).waitFor({state: 'detached'});

  // Quit: the studio ends and the page says so.
  await page.getByRole('button', {name: 'Quit', exact: true}).click();
  await page.getByRole('heading', {name: 'The studio has stopped'}).waitFor();
  await page.getByText('Start it again from its program. This tab can be closed.').waitFor();
  assert.equal(s.calls('quit', 'POST').length, 1);
  await studio.exited;
});
