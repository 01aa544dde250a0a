// Drawing speed of the web interface in headless Chromium, on the real studio:
//  1. a folder of 10 000 files: from the `files` answer's arrival (its body
//     read by the page) to the side bar holding every entry, and to the next
//     painted frame; then one keystroke in the filter field to its redraw;
//  2. the Record tab of a file with 250 values (the `record` answer made up
//     through page.route): from the answer's arrival to the table drawn.
// Goal: under a second each. Prints one line per measure; the medians of
// BENCH_ROUNDS rounds (default 5). Usage: ORV_CLI=… node bench/web/web-bench.mjs
import fs from 'node:fs';
import path from 'node:path';
import {Journey, CLI} from '../../tests/web/harness.mjs';

const FILES = Number(process.env.BENCH_FILES || 10000);
const VALUES = Number(process.env.BENCH_VALUES || 250);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);

// Runs before the page's own script: notes when the body of an answer to
// `route` has been read, and when the page holds `count` elements matching a
// test, then the frame after that.
function timingProbe() {
  const probe = {answers: {}, drawn: null, painted: null, watch: null};
  Object.defineProperty(window, '__bench', {value: probe});
  const original = window.fetch;
  window.fetch = async function benchFetch(input, init) {
    const response = await original.call(this, input, init);
    const url = typeof input === 'string' ? input : input.url;
    const route = /api\/([a-z/.]+)\?/.exec(url);
    if (!route) return response;
    const read = response.json.bind(response);
    response.json = async () => {
      const body = await read();
      (probe.answers[route[1]] ||= []).push(performance.now());
      return body;
    };
    return response;
  };
  probe.arm = (selector, count) => {
    probe.drawn = null;
    probe.painted = null;
    const check = () => {
      if (probe.drawn !== null) return;
      if (document.querySelectorAll(selector).length >= count) {
        probe.drawn = performance.now();
        requestAnimationFrame(() => setTimeout(() => { probe.painted = performance.now(); }, 0));
        observer.disconnect();
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(document, {subtree: true, childList: true});
    check();
  };
  // Armed before the page's own script runs, from what the bench left in storage.
  let armed = null;
  try {
    armed = localStorage.getItem('bench-arm');
  } catch (_) {
    // about:blank has no storage
  }
  if (armed) {
    const {selector, count} = JSON.parse(armed);
    probe.arm(selector, count);
  }
}

async function armAndLoad(page, selector, count, address) {
  await page.evaluate(([sel, n]) => localStorage.setItem('bench-arm', JSON.stringify({selector: sel, count: n})), [selector, count]);
  if (address) {
    await page.goto('about:blank');
    await page.goto(address);
  } else {
    await page.reload();
  }
}

function median(list) {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function line(label, list, goal) {
  const m = median(list);
  const verdict = goal ? (m < goal ? 'ok' : 'SLOW') : '';
  console.log(`${label}: median ${m.toFixed(0)} ms (min ${Math.min(...list).toFixed(0)}, max ${Math.max(...list).toFixed(0)}) ${verdict}`.trimEnd());
}

async function waitFor(page, fn, arg, timeout = 60000) {
  await page.waitForFunction(fn, arg, {timeout, polling: 20});
}

// A record of 5 runs with VALUES values: filled and empty, with bytes, part,
// slot and time sources and a few measures.
function bigRecord(file) {
  const runs = [];
  const per = Math.ceil(VALUES / 5);
  for (let r = 0; r < 5; r++) {
    const values = [];
    for (let i = 0; i < per && r * per + i < VALUES; i++) {
      const slot = `bench${r}.slot_${String(i).padStart(3, '0')}`;
      if (i % 7 === 3) {
        values.push({reader: `bench${r}`, slot, state: 'empty', basis: 'derived', depth: 0, reason: 'the bench leaves it empty'});
        continue;
      }
      values.push({
        reader: `bench${r}`, slot, state: 'filled', basis: i % 3 ? 'derived' : 'stated', depth: 1 + (i % 3),
        value: i % 2 ? {type: 'number', value: i * 1.5, unit: 'Hz'} : {type: 'text', text: `value ${i} of run ${r}`},
        detail: i % 5 === 0 ? 'a detail line' : undefined,
        measures: i % 11 === 0 ? [{name: 'spread', lower: 1, upper: 2, unit: 'Hz', basis: 'derived'}] : undefined,
        sources: [
          {type: 'bytes', start: i * 16, end: i * 16 + 16, label: null},
          i % 4 === 0 ? {type: 'slot', slot: 'file.format'} : {type: 'time', start_s: i, end_s: i + 1},
        ],
      });
    }
    runs.push({reader: `bench${r}`, version: '1', status: 'done', elapsed_ms: 12, values});
  }
  return {...file, runs: [...file.runs, ...runs]};
}

const j = new Journey('bench-web');
try {
  if (!fs.existsSync(CLI)) throw new Error(`no studio program at ${CLI} (set ORV_CLI)`);
  // The folder of FILES files, 100 to a sub-folder.
  const ws = j.workspace({});
  for (let i = 0; i < FILES; i++) {
    const dir = path.join(ws, `d${String(Math.floor(i / 100)).padStart(3, '0')}`);
    if (i % 100 === 0) fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, `file-${String(i).padStart(5, '0')}.txt`), `file ${i}\n`);
  }
  const studio = await j.studio(ws);
  const s = await j.open(studio, {fragment: {ws}});
  const {page} = s;
  await page.context().addInitScript(timingProbe);
  // A file's entry: its tooltip is "{path}", a line break, "{media_type} · {size}".
  const entry = 'aside [title*="\\a"]';
  const list = [];
  const paint = [];
  const filter = [];
  for (let round = 0; round < ROUNDS; round++) {
    await armAndLoad(page, entry, FILES);
    await waitFor(page, () => window.__bench.painted !== null && window.__bench.answers.files);
    const t = await page.evaluate(() => ({answer: window.__bench.answers.files.at(-1), drawn: window.__bench.drawn, painted: window.__bench.painted}));
    list.push(t.drawn - t.answer);
    paint.push(t.painted - t.answer);
    // One keystroke in the filter: the list is drawn anew.
    await page.locator('aside input').first().fill('');
    const typed = await page.evaluate(async () => {
      const input = document.querySelector('aside input');
      const start = performance.now();
      input.value = 'file-0';
      input.dispatchEvent(new Event('input', {bubbles: true}));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - start;
    });
    filter.push(typed);
  }
  console.log(`web, ${FILES} files in ${FILES / 100} folders:`);
  line('  files answer read → list drawn', list, 1000);
  line('  files answer read → next frame painted', paint, 1000);
  line('  one keystroke in the filter → painted', filter, 1000);

  // The Record tab of a file with VALUES values.
  const file = 'd000/file-00000.txt';
  const real = await studio.settledRecord(ws, file);
  const record = bigRecord(real);
  const rows = record.runs.reduce((n, run) => n + run.values.length, 0);
  await page.route('**/api/record?*', (route) => route.fulfill({json: record}));
  const draw = [];
  const redraw = [];
  for (let round = 0; round < ROUNDS; round++) {
    await armAndLoad(page, 'main tbody tr', rows, studio.address({ws, path: file, tab: 'record'}));
    await waitFor(page, () => window.__bench.painted !== null && window.__bench.answers.record);
    const t = await page.evaluate(() => ({answer: window.__bench.answers.record.at(-1), painted: window.__bench.painted}));
    draw.push(t.painted - t.answer);
    // Bytes and back: the tab drawn from the record already held.
    await page.getByRole('tab', {name: 'Bytes', exact: true}).click();
    await page.getByText('00000000', {exact: true}).first().waitFor();
    const back = await page.evaluate(async (count) => {
      const tab = [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Record');
      const start = performance.now();
      tab.click();
      while (document.querySelectorAll('main tbody tr').length < count) await new Promise((r) => setTimeout(r, 1));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - start;
    }, rows);
    redraw.push(back);
  }
  console.log(`web, a record of ${rows} values in ${record.runs.length} runs:`);
  line('  record answer read → table painted', draw, 1000);
  line('  Bytes → Record tab, painted', redraw, 1000);
  if (s.pageErrors.length) console.log('page errors:', s.pageErrors);
} finally {
  await j.close();
}
