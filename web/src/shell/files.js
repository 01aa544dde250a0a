// Folders and files: the welcome page, the add-folder dialog, switching the
// workspace and the side bar's file list.

import {apiGet, apiPost} from '../lib/api.js';
import {appendChildren, clear, el, errorLine, messageOf} from '../lib/dom.js';
import {formatNumber, kindTag, sizeText} from '../lib/format.js';
import {keyedLoader} from '../lib/loader.js';
import {announce, page, sel, setSel} from '../lib/state.js';
import {openDialog} from './dialog.js';
import {ui} from './layout.js';

const WELCOME_LINES = [
  'Add a folder. Every file in it — text, watch recordings, audio, video, images — becomes a record.',
  'Each slot of a record holds a value with its basis and its depth below the raw bytes, linked to the bytes it came from; or the reason it is empty.',
  'Write your own schemas (LinkML) in the folder\'s schemas/ directory, or start from the starter schemas, and see each record projected onto them.',
];

export function drawWelcome(container) {
  const about = page.about || {};
  const edition = about.edition || {};
  container.appendChild(el('div', {class: 'files-welcome'},
    el('h1', {text: about.product || ''}),
    edition.tagline ? el('p', {class: 'files-lead', text: edition.tagline}) : null,
    el('ol', {class: 'files-steps'}, WELCOME_LINES.map((line) => el('li', {text: line}))),
    el('button', {class: 'primary', text: 'Add folder…', on: {click: () => openAddFolderDialog()}})));
}

// The add-folder dialog: a typed path, or one chosen in the folder browser.
export function openAddFolderDialog() {
  const dialog = openDialog('Add a folder');
  const input = el('input', {type: 'text', class: 'files-path-input', placeholder: 'Paste a folder path',
    spellcheck: false, attrs: {'aria-label': 'Folder path', autocomplete: 'off'}});
  const addButton = el('button', {class: 'primary', text: 'Add'});
  const area = el('div', {class: 'files-browser'});
  const error = el('div', {class: 'error files-dialog-error'});
  let busy = false;
  const browser = keyedLoader();  // a later click overtakes an earlier one

  const showError = (message) => {
    error.textContent = message ? 'Error: ' + message : '';
  };

  const add = async (text) => {
    if (busy || typeof text !== 'string' || text.trim() === '') return;
    busy = true;
    showError('');
    try {
      // The text goes as typed: the server reports what is wrong with it.
      const answer = await apiPost('folders/add', {path: text});
      page.folders = answer.folders;
      dialog.close();
      switchWorkspace(answer.added);
      announce('folders');
    } catch (e) {
      showError(messageOf(e));
    } finally {
      busy = false;
    }
  };

  let shown = null;  // the folder the browser shows
  const browse = (path) => {
    browser.load(path, () => apiGet('browse', path === null || path === undefined ? {} : {path}), (answer) => {
      showError('');
      drawBrowser(area, answer, browse, add, shown);
      shown = answer.path;
    }, (e) => showError(messageOf(e)));
  };

  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      add(input.value);
    }
  });
  addButton.addEventListener('click', () => add(input.value));

  dialog.box.classList.add('files-dialog');
  appendChildren(dialog.body, [
    el('div', {class: 'files-add-row'}, input, addButton),
    el('div', {class: 'files-choose muted', text: 'Or choose one:'}),
    area,
    error,
  ]);
  input.focus();
  browse(null);
}

// `left` is the folder shown before this one.
function drawBrowser(area, answer, browse, add, left) {
  // The row chosen with Enter goes with the old listing: its focus moves on
  // to the folder just left (going up), else to the first folder inside.
  const hadFocus = area.contains(document.activeElement);
  const rows = document.createDocumentFragment();
  const here = answer.path;
  const head = el('div', {class: 'files-browser-head'},
    el('b', {class: 'files-browser-path', text: here === null || here === undefined ? 'Places' : here}));
  if (here !== null && here !== undefined) {
    head.appendChild(el('button', {class: 'files-use', text: 'Use this folder', on: {click: () => add(here)}}));
  }
  rows.appendChild(head);
  const list = el('div', {class: 'files-browser-list'});
  if (here !== null && here !== undefined) {
    list.appendChild(el('button', {class: 'files-browser-row', text: '↑ ..',
      on: {click: () => browse(answer.parent)}}));
  }
  for (const dir of answer.dirs || []) {
    list.appendChild(el('button', {class: 'files-browser-row', text: '▸ ' + dir.name, title: dir.path,
      on: {click: () => browse(dir.path)}}));
  }
  rows.appendChild(list);
  clear(area).appendChild(rows);
  list.scrollTop = 0;
  if (hadFocus) {
    const buttons = [...list.children];
    const target = buttons.find((row) => left !== null && left !== undefined && row.title === left) ||
      buttons.find((row) => row.title) || buttons[0] || head.querySelector('button');
    if (target) target.focus();
  }
}

