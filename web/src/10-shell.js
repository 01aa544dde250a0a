// The page shell: start-up, the layout, the header with its folder drop-down
// and dialogs, loading and polling of the record, the file head and the tab bar.

const SHELL_POLL_MS = 1500;

// The three regions of the layout; they exist from the first line on, so
// other files may hold on to them, and are put into #app at start-up.
const ui = {
  header: el('header', {class: 'shell-header'}),
  sidebar: el('aside', {class: 'shell-sidebar', attrs: {'aria-label': 'Files'}}),
  main: el('main', {class: 'shell-main'}),
};

let shellLoadSeq = 0;         // bumped by every record load; an older answer is dropped
let shellPendingKey = null;   // "{ws}|{path}" of the load in flight
let shellLoadError = null;    // {key, message} of the last failed load
let shellRecordText = null;   // JSON text of the held record, for the poll's comparison
let shellDrawnKey = null;     // what the main area showed last, to keep its scroll position
let shellStopped = false;     // the studio was quit from this page
const shellDialogs = [];      // open dialogs, topmost last
let shellDialogCount = 0;

function fileKey() {
  return (sel.ws || '') + '|' + (sel.path || '');
}

function shellApp() {
  return document.getElementById('app') || document.body;
}

// A page of its own: one heading and what follows it, nothing else.
function shellNotice(heading, ...lines) {
  shellCloseAllDialogs();
  shellApp().replaceChildren(el('div', {class: 'shell-notice'}, el('h1', {text: heading}), ...lines));
}

async function startStudio() {
  readSelectionFromFragment();
  if (!TOKEN) {
    shellNotice('Open the studio from its program',
      el('p', {text: 'This page needs the address the program opens, which carries its access token.'}));
    return;
  }
  try {
    page.about = await apiGet('about', {});
    page.folders = await apiGet('folders', {});
  } catch (error) {
    shellNotice('The studio is not answering', errorLine(messageOf(error)));
    return;
  }
  if (page.about.product) document.title = page.about.product;
  const folders = page.folders.folders || [];
  if (!sel.ws && page.folders.last) setSel({ws: page.folders.last});
  if (sel.ws && !folders.includes(sel.ws)) {
    try {
      const answer = await apiPost('folders/add', {path: sel.ws});
      page.folders = answer.folders;
      // The studio's canonical text of the folder, which the list holds.
      setSel({ws: answer.added});
    } catch (_) {
      setSel({ws: page.folders.last || null});
    }
  }
  shellApp().replaceChildren(ui.header, el('div', {class: 'shell-body'}, ui.sidebar, ui.main));
  drawHeader();
  loadFiles();
  selectionListeners.push(() => loadRecord(false));
  loadRecord(true);
}

// ---- header

function shellLogo() {
  return svgEl('svg', {class: 'shell-logo', viewBox: '0 0 32 32', width: 20, height: 20, 'aria-hidden': 'true'},
    svgEl('rect', {width: 32, height: 32, rx: 6, class: 'shell-logo-square'}),
    svgEl('rect', {x: 7, y: 14, width: 4, height: 11, class: 'shell-logo-bar'}),
    svgEl('rect', {x: 14, y: 7, width: 4, height: 18, class: 'shell-logo-bar'}),
    svgEl('rect', {x: 21, y: 11, width: 4, height: 14, class: 'shell-logo-bar'}));
}

