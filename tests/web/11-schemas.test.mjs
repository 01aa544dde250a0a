// Writing the starter schemas; the projection boxes appear; supplying a value
// from a schema row fills that row.
import assert from 'node:assert/strict';
import {journey, eventually, fileHeading, tab} from './harness.mjs';

// The projection box whose head is "{schema} › {class}".
function projectionBox(page, schema, cls) {
  return page.locator('section, .box, div')
    .filter({has: page.getByText(`${schema} › ${cls}`, {exact: true})})
    .filter({has: page.getByRole('table')})
    .last();
}

function slotRow(box, slot) {
  return box.getByRole('row').filter({has: box.page().locator('code', {hasText: new RegExp(`^${slot}$`)})}).first();
}

journey('11-schemas', async (j) => {
  const ws = j.workspace({'notes.txt': 'Field notes.\n'});
  const studio = await j.studio(ws);
  await studio.settledRecord(ws, 'notes.txt');
  const s = await j.open(studio, {fragment: {ws, path: 'notes.txt', tab: 'schemas'}});
  const {page} = s;
  s.allowDialog(/^Written: /);
  s.allowDialog(/^The starter schemas are already in schemas\/\.$/);
  await fileHeading(page, 'notes.txt').waitFor();

  await page.getByText('No schema in this folder yet. Write the starter schemas, or add your own.').waitFor();
  await page.getByText(/^Schemas are LinkML files in this folder: /).first().waitFor();
  for (const code of ['*.linkml.yaml', '.yaml', 'schemas/', 'slot_uri', 'exact_mappings']) {
    await page.locator('code', {hasText: new RegExp(`^${code.replace(/[.*]/g, '\\$&')}$`)}).first().waitFor();
  }
  const yamlLink = page.getByRole('link', {name: 'Slot catalogue (LinkML)'});
  const yamlHref = new URL(await yamlLink.getAttribute('href'), studio.origin + '/');
  assert.equal(yamlHref.pathname, '/api/catalogue.yaml');
  assert.deepEqual(Object.fromEntries(yamlHref.searchParams), {t: studio.token});
  await page.getByText(/^Slot catalogue: \d+ slots from \d+ readers$/).waitFor();
  for (const r of ['projection', 'schemas']) assert.equal(s.calls(r).length, 1, `${r} asked for once`);

  // Write them: an alert names the files, the tab is drawn anew with the projections.
  const mark = s.mark();
  await page.getByRole('button', {name: 'Write starter schemas into schemas/'}).click();
  await eventually(() => assert.equal(s.dialogs.length, 1, 'one alert'));
  const written = (await studio.post('starters', {ws})).written;
  assert.deepEqual(written, [], 'already written');
  assert.equal(s.dialogs[0].type, 'alert');
  assert.equal(s.dialogs[0].message,
    'Written: schemas/activity-summary.yaml, schemas/archive-catalogue.yaml, schemas/capture-claim.yaml');
  assert.deepEqual(s.callsSince(mark, 'starters', 'POST').map((r) => r.body), [{ws}]);
  const claim = projectionBox(page, 'capture_claim', 'Claim');
  await claim.waitFor();
  await claim.getByText('schemas/capture-claim.yaml').first().waitFor();
  await claim.getByText('0 of 4 slots filled').waitFor();
  await claim.getByText('What someone says about where and when.').waitFor();
  await page.getByText('Read: schemas/activity-summary.yaml, schemas/archive-catalogue.yaml, schemas/capture-claim.yaml').waitFor();
  const clip = projectionBox(page, 'archive_catalogue', 'Clip');
  const identifier = slotRow(clip, 'identifier');
  await identifier.getByTitle('required in the schema').waitFor();
  await identifier.getByText('= file.sha256').waitFor();
  assert.equal(await identifier.getByRole('button', {name: 'supply…'}).count(), 0, 'a filled row offers no supply');

  // supply… on claimed_place: the Record tab with the form's slot set to claim.place.
  const place = slotRow(claim, 'claimed_place');
  await place.getByText('= claim.place').waitFor();
  await place.getByText('no reader of this file fills it').waitFor();
  await place.getByRole('button', {name: 'supply…'}).click();
  await s.waitForFragment({tab: 'record'});
  const slotField = page.getByPlaceholder('slot, e.g. claim.place or your own');
  const valueField = page.getByPlaceholder('value', {exact: true});
  await slotField.waitFor();
  assert.equal(await slotField.inputValue(), 'claim.place');
  await eventually(async () => assert.ok(await valueField.evaluate((el) => el === document.activeElement), 'the value field has the focus'));
  await valueField.fill('48.85, 2.35');
  await valueField.press('Enter');
  await slotField.waitFor({state: 'detached'});
  await page.getByText('48.850000, 2.350000', {exact: true}).waitFor();

  // Back on Schemas the row is filled.
  await tab(page, 'Schemas').click();
  const claimAgain = projectionBox(page, 'capture_claim', 'Claim');
  await claimAgain.getByText('1 of 4 slots filled').waitFor();
  const filled = slotRow(claimAgain, 'claimed_place');
  const projection = await studio.get('projection', {ws, path: 'notes.txt'});
  const row = projection.find((p) => p.class === 'Claim').rows.find((r) => r.slot === 'claimed_place');
  assert.equal(row.state, 'filled');
  for (const value of row.values) await filled.getByText(value, {exact: true}).waitFor();
  assert.equal(await filled.getByRole('button', {name: 'supply…'}).count(), 0);

  // A row whose maps_to is null offers its own slot name.
  const title = slotRow(projectionBox(page, 'archive_catalogue', 'Clip'), 'title');
  await title.getByRole('button', {name: 'supply…'}).click();
  await s.waitForFragment({tab: 'record'});
  await slotField.waitFor();
  assert.equal(await slotField.inputValue(), 'title');
  await page.getByRole('button', {name: 'Cancel'}).click();

  // Writing again: they are already there.
  await tab(page, 'Schemas').click();
  await page.getByRole('button', {name: 'Write starter schemas into schemas/'}).click();
  await eventually(() => assert.equal(s.dialogs.length, 2));
  assert.equal(s.dialogs[1].message, 'The starter schemas are already in schemas/.');
  await projectionBox(page, 'capture_claim', 'Claim').waitFor();
});