// Switching the workspace: the path, the value and the range are cleared,
// then the file list is loaded again.
export function switchWorkspace(ws) {
  setSel({ws: ws || null, path: null, value: null, range: null});
  loadFiles();
}

// The file list is replaced whenever it is loaded; an answer overtaken by a
// later load (another workspace, "Rescan") is dropped.
const listLoader = keyedLoader();

export function loadFiles() {
  page.files = null;
  page.filesError = null;
  const ws = sel.ws;
  drawSidebar();
  if (!ws) {
    listLoader.cancel();
    return;
  }
  listLoader.load(ws, () => apiGet('files', {ws}), (files) => {
    page.files = Array.isArray(files) ? files : [];
    drawSidebar();
  }, (e) => {
    page.filesError = messageOf(e);
    drawSidebar();
  });
}

// What the side bar keeps between drawings: the filter field (kept in place,
// so typing never loses the focus or the caret) and the drawn list, which is
// reused while the file list and the filter stay the same, so a new
// selection only moves the mark instead of building thousands of buttons.
const sideBar = {
  top: null,        // the row of the filter field and "Rescan"
  input: null,
  list: null,       // the drawn list element
  listFiles: null,  // the file list it was drawn from
  listFilter: null,
  listWs: null,
  buttons: null,    // path → button of the drawn list
  order: null,      // the buttons in list order
  marked: null,     // the button marked as selected
  stop: null,       // the button that holds the list's one Tab stop
  lowerPaths: null, // lower-case paths of listFiles, computed once per list
  lowerOf: null,
};

function makeTop() {
  const input = el('input', {type: 'search', class: 'files-filter', spellcheck: false,
    attrs: {'aria-label': 'Filter files', autocomplete: 'off'}});
  input.addEventListener('input', () => {
    page.filter = input.value;
    drawSidebar();
    if (document.activeElement !== input) input.focus();
  });
  const rescan = el('button', {class: 'files-rescan', text: 'Rescan', on: {click: () => loadFiles()}});
  sideBar.input = input;
  sideBar.top = el('div', {class: 'files-top'}, input, rescan);
}

export function drawSidebar() {
  const bar = ui.sidebar;
  if (!bar) return;
  if (!sel.ws) {
    forgetList();
    clear(bar).appendChild(el('div', {class: 'files-empty'},
      el('p', {class: 'muted', text: 'Add a folder to begin. Every file in it becomes a record.'}),
      el('button', {class: 'primary', text: 'Add folder…', on: {click: () => openAddFolderDialog()}})));
    return;
  }
  if (page.filesError !== null && page.filesError !== undefined) {
    // Shown once: the next drawing (a new selection) shows an empty list.
    const message = page.filesError;
    page.filesError = null;
    forgetList();
    clear(bar).appendChild(el('div', {class: 'files-empty'}, errorLine(message)));
    return;
  }
  const files = page.files || [];
  if (!sideBar.top) makeTop();
  sideBar.input.placeholder = 'Filter ' + formatNumber(files.length) + ' files';
  if (sideBar.input.value !== page.filter) sideBar.input.value = page.filter;

  let list = sideBar.list;
  const reuse = list && sideBar.listFiles === files && sideBar.listFilter === page.filter &&
    sideBar.listWs === sel.ws;
  if (!reuse) list = buildList(files);

  // Keep the filter row in place when it is already there, and the reused
  // list too: taking it out of the page, even for a moment, drops the focus
  // of the file just chosen with Enter.
  if (sideBar.top.parentNode !== bar || bar.firstChild !== sideBar.top) {
    clear(bar).append(sideBar.top, list);
  } else if (sideBar.top.nextSibling !== list || bar.lastChild !== list) {
    while (bar.lastChild !== sideBar.top) bar.removeChild(bar.lastChild);
    bar.appendChild(list);
  }
  markSelected();
}

function forgetList() {
  sideBar.list = null;
  sideBar.listFiles = null;
  sideBar.buttons = null;
  sideBar.order = null;
  sideBar.marked = null;
  sideBar.stop = null;
}

function lowerPathsOf(files) {
  if (sideBar.lowerOf !== files) {
    sideBar.lowerOf = files;
    sideBar.lowerPaths = files.map((file) => String(file.path).toLowerCase());
  }
  return sideBar.lowerPaths;
}

function folderOf(path) {
  const slash = path.lastIndexOf('/');
  return slash < 0 ? '' : path.slice(0, slash);
}

// Heights the side bar's rows have in the style sheet, for the blocks'
// estimated size before they are first laid out.
const BLOCK_ROWS = 100;
const ROW_PX = 24;
const FOLDER_PX = 24;

