// The end-to-end harness: fixture workspaces, the real studio server, and a
// headless Chromium kept off the network, watched for page errors, stray
// requests and any script that hostile texts might smuggle in.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {fileURLToPath} from 'node:url';
import zlib from 'node:zlib';
import {chromium} from 'playwright-core';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(HERE, '..', '..');
export const CLI = process.env.ORV_CLI
  ? path.resolve(process.env.ORV_CLI)
  : path.join(REPO, 'build', 'bin', 'orvane-studio-cli');
export const SHOTS = path.join(REPO, 'build', 'e2e-screenshots');
export const HOSTILE_NAME = '<img src=x onerror=alert(1)>.txt';

// ---------------------------------------------------------------- utilities

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Retries fn until it stops throwing; the last failure is the one reported.
export async function eventually(fn, {timeout = 8000, interval = 100} = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await fn();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await sleep(interval);
  }
}

export function escapeRegExp(text) {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch (_) {
        // not here
      }
    }
  }
  return null;
}

export function haveCommand(name) {
  return findOnPath([name]) !== null;
}

export const CHROMIUM = process.env.ORV_CHROMIUM || findOnPath(['chromium', 'chromium-browser']);

function mkdtemp(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'orv-e2e-' + prefix + '-'));
}

// ---------------------------------------------------------------- fixtures

