// Adding a folder by typing its path and by browsing to it; removing a folder;
// switching workspaces from the drop-down.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {journey, eventually, fileButton, fileHeading} from './harness.mjs';

journey('04-folders', async (j) => {
  const one = j.workspace({'one.txt': 'one\n'}, 'one');
  const two = j.workspace({'two.txt': 'two\n'}, 'two');
  // The folder browser starts at Home, which the studio takes from HOME.
  const home = j.workspace({'projects/three/three.txt': 'three\n', 'projects/other/x.txt': 'x\n'}, 'home');
  const three = path.join(home, 'projects', 'three');
  const studio = await j.studio(one, {home});
  const s = await j.open(studio, {address: studio.url});
  const {page} = s;
  s.allowConsole(/^Failed to load resource: the server responded with a status of 400/);
  await fileButton(page, 'one.txt').waitFor();
  const folder = page.getByTitle('Workspace folder');
  const dialog = page.getByRole('dialog').or(page.locator('.dialog, [class*=dialog]').filter({hasText: 'Add a folder'})).first();

  // Add by typing.
  await page.getByRole('button', {name: 'Add folder…'}).first().click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor();
  await page.getByText('Or choose one:').waitFor();
  // A path that is no folder: the error goes into the dialog's error line.
  await page.getByPlaceholder('Paste a folder path').fill(path.join(two, 'missing'));
  await page.getByRole('button', {name: 'Add', exact: true}).click();
  await dialog.getByText(/No such file or directory/).waitFor();
  // Blanks only: nothing is sent.
  let mark = s.mark();
  await page.getByPlaceholder('Paste a folder path').fill('   ');
  await page.getByRole('button', {name: 'Add', exact: true}).click();
  await page.waitForTimeout(300);
  assert.equal(s.callsSince(mark, 'folders/add').length, 0, 'blanks add nothing');

  mark = s.mark();
  await page.getByPlaceholder('Paste a folder path').fill(two);
  await page.getByRole('button', {name: 'Add', exact: true}).click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor({state: 'detached'});
  assert.deepEqual(s.callsSince(mark, 'folders/add', 'POST').map((r) => r.body), [{path: two}]);
  await s.waitForFragment({ws: two, path: null});
  await eventually(async () => assert.equal(await folder.inputValue(), two));
  await fileButton(page, 'two.txt').waitFor();
  assert.equal(await fileButton(page, 'one.txt').count(), 0, 'the other folder\'s files are gone');
  assert.ok(s.callsSince(mark, 'files').some((r) => r.params.ws === two), 'the file list of the new folder');

  // Add by browsing: the places, then Home › projects › three, "Use this folder".
  await page.getByRole('button', {name: 'Add folder…'}).first().click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor();
  await dialog.getByText('Places', {exact: true}).waitFor();
  await dialog.getByText('▸ Home').click();
  await dialog.getByText(home, {exact: true}).waitFor();
  await dialog.getByText('↑ ..').waitFor();
  await dialog.getByText('▸ projects').click();
  await dialog.getByText(path.join(home, 'projects'), {exact: true}).waitFor();
  await dialog.getByText('▸ other').waitFor();
  // Up and down again.
  await dialog.getByText('↑ ..').click();
  await dialog.getByText(home, {exact: true}).waitFor();
  await dialog.getByText('▸ projects').click();
  await dialog.getByText('▸ three').click();
  await dialog.getByText(three, {exact: true}).waitFor();
  mark = s.mark();
  await dialog.getByRole('button', {name: 'Use this folder'}).click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor({state: 'detached'});
  assert.deepEqual(s.callsSince(mark, 'folders/add', 'POST').map((r) => r.body), [{path: three}]);
  const browsed = s.calls('browse').map((r) => r.params.path ?? null);
  assert.equal(browsed[0], null, 'the browser opens on the places (no path)');
  assert.ok(browsed.includes(home) && browsed.includes(three), `browsed ${browsed}`);
  await s.waitForFragment({ws: three});
  await fileButton(page, 'three.txt').waitFor();
  const options = await folder.locator('option').evaluateAll((list) => list.map((o) => o.value));
  assert.deepEqual([...options].sort(), [one, two, three].sort());

  // The dialog closes on Escape and on its close button too.
  await page.getByRole('button', {name: 'Add folder…'}).first().click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor({state: 'detached'});
  await page.getByRole('button', {name: 'Add folder…'}).first().click();
  await page.getByRole('button', {name: 'Close'}).click();
  await page.getByRole('heading', {name: 'Add a folder'}).waitFor({state: 'detached'});

  // Choose a file, then switch workspaces: path, value and range are cleared.
  await fileButton(page, 'three.txt').click();
  await fileHeading(page, 'three.txt').waitFor();
  mark = s.mark();
  await folder.selectOption(one);
  await s.waitForFragment({ws: one, path: null, value: null, range: null});
  await fileButton(page, 'one.txt').waitFor();
  await page.getByRole('heading', {name: 'Choose a file'}).waitFor();
  assert.ok(s.callsSince(mark, 'files').some((r) => r.params.ws === one));

  // Remove the selected folder from the list: the folder itself stays.
  await folder.selectOption(three);
  await fileButton(page, 'three.txt').waitFor();
  mark = s.mark();
  await page.getByTitle('Remove this folder from the list (the folder is not touched)').click();
  await eventually(() => assert.equal(s.callsSince(mark, 'folders/remove', 'POST').length, 1));
  assert.deepEqual(s.callsSince(mark, 'folders/remove', 'POST')[0].body, {path: three});
  const after = await studio.get('folders');
  assert.ok(!after.folders.includes(three));
  await eventually(async () => {
    const left = await folder.locator('option').evaluateAll((list) => list.map((o) => o.value));
    assert.ok(!left.includes(three), `removed from the drop-down: ${left}`);
  });
  await s.waitForFragment({ws: after.last});
  assert.equal(await folder.inputValue(), after.last);
  assert.ok(fs.existsSync(path.join(three, 'three.txt')), 'the folder is not touched');
});
