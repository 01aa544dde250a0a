// Hostile texts — a file named like markup, markup in its content, in supplied
// values, notes and names, and in error messages — are shown as text on every
// one of the seven tabs and never run. The page runs with its content security
// policy bypassed, so that markup that did get in would run and be caught.
import assert from 'node:assert/strict';
import {journey, HOSTILE_NAME, HOSTILE_CONTENT, supplyHostile, fileButton, fileHeading, tab} from './harness.mjs';

journey('06-hostile', async (j) => {
  const ws = j.workspace({[HOSTILE_NAME]: HOSTILE_CONTENT, 'plain.txt': 'plain\n'});
  const studio = await j.studio(ws);
  await supplyHostile(studio, ws, HOSTILE_NAME);
  await studio.settledRecord(ws, HOSTILE_NAME);
  const s = await j.open(studio, {fragment: {ws}, bypassCSP: true});
  const {page} = s;
  s.allowConsole(/^Failed to load resource: the server responded with a status of (400|500)/);

  // The side bar and the head show the name as it is.
  await fileButton(page, HOSTILE_NAME).waitFor();
  await s.assertNoScriptRan();
  await page.locator('aside').getByText(HOSTILE_NAME, {exact: true}).waitFor();
  await fileButton(page, HOSTILE_NAME).click();
  await page.waitForTimeout(300);
  await s.assertNoScriptRan();
  await fileHeading(page, HOSTILE_NAME).waitFor();
  await page.getByText('<img src=x onerror=alert(5)>', {exact: true}).waitFor();
  await page.getByText('<b onmouseover=alert(6)>bold</b>', {exact: true}).waitFor();
  await page.getByText(/^entered by <svg onload=alert\(7\)> at /).waitFor();
  await s.assertNoScriptRan();

  // Every tab, with a hover over what it draws.
  for (const label of ['Record', 'Bytes', 'Structure', 'Provenance', 'Schemas', 'Views', 'Export']) {
    await tab(page, label).click();
    await s.waitForFragment({tab: label.toLowerCase()});
    await page.waitForTimeout(300);
    const things = [
      ...(await page.locator('main svg text, main svg circle, main svg rect').all()).slice(0, 25),
      ...(await page.locator('main button, main code').all()).slice(0, 10),
    ];
    for (const element of things) {
      if (await element.isVisible()) await element.hover({timeout: 500}).catch(() => {});
    }
    await s.assertNoScriptRan();
  }

  // The Bytes tab's text view shows the markup of the content as text.
  await tab(page, 'Bytes').click();
  await page.getByRole('button', {name: 'Text', exact: true}).click();
  await page.getByText('<script>alert(2)</script>', {exact: false}).first().waitFor();
  await s.assertNoScriptRan();

  // A value chosen on the Record tab: its texts in the Bytes toolbar and the Provenance graph.
  await tab(page, 'Record').click();
  await page.getByRole('row').filter({hasText: '<img src=x onerror=alert(5)>'}).first().click();
  await tab(page, 'Provenance').click();
  await page.getByText(/^How /).first().waitFor();
  await s.assertNoScriptRan();

  // The supply form: hint and error lines with markup the person typed.
  await tab(page, 'Record').click();
  await page.getByRole('button', {name: 'Supply a value…'}).click();
  await page.getByPlaceholder('slot, e.g. claim.place or your own').fill('<img src=x onerror=alert(10)>');
  await page.getByPlaceholder('value', {exact: true}).fill('<img src=x onerror=alert(11)>');
  await page.getByRole('button', {name: 'Supply', exact: true}).click();
  await page.getByText('a slot name holds letters, digits, \'.\', \'_\' and \'-\' only').waitFor();
  await s.assertNoScriptRan();

  // An error answer made of markup, where the main area shows it.
  await page.route('**/api/record?*', (route) => route.fulfill({
    status: 500, contentType: 'application/json', body: JSON.stringify({error: '<img src=x onerror=alert(12)>'}),
  }));
  await fileButton(page, 'plain.txt').click();
  await page.getByText('<img src=x onerror=alert(12)>').first().waitFor();
  await page.unroute('**/api/record?*');

  // A folder whose path is markup: the dialog's error line.
  await page.getByRole('button', {name: 'Add folder…'}).first().click();
  await page.getByPlaceholder('Paste a folder path').fill('/nowhere/<img src=x onerror=alert(13)>');
  await page.getByRole('button', {name: 'Add', exact: true}).click();
  await page.getByText('/nowhere/<img src=x onerror=alert(13)>: No such file or directory').waitFor();
  await s.assertNoScriptRan();
  await page.keyboard.press('Escape');

  // The tooltip of the file in the side bar holds the name as text too.
  const title = await fileButton(page, HOSTILE_NAME).getAttribute('title');
  assert.ok(title.startsWith(HOSTILE_NAME + '\n'), title);
});