// Each maker writes one file at an absolute path.
export const make = {
  text: (content) => (file) => fs.writeFileSync(file, content),
  bytes: (buffer) => (file) => fs.writeFileSync(file, buffer),
  wav: (seconds = 20, hz = 440) => (file) =>
    ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=${hz}:sample_rate=8000:duration=${seconds}`,
      '-c:a', 'pcm_s16le', file]),
  // Grid hum: 50 Hz wandering by ±20 mHz over 40 s, its 2nd and 3rd harmonics, faint noise.
  humWav: (seconds = 60) => (file) => {
    const hum = '2*PI*50*t-0.8*cos(2*PI*t/40)';
    ffmpeg(['-f', 'lavfi', '-i',
      `aevalsrc=0.1*sin(${hum})+0.03*sin(2*(${hum}))+0.03*sin(3*(${hum}))+0.004*(random(7)-0.5):s=8000:d=${seconds}`,
      '-c:a', 'pcm_s16le', file]);
  },
  mp4: (seconds = 8) => (file) =>
    ffmpeg(['-f', 'lavfi', '-i', `testsrc=size=160x120:rate=10:duration=${seconds}`,
      '-f', 'lavfi', '-i', `sine=frequency=330:duration=${seconds}`,
      '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', file]),
  png: (width = 64, height = 48) => (file) => fs.writeFileSync(file, pngBytes(width, height)),
  gpx: (fixes = 30) => (file) => fs.writeFileSync(file, gpxText(fixes)),
  // A file of `size` bytes that holds data only at its two ends.
  sparse: (size, tail) => (file) => {
    fs.writeFileSync(file, 'SPARSE-HEAD\n');
    fs.truncateSync(file, size);
    const fd = fs.openSync(file, 'r+');
    try {
      fs.writeSync(fd, Buffer.from(tail), 0, tail.length, size - tail.length);
    } finally {
      fs.closeSync(fd);
    }
  },
};

function ffmpeg(args) {
  const done = spawnSync('ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args], {encoding: 'utf8'});
  if (done.status !== 0) throw new Error('ffmpeg failed: ' + (done.stderr || done.error));
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffer) {
  let c = 0xffffffff;
  for (const b of buffer) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB picture: a colour gradient, so that it is visibly drawn.
export function pngBytes(width, height) {
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      row[1 + x * 3] = Math.round((255 * x) / Math.max(1, width - 1));
      row[2 + x * 3] = Math.round((255 * y) / Math.max(1, height - 1));
      row[3 + x * 3] = 160;
    }
    rows.push(row);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// A walk with elevation and heart rate, one fix every 10 s.
export function gpxText(fixes) {
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<gpx version="1.1" creator="orvane-e2e" xmlns="http://www.topografix.com/GPX/1/1"' +
      ' xmlns:gpxtpx="http://www.garmin.com/xmlschemas/TrackPointExtension/v1">',
    '  <trk><name>Test walk</name><trkseg>',
  ];
  const start = Date.UTC(2026, 10, 15, 8, 0, 0);
  for (let i = 0; i < fixes; i++) {
    const lat = (51.052 + i * 0.00037).toFixed(6);
    const lon = (13.737 + i * 0.00051 + (i % 5) * 0.0001).toFixed(6);
    const time = new Date(start + i * 10000).toISOString().replace('.000Z', 'Z');
    lines.push(`    <trkpt lat="${lat}" lon="${lon}"><ele>${112 + (i % 7)}.0</ele><time>${time}</time>` +
      `<extensions><gpxtpx:TrackPointExtension><gpxtpx:hr>${100 + ((i * 3) % 40)}</gpxtpx:hr>` +
      '</gpxtpx:TrackPointExtension></extensions></trkpt>');
  }
  lines.push('  </trkseg></trk>', '</gpx>', '');
  return lines.join('\n');
}

// Markup in a text file's content: a date, a coordinate and an address for
// the text reader to quote back.
export const HOSTILE_CONTENT = [
  '<script>alert(2)</script> written 2026-11-15T08:00:00Z',
  'at 51.0535, 13.7416 <img src=x onerror=alert(3)>',
  'see https://example.org/<svg/onload=alert(4)>',
  '',
].join('\n');

// Supplies two values whose note, name and (for the first) value are markup.
export async function supplyHostile(studio, ws, filePath) {
  await studio.post('supply', {ws, path: filePath, slot: 'hostile.value', value: '<img src=x onerror=alert(5)>',
    note: '<b onmouseover=alert(6)>bold</b>', who: '<svg onload=alert(7)>'});
  await studio.post('supply', {ws, path: filePath, slot: 'claim.place', value: '48.85, 2.35',
    note: '"><img src=x onerror=alert(8)>', who: '\'><script>alert(9)</script>'});
}

// ---------------------------------------------------------------- the studio

// One HTTP exchange on a connection of its own, so that nothing is left open
// when a journey ends. Resolves to {status, headers, body: Buffer}.
export function httpRequest(url, {method = 'GET', headers = {}, body, timeout = 30000} = {}) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, {method, headers, agent: false, timeout}, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks)}));
      response.on('error', reject);
    });
    request.on('timeout', () => request.destroy(new Error(`no answer from ${url}`)));
    request.on('error', reject);
    request.end(body);
  });
}

export class Studio {
  constructor(proc, url, config) {
    this.proc = proc;
    this.url = url;
    this.config = config;
    const found = /^http:\/\/127\.0\.0\.1:(\d+)\/#t=([0-9a-fA-F]+)/.exec(url);
    this.port = Number(found[1]);
    this.token = found[2];
    this.origin = `http://127.0.0.1:${this.port}`;
    this.exited = new Promise((resolve) => {
      if (proc.exitCode !== null || proc.signalCode !== null) resolve();
      else proc.once('exit', () => resolve());
    });
  }

  // The page address with a fragment of our own (t first, as the program writes it).
  address(fragment = {}) {
    const query = new URLSearchParams({t: this.token});
    for (const [key, value] of Object.entries(fragment)) {
      if (value !== undefined && value !== null) query.set(key, String(value));
    }
    return `${this.origin}/#${query.toString()}`;
  }

  async get(route, params = {}) {
    const response = await httpRequest(`${this.origin}/api/${route}?${new URLSearchParams(params)}`, {
      headers: {'X-Studio-Token': this.token},
    });
    const answer = JSON.parse(response.body.toString('utf8'));
    if (response.status >= 300) throw new Error(`${route}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  }

  async post(route, body = {}) {
    const response = await httpRequest(`${this.origin}/api/${route}`, {
      method: 'POST',
      headers: {'X-Studio-Token': this.token, 'Content-Type': 'application/json'},
      body: JSON.stringify(body),
    });
    const answer = JSON.parse(response.body.toString('utf8'));
    if (response.status >= 300) throw new Error(`${route}: ${response.status} ${JSON.stringify(answer)}`);
    return answer;
  }

  // Asks for the record until no reader is still running (the background worker).
  async settledRecord(ws, filePath, timeout = 20000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const record = await this.get('record', {ws, path: filePath});
      if (!record.runs.some((run) => run.status === 'running') || Date.now() > deadline) return record;
      await sleep(100);
    }
  }

  // POST quit, then make sure the process is gone.
  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      try {
        await httpRequest(`${this.origin}/api/quit`, {
          method: 'POST',
          headers: {'X-Studio-Token': this.token, 'Content-Type': 'application/json'},
          body: '{}',
          timeout: 3000,
        });
      } catch (_) {
        // the studio may end while it answers
      }
      let timer;
      const ended = await Promise.race([
        this.exited.then(() => true),
        new Promise((resolve) => { timer = setTimeout(() => resolve(false), 3000); }),
      ]);
      clearTimeout(timer);
      if (!ended) {
        this.proc.kill('SIGKILL');
        await this.exited;
      }
    }
  }
}

// Studios still running when the test process ends (a journey cut short by
// its time limit) are killed with it.
const liveStudios = new Set();
process.on('exit', () => {
  for (const proc of liveStudios) {
    try {
      proc.kill('SIGKILL');
    } catch (_) {
      // already gone
    }
  }
});

// Starts `orvane-studio-cli serve --no-open --port 0 WORKSPACE` with a config
// folder of its own and HOME pointing where the folder browser should start.
export async function startStudio(workspace, {config, home, env = {}} = {}) {
  assert.ok(fs.existsSync(CLI), `the studio program is missing: ${CLI} (set ORV_CLI)`);
  const args = ['serve', '--no-open', '--port', '0'];
  if (workspace) args.push(workspace);
  const proc = spawn(CLI, args, {
    env: {...process.env, ORV_STUDIO_CONFIG: config, HOME: home || config, ...env},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  let err = '';
  proc.stderr.on('data', (chunk) => { err += chunk; });
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`the studio printed no address: ${out}${err}`));
    }, 20000);
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const line = out.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line) {
        clearTimeout(timer);
        resolve(line.trim());
      }
    });
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the studio ended (${code}) before printing its address: ${out}${err}`));
    });
  });
  proc.stdout.resume();
  liveStudios.add(proc);
  proc.once('exit', () => liveStudios.delete(proc));
  return new Studio(proc, url, config);
}

