// Hostile texts on the Views, Provenance, Schemas and Export tabs: markup in
// a file's name, in the values its readers quote, in supplied values, in slot
// ids, source labels and iris of a faked run, in schema files and their
// problems. None of it may run; the policy is bypassed so that it would.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileButton, fileHeading, tab, supplyHostile, gpxText} from './harness.mjs';

const NAME = '<svg onload=alert(20)>.gpx';
const TRACK = gpxText(12)
  .replace('creator="orvane-e2e"', 'creator="&lt;img src=x onerror=alert(21)&gt;"')
  .replace('<name>Test walk</name>', '<name>&lt;script&gt;alert(22)&lt;/script&gt;</name>');

const EVIL_SCHEMA = `id: https://example.org/<img src=x onerror=alert(30)>
name: evil_schema
description: <img src=x onerror=alert(31)>
prefixes:
  linkml: https://w3id.org/linkml/
default_prefix: evil_schema
classes:
  Evil:
    description: <script>alert(32)</script>
    slots: [evil_slot, claim_place]
slots:
  evil_slot:
    description: <b onmouseover=alert(33)>x</b>
    required: true
  claim_place:
    slot_uri: urn:x-orv-studio:slot:claim.place
`;
const BROKEN_SCHEMA = 'classes: [<img src=x onerror=alert(34)>\n  : : :\n';

// A run of slots named like markup, citing time windows, places, bytes with a
// markup label and an outside source whose iri is a script address.
function hostileRun() {
  const value = (slot, source, extra = {}) => ({
    reader: 'imprints', slot, state: 'filled', basis: 'derived', depth: 1,
    value: {type: 'text', text: '<img src=x onerror=alert(40)>'}, sources: [source], ...extra,
  });
  return {
    reader: 'imprints', version: '<b>1</b>', status: 'done', elapsed_ms: 3, inputs: '<i onclick=alert(41)>',
    message: '<img src=x onerror=alert(42)>',
    values: [
      value('<img src=x onerror=alert(43)>', {type: 'time', start_s: 5, end_s: 5}),
      value('x.<svg onload=alert(44)>', {type: 'time', start_s: 10, end_s: 30}),
      value('x.place', {type: 'bytes', start: 0, end: 10, label: '<img src=x onerror=alert(45)>'},
        {value: {type: 'point', lat: 51.05, lon: 13.74}, measures: [{name: '<b>m</b>', lower: 1, upper: 2, unit: '<i>u</i>', basis: '<u>b</u>'}]}),
      value('x.outside', {type: 'external', label: '<img src=x onerror=alert(46)>', iri: 'javascript:alert(47)'}),
      value('x.slot', {type: 'slot', slot: '<img src=x onerror=alert(48)>'}),
      {reader: 'imprints', slot: 'x.empty', state: 'empty', basis: 'derived', depth: 0, reason: '<img src=x onerror=alert(49)>',
        detail: '<script>alert(50)</script>', sources: [{type: 'time', start_s: 1, end_s: 2}]},
    ],
  };
}

async function hoverAll(page, selector, limit = 40) {
  const shapes = await page.locator(selector).all();
  for (const shape of shapes.slice(0, limit)) {
    const box = await shape.boundingBox().catch(() => null);
    if (box && box.width > 0 && box.width < 1000) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  }
}

