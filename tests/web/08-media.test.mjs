// Playing a WAV and an MP4 from the Views tab, and seeking from the time line:
// a click on a mark moves the player to the mark's start and plays. The
// marks are the imprints reader's own: a WAV of grid hum shows its readings on
// the Record tab and their time windows on the time line.
import assert from 'node:assert/strict';
import {journey, eventually, make, fileButton, fileHeading, tab} from './harness.mjs';

// The chart box whose title starts with `title`: the innermost box holding the
// title and a drawing.
function chart(page, title) {
  return page.locator('div, section, figure')
    .filter({has: page.getByText(title)})
    .filter({has: page.locator('svg')})
    .last();
}

// Moves the pointer over each shape of the drawing until a tooltip line
// matches `wanted` (a text, exactly, or a pattern); returns the point.
async function findMark(page, box, wanted) {
  const tooltip = page.getByText(wanted, typeof wanted === 'string' ? {exact: true} : {}).filter({visible: true});
  const drawing = await box.locator('svg').first().boundingBox();
  for (const shape of await box.locator('svg circle, svg rect, svg path').all()) {
    const bounds = await shape.boundingBox();
    if (!bounds || bounds.width > drawing.width * 0.9) continue;
    const point = {x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2};
    await page.mouse.move(point.x, point.y);
    if (await tooltip.count()) return point;
  }
  throw new Error(`no mark with the tooltip line ${wanted}`);
}

// The Record tab's row of a slot.
function recordRow(page, slot) {
  return page.locator('tr').filter({has: page.getByText(slot, {exact: true})});
}

// A list value reads as its items joined by " · " (the container's codecs).
async function assertCodecsRow(page) {
  await tab(page, 'Record').click();
  await eventually(async () => assert.match(await recordRow(page, 'media.codecs').innerText(), /avc1 · mp4a/));
  await tab(page, 'Views').click();
}

async function playerState(player) {
  return player.evaluate((media) => ({
    currentTime: media.currentTime, paused: media.paused, duration: media.duration,
    error: media.error && media.error.code, readyState: media.readyState,
    videoWidth: media.videoWidth || 0, src: media.getAttribute('src'), preload: media.preload, controls: media.controls,
  }));
}

// Seeks the player away from the start, so that a click on a whole-recording
// mark shows in the time it plays from.
async function seekAway(player, seconds) {
  await player.evaluate((media, t) => { media.currentTime = t; }, seconds);
  await eventually(async () => assert.ok((await playerState(player)).currentTime >= seconds, 'seeked away'));
}

journey('08-media', async (j) => {
  const ws = j.workspace({'rec/hum.wav': make.humWav(60), 'rec/clip.mp4': make.mp4(8)});
  const studio = await j.studio(ws);
  for (const file of ['rec/hum.wav', 'rec/clip.mp4']) {
    const record = await studio.settledRecord(ws, file, 60000);
    const imprints = record.runs.find((run) => run.reader === 'imprints');
    assert.equal(imprints && imprints.status, 'done', `${file}: the imprints run`);
  }
  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  const canPlay = await page.evaluate(() => ({
    wav: document.createElement('audio').canPlayType('audio/wav'),
    mp4: document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'),
  }));
  assert.notEqual(canPlay.wav, '', 'this Chromium plays WAV');

  // The WAV's record: the hum read present, and the grid areas it points to.
  await fileButton(page, 'rec/hum.wav').click();
  await fileHeading(page, 'hum.wav').waitFor();
  await tab(page, 'Record').click();
  await eventually(async () => assert.match(await recordRow(page, 'imprint.mains_hum').innerText(), /present/));
  await eventually(async () => assert.match(await recordRow(page, 'audio.grid_areas').innerText(), /United Kingdom \(50 Hz\)/));
  await eventually(async () => assert.match(await recordRow(page, 'imprint.spatial_field').innerText(), /precondition unmet/));

  // The player, and the time line of the imprints reader's windows.
  await tab(page, 'Views').click();
  await page.getByText('The sound', {exact: true}).waitFor();
  await page.getByText('Played by the browser; a format it cannot decode stays silent here, while the readers still read the file.').first().waitFor();
  const audio = page.locator('audio');
  await audio.waitFor({state: 'attached'});
  let state = await playerState(audio);
  assert.ok(state.controls, 'the browser\'s controls');
  assert.equal(state.preload, 'metadata');
  const src = new URL(state.src, studio.origin + '/');
  assert.equal(src.pathname, '/api/raw');
  assert.deepEqual([...src.searchParams.keys()], ['ws', 'path', 't']);
  assert.equal(src.searchParams.get('path'), 'rec/hum.wav');
  assert.equal(src.searchParams.get('t'), studio.token);
  await eventually(async () => assert.ok((await playerState(audio)).duration > 59.9, 'the metadata is read'));

  // Rate, channels, duration and the four readings each cite the whole minute.
  const timeline = chart(page, 'Values that cite a time window: 7 in 7 slots');
  await timeline.getByText('Seconds from the start of the file; a dot is an instant.').waitFor();
  const rowLabels = await timeline.locator('svg text').evaluateAll((texts) => texts.map((t) => t.firstChild && t.firstChild.nodeValue));
  for (const slot of ['imprint.mains_hum', 'imprint.noise_floor', 'audio.duration_s'])
    assert.ok(rowLabels.some((label) => label && slot.startsWith(label.replace(/…$/, ''))), `row labels: ${rowLabels}`);
  await seekAway(audio, 30);
  const whole = await findMark(page, timeline, '0:00 – 1:00');
  await page.getByText(/ \(imprints\)$/).filter({visible: true}).first().waitFor();
  await page.getByText('click to play from here', {exact: true}).filter({visible: true}).waitFor();
  await page.mouse.click(whole.x, whole.y);
  await eventually(async () => {
    state = await playerState(audio);
    assert.equal(state.paused, false, `playing: ${JSON.stringify(state)}`);
    assert.ok(state.currentTime < 5, `from the start: ${JSON.stringify(state)}`);
  });
  await audio.evaluate((media) => media.pause());

  // The MP4: the film, played from the start of its sound's window.
  await fileButton(page, 'rec/clip.mp4').click();
  await fileHeading(page, 'clip.mp4').waitFor();
  await s.waitForFragment({tab: 'views', path: 'rec/clip.mp4'});
  await page.getByText('The film', {exact: true}).waitFor();
  const video = page.locator('video');
  await video.waitFor({state: 'attached'});
  assert.equal(await page.locator('audio').count(), 0, 'the sound\'s player is gone');
  state = await playerState(video);
  assert.equal(new URL(state.src, studio.origin + '/').searchParams.get('path'), 'rec/clip.mp4');
  const filmLine = chart(page, 'Values that cite a time window: 7 in 7 slots');
  if (canPlay.mp4 === '') {
    // Without H.264 the player stays silent, as its subtitle says; the time line still draws.
    await filmLine.waitFor();
    await assertCodecsRow(page);
    return;
  }
  await eventually(async () => assert.ok((await playerState(video)).duration > 7.5, 'the film\'s metadata'));
  await seekAway(video, 6.5);
  const bar = await findMark(page, filmLine, /^0:00 – 0:0[89]/);
  await page.mouse.click(bar.x, bar.y);
  await eventually(async () => {
    state = await playerState(video);
    assert.ok(state.currentTime < 3 && !state.paused, `from the start: ${JSON.stringify(state)}`);
    assert.equal(state.videoWidth, 160, 'the picture is decoded');
  });
  await video.evaluate((media) => media.pause());
  await assertCodecsRow(page);
});