// ---------------------------------------------------------------- the browser

function launchArgs() {
  const args = [
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    '--disable-default-apps',
    '--disable-sync',
    '--metrics-recording-only',
    '--no-default-browser-check',
    // Name resolution fails for every host but the studio's address.
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    // The journeys play media from script, without a click on the player.
    '--autoplay-policy=no-user-gesture-required',
  ];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.unshift('--no-sandbox');
  return args;
}

// Runs in the page before its own script: watches for anything a hostile text
// could turn into running script.
function installTrap() {
  const trap = {alerts: [], injected: [], violations: []};
  Object.defineProperty(window, '__xss', {value: trap, writable: false, configurable: false});
  for (const name of ['alert', 'confirm', 'prompt']) {
    const original = window[name];
    window[name] = function trapped(message) {
      trap.alerts.push(name + ':' + String(message));
      return original.call(window, message);
    };
  }
  document.addEventListener('securitypolicyviolation', (event) => {
    trap.violations.push(`${event.violatedDirective} ${event.blockedURI} ${event.sample || ''}`);
  });
  const look = (node) => {
    if (!node || node.nodeType !== 1) return;
    const all = [node, ...node.querySelectorAll('*')];
    for (const element of all) {
      const tag = element.tagName.toUpperCase();
      if (tag === 'SCRIPT') {
        const src = element.getAttribute('src') || '';
        if (!/(^|\/)assets\/studio\.js$/.test(src)) trap.injected.push('script ' + src + ' ' + element.textContent);
      }
      if (tag === 'IFRAME' || tag === 'OBJECT' || tag === 'EMBED') trap.injected.push(tag.toLowerCase());
      if (tag === 'IMG' && element.getAttribute('src') === 'x') trap.injected.push('img src=x');
      for (const attribute of element.attributes) {
        if (/^on/i.test(attribute.name)) trap.injected.push(`${tag.toLowerCase()} ${attribute.name}=${attribute.value}`);
        if (/^(href|src|action|formaction|xlink:href|data|poster)$/i.test(attribute.name) &&
          /^\s*javascript:/i.test(attribute.value)) {
          trap.injected.push(`${tag.toLowerCase()} ${attribute.name}=${attribute.value}`);
        }
      }
    }
  };
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') look(record.target);
      for (const node of record.addedNodes) look(node);
    }
  }).observe(document, {subtree: true, childList: true, attributes: true});
}

export class Session {
  constructor(journey, studio, context, page) {
    this.journey = journey;
    this.studio = studio;
    this.context = context;
    this.page = page;
    this.requests = [];      // every API request: {method, route, params, body, at}
    this.pageErrors = [];
    this.consoleErrors = [];
    this.dialogs = [];
    this.blocked = [];
    this.allowedConsole = [];
    this.allowedDialogs = [];
    this.closed = false;
  }