function drawHeader() {
  const about = page.about || {};
  const edition = about.edition || {};
  const folders = (page.folders && page.folders.folders) || [];

  const brand = el('div', {class: 'shell-brand'},
    shellLogo(),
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

  const bar = el('div', {class: 'shell-workspace'},
    picker,
    el('button', {type: 'button', text: 'Add folder…', on: {click: () => openAddFolderDialog()}}),
    sel.ws ? el('button', {
      type: 'button',
      class: 'shell-remove',
      text: '✕',
      title: 'Remove this folder from the list (the folder is not touched)',
      attrs: {'aria-label': 'Remove this folder from the list (the folder is not touched)'},
      on: {click: shellRemoveFolder},
    }) : null);

  const actions = el('div', {class: 'shell-actions'},
    el('button', {type: 'button', text: 'Updates', on: {click: shellOpenUpdates}}),
    el('button', {type: 'button', text: 'About', on: {click: shellOpenAbout}}),
    el('button', {type: 'button', text: 'Quit', on: {click: shellQuit}}));

  ui.header.replaceChildren(brand, bar, actions);
}

async function shellRemoveFolder() {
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

function switchWorkspace(ws) {
  setSel({ws: ws || null, path: null, value: null, range: null});
  loadFiles();
}

// ---- dialogs

function shellCloseAllDialogs() {
  while (shellDialogs.length) shellDialogs[shellDialogs.length - 1].close();
}

function shellDialogKey(event) {
  if (event.key !== 'Escape' || !shellDialogs.length) return;
  event.preventDefault();
  shellDialogs[shellDialogs.length - 1].close();
}

function openDialog(title) {
  shellDialogCount += 1;
  const headingId = 'shell-dialog-title-' + shellDialogCount;
  const before = document.activeElement;
  const body = el('div', {class: 'dialog-body'});
  const closeButton = el('button', {type: 'button', class: 'dialog-close', text: '✕', title: 'Close', attrs: {'aria-label': 'Close'}});
  const box = el('div', {class: 'dialog', tabIndex: -1, attrs: {role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': headingId}},
    el('div', {class: 'dialog-head'}, el('h2', {id: headingId, text: title}), closeButton),
    body);
  const backdrop = el('div', {class: 'dialog-backdrop'}, box);
  let closed = false;
  const dialog = {box, body, close};

  function close() {
    if (closed) return;
    closed = true;
    backdrop.remove();
    const at = shellDialogs.indexOf(dialog);
    if (at >= 0) shellDialogs.splice(at, 1);
    if (!shellDialogs.length) document.removeEventListener('keydown', shellDialogKey);
    if (before && before.isConnected && typeof before.focus === 'function') before.focus();
  }

  closeButton.addEventListener('click', close);
  // Only a click that both starts and ends on the backdrop closes, so that
  // selecting text in the dialog and letting go outside does not.
  let pressedOutside = false;
  backdrop.addEventListener('mousedown', (event) => { pressedOutside = event.target === backdrop; });
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop && pressedOutside) close();
    pressedOutside = false;
  });

  if (!shellDialogs.length) document.addEventListener('keydown', shellDialogKey);
  shellDialogs.push(dialog);
  document.body.appendChild(backdrop);
  box.focus();
  return dialog;
}

// Only web addresses become links; anything else a manifest names stays text.
function shellSafeHref(url) {
  try {
    const parsed = new URL(String(url));
    return parsed.protocol === 'https:' || parsed.protocol === 'http:' ? parsed.href : null;
  } catch (_) {
    return null;
  }
}

function shellManifest(manifest, newer) {
  const out = [];
  if (newer) {
    out.push(el('p', {}, el('b', {text: String(manifest.version)}), ' was released ' + manifest.released + '.'));
    if (manifest.notes) out.push(el('pre', {class: 'shell-notes', text: String(manifest.notes)}));
    const list = el('ul', {class: 'shell-downloads'});
    for (const download of manifest.downloads || []) {
      const label = download.kind + ' (' + download.os + ', ' + sizeText(Number(download.size)) + ')';
      const href = shellSafeHref(download.url);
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

function shellOpenUpdates() {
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
    if (manifest) parts.push(...shellManifest(manifest, answer.newer === true));
    status.replaceWith(...parts);
  }, () => {
    // a failed check leaves the dialog at "Checking…"
  });
}

function shellOpenAbout() {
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

async function shellQuit() {
  shellStopped = true;
  shellCancelPoll();
  // The studio ends while it answers, or is already gone: either way the page stops.
  try {
    await Promise.race([apiPost('quit'), new Promise((resolve) => setTimeout(resolve, 3000))]);
  } catch (_) {
    // ignored
  }
  shellNotice('The studio has stopped', el('p', {text: 'Start it again from its program. This tab can be closed.'}));
}

// ---- record and polling

function shellCancelPoll() {
  const poll = page.poll;
  if (!poll) return;
  page.poll = null;
  clearTimeout(poll.timer);
  if (poll.controller) poll.controller.abort();
}

function shellIsRunning(record) {
  return !!record && (record.runs || []).some((run) => run.status === 'running');
}

// Whenever a record arrives: cancel the pending poll, and poll again later
// while any of its runs is running.
function shellSchedulePoll() {
  shellCancelPoll();
  if (shellStopped || !shellIsRunning(page.record)) return;
  const poll = {timer: null, controller: null};
  poll.timer = setTimeout(() => shellRunPoll(poll), SHELL_POLL_MS);
  page.poll = poll;
}

function shellRunPoll(poll) {
  if (page.poll !== poll) return;
  const record = page.record;
  if (!sel.ws || !sel.path || !record || !record.file || record.file.path !== sel.path) {
    page.poll = null;
    return;
  }
  const key = fileKey();
  poll.controller = new AbortController();
  apiGet('record', {ws: sel.ws, path: sel.path}, {signal: poll.controller.signal}).then((answer) => {
    if (page.poll !== poll) return;  // cancelled or overtaken
    page.poll = null;
    // An answer for another file than the one now selected is dropped.
    if (fileKey() !== key || !answer || !answer.file || answer.file.path !== sel.path) return;
    const text = JSON.stringify(answer);
    const changed = text !== shellRecordText;
    if (changed) {
      page.record = answer;
      shellRecordText = text;
    }
    shellSchedulePoll();
    if (changed) drawMain({poll: true});
  }, () => {
    if (page.poll === poll) page.poll = null;  // polling stops without a word
  });
}

function loadRecord(force) {
  drawSidebar();
  const key = fileKey();
  // A forced load of the file in view (after supplying or removing a value)
  // leaves the old drawing in place until the new record is in, so the page
  // neither blinks nor loses its scroll position.
  const reloading = force && key === page.loadedKey && !!page.record;
  if (force || key !== page.loadedKey) {
    page.loadedKey = key;
    page.record = null;
    page.structure = null;
    shellRecordText = null;
    shellLoadError = null;
    shellPendingKey = null;
    shellCancelPoll();
    const seq = ++shellLoadSeq;
    if (sel.ws && sel.path) {
      shellPendingKey = key;
      const params = {ws: sel.ws, path: sel.path};
      Promise.all([apiGet('record', params), apiGet('structure', params)]).then(([record, structure]) => {
        if (seq !== shellLoadSeq || fileKey() !== key) return;
        shellPendingKey = null;
        page.record = record;
        page.structure = structure;
        shellRecordText = JSON.stringify(record);
        shellSchedulePoll();
        drawMain({poll: false});
      }, (error) => {
        if (seq !== shellLoadSeq || fileKey() !== key) return;
        shellPendingKey = null;
        shellLoadError = {key, message: messageOf(error)};
        drawMain({poll: false});
      });
    }
  }
  if (!reloading) drawMain({poll: false});
}

// ---- main area

function shellFileHead(record) {
  const file = record.file || {};
  const values = allValues(record);
  const filled = values.filter((entry) => entry.value.state === 'filled').length;
  const running = (record.runs || []).filter((run) => run.status === 'running').map((run) => run.reader);
  const digest = String(record.sha256 || '');
  return el('div', {class: 'file-head'},
    el('h1', {text: file.name || file.path || ''}),
    el('div', {class: 'file-head-line'},
      kindTag(file.kind),
      ' ' + file.format + ' · ' + file.media_type + ' · ' + sizeText(Number(file.size) || 0) + ' · ',
      el('span', {class: 'shell-digest', title: digest, text: 'sha256 ' + digest.slice(0, 16) + '…'}),
      ' · ' + filled + ' of ' + values.length + ' slots filled',
      running.length ? [' · ', el('span', {class: 'shell-running', text: 'running: ' + running.join(', ')})] : null));
}

function shellTabBar() {
  const tab = currentTab();
  return el('nav', {class: 'tab-bar', attrs: {role: 'tablist', 'aria-label': 'Views of the file'}},
    TAB_IDS.map((id) => el('button', {
      type: 'button',
      class: id === tab ? 'tab selected' : 'tab',
      text: TAB_LABELS[id],
      dataset: {tab: id},
      attrs: {role: 'tab', 'aria-selected': id === tab ? 'true' : 'false'},
      on: {click: () => { if (sel.tab !== id) setSel({tab: id}); }},
    })));
}

function drawMain(context) {
  const ctx = {poll: !!(context && context.poll)};
  const main = ui.main;
  const key = fileKey();
  const tab = currentTab();
  // Redrawing what is already in view keeps the scroll position: the fresh
  // content holds the old height until the view has drawn into it.
  const shown = key + '|' + tab + '|' + (page.record ? 'record' : shellPendingKey === key ? 'loading' : 'none');
  const same = shown === shellDrawnKey;
  shellDrawnKey = shown;
  const scrollTop = same ? main.scrollTop : 0;
  const content = el('div', {class: 'shell-page'});
  if (same) content.style.minHeight = main.scrollHeight + 'px';
  main.replaceChildren(content);
  main.scrollTop = scrollTop;
  main.removeAttribute('aria-busy');

  if (!sel.ws) {
    drawWelcome(content);
  } else if (sel.path && !page.record && shellLoadError && shellLoadError.key === key) {
    content.appendChild(errorLine(shellLoadError.message));
  } else if (sel.path && !page.record && shellPendingKey === key) {
    main.setAttribute('aria-busy', 'true');  // the record is on its way
  } else if (!sel.path || !page.record) {
    content.append(
      el('h1', {text: 'Choose a file'}),
      el('p', {class: 'muted', text: 'Its record lists every slot the readers filled, with the bytes each value came from, or the reason a slot is empty.'}));
  } else {
    const container = el('div', {class: 'tab-view tab-view-' + tab});
    content.append(shellFileHead(page.record), shellTabBar(), container);
    const view = TAB_VIEWS[tab];
    if (typeof view === 'function') {
      try {
        view(container, ctx);
      } catch (error) {
        console.error(error);
        container.appendChild(errorLine(messageOf(error)));
      }
    }
  }
  content.style.minHeight = '';
}
