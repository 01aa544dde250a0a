// The page shell: start-up, loading and polling of the record, and the main
// area with the file head, the tab bar and the selected tab.

import {apiGet, apiPost, TOKEN} from '../lib/api.js';
import {el, errorLine, focusKeyIn, focusedKeyIn, messageOf} from '../lib/dom.js';
import {kindTag, sizeText} from '../lib/format.js';
import {keyedLoader} from '../lib/loader.js';
import {allValues, fileKey, listen, page, readSelectionFromFragment, sel, setSel} from '../lib/state.js';
import {currentTab, findTab, tabList} from '../lib/tabs.js';
import {drawSidebar, drawWelcome, loadFiles} from './files.js';
import {drawHeader} from './header.js';
import {closeDrawer, drawerIsOpen, showLayout, showNotice, ui} from './layout.js';

const POLL_MS = 1500;

const recordLoader = keyedLoader(fileKey);  // the record and structure of the file in view
let loadError = null;                       // {key, message} of the last failed load
let recordText = null;                      // JSON text of the held record, for the poll's comparison
let drawnKey = null;                        // what the main area showed last, to keep its scroll position
let stopped = false;                        // the studio was quit from this page
let focusWanted = null;                     // the data-focus key to focus after the next drawing

export async function startStudio() {
  readSelectionFromFragment();
  if (!TOKEN) {
    showNotice('Open the studio from its program',
      el('p', {text: 'This page needs the address the program opens, which carries its access token.'}));
    return;
  }
  try {
    page.about = await apiGet('about', {});
    page.folders = await apiGet('folders', {});
  } catch (error) {
    showNotice('The studio is not answering', errorLine(messageOf(error)));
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
  showLayout();
  drawHeader();
  loadFiles();
  listen('selection', () => loadRecord(false));
  listen('quit', () => {
    stopped = true;
    cancelPoll();
  });
  loadRecord(true);
}

// The element with this data-focus key takes the focus once the main area is
// drawn next (a link that leads to another tab, a key in the tab bar).
export function focusAfterDrawing(key) {
  focusWanted = key;
}

// ---- record and polling

function cancelPoll() {
  const poll = page.poll;
  if (!poll) return;
  page.poll = null;
  clearTimeout(poll.timer);
  if (poll.controller) poll.controller.abort();
}

function isRunning(record) {
  return !!record && (record.runs || []).some((run) => run.status === 'running');
}

// Whenever a record arrives: cancel the pending poll, and poll again later
// while any of its runs is running.
function schedulePoll() {
  cancelPoll();
  if (stopped || !isRunning(page.record)) return;
  const poll = {timer: null, controller: null};
  poll.timer = setTimeout(() => runPoll(poll), POLL_MS);
  page.poll = poll;
}

function runPoll(poll) {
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
    const changed = text !== recordText;
    if (changed) {
      page.record = answer;
      recordText = text;
    }
    schedulePoll();
    if (changed) drawMain({poll: true});
  }, () => {
    if (page.poll === poll) page.poll = null;  // polling stops without a word
  });
}

export function loadRecord(force) {
  drawSidebar();
  const key = fileKey();
  // A file chosen in the drawer closes it; the focus goes to the tab bar.
  if (drawerIsOpen() && key !== page.loadedKey && sel.path) {
    closeDrawer(false);
    focusAfterDrawing('tab:' + currentTab());
  }
  // A forced load of the file in view (after supplying or removing a value)
  // leaves the old drawing in place until the new record is in, so the page
  // neither blinks nor loses its scroll position.
  const reloading = force && key === page.loadedKey && !!page.record;
  if (force || key !== page.loadedKey) {
    page.loadedKey = key;
    page.record = null;
    page.structure = null;
    recordText = null;
    loadError = null;
    cancelPoll();
    recordLoader.cancel();
    if (sel.ws && sel.path) {
      const params = {ws: sel.ws, path: sel.path};
      recordLoader.load(key, () => Promise.all([apiGet('record', params), apiGet('structure', params)]),
        ([record, structure]) => {
          page.record = record;
          page.structure = structure;
          recordText = JSON.stringify(record);
          schedulePoll();
          drawMain({poll: false});
        },
        (error) => {
          loadError = {key, message: messageOf(error)};
          drawMain({poll: false});
        });
    }
  }
  if (!reloading) drawMain({poll: false});
}

