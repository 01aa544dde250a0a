// Polling: a record with a `running` run is asked for again every 1500 ms until
// no run is running, and only `record` is asked for. Switching files while a
// poll is in flight never shows the other file's record.
import assert from 'node:assert/strict';
import {journey, eventually, fileButton, fileHeading, sleep} from './harness.mjs';

const RUNNING = {reader: 'imprints', version: '1', status: 'running', elapsed_ms: 0, values: []};

function recordPath(request) {
  return new URL(request.url()).searchParams.get('path');
}

journey('05-polling', async (j) => {
  const ws = j.workspace({'a.txt': 'the first file\n', 'b.txt': 'the second file\n'});
  const studio = await j.studio(ws);
  await studio.settledRecord(ws, 'a.txt');
  await studio.settledRecord(ws, 'b.txt');

  // a.txt: the first two answers hold a running run, then it is done.
  let answersForA = 0;
  let runningAnswers = 2;
  let delayNext = 0;
  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  await page.route('**/api/record?*', async (route) => {
    if (recordPath(route.request()) !== 'a.txt') return route.fallback();
    const response = await route.fetch();
    const record = await response.json();
    answersForA += 1;
    if (answersForA <= runningAnswers) record.runs.push({...RUNNING});
    if (delayNext) {
      const wait = delayNext;
      delayNext = 0;
      await sleep(wait);
    }
    await route.fulfill({response, json: record});
  });

  await fileButton(page, 'a.txt').click();
  await fileHeading(page, 'a.txt').waitFor();
  const start = s.mark();
  await page.getByText(' · running: imprints').or(page.getByText(/ · running: imprints$/)).first().waitFor();
  // The head's line loses "running:" with the last poll.
  await eventually(async () => {
    const head = await page.getByText(/slots filled/).first().innerText();
    assert.ok(!head.includes('running:'), head);
  }, {timeout: 8000});
  const polls = s.calls('record').filter((r) => r.params.path === 'a.txt');
  assert.equal(polls.length, 3, 'the first answer and two polls');
  for (let i = 1; i < polls.length; i++) {
    const gap = polls[i].at - polls[i - 1].at;
    assert.ok(gap >= 1400 && gap < 3000, `a poll every 1500 ms (gap ${gap} ms)`);
  }
  // A poll asks for the record only.
  assert.equal(s.calls('structure').filter((r) => r.params.path === 'a.txt').length, 1, 'structure once');
  assert.deepEqual([...new Set(s.callsSince(start).map((r) => r.route))].filter((r) => r !== 'record'), [],
    'nothing but record while polling');
  // And polling stops.
  await sleep(3200);
  assert.equal(s.calls('record').filter((r) => r.params.path === 'a.txt').length, 3, 'no poll once nothing runs');

  // Now a.txt keeps running; its next poll answer is held back while b.txt is chosen.
  runningAnswers = Infinity;
  await fileButton(page, 'b.txt').click();
  await fileHeading(page, 'b.txt').waitFor();
  await fileButton(page, 'a.txt').click();
  await fileHeading(page, 'a.txt').waitFor();
  await page.getByText(/running: imprints/).first().waitFor();
  delayNext = 2500;
  const before = s.calls('record').filter((r) => r.params.path === 'a.txt').length;
  await eventually(() => assert.equal(s.calls('record').filter((r) => r.params.path === 'a.txt').length, before + 1,
    'the poll has gone out'), {timeout: 4000, interval: 20});
  await page.evaluate(() => {
    window.__headings = [];
    new MutationObserver(() => {
      for (const h of document.querySelectorAll('h1, h2')) window.__headings.push(h.textContent);
    }).observe(document.body, {subtree: true, childList: true, characterData: true});
  });
  await fileButton(page, 'b.txt').click();
  await fileHeading(page, 'b.txt').waitFor();
  await page.evaluate(() => { window.__headings = []; });
  // Wait until the held-back answer has been delivered, and a while more.
  await sleep(3000);
  await fileHeading(page, 'b.txt').waitFor();
  const headings = await page.evaluate(() => window.__headings);
  assert.ok(!headings.includes('a.txt'), `a.txt's record never shows after b.txt was chosen: ${headings}`);
  assert.equal(await page.getByText('the first file').count(), 0);
  assert.equal(await page.getByText(/running: imprints/).count(), 0, 'b.txt runs nothing');
  const afterSwitch = s.calls('record').filter((r) => r.params.path === 'a.txt').length;
  await sleep(1800);
  assert.equal(s.calls('record').filter((r) => r.params.path === 'a.txt').length, afterSwitch,
    'no more polls of a.txt once b.txt is chosen');
  assert.equal(s.calls('record').filter((r) => r.params.path === 'b.txt').length, 2, 'b.txt loaded once per choice, never polled');
});
