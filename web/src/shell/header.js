// The header: the brand, the workspace bar with its folder drop-down and the
// header's dialogs (updates, about) and quitting.

import {apiPost} from '../lib/api.js';
import {el, svgEl} from '../lib/dom.js';
import {sizeText} from '../lib/format.js';
import {announce, listen, page, sel} from '../lib/state.js';
import {openDialog} from './dialog.js';
import {openAddFolderDialog, switchWorkspace} from './files.js';
import {drawerIsOpen, showNotice, toggleDrawer, ui} from './layout.js';

// Drawn at start-up and after every change of the folder list.
listen('folders', () => drawHeader());

function logo() {
  return svgEl('svg', {class: 'shell-logo', viewBox: '0 0 32 32', width: 20, height: 20, 'aria-hidden': 'true'},
    svgEl('rect', {width: 32, height: 32, rx: 6, class: 'shell-logo-square'}),
    svgEl('rect', {x: 7, y: 14, width: 4, height: 11, class: 'shell-logo-bar'}),
    svgEl('rect', {x: 14, y: 7, width: 4, height: 18, class: 'shell-logo-bar'}),
    svgEl('rect', {x: 21, y: 11, width: 4, height: 14, class: 'shell-logo-bar'}));
}

export function drawHeader() {
  const about = page.about || {};
  const edition = about.edition || {};
  const folders = (page.folders && page.folders.folders) || [];

  const brand = el('div', {class: 'shell-brand'},
    logo(),
    el('b', {text: about.product || ''}),
    el('span', {class: 'tag', text: about.version || ''}),
    edition.id && edition.id !== 'standard' ? el('span', {class: 'tag tag-edition', text: edition.id}) : null);

  const picker = el('select', {
    class: 'shell-folder',
    title: 'Workspace folder',
    attrs: {'aria-label': 'Workspace folder'},
    on: {change: () => switchWorkspace(picker.value || null)},
  });
  if (folders.length === 0) {
    picker.appendChild(el('option', {value: '', text: 'no folder yet'}));
  } else {
    for (const folder of folders) picker.appendChild(el('option', {value: folder, text: folder, title: folder}));
  }
  // A workspace that is not on the list chooses no entry rather than a wrong one.
  if (sel.ws && folders.includes(sel.ws)) picker.value = sel.ws;
  else if (folders.length) picker.selectedIndex = -1;

  // Shown on a narrow window only, where the file list is a drawer.
  const filesButton = el('button', {
    type: 'button',
    class: 'shell-files-toggle',
    attrs: {'aria-controls': 'shell-files', 'aria-expanded': drawerIsOpen() ? 'true' : 'false'},
    on: {click: toggleDrawer},
  }, el('span', {text: '☰', attrs: {'aria-hidden': 'true'}}), 'Files');
  ui.drawerButton = filesButton;

  const bar = el('div', {class: 'shell-workspace'},
    picker,
    el('button', {type: 'button', text: 'Add folder…', on: {click: () => openAddFolderDialog()}}),
    sel.ws ? el('button', {
      type: 'button',
      class: 'shell-remove',
      text: '✕',
      title: 'Remove this folder from the list (the folder is not touched)',
      attrs: {'aria-label': 'Remove this folder from the list (the folder is not touched)'},
      on: {click: removeFolder},
    }) : null);

  const actions = el('div', {class: 'shell-actions'},
    el('button', {type: 'button', text: 'Updates', on: {click: openUpdates}}),
    el('button', {type: 'button', text: 'About', on: {click: openAbout}}),
    el('button', {type: 'button', text: 'Quit', on: {click: quit}}));

  ui.header.replaceChildren(filesButton, brand, bar, actions);
}

async function removeFolder() {
  if (!sel.ws) return;
  let answer;
  try {
    answer = await apiPost('folders/remove', {path: sel.ws});
  } catch (_) {
    return;  // the page stays as it was
  }
  page.folders = answer;
  drawHeader();
  switchWorkspace(answer.last || null);
  drawHeader();
}

