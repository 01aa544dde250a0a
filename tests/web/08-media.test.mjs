// Playing a WAV and an MP4 from the Views tab, and seeking from the time line:
// a click on a mark moves the player to the mark's start and plays.
// No reader of this build cites time windows yet, so the record is answered
// with an extra run whose values do (page.route).
import assert from 'node:assert/strict';
import {journey, eventually, make, fileButton, fileHeading, tab} from './harness.mjs';

function timedRun(marks) {
  return {
    reader: 'imprints', version: '1', status: 'done', elapsed_ms: 5,
    values: marks.map(([slot, start, end]) => ({
      reader: 'imprints', slot, state: 'filled', basis: 'derived', depth: 2,
      value: {type: 'number', value: 50, unit: 'Hz'},
      sources: [{type: 'time', start_s: start, end_s: end}],
    })),
  };
}

const MARKS = {
  'rec/tone.wav': [['imprint.mains_hum', 2, 6], ['imprint.click', 12.5, 12.5]],
  'rec/clip.mp4': [['imprint.flicker', 3, 5]],
};

// The chart box whose title starts with `title`: the innermost box holding the
// title and a drawing.
function chart(page, title) {
  return page.locator('div, section, figure')
    .filter({has: page.getByText(title)})
    .filter({has: page.locator('svg')})
    .last();
}

// Moves the pointer over each shape of the drawing until the tooltip holds
// `wanted`; returns the point.
async function findMark(page, box, wanted) {
  const tooltip = page.getByText(wanted, {exact: true}).filter({visible: true});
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

// A list value reads as its items joined by " · " (the container's codecs).
async function assertCodecsRow(page) {
  await tab(page, 'Record').click();
  const row = page.locator('tr').filter({has: page.getByText('media.codecs', {exact: true})});
  await eventually(async () => assert.match(await row.innerText(), /avc1 · mp4a/));
  await tab(page, 'Views').click();
}

async function playerState(player) {
  return player.evaluate((media) => ({
    currentTime: media.currentTime, paused: media.paused, duration: media.duration,
    error: media.error && media.error.code, readyState: media.readyState,
    videoWidth: media.videoWidth || 0, src: media.getAttribute('src'), preload: media.preload, controls: media.controls,
  }));
}

journey('08-media', async (j) => {
  const ws = j.workspace({'rec/tone.wav': make.wav(20), 'rec/clip.mp4': make.mp4(8)});
  const studio = await j.studio(ws);
  for (const file of Object.keys(MARKS)) await studio.settledRecord(ws, file);
  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  await page.route('**/api/record?*', async (route) => {
    const file = new URL(route.request().url()).searchParams.get('path');
    const response = await route.fetch();
    const record = await response.json();
    if (MARKS[file]) record.runs.push(timedRun(MARKS[file]));
    await route.fulfill({response, json: record});
  });
  const canPlay = await page.evaluate(() => ({
    wav: document.createElement('audio').canPlayType('audio/wav'),
    mp4: document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'),
  }));
  assert.notEqual(canPlay.wav, '', 'this Chromium plays WAV');

  // The WAV: the player, the time line, a click on the instant at 12.5 s.
  await fileButton(page, 'rec/tone.wav').click();
  await fileHeading(page, 'tone.wav').waitFor();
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
  assert.equal(src.searchParams.get('path'), 'rec/tone.wav');
  assert.equal(src.searchParams.get('t'), studio.token);
  await eventually(async () => assert.ok((await playerState(audio)).duration > 19.9, 'the metadata is read'));

  const timeline = chart(page, 'Values that cite a time window: 2 in 2 slots');
  await timeline.getByText('Seconds from the start of the file; a dot is an instant.').waitFor();
  const rowLabels = await timeline.locator('svg text').evaluateAll((texts) => texts.map((t) => t.firstChild && t.firstChild.nodeValue));
  assert.ok(rowLabels.includes('imprint.click') && rowLabels.includes('imprint.mains_hum'), `row labels: ${rowLabels}`);
  const instant = await findMark(page, timeline, 'at 0:12.5');
  await page.getByText('imprint.click (imprints)', {exact: true}).filter({visible: true}).waitFor();
  await page.getByText('click to play from here', {exact: true}).filter({visible: true}).waitFor();
  await page.mouse.click(instant.x, instant.y);
  await eventually(async () => {
    state = await playerState(audio);
    assert.equal(state.paused, false, `playing: ${JSON.stringify(state)}`);
    assert.ok(state.currentTime >= 12.5 && state.currentTime < 15, `from 12.5 s: ${JSON.stringify(state)}`);
  });
  // The window [2, 6): "0:02 – 0:06", and playing from its start.
  const window = await findMark(page, timeline, '0:02 – 0:06');
  await page.mouse.click(window.x, window.y);
  await eventually(async () => {
    state = await playerState(audio);
    assert.ok(state.currentTime >= 2 && state.currentTime < 4.5 && !state.paused, `from 2 s: ${JSON.stringify(state)}`);
  });
  await audio.evaluate((media) => media.pause());

  // The MP4: the film, played from the window at 3 s.
  await fileButton(page, 'rec/clip.mp4').click();
  await fileHeading(page, 'clip.mp4').waitFor();
  await s.waitForFragment({tab: 'views', path: 'rec/clip.mp4'});
  await page.getByText('The film', {exact: true}).waitFor();
  const video = page.locator('video');
  await video.waitFor({state: 'attached'});
  assert.equal(await page.locator('audio').count(), 0, 'the sound\'s player is gone');
  state = await playerState(video);
  assert.equal(new URL(state.src, studio.origin + '/').searchParams.get('path'), 'rec/clip.mp4');
  if (canPlay.mp4 === '') {
    // Without H.264 the player stays silent, as its subtitle says; the time line still draws.
    await chart(page, 'Values that cite a time window: 1 in 1 slots').waitFor();
    await assertCodecsRow(page);
    return;
  }
  await eventually(async () => assert.ok((await playerState(video)).duration > 7.5, 'the film\'s metadata'));
  const filmLine = chart(page, 'Values that cite a time window: 1 in 1 slots');
  const bar = await findMark(page, filmLine, '0:03 – 0:05');
  await page.mouse.click(bar.x, bar.y);
  await eventually(async () => {
    state = await playerState(video);
    assert.ok(state.currentTime >= 3 && state.currentTime < 5.5 && !state.paused, `from 3 s: ${JSON.stringify(state)}`);
    assert.equal(state.videoWidth, 160, 'the picture is decoded');
  });
  // Seeking from the player itself works on the raw route's ranges too.
  await video.evaluate((media) => { media.currentTime = 6.5; });
  await eventually(async () => {
    state = await playerState(video);
    assert.ok(state.currentTime >= 6.5, `seeked to 6.5 s: ${JSON.stringify(state)}`);
  });
  await video.evaluate((media) => media.pause());
  await assertCodecsRow(page);
});
