// The Export tab: the record JSON is downloaded from the page itself; each
// export link carries the token, is answered as an attachment with its own
// file name, and parses: JSON by JSON.parse, TriG by serdi, the LinkML YAML by
// python3's yaml module (or ruby's), when one of them is there.
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {journey, fileHeading, haveCommand, httpRequest} from './harness.mjs';

function yamlParser() {
  if (haveCommand('python3') && spawnSync('python3', ['-c', 'import yaml']).status === 0) {
    return {name: 'python3 yaml', run: (file) => spawnSync('python3', ['-c',
      'import sys, yaml; d = yaml.safe_load(open(sys.argv[1], encoding="utf-8")); assert isinstance(d, dict) and "slots" in d, "no slots"',
      file], {encoding: 'utf8'})};
  }
  if (haveCommand('ruby')) {
    return {name: 'ruby psych', run: (file) => spawnSync('ruby', ['-ryaml', '-e',
      'd = YAML.safe_load(File.read(ARGV[0])); raise "no slots" unless d.is_a?(Hash) && d.key?("slots")', file],
    {encoding: 'utf8'})};
  }
  return null;
}

const ENTRIES = [
  ['This record (JSON)', 'Every reader run on this file: values, bases, depths, sources, reasons, and the readers\' native reports.'],
  ['This file\'s provenance (TriG)', 'A named graph: the file as prov:Entity by its digest, each reader run as prov:Activity, each value derived from byte ranges (#bytes=a-b) and time windows (#t=a,b).'],
  ['The folder\'s records (JSON)', 'Every file\'s record as it stands now (readers still running are marked running).'],
  ['The folder\'s provenance (TriG)', 'One named graph per file.'],
  ['Slot catalogue (LinkML)', 'Every slot of this build, with its reader; import it into your own schemas.'],
];

journey('12-export', async (j) => {
  const ws = j.workspace({'notes.txt': 'Recorded at 2026-11-15T08:00:00Z.\n', 'other.txt': 'other\n'});
  const studio = await j.studio(ws);
  const record = await studio.settledRecord(ws, 'notes.txt');
  await studio.settledRecord(ws, 'other.txt');
  const out = j.temp('downloads');
  const s = await j.open(studio, {fragment: {ws, path: 'notes.txt', tab: 'export'}});
  const {page} = s;
  await fileHeading(page, 'notes.txt').waitFor();
  for (const [title, description] of ENTRIES) {
    await page.getByText(title, {exact: true}).waitFor();
    await page.getByText(description, {exact: true}).waitFor();
  }
  await page.getByText('orvane-studio-cli annotate FILE --json', {exact: true}).waitFor();
  await page.getByText('orvane-studio-cli prov FOLDER > provenance.trig', {exact: true}).waitFor();
  await page.getByText(/^From a terminal: /).waitFor();

  // This record: saved by the page from what it holds, no call to the studio.
  const mark = s.mark();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', {name: 'Download', exact: true}).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'notes.txt.record.json');
  const saved = path.join(out, download.suggestedFilename());
  await download.saveAs(saved);
  const text = fs.readFileSync(saved, 'utf8');
  assert.ok(text.startsWith('{\n  "'), 'two-space indent');
  assert.deepEqual(JSON.parse(text), record);
  assert.deepEqual(s.callsSince(mark).map((r) => r.route), [], 'no call to the studio');

  // The four links.
  const links = page.getByRole('link', {name: 'Download', exact: true});
  assert.equal(await links.count(), 4);
  const expected = [
    {route: 'export/prov.trig', params: {ws, path: 'notes.txt'}, name: 'provenance.trig', type: 'application/trig; charset=utf-8'},
    {route: 'export/records.json', params: {ws}, name: 'records.json', type: 'application/json'},
    {route: 'export/prov.trig', params: {ws}, name: 'provenance.trig', type: 'application/trig; charset=utf-8'},
    {route: 'catalogue.yaml', params: {}, name: 'orvane-studio-slots.linkml.yaml', type: 'application/yaml; charset=utf-8'},
  ];
  const yaml = yamlParser();
  for (let i = 0; i < expected.length; i++) {
    const want = expected[i];
    const link = links.nth(i);
    const href = new URL(await link.getAttribute('href'), studio.origin + '/');
    assert.equal(href.pathname, `/api/${want.route}`);
    assert.deepEqual([...href.searchParams.keys()], [...Object.keys(want.params), 't'], 't comes last');
    assert.deepEqual(Object.fromEntries(href.searchParams), {...want.params, t: studio.token});

    // The browser saves it under the studio's file name.
    const [saving] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(saving.suggestedFilename(), want.name);
    const file = path.join(out, `${i}-${want.name}`);
    await saving.saveAs(file);
    const body = fs.readFileSync(file, 'utf8');

    // And the answer itself: an attachment with that name, no Cache-Control.
    const answer = await httpRequest(href.toString());
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['content-disposition'], `attachment; filename="${want.name}"`);
    assert.equal(answer.headers['content-type'], want.type);
    assert.equal(answer.headers['cache-control'], undefined);

    if (want.name === 'records.json') {
      const document = JSON.parse(body);
      assert.deepEqual(Object.keys(document), ['product', 'records', 'version']);
      assert.equal(document.product, 'Orvane Studio');
      assert.deepEqual(document.records.map((r) => r.file.path).sort(), ['notes.txt', 'other.txt']);
    } else if (want.name === 'provenance.trig') {
      assert.match(body, /^@prefix /m);
      assert.ok(body.includes(record.sha256), 'the file by its digest');
      const parsed = spawnSync('serdi', ['-i', 'trig', '-o', 'nquads', file], {encoding: 'utf8'});
      assert.equal(parsed.status, 0, `serdi reads the TriG: ${parsed.stderr}`);
      assert.ok(parsed.stdout.split('\n').filter(Boolean).length > 10, 'some quads');
      if (!want.params.path) assert.ok(body.includes('other.txt'), 'the folder export holds every file');
    } else {
      assert.match(body, /^id: /m);
      assert.match(body, /^slots:/m);
      if (yaml) {
        const parsed = yaml.run(file);
        assert.equal(parsed.status, 0, `${yaml.name} reads the YAML: ${parsed.stderr}`);
      }
    }
  }
  // A link without the token is refused: the token is what makes them work.
  const bare = await httpRequest(`${studio.origin}/api/export/records.json?ws=${encodeURIComponent(ws)}`);
  assert.equal(bare.status, 401);
});