// ---- dialogs of the header

// Only web addresses become links; anything else a manifest names stays text.
function safeHref(url) {
  try {
    const parsed = new URL(String(url));
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed.href : null;
  } catch (_) {
    return null;
  }
}

function manifestLines(manifest, newer) {
  const out = [];
  if (newer) {
    out.push(el('p', {}, el('b', {text: String(manifest.version)}), ' was released ' + manifest.released + '.'));
    if (manifest.notes) out.push(el('pre', {class: 'shell-notes', text: String(manifest.notes)}));
    const list = el('ul', {class: 'shell-downloads'});
    for (const download of manifest.downloads || []) {
      const label = download.kind + ' (' + download.os + ', ' + sizeText(Number(download.size)) + ')';
      const href = safeHref(download.url);
      list.appendChild(el('li', {},
        href ? el('a', {href, target: '_blank', rel: 'noopener noreferrer', text: label}) : el('span', {text: label}),
        el('div', {class: 'muted code', text: 'sha256 ' + download.sha256})));
    }
    out.push(list);
    out.push(el('p', {text: 'Download it, then quit the studio and run the installer, or replace the program with the portable one. Your folders and supplied values stay as they are.'}));
  } else {
    out.push(el('p', {text: 'This is the newest release (latest published: ' + manifest.version + ', ' + manifest.released + ').'}));
  }
  return out;
}

function openUpdates() {
  const about = page.about || {};
  const edition = about.edition || {};
  const dialog = openDialog('Updates');
  const status = el('p', {class: 'muted', text: 'Checking…'});
  dialog.body.append(
    el('p', {text: about.product + ' ' + about.version + ' · edition ' + edition.id + ' · ' + edition.channel + ' channel'}),
    status);
  apiPost('update/check').then((answer) => {
    const manifest = answer.manifest;
    if (answer.error && !manifest) {
      status.replaceWith(answer.error === 'this edition names no update source'
        ? el('p', {text: 'This build names no update source yet; download new releases from the site you got it from.'})
        : el('p', {class: 'error', text: String(answer.error)}));
      return;
    }
    const parts = [];
    if (answer.error) parts.push(el('p', {class: 'error', text: String(answer.error)}));
    if (manifest) parts.push(...manifestLines(manifest, answer.newer === true));
    status.replaceWith(...parts);
  }, () => {
    // a failed check leaves the dialog at "Checking…"
  });
}

function openAbout() {
  const about = page.about || {};
  const edition = about.edition || {};
  const tools = about.tools || {};
  const dialog = openDialog('About');
  const row = (name, value) => el('tr', {}, el('th', {text: name}), el('td', {text: value}));
  dialog.body.append(
    el('p', {}, el('b', {text: about.product || ''}), ' ' + (about.version || '')),
    edition.tagline ? el('p', {class: 'muted', text: edition.tagline}) : null,
    el('table', {class: 'grid shell-about'}, el('tbody', {},
      row('Edition', edition.id + ' (' + edition.channel + ')'),
      row('pelk', tools.pelk || 'not found — video imprints are empty with this reason'),
      row('ffmpeg', tools.ffmpeg || 'not found'))),
    el('h3', {text: 'Readers'}),
    el('ul', {class: 'shell-readers'}, (about.readers || []).map((reader) =>
      el('li', {text: reader.label + ' — ' + reader.id + ' ' + reader.version}))));
}

async function quit() {
  announce('quit');
  // The studio ends while it answers, or is already gone: either way the page stops.
  try {
    await Promise.race([apiPost('quit'), new Promise((resolve) => setTimeout(resolve, 3000))]);
  } catch (_) {
    // ignored
  }
  showNotice('The studio has stopped', el('p', {text: 'Start it again from its program. This tab can be closed.'}));
}
