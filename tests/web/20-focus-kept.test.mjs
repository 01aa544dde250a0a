// The keyboard is never dropped on the page body: a file chosen with Enter in
// the side bar keeps the focus (the arrows go on from it), the supply form's
// Cancel and Supply give it back to "Supply a value…", and a folder row of
// "Add a folder" chosen with Enter hands it to a row of the new listing.
import assert from 'node:assert/strict';
import path from 'node:path';
import {journey, eventually, fileHeading, focused, tabUntil} from './harness.mjs';

// document.activeElement in short, and the Tab stop's title for a file button.
async function active(page) {
  const now = await focused(page);
  const title = await page.evaluate(() => document.activeElement.title || '');
  return {...now, title};
}

journey('20-focus-kept', async (j) => {
  const ws = j.workspace({'a.txt': 'first\n', 'b.txt': 'second\n', 'c.txt': 'third\n'});
  const home = j.workspace({'projects/three/three.txt': 'three\n', 'projects/other/x.txt': 'x\n'}, 'home');
  const projects = path.join(home, 'projects');
  const studio = await j.studio(ws, {home});
  // 800 px: the narrowest window with the side bar beside the page, not a drawer.
  const s = await j.open(studio, {fragment: {ws}, viewport: {width: 800, height: 700}});
  const {page} = s;
  await page.getByRole('heading', {name: 'Choose a file', exact: true}).waitFor();

  // A file chosen with Enter keeps the focus, through the record's arrival too.
  await tabUntil(page, () => (document.activeElement.title || '').startsWith('a.txt\n'), {what: 'a.txt'});
  await page.keyboard.press('Enter');
  await fileHeading(page, 'a.txt').waitFor();
  await page.getByRole('button', {name: 'Supply a value…'}).waitFor();
  let now = await active(page);
  assert.ok(now.title.startsWith('a.txt\n'), `the focus is on a.txt, not on ${now.tag} "${now.text}"`);
  // The arrows go on from it at once.
  await page.keyboard.press('ArrowDown');
  assert.ok((await active(page)).title.startsWith('b.txt\n'), 'ArrowDown moved to b.txt');
  await page.keyboard.press('Enter');
  await fileHeading(page, 'b.txt').waitFor();
  await s.waitForFragment({path: 'b.txt'});
  await page.getByRole('button', {name: 'Supply a value…'}).waitFor();
  now = await active(page);
  assert.ok(now.title.startsWith('b.txt\n'), `the focus is on b.txt, not on ${now.tag} "${now.text}"`);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-current')), 'true');

  // The supply form: Cancel gives the focus back to the button that opened it.
  await tabUntil(page, () => document.activeElement.textContent === 'Supply a value…', {what: 'Supply a value…'});
  await page.keyboard.press('Enter');
  const slotField = page.getByPlaceholder('slot, e.g. claim.place or your own');
  await slotField.waitFor();
  await eventually(async () => assert.equal((await active(page)).label, 'slot, e.g. claim.place or your own'));
  await tabUntil(page, () => document.activeElement.textContent === 'Cancel', {what: 'Cancel'});
  await page.keyboard.press('Enter');
  await slotField.waitFor({state: 'detached'});
  await eventually(async () => assert.equal((await active(page)).text, 'Supply a value…', 'Cancel gives the focus back'));

  // And so does a value supplied with Enter, once the record shows it.
  await page.keyboard.press('Enter');
  await slotField.waitFor();
  await eventually(async () => assert.equal((await active(page)).label, 'slot, e.g. claim.place or your own'));
  await page.keyboard.type('my.note');
  await page.keyboard.press('Tab');
  await page.keyboard.type('kept');
  await page.keyboard.press('Enter');
  await slotField.waitFor({state: 'detached'});
  await page.locator('.record-reader-user').getByText('my.note', {exact: true}).waitFor();
  await eventually(async () => assert.equal((await active(page)).text, 'Supply a value…', 'Supply gives the focus back'));

  // "Add a folder": a folder row chosen with Enter hands the focus on to the
  // new listing: the first folder inside, or, going up, the folder just left.
  await tabUntil(page, () => document.activeElement.textContent === 'Add folder…', {back: true, what: 'Add folder…'});
  await page.keyboard.press('Enter');
  const dialog = page.getByRole('dialog', {name: 'Add a folder'});
  await dialog.getByText('Places', {exact: true}).waitFor();
  await tabUntil(page, () => document.activeElement.textContent === '▸ Home', {what: '▸ Home'});
  await page.keyboard.press('Enter');
  await dialog.getByText(home, {exact: true}).waitFor();
  await eventually(async () => assert.equal((await active(page)).text, '▸ projects', 'the first folder inside Home has the focus'));
  await page.keyboard.press('Enter');
  await dialog.getByText(projects, {exact: true}).waitFor();
  await eventually(async () => assert.equal((await active(page)).text, '▸ other', 'the first folder inside projects has the focus'));
  await page.keyboard.press('Shift+Tab');
  assert.equal((await active(page)).text, '↑ ..');
  await page.keyboard.press('Enter');
  await dialog.getByText(home, {exact: true}).waitFor();
  await eventually(async () => assert.equal((await active(page)).text, '▸ projects', 'going up, the folder just left has the focus'));
  assert.ok(await page.evaluate(() => !!document.activeElement.closest('[role="dialog"]')), 'the focus is in the dialog');
  await page.keyboard.press('Escape');
  await dialog.waitFor({state: 'detached'});
  assert.equal((await active(page)).text, 'Add folder…', 'the dialog gives the focus back');
});