// ---- main area

function fileHead(record) {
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

// The tab bar follows the tab pattern: one tab in the Tab order (the
// selected one); the arrow keys, Home and End move to another tab and select it.
function tabBar() {
  const tab = currentTab();
  const tabs = tabList();
  const choose = (id) => {
    focusAfterDrawing('tab:' + id);
    if (sel.tab !== id) setSel({tab: id});
    else drawMain({poll: false});
  };
  const onKey = (event) => {
    const at = tabs.findIndex((t) => t.id === tab);
    let next = -1;
    if (event.key === 'ArrowRight') next = (at + 1) % tabs.length;
    else if (event.key === 'ArrowLeft') next = (at - 1 + tabs.length) % tabs.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = tabs.length - 1;
    if (next < 0) return;
    event.preventDefault();
    choose(tabs[next].id);
  };
  return el('nav', {class: 'tab-bar', attrs: {role: 'tablist', 'aria-label': 'Views of the file'}, on: {keydown: onKey}},
    tabs.map(({id, label}) => el('button', {
      type: 'button',
      id: 'tab-' + id,
      class: id === tab ? 'tab selected' : 'tab',
      text: label,
      tabIndex: id === tab ? 0 : -1,
      dataset: {tab: id, focus: 'tab:' + id},
      attrs: {role: 'tab', 'aria-selected': id === tab ? 'true' : 'false', 'aria-controls': 'tab-panel'},
      on: {click: () => { if (sel.tab !== id) setSel({tab: id}); }},
    })));
}

function drawMain(context) {
  const ctx = {poll: !!(context && context.poll)};
  const main = ui.main;
  const key = fileKey();
  const tab = currentTab();
  const focusKey = focusWanted || focusedKeyIn(main);
  focusWanted = null;
  // Redrawing what is already in view keeps the scroll position: the fresh
  // content holds the old height until the view has drawn into it.
  const shown = key + '|' + tab + '|' + (page.record ? 'record' : recordLoader.pending === key ? 'loading' : 'none');
  const same = shown === drawnKey;
  drawnKey = shown;
  const scrollTop = same ? main.scrollTop : 0;
  const content = el('div', {class: 'shell-page'});
  if (same) content.style.minHeight = main.scrollHeight + 'px';
  main.replaceChildren(content);
  main.scrollTop = scrollTop;
  main.removeAttribute('aria-busy');

  if (!sel.ws) {
    drawWelcome(content);
  } else if (sel.path && !page.record && loadError && loadError.key === key) {
    content.appendChild(errorLine(loadError.message));
  } else if (sel.path && !page.record && recordLoader.pending === key) {
    main.setAttribute('aria-busy', 'true');  // the record is on its way
  } else if (!sel.path || !page.record) {
    content.append(
      el('h1', {text: 'Choose a file'}),
      el('p', {class: 'muted', text: 'Its record lists every slot the readers filled, with the bytes each value came from, or the reason a slot is empty.'}));
  } else {
    const container = el('div', {
      class: 'tab-view tab-view-' + tab,
      id: 'tab-panel',
      dataset: {tab},
      attrs: {role: 'tabpanel', 'aria-labelledby': 'tab-' + tab},
    });
    content.append(fileHead(page.record), tabBar(), container);
    const view = findTab(tab);
    if (view) {
      try {
        view.draw(container, ctx);
      } catch (error) {
        console.error(error);
        container.appendChild(errorLine(messageOf(error)));
      }
    }
  }
  content.style.minHeight = '';
  // The drawing replaced the element that had the focus: its namesake takes it.
  focusKeyIn(main, focusKey, {preventScroll: !!focusKey && !focusKey.startsWith('tab:')});
}

// A link that leads to another tab (a chip, a node, a row of a table): the
// selection changes, and the focus goes to what that tab names as its own
// (the hex view of the Bytes tab), else to its tab in the tab bar, so that
// a person on the keyboard goes on from there.
export function followLink(changes) {
  if (changes.tab && changes.tab !== currentTab()) {
    const tab = findTab(changes.tab);
    const own = tab && (typeof tab.focus === 'function' ? tab.focus(changes) : tab.focus);
    focusAfterDrawing(own || 'tab:' + changes.tab);
  }
  setSel(changes);
}
