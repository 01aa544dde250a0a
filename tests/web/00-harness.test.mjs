// The harness's own guards: markup that reaches the page as elements, a
// payload's alert and a request outside the studio are all caught.
import assert from 'node:assert/strict';
import {journey, eventually, fileHeading, httpRequest} from './harness.mjs';

journey('00-harness', async (j) => {
  const ws = j.workspace({'a.txt': 'a\n'});
  const studio = await j.studio(ws);
  // The page comes with the policy that the trap's bypass switches off.
  const index = await httpRequest(`${studio.origin}/`);
  assert.equal(index.status, 200);
  assert.equal(index.headers['content-security-policy'],
    "default-src 'self'; img-src 'self' data: blob:; media-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
  const s = await j.open(studio, {fragment: {ws, path: 'a.txt'}, bypassCSP: true});
  const {page} = s;
  await fileHeading(page, 'a.txt').waitFor();
  await s.assertNoScriptRan();

  // Markup parsed into the page: the element and the alert it fires are both seen.
  await page.evaluate(() => {
    const holder = document.createElement('div');
    holder.setAttribute('id', 'harness-probe');
    document.body.append(holder);
    holder['inner' + 'HTML'] = '<img src=x onerror=alert(1)>';
  });
  await eventually(async () => {
    const trap = await s.trap();
    assert.ok(trap.injected.some((t) => t.includes('onerror')), JSON.stringify(trap));
    assert.ok(trap.alerts.includes('alert:1'), JSON.stringify(trap));
  });
  await assert.rejects(() => s.assertNoScriptRan(), /markup from outside texts/);
  assert.ok(s.dialogs.some((d) => d.message === '1'), 'the dialog event was seen');

  // A request to anything but the studio is blocked and recorded.
  await page.evaluate(() => fetch('http://example.org/x').catch(() => null));
  await page.evaluate(() => fetch('http://127.0.0.2:9/x').catch(() => null));
  await eventually(() => assert.equal(s.blocked.length, 2, JSON.stringify(s.blocked)));
  await assert.rejects(() => s.check(), /outside the studio/);

  // Leave a clean page for the journey's own end checks.
  await page.reload();
  await fileHeading(page, 'a.txt').waitFor();
  s.blocked.length = 0;
  s.dialogs.length = 0;
  s.consoleErrors.length = 0;
});