  // Console errors a journey provokes on purpose (a failing route it fakes).
  allowConsole(pattern) {
    this.allowedConsole.push(pattern);
  }

  allowDialog(pattern) {
    this.allowedDialogs.push(pattern);
  }

  calls(route, method) {
    return this.requests.filter((r) => (route === undefined || r.route === route) && (!method || r.method === method));
  }

  mark() {
    return this.requests.length;
  }

  callsSince(mark, route, method) {
    return this.requests.slice(mark).filter((r) => (route === undefined || r.route === route) && (!method || r.method === method));
  }

  // The address fragment as an object.
  async fragment() {
    const hash = await this.page.evaluate(() => location.hash.slice(1));
    return Object.fromEntries(new URLSearchParams(hash));
  }

  async waitForFragment(expected, timeout = 8000) {
    return eventually(async () => {
      const fragment = await this.fragment();
      for (const [key, value] of Object.entries(expected)) {
        if (value === null) assert.equal(fragment[key], undefined, `fragment ${key}`);
        else assert.equal(fragment[key], String(value), `fragment ${key}`);
      }
      return fragment;
    }, {timeout});
  }

  async trap() {
    return this.page.evaluate(() => window.__xss);
  }

  // Nothing ran that should not have: no injected element or handler, no alert
  // from a payload, no blocked inline script.
  async assertNoScriptRan() {
    const trap = await this.trap();
    assert.ok(trap, 'the page trap is missing');
    assert.deepEqual(trap.injected, [], 'markup from outside texts reached the page as elements');
    assert.deepEqual(trap.violations, [], 'the content security policy blocked something');
    const payloadAlerts = trap.alerts.filter((a) => /^(alert|confirm|prompt):\d+$/.test(a));
    assert.deepEqual(payloadAlerts, [], 'a payload called alert');
    const payloadDialogs = this.dialogs.filter((d) => /^\d+$/.test(d.message));
    assert.deepEqual(payloadDialogs, [], 'a payload opened a dialog');
  }

  async screenshot(name) {
    fs.mkdirSync(SHOTS, {recursive: true});
    await this.page.screenshot({path: path.join(SHOTS, name + '.png'), fullPage: false});
  }

  async check() {
    assert.deepEqual(this.blocked, [], 'the page asked for something outside the studio');
    assert.deepEqual(this.pageErrors, [], 'the page threw');
    const console = this.consoleErrors.filter((text) => !this.allowedConsole.some((p) => p.test(text)));
    assert.deepEqual(console, [], 'console errors');
    const dialogs = this.dialogs.filter((d) => !this.allowedDialogs.some((p) => p.test(d.message)));
    assert.deepEqual(dialogs.map((d) => d.message), [], 'unexpected dialogs');
    await this.assertNoScriptRan();
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    await this.context.close().catch(() => {});
  }
}

// One journey: its temp folders, studios and browser sessions, all cleaned up
// at its end; the screenshot of its end state (or of the failure).
export class Journey {
  constructor(name) {
    this.name = name;
    this.temps = [];
    this.studios = [];
    this.sessions = [];
  }

  temp(prefix = 'tmp') {
    const dir = mkdtemp(prefix);
    this.temps.push(dir);
    return dir;
  }

  // entries: relative path → maker (a function of the absolute path) or text.
  workspace(entries, prefix = 'ws') {
    const root = fs.realpathSync(this.temp(prefix));
    for (const [relative, maker] of Object.entries(entries)) {
      const file = path.join(root, relative);
      fs.mkdirSync(path.dirname(file), {recursive: true});
      if (typeof maker === 'function') maker(file);
      else fs.writeFileSync(file, maker);
    }
    return root;
  }

  async studio(workspace, options = {}) {
    const config = options.config || this.temp('config');
    const studio = await startStudio(workspace, {...options, config});
    this.studios.push(studio);
    return studio;
  }