journey('13-hostile-views', async (j) => {
  const ws = j.workspace({
    [NAME]: TRACK,
    'schemas/evil.yaml': EVIL_SCHEMA,
    'schemas/<b onmouseover=alert(35)>broken.yaml': BROKEN_SCHEMA,
    'photo <img src=x onerror=alert(36)>.png': make.png(40, 30),
  });
  const studio = await j.studio(ws);
  await supplyHostile(studio, ws, NAME);
  await studio.settledRecord(ws, NAME);
  const s = await j.open(studio, {fragment: {ws}, bypassCSP: true});
  const {page} = s;
  s.allowConsole(/^Failed to load resource: the server responded with a status of 4\d\d/);
  await page.route('**/api/record?*', async (route) => {
    const response = await route.fetch();
    const record = await response.json();
    if (record.file && record.file.path === NAME) record.runs.push(hostileRun());
    await route.fulfill({response, json: record});
  });

  await fileButton(page, NAME).click();
  await fileHeading(page, NAME).waitFor();
  await page.getByText('<script>alert(22)</script>', {exact: true}).first().waitFor();
  await s.assertNoScriptRan();

  // Views: track, channels, time line and places, each hovered.
  await tab(page, 'Views').click();
  await page.getByText(/^Track: 12 positions$/).waitFor();
  await page.getByText(/^Values that cite a time window: /).waitFor();
  await page.getByText(/^Places the record names: /).waitFor();
  await hoverAll(page, 'main svg circle, main svg rect', 60);
  await hoverAll(page, 'main svg', 10);
  await s.assertNoScriptRan();

  // Provenance: the default focus, then a focus on each hostile value, each node hovered and clicked.
  await tab(page, 'Provenance').click();
  await page.getByText(/^How /).first().waitFor();
  await hoverAll(page, 'main svg g, main svg rect', 40);
  for (const slot of ['x.place', 'x.outside', 'x.slot', '<img src=x onerror=alert(43)>']) {
    await tab(page, 'Record').click();
    await page.getByRole('row').filter({has: page.locator('code').getByText(slot, {exact: true})}).first().click();
    await tab(page, 'Provenance').click();
    await page.getByText(slot, {exact: true}).first().waitFor();
    await hoverAll(page, 'main svg g, main svg rect', 20);
    await s.assertNoScriptRan();
  }
  // The outside source's iri never becomes an address the page would follow.
  const scriptLinks = await page.locator('[href^="javascript:" i], [src^="javascript:" i]').count();
  assert.equal(scriptLinks, 0);
  await s.assertNoScriptRan();

  // Schemas: the evil projection, the broken file's problems, the catalogue opened.
  await tab(page, 'Schemas').click();
  await page.getByText('evil_schema › Evil', {exact: true}).waitFor();
  await page.getByText('<script>alert(32)</script>', {exact: true}).first().waitFor();
  await page.getByText('Schemas with problems').waitFor();
  await page.getByText(/^schemas\/<b onmouseover=alert\(35\)>broken\.yaml: /).waitFor();
  const disclosure = page.getByText(/^Slot catalogue: \d+ slots from \d+ readers$/);
  await disclosure.click();
  await hoverAll(page, 'main code, main button', 30);
  await s.assertNoScriptRan();
  // supply… from the evil row keeps the texts as texts in the form.
  await page.getByRole('row').filter({has: page.locator('code').getByText('evil_slot', {exact: true})})
    .getByRole('button', {name: 'supply…'}).click();
  await page.getByPlaceholder('slot, e.g. claim.place or your own').waitFor();
  assert.equal(await page.getByPlaceholder('slot, e.g. claim.place or your own').inputValue(), 'evil_slot');
  await page.getByRole('button', {name: 'Cancel'}).click();

  // Export: the page's own download of a record full of markup.
  await tab(page, 'Export').click();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', {name: 'Download', exact: true}).click(),
  ]);
  assert.match(download.suggestedFilename(), /\.record\.json$/);
  await hoverAll(page, 'main a, main code', 20);
  await s.assertNoScriptRan();

  // The picture whose name is markup: alternative text and tooltip only.
  await fileButton(page, 'photo <img src=x onerror=alert(36)>.png').click();
  await tab(page, 'Views').click();
  const image = page.getByRole('img', {name: 'photo <img src=x onerror=alert(36)>.png', exact: true});
  await image.waitFor();
  await eventually(async () => assert.ok(await image.evaluate((img) => img.complete && img.naturalWidth === 40)));
  await s.assertNoScriptRan();
});
