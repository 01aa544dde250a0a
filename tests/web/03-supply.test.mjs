// Supplying claim.place, seeing the `user` run appear, removing it; the form's
// errors; the stored `who` name survives a reload.
import assert from 'node:assert/strict';
import {journey, eventually, fileHeading} from './harness.mjs';

journey('03-supply', async (j) => {
  const ws = j.workspace({'notes.txt': 'Field notes.\n'});
  const studio = await j.studio(ws);
  await studio.settledRecord(ws, 'notes.txt');
  const s = await j.open(studio, {fragment: {ws, path: 'notes.txt'}});
  const {page} = s;
  // The two failing supplies below are answered 400 on purpose.
  s.allowConsole(/^Failed to load resource: the server responded with a status of 400/);
  await fileHeading(page, 'notes.txt').waitFor();
  const catalogue = (await studio.get('catalogue')).readers;
  const place = catalogue.flatMap((r) => r.slots).find((slot) => slot.id === 'claim.place');
  assert.ok(place, 'the catalogue holds claim.place');

  // The form: its fields, hint and note line.
  await page.getByRole('button', {name: 'Supply a value…'}).click();
  const slotField = page.getByPlaceholder('slot, e.g. claim.place or your own');
  const valueField = page.getByPlaceholder('value', {exact: true});
  const noteField = page.getByPlaceholder('note (optional)');
  const whoField = page.getByPlaceholder('who (optional)');
  await slotField.waitFor();
  await eventually(async () => assert.ok(await slotField.evaluate((el) => el === document.activeElement), 'the slot field has the focus'));
  await page.getByText('Supplied values are kept in .studio/supplied.json in this folder, by the file\'s digest; the file itself is never written. Readers that take a supplied slot run on it (geocode takes claim.place, claim.radius_m, claim.from, claim.to).').waitFor();

  // Errors from the studio go into the form's error line; the form stays.
  await page.getByRole('button', {name: 'Supply', exact: true}).click();
  await page.getByText('a slot and a value are needed').waitFor();
  await slotField.fill('no spaces allowed');
  await valueField.fill('x');
  await page.getByRole('button', {name: 'Supply', exact: true}).click();
  await page.getByText('a slot name holds letters, digits, \'.\', \'_\' and \'-\' only').waitFor();
  assert.equal(await slotField.inputValue(), 'no spaces allowed', 'the form stays as typed');
  await page.getByText('A slot of your own: it enters this file\'s record as supplied.').waitFor();

  // Cancel removes the form.
  await page.getByRole('button', {name: 'Cancel'}).click();
  await slotField.waitFor({state: 'detached'});

  // Supply claim.place "48.85, 2.35".
  await page.getByRole('button', {name: 'Supply a value…'}).click();
  await slotField.fill('claim.place');
  await page.getByText(`${place.label}: ${place.range} — "lat, lon" or POINT(lon lat)`).waitFor();
  await valueField.fill('48.85, 2.35');
  await whoField.fill('Ada Lovelace');
  const mark = s.mark();
  await page.getByRole('button', {name: 'Supply', exact: true}).click();
  await eventually(() => assert.equal(s.callsSince(mark, 'supply', 'POST').length, 1));
  assert.deepEqual(s.callsSince(mark, 'supply', 'POST')[0].body,
    {ws, path: 'notes.txt', slot: 'claim.place', value: '48.85, 2.35', note: '', who: 'Ada Lovelace'});
  // The record is loaded again, forced, and the form is gone.
  await eventually(() => assert.ok(s.callsSince(mark, 'record').length >= 1, 'the record is asked for again'));
  await slotField.waitFor({state: 'detached'});
  const userBox = page.locator('section, .box').filter({hasText: ' user 1'}).last();
  await userBox.getByText('48.850000, 2.350000', {exact: true}).waitFor();
  await userBox.getByText(/^entered by Ada Lovelace at /).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('studio-who')), 'Ada Lovelace');

  // Remove it: unsupply with the supplied time, the record again, the run gone.
  const record = await studio.get('record', {ws, path: 'notes.txt'});
  const supplied = record.runs.find((r) => r.reader === 'user').values[0];
  const iri = supplied.sources.find((src) => src.type === 'external').iri;
  const at = Number(iri.slice(iri.lastIndexOf(':') + 1));
  const removeMark = s.mark();
  const remove = page.getByRole('button', {name: 'remove', exact: true});
  assert.equal(await remove.getAttribute('title'), 'Remove this supplied value');
  await remove.click();
  await eventually(() => assert.equal(s.callsSince(removeMark, 'unsupply', 'POST').length, 1));
  assert.deepEqual(s.callsSince(removeMark, 'unsupply', 'POST')[0].body, {ws, path: 'notes.txt', slot: 'claim.place', at});
  await page.getByText('48.850000, 2.350000', {exact: true}).waitFor({state: 'detached'});
  const after = await studio.get('record', {ws, path: 'notes.txt'});
  assert.ok(!after.runs.some((r) => r.reader === 'user' && r.values.length), 'the supplied value is gone');

  // The stored name is offered again after a reload.
  await page.reload();
  await fileHeading(page, 'notes.txt').waitFor();
  await page.getByRole('button', {name: 'Supply a value…'}).click();
  await whoField.waitFor();
  assert.equal(await whoField.inputValue(), 'Ada Lovelace');
  assert.equal(await noteField.inputValue(), '');
});