  // A fresh browser profile on the studio's address (fragment as given).
  async open(studio, {fragment = {}, bypassCSP = false, viewport = {width: 1400, height: 900}, address} = {}) {
    assert.ok(CHROMIUM, 'no chromium on PATH');
    const profile = this.temp('profile');
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: launchArgs(),
      viewport,
      colorScheme: 'light',
      acceptDownloads: true,
      bypassCSP,
      timeout: 30000,
    });
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(10000);
    const session = new Session(this, studio, context, page);
    this.sessions.push(session);
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.protocol === 'http:' && url.hostname === '127.0.0.1' && Number(url.port) === studio.port) {
        return route.fallback();
      }
      session.blocked.push(route.request().url());
      return route.abort('blockedbyclient');
    });
    // ORV_E2E_STUDIO_JS serves that file as the page's script: a way to try a
    // change of the interface (or a deliberate fault) without rebuilding.
    if (process.env.ORV_E2E_STUDIO_JS) {
      const script = fs.readFileSync(process.env.ORV_E2E_STUDIO_JS);
      await context.route(`${studio.origin}/assets/studio.js`, (route) =>
        route.fulfill({status: 200, contentType: 'text/javascript; charset=utf-8', body: script}));
    }
    await context.addInitScript(installTrap);
    context.on('request', (request) => {
      const url = new URL(request.url());
      if (url.origin !== studio.origin || !url.pathname.startsWith('/api/')) return;
      let body = null;
      if (request.method() === 'POST') {
        try {
          body = JSON.parse(request.postData() || 'null');
        } catch (_) {
          body = request.postData();
        }
      }
      session.requests.push({
        method: request.method(),
        route: url.pathname.slice('/api/'.length),
        params: Object.fromEntries(url.searchParams),
        body,
        at: Date.now(),
      });
    });
    page.on('pageerror', (error) => session.pageErrors.push(String(error && error.stack || error)));
    page.on('console', (message) => {
      if (message.type() === 'error') session.consoleErrors.push(message.text());
    });
    page.on('dialog', (dialog) => {
      session.dialogs.push({type: dialog.type(), message: dialog.message()});
      dialog.accept().catch(() => {});
    });
    await page.goto(address || studio.address(fragment));
    return session;
  }

  async close() {
    for (const session of this.sessions) await session.close();
    for (const studio of this.studios) await studio.stop();
    for (const dir of this.temps) fs.rmSync(dir, {recursive: true, force: true});
  }
}

// A journey as a test of node:test. fn(j) gets the Journey; its last session's
// end state is photographed as build/e2e-screenshots/<name>.png and checked
// for page errors, stray requests and script from hostile texts.
export function journey(name, fn, {timeout = 120000, skip} = {}) {
  test(name, {timeout, skip}, async () => {
    const j = new Journey(name);
    try {
      await fn(j);
      const last = j.sessions.filter((s) => !s.closed).at(-1);
      if (last) await last.screenshot(name);
      for (const session of j.sessions.filter((s) => !s.closed)) await session.check();
      fs.rmSync(path.join(SHOTS, name + '-failed.png'), {force: true});
    } catch (error) {
      const last = j.sessions.filter((s) => !s.closed).at(-1);
      if (last) await last.screenshot(name + '-failed').catch(() => {});
      throw error;
    } finally {
      await j.close();
    }
  });
}

// ---------------------------------------------------------------- page helpers

// The tab bar's tab with this label (a tab or a plain button).
export function tab(page, label) {
  return page.getByRole('tab', {name: label, exact: true})
    .or(page.getByRole('button', {name: label, exact: true}));
}

// The side bar's entry of a file, found by its tooltip: "{path}", a line
// break, "{media_type} · {size}".
export function fileButton(page, filePath) {
  return page.getByTitle(new RegExp('^' + escapeRegExp(filePath) + '\\n')).first();
}

// The file head: the selected file's name as a heading.
export function fileHeading(page, name) {
  return page.getByRole('heading', {name, exact: true});
}

// Whether the tab with this label is shown as the selected one.
export async function tabIsSelected(page, label) {
  const handle = tab(page, label);
  return handle.evaluate((el) => el.getAttribute('aria-selected') === 'true' ||
    el.getAttribute('aria-current') !== null || el.classList.contains('selected') ||
    el.classList.contains('active') || el.classList.contains('current'));
}

// The background colour (rgb text) the page gives a CSS custom property.
export async function cssColour(page, property) {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.backgroundColor = `var(${name})`;
    document.body.appendChild(probe);
    const colour = getComputedStyle(probe).backgroundColor;
    probe.remove();
    return colour;
  }, property);
}

