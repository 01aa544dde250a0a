// The sample recording's claim supplied in the page: the geocode run goes from
// waiting to done, the Record tab shows its four slots, and the Provenance tab
// draws the verdict down to the claim values.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {journey, eventually, fileHeading, tab, REPO} from './harness.mjs';

const EXAMPLES = path.join(REPO, 'examples');
const copy = (relative) => (file) => fs.copyFileSync(path.join(EXAMPLES, relative), file);

function recordRow(page, slot) {
  return page.locator('tr').filter({has: page.getByText(slot, {exact: true})});
}

function node(page, title) {
  return page.locator('svg g')
    .filter({has: page.locator('text').filter({hasText: new RegExp(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`)})})
    .filter({has: page.locator('rect')})
    .last();
}

journey('19-geocode', async (j) => {
  const wav = 'recordings/grid-hum.wav';
  const ws = j.workspace({
    [wav]: copy(wav),
    'grid/ce-2026-11-15.csv': copy('grid/ce-2026-11-15.csv'),
    'catalogues/grid.ttl': copy('catalogues/grid.ttl'),
  });
  const studio = await j.studio(ws);
  const before = await studio.settledRecord(ws, wav, 60000);
  const waiting = before.runs.find((run) => run.reader === 'geocode');
  assert.equal(waiting.status, 'waiting');
  assert.equal(waiting.message, 'waits for supplied claim.place, claim.radius_m, claim.from, claim.to');

  const s = await j.open(studio, {fragment: {ws, path: wav}});
  const {page} = s;
  await fileHeading(page, 'grid-hum.wav').waitFor();
  await tab(page, 'Record').click();
  await eventually(async () => assert.match(await recordRow(page, 'geocode.verdict').innerText(), /waits for supplied claim\.place/));

  const claim = [
    ['claim.place', '51.0535, 13.7416'],
    ['claim.radius_m', '250'],
    ['claim.from', '2026-11-15T07:30:00Z'],
    ['claim.to', '2026-11-15T08:30:00Z'],
  ];
  const slotField = page.getByPlaceholder('slot, e.g. claim.place or your own');
  for (const [slot, value] of claim) {
    await page.getByRole('button', {name: 'Supply a value…'}).click();
    await slotField.fill(slot);
    await page.getByPlaceholder('value', {exact: true}).fill(value);
    await page.getByRole('button', {name: 'Supply', exact: true}).click();
    await slotField.waitFor({state: 'detached'});
  }

  // The run finishes in the background; the page shows it once done.
  await eventually(async () => assert.match(await recordRow(page, 'geocode.verdict').innerText(), /undecided/), {timeout: 60000});
  await eventually(async () => assert.match(await recordRow(page, 'geocode.coverage').innerText(),
    /Continental Europe grid frequency, 15 November 2026 \(synthetic\)/));
  await eventually(async () => assert.match(await recordRow(page, 'geocode.systems').innerText(), /: band/));
  await eventually(async () => assert.match(await recordRow(page, 'geocode.first_frame').innerText(), /the node is undecided/));
  const after = await studio.settledRecord(ws, wav, 60000);
  const done = after.runs.find((run) => run.reader === 'geocode');
  assert.equal(done.status, 'done');

  // The verdict's provenance reaches the four claim values.
  await recordRow(page, 'geocode.verdict').first().click();
  await tab(page, 'Provenance').click();
  await page.getByText('How geocode.verdict was reached. Choose another value in the Record view.').waitFor();
  for (const [slot] of claim) await node(page, slot).waitFor();
  await node(page, 'geocode.verdict').waitFor();
}, {timeout: 180000});
