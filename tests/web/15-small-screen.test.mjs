// The page on a phone-sized window (390×844): the file list is a drawer that
// the header's Files button opens, the header wraps without covering the
// folder picker, record rows stack, and no element sticks out of the window
// on any tab. Each tab is photographed at 390×844 and at 1440×900.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileButton, fileHeading, overflowing, tab, tabIsSelected} from './harness.mjs';

const NOTES = 'Recorded at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\nSee https://example.org/a/rather/long/address/that/does/not/break/easily/anywhere\n';
const TABS = ['Record', 'Bytes', 'Structure', 'Provenance', 'Schemas', 'Views', 'Export'];
const PHONE = {width: 390, height: 844};
const DESK = {width: 1440, height: 900};

// Once drawers and charts have settled, nothing sticks out of the window.
async function fits(page, what) {
  await eventually(async () => assert.deepEqual(await overflowing(page), [], what), {timeout: 3000});
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

journey('15-small-screen', async (j) => {
  const ws = j.workspace({'notes.txt': NOTES, 'photo.png': make.png(200, 120), 'tracks/walk.gpx': make.gpx(30)});
  const studio = await j.studio(ws);
  for (const file of ['notes.txt', 'photo.png', 'tracks/walk.gpx']) await studio.settledRecord(ws, file);
  const s = await j.open(studio, {fragment: {ws}, viewport: PHONE});
  const {page} = s;
  await page.getByRole('heading', {name: 'Choose a file', exact: true}).waitFor();

  // The main column has the whole width; the file list waits in its drawer.
  const mainWidth = await page.locator('main').evaluate((main) => main.getBoundingClientRect().width);
  assert.ok(mainWidth >= PHONE.width - 1, `the main area is ${mainWidth} px wide`);
  assert.equal(await fileButton(page, 'notes.txt').isVisible(), false, 'the closed drawer hides the file list');
  await fits(page, 'nothing sticks out of the window');

  // The header's controls do not sit on one another.
  const picker = await page.getByRole('combobox', {name: 'Workspace folder'}).boundingBox();
  for (const name of ['Files', 'Add folder…', 'Updates', 'About', 'Quit']) {
    const box = await page.getByRole('button', {name, exact: true}).boundingBox();
    assert.ok(box, `the header shows ${name}`);
    assert.ok(!overlaps(box, picker), `${name} sits on the folder picker`);
    assert.ok(box.x >= 0 && box.x + box.width <= PHONE.width, `${name} lies inside the window`);
  }

  // The add-folder dialog fits the window too.
  await page.getByRole('button', {name: 'Add folder…', exact: true}).first().click();
  const dialog = page.getByRole('dialog', {name: 'Add a folder'});
  await dialog.waitFor();
  await dialog.getByText('Places', {exact: true}).waitFor();
  await fits(page, 'the add-folder dialog fits the window');
  await s.screenshot('15-small-screen-390x844-add-folder');
  await page.keyboard.press('Escape');
  await dialog.waitFor({state: 'detached'});

  // Choosing a file in the drawer closes it and shows the record.
  const files = page.getByRole('button', {name: 'Files', exact: true});
  assert.equal(await files.getAttribute('aria-expanded'), 'false');
  await files.click();
  assert.equal(await files.getAttribute('aria-expanded'), 'true');
  await fileButton(page, 'notes.txt').waitFor({state: 'visible'});
  await fits(page, 'the open drawer fits the window');
  await fileButton(page, 'notes.txt').click();
  await fileHeading(page, 'notes.txt').waitFor();
  await s.waitForFragment({path: 'notes.txt'});
  await eventually(async () => assert.equal(await fileButton(page, 'notes.txt').isVisible(), false, 'the drawer closed'));
  assert.equal(await files.getAttribute('aria-expanded'), 'false');

  // Record: each row shows its slot above its value, both readable.
  const row = page.getByRole('row').filter({has: page.locator('code', {hasText: /^text\.date$/})}).first();
  await row.scrollIntoViewIfNeeded();
  const slot = await row.locator('td').nth(0).boundingBox();
  const value = await row.locator('td').nth(1).boundingBox();
  assert.ok(value.y >= slot.y + slot.height - 1, 'the value stands below its slot');
  assert.ok(value.width >= 300, `the value cell is ${value.width} px wide`);
  await row.getByText('2026-11-15T08:00:00Z', {exact: true}).first().waitFor({state: 'visible'});
  await fits(page, 'the Record tab fits the window');

  // Bytes: the hex view scrolls inside its own box; the panel follows below.
  await tab(page, 'Bytes').click();
  await s.waitForFragment({tab: 'bytes'});
  await page.getByText('00000000', {exact: true}).waitFor();
  await page.getByText(`${NOTES.length} bytes`, {exact: true}).waitFor();
  const first = await page.locator('[data-b="0"]').first().textContent();
  assert.equal(first, '52', 'the first byte reads "R"');
  await fits(page, 'the Bytes tab fits the window');

  // Views of an image: the picture scales down to the window.
  await files.click();
  await fileButton(page, 'photo.png').click();
  await fileHeading(page, 'photo.png').waitFor();
  await tab(page, 'Views').click();
  const image = page.getByRole('img', {name: 'photo.png', exact: true});
  await image.waitFor();
  await eventually(async () => assert.equal(await image.evaluate((img) => img.complete && img.naturalWidth), 200));
  await fits(page, 'the Views tab of an image fits the window');

  // Every tab of an activity file, at both sizes.
  await files.click();
  await fileButton(page, 'tracks/walk.gpx').click();
  await fileHeading(page, 'walk.gpx').waitFor();
  for (const [size, label] of [[PHONE, '390x844'], [DESK, '1440x900']]) {
    await page.setViewportSize(size);
    for (const name of TABS) {
      await tab(page, name).click();
      await eventually(async () => assert.ok(await tabIsSelected(page, name)));
      if (name === 'Views') await page.getByText(/^Track: 30 positions$/).waitFor();
      if (name === 'Schemas') await page.getByText(/^Slot catalogue: \d+ slots from \d+ readers$/).waitFor();
      if (name === 'Bytes') await page.getByText('00000000', {exact: true}).waitFor();
      await fits(page, `the ${name} tab fits the window at ${label}`);
      await s.screenshot(`15-small-screen-${label}-${name.toLowerCase()}`);
    }
  }
  await page.setViewportSize(PHONE);
  await tab(page, 'Record').click();
});
