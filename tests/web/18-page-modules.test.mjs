// Modules of the page that need no browser, run in Node: the keyed loader
// that drops stale answers, and the one writing of byte ranges.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {keyedLoader} from '../../web/src/lib/loader.js';
import {byteSpanText, groupUS, rangeText, sourceText} from '../../web/src/lib/format.js';

// A promise with its resolve and reject at hand.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return {promise, resolve, reject};
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('a load overtaken by a later one is dropped, whichever answers first', async () => {
  const loader = keyedLoader();
  const seen = [];
  const first = deferred();
  const second = deferred();
  loader.load('a', () => first.promise, (answer) => seen.push('answer ' + answer), (error) => seen.push('error ' + error));
  assert.equal(loader.pending, 'a');
  loader.load('b', () => second.promise, (answer) => seen.push('answer ' + answer));
  assert.equal(loader.pending, 'b');
  second.resolve('B');
  await settle();
  first.reject('A');
  await settle();
  assert.deepEqual(seen, ['answer B']);
  assert.equal(loader.pending, null);
});

test('an answer for a key the page no longer wants is dropped', async () => {
  let wanted = 'x';
  const loader = keyedLoader(() => wanted);
  const seen = [];
  const answer = deferred();
  loader.load('x', () => answer.promise, (a) => seen.push(a));
  wanted = 'y';
  answer.resolve(1);
  await settle();
  assert.deepEqual(seen, []);
  loader.load('y', () => Promise.resolve(2), (a) => seen.push(a));
  await settle();
  assert.deepEqual(seen, [2]);
});

test('cancel drops the load in flight; a fetch that throws is a failure', async () => {
  const loader = keyedLoader();
  const seen = [];
  loader.load('a', () => Promise.resolve('late'), (a) => seen.push(a));
  loader.cancel();
  assert.equal(loader.pending, null);
  loader.load('b', () => { throw new Error('no'); }, null, (error) => seen.push(error.message));
  await settle();
  assert.deepEqual(seen, ['no']);
});

test('byte ranges are written one way', () => {
  const cases = [
    // [start, end, rangeText, byteSpanText]
    [10, 20, '10–19', 'bytes 10–19'],
    [10, 11, '10–10', 'bytes 10–10'],
    [10, 10, '10–10', 'byte 10'],
    [0, 6526, '0–6525', 'bytes 0–6525'],
  ];
  for (const [start, end, range, span] of cases) {
    assert.equal(rangeText(start, end), range, `range ${start}, ${end}`);
    assert.equal(byteSpanText(start, end), span, `span ${start}, ${end}`);
  }
  assert.equal(rangeText(1000, 12346, groupUS), '1,000–12,345');
  assert.equal(sourceText({type: 'bytes', start: 5, end: 9, label: 'every byte'}), 'bytes 5–8 · every byte');
  assert.equal(sourceText({type: 'bytes', start: 5, end: 5}), 'byte 5');
});