// One pass over the list into a fragment: only the files the filter shows.
function buildList(files) {
  const list = el('div', {class: 'files-list'});
  // One listener for the whole list rather than one per file.
  list.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('.files-file') : null;
    if (button && rowPaths.has(button)) setSel({path: rowPaths.get(button), value: null, range: null});
  });
  list.addEventListener('keydown', onListKey);
  const buttons = new Map();
  const order = [];
  sideBar.list = list;
  sideBar.order = order;
  sideBar.stop = null;
  sideBar.listFiles = files;
  sideBar.listFilter = page.filter;
  sideBar.listWs = sel.ws;
  sideBar.buttons = buttons;
  sideBar.marked = null;
  if (files.length === 0) {
    list.appendChild(el('p', {class: 'files-none muted',
      text: 'This folder holds no files the studio lists (hidden folders, node_modules and target are skipped).'}));
    return list;
  }
  const needle = page.filter.toLowerCase();
  const lower = needle ? lowerPathsOf(files) : null;
  const fragment = document.createDocumentFragment();
  // Rows go in blocks that the browser lays out only near the view, so a
  // folder of ten thousand files draws as fast as a screenful.
  let block = null;
  let blockRows = 0;
  let blockHeight = 0;
  const closeBlock = () => {
    if (!block) return;
    block.style.containIntrinsicSize = 'auto ' + blockHeight + 'px';
    fragment.appendChild(block);
    block = null;
  };
  let previousFolder = null;
  for (let i = 0; i < files.length; i += 1) {
    if (needle && !lower[i].includes(needle)) continue;
    const file = files[i];
    const path = String(file.path);
    const folder = folderOf(path);
    if (!block || blockRows >= BLOCK_ROWS) {
      closeBlock();
      block = document.createElement('div');
      block.className = 'files-block';
      blockRows = 0;
      blockHeight = 0;
    }
    if (folder !== previousFolder && folder !== '') {
      block.appendChild(el('div', {class: 'files-folder', text: folder + '/', title: folder}));
      blockHeight += FOLDER_PX;
    }
    previousFolder = folder;
    const button = fileRow(file, path, folder === '');
    buttons.set(path, button);
    order.push(button);
    block.appendChild(button);
    blockRows += 1;
    blockHeight += ROW_PX;
  }
  closeBlock();
  list.appendChild(fragment);
  return list;
}

const rowPaths = new WeakMap();
const kindTags = new Map();
let rowTemplate = null;

// A file's button, cloned from a template: the list may hold ten thousand.
function fileRow(file, path, top) {
  if (!rowTemplate) {
    rowTemplate = el('button', {class: 'files-file', type: 'button', tabIndex: -1},
      el('span', {class: 'files-name'}), el('span', {class: 'files-size'}));
  }
  let tag = kindTags.get(file.kind);
  if (!tag) {
    tag = kindTag(file.kind);
    kindTags.set(file.kind, tag);
  }
  const size = sizeText(file.size);
  const button = rowTemplate.cloneNode(true);
  if (!top) button.className = 'files-file files-nested';
  button.title = path + '\n' + file.media_type + ' · ' + size;
  button.firstChild.textContent = file.name;
  button.lastChild.textContent = size;
  button.insertBefore(tag.cloneNode(true), button.firstChild);
  rowPaths.set(button, path);
  return button;
}

function markSelected() {
  const buttons = sideBar.buttons;
  if (!buttons) return;
  const button = sel.path === null || sel.path === undefined ? null : buttons.get(sel.path) || null;
  if (button !== sideBar.marked) {
    if (sideBar.marked) {
      sideBar.marked.classList.remove('selected');
      sideBar.marked.removeAttribute('aria-current');
    }
    sideBar.marked = button;
    if (button) {
      button.classList.add('selected');
      button.setAttribute('aria-current', 'true');
      if (button.isConnected) button.scrollIntoView({block: 'nearest'});
    }
  }
  moveStop(button || sideBar.order[0] || null);
}

// The list is one stop of the Tab order, so that Tab gets past ten thousand
// files at once: the selected file holds it (else the first), and the arrow
// keys, Home and End move among the files.
function moveStop(button) {
  if (sideBar.stop === button) return;
  if (sideBar.stop) sideBar.stop.tabIndex = -1;
  sideBar.stop = button;
  if (button) button.tabIndex = 0;
}

function onListKey(event) {
  const order = sideBar.order;
  const button = event.target instanceof Element ? event.target.closest('.files-file') : null;
  if (!order || !order.length || !button) return;
  const at = order.indexOf(button);
  let next = -1;
  if (event.key === 'ArrowDown') next = Math.min(order.length - 1, at + 1);
  else if (event.key === 'ArrowUp') next = Math.max(0, at - 1);
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = order.length - 1;
  if (next < 0) return;
  event.preventDefault();
  moveStop(order[next]);
  order[next].focus();
}