// The hex view as drawn, found by its texts alone: a row is the smallest
// element holding exactly one 8-digit offset; its byte cells are the leaves
// whose text is two hex digits or "··". Returns [{offset, cells: [{text, background}]}].
export async function hexView(page) {
  return page.evaluate(() => {
    const leaves = [...document.querySelectorAll('*')].filter((e) => e.children.length === 0);
    const offsets = leaves.filter((e) => /^[0-9a-f]{8}$/.test(e.textContent));
    const rows = [];
    for (const offsetLeaf of offsets) {
      let row = offsetLeaf.parentElement;
      while (row && row.parentElement) {
        const parentOffsets = [...row.parentElement.querySelectorAll('*')]
          .filter((e) => e.children.length === 0 && /^[0-9a-f]{8}$/.test(e.textContent));
        if (parentOffsets.length !== 1) break;
        row = row.parentElement;
      }
      if (!row) continue;
      const cells = [...row.querySelectorAll('*')]
        .filter((e) => e.children.length === 0 && e !== offsetLeaf && /^([0-9a-f]{2}|··)$/.test(e.textContent))
        .map((e) => ({text: e.textContent, background: getComputedStyle(e).backgroundColor}));
      if (cells.length) rows.push({offset: offsetLeaf.textContent, cells});
    }
    return rows;
  });
}

// Offsets whose hex cells carry the given background, sorted.
export async function hexCellsWithBackground(page, colour) {
  const out = [];
  for (const row of await hexView(page)) {
    const base = parseInt(row.offset, 16);
    row.cells.forEach((cell, i) => {
      if (cell.background === colour) out.push(base + i);
    });
  }
  return out;
}

// The hex view's rows: [{offset, hex: ['4f', …]}].
export async function hexRows(page) {
  return (await hexView(page)).map((row) => ({offset: row.offset, hex: row.cells.map((c) => c.text)}));
}

// Elements that stick out of the window sideways, unless a box of their own
// that scrolls sideways (the hex view, a wide table) holds them; and whether
// the page itself scrolls sideways. The main area does not count as such a
// box: what is too wide for it is too wide for the window.
export async function overflowing(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const out = [];
    if (document.documentElement.scrollWidth > width + 1) {
      out.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' px wide');
    }
    const main = document.querySelector('main');
    const name = (node) => node.tagName.toLowerCase() + (node.className && typeof node.className === 'string'
      ? '.' + node.className.trim().split(/\s+/).join('.') : '') + ' "' + (node.textContent || '').slice(0, 30) + '"';
    for (const node of document.body.querySelectorAll('*')) {
      if (node.closest('svg') && node.tagName.toLowerCase() !== 'svg') continue;
      const style = getComputedStyle(node);
      if (style.visibility !== 'visible' || style.display === 'none') continue;
      const rect = node.getBoundingClientRect();
      if (rect.width === 0 || rect.height === 0) continue;
      let inside = rect.left >= -1 && rect.right <= width + 1;
      // Within the window, but wider than the main area holds (clipped by it).
      if (inside && main && main.contains(node) && node !== main) {
        const box = main.getBoundingClientRect();
        inside = rect.right <= box.right + 1 && rect.left >= box.left - 1;
      }
      if (inside) continue;
      let held = false;
      for (let up = node.parentElement; up && up !== main && up !== document.body; up = up.parentElement) {
        const overflow = getComputedStyle(up).overflowX;
        if (overflow === 'auto' || overflow === 'scroll') {
          const box = up.getBoundingClientRect();
          if (box.left >= -1 && box.right <= width + 1) {
            held = true;
            break;
          }
        }
      }
      if (!held) out.push(name(node) + ' at ' + Math.round(rect.left) + '–' + Math.round(rect.right));
    }
    return out.slice(0, 12);
  });
}

// Presses Tab (or Shift+Tab) until the focused element satisfies test, a
// function run in the page on document.activeElement; fails after `limit` presses.
export async function tabUntil(page, test, {back = false, limit = 80, what = 'the element'} = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    if (await page.evaluate(test)) return;
  }
  throw new Error(`${limit} presses of ${back ? 'Shift+Tab' : 'Tab'} did not reach ${what}`);
}

// A short description of the focused element.
export async function focused(page) {
  return page.evaluate(() => {
    const node = document.activeElement;
    if (!node || node === document.body) return {tag: 'body', text: '', role: null, focus: null, selected: null};
    return {
      tag: node.tagName.toLowerCase(),
      text: (node.textContent || '').trim().slice(0, 80),
      role: node.getAttribute('role'),
      focus: node.dataset ? node.dataset.focus || null : null,
      selected: node.getAttribute('aria-selected'),
      label: node.getAttribute('aria-label'),
    };
  });
}
