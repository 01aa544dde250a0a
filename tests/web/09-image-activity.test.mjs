// An image shows on the Views tab; an activity file shows its track and its
// channels, and hovering them shows the tooltips. Switching tabs back to Views
// draws from the series already fetched.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileButton, fileHeading, tab} from './harness.mjs';

const FIXES = 30;

function chart(page, title) {
  return page.locator('div, section, figure')
    .filter({has: page.getByText(title)})
    .filter({has: page.locator('svg')})
    .last();
}

function visible(scope, text) {
  return scope.getByText(text).filter({visible: true}).first();
}

journey('09-image-activity', async (j) => {
  const ws = j.workspace({'photo.png': make.png(200, 120), 'tracks/walk.gpx': make.gpx(FIXES)});
  const studio = await j.studio(ws);
  await studio.settledRecord(ws, 'photo.png');
  await studio.settledRecord(ws, 'tracks/walk.gpx');
  const series = await studio.get('series', {ws, path: 'tracks/walk.gpx'});
  const s = await j.open(studio, {fragment: {ws, path: 'photo.png', tab: 'views'}});
  const {page} = s;

  // The image, from the raw route, its alternative text the file's name.
  await fileHeading(page, 'photo.png').waitFor();
  await page.getByText('The image', {exact: true}).waitFor();
  await page.getByText('png, as stored', {exact: true}).waitFor();
  const image = page.getByRole('img', {name: 'photo.png', exact: true});
  await image.waitFor();
  await eventually(async () => {
    const size = await image.evaluate((img) => [img.complete, img.naturalWidth, img.naturalHeight]);
    assert.deepEqual(size, [true, 200, 120]);
  });
  const src = new URL(await image.getAttribute('src'), studio.origin + '/');
  assert.equal(src.pathname, '/api/raw');
  assert.deepEqual(Object.fromEntries(src.searchParams), {ws, path: 'photo.png', t: studio.token});

  // The activity: track, channels, places.
  await fileButton(page, 'tracks/walk.gpx').click();
  await fileHeading(page, 'walk.gpx').waitFor();
  await s.waitForFragment({tab: 'views'});
  const track = chart(page, `Track: ${FIXES} positions`);
  await track.waitFor();
  await track.getByText('Latitude against longitude, longitude scaled by cos(latitude); no basemap.').waitFor();
  await visible(track, 'start').waitFor();
  await visible(track, 'end').waitFor();
  const names = Object.keys(series.channels).filter((name) => series.channels[name].length >= 2).sort();
  assert.deepEqual(names, ['altitude', 'heart_rate']);
  const channels = chart(page, `Channels over elapsed time: ${names.length}`);
  await channels.getByText('One chart per channel the file records, on a shared time axis; each has its own scale.').waitFor();
  for (const name of names) await visible(channels, name).waitFor();
  assert.equal(await channels.locator('svg').count(), names.length, 'one drawing per channel');
  await page.getByText(/^Places the record names: \d+$/).waitFor();

  // Hovering the track at its first fix: the fix's time, place and number.
  const trackSvg = track.locator('svg').first();
  const first = await trackSvg.evaluate((svg) => {
    // the dot at the start: the circle nearest the "start" label
    const label = [...svg.querySelectorAll('text')].find((t) => t.textContent === 'start');
    const lb = label.getBoundingClientRect();
    let best = null;
    for (const c of svg.querySelectorAll('circle')) {
      const b = c.getBoundingClientRect();
      const d = Math.hypot(b.x + b.width / 2 - lb.x, b.y + b.height / 2 - lb.bottom);
      if (b.width > 0 && (!best || d < best.d)) best = {d, x: b.x + b.width / 2, y: b.y + b.height / 2};
    }
    return best;
  });
  assert.ok(first, 'the start dot');
  await page.mouse.move(first.x, first.y);
  const [t0, lat0, lon0] = series.fixes[0];
  await visible(page, `fix 1 of ${series.fixes.length} drawn`).waitFor();
  await visible(page, `${lat0.toFixed(6)}, ${lon0.toFixed(6)}`).waitFor();
  await visible(page, new Date(t0 * 1000).toISOString().replace('.000Z', 'Z') + ' (+0:00)').waitFor();
  // Far from the track the tooltip hides.
  const box = await trackSvg.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height - 2);
  await page.mouse.move(box.x + 1, box.y + box.height - 1);
  await eventually(async () => assert.equal(await page.getByText(/^fix \d+ of \d+ drawn$/).filter({visible: true}).count(), 0));

  // Hovering the middle of the first channel chart: one line per channel.
  const channelSvg = channels.locator('svg').first();
  const cb = await channelSvg.boundingBox();
  await page.mouse.move(cb.x + cb.width / 2, cb.y + cb.height / 2);
  for (const name of names) await visible(page, new RegExp(`^${name}: `)).waitFor();
  await visible(page, /\(\+\d+:\d\d(\.\d)?\)$/).waitFor();
  await page.mouse.move(cb.x + cb.width / 2, cb.y + cb.height + 200);

  // Back and forth between tabs: the series is not asked for again.
  assert.equal(s.calls('series').length, 1);
  await tab(page, 'Record').click();
  await s.waitForFragment({tab: 'record'});
  await tab(page, 'Views').click();
  await chart(page, `Track: ${FIXES} positions`).waitFor();
  assert.equal(s.calls('series').length, 1, 'series fetched once per file');
  assert.equal(s.calls('record').filter((r) => r.params.path === 'tracks/walk.gpx').length, 1);
  assert.equal(s.calls('raw').length <= 1, true, 'the image asked for once');
});
