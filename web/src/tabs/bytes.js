// The Bytes tab: a hex view that pages through a file of any size (or, for a
// text file, a text view of its first MiB) and a panel that names the parts
// and the values behind one byte. The hex view takes the focus: the arrow
// keys, Page Up/Down, Home and End move a cursor byte, which the panel
// describes as hovering does, and Enter selects as a click does.

import {apiBytes} from '../lib/api.js';
import {clear, el, mutedText} from '../lib/dom.js';
import {groupUS, hexByte, rangeText, sourceText, valueText} from '../lib/format.js';
import {
  allValues, fileKey, firstRange, page, rangeHolds, sel, selectedEntry, selectedValue, setSel, smallestPart,
  valueRanges,
} from '../lib/state.js';
import {defineTab, redrawTab} from '../lib/tabs.js';
import {followLink} from '../shell/shell.js';

const perRow = 16;
const rowPx = 20;
const pageSize = 16384;
const textLimit = 1048576;
const citeLimit = 30;
// Browsers cap an element's height (Chromium near 16.7 million px, reached by
// a file of about 13 MB at 20 px a row). Above this height the scroll area
// stays this tall and its positions map proportionally onto the rows.
const scrollCap = 8000000;
const hint = 'Hover a byte to name its part; click it to select the part and list the values that cite it.';

let shownHex = null;           // the hex view on screen
const scrollKept = new Map();  // "{ws}|{path}" → last virtual scroll position, kept across polls
let wantedSpan = null;         // the span the hex view needs now: {view, from, to}
let pumping = false;           // a page request is under way (one at a time)
let arrivals = 0;              // counts stored pages, so rows redraw when one arrives
let textCache = null;          // {key, data}: the text view's bytes of the last text file
let offsetKeep = null;         // the offset text just gone to, restored in the redrawn field
let resizeHooked = false;
let clickPoint = null;         // where the last byte click was: the redraw under a still pointer is no hover
let cursorByte = null;         // {fileKey, b}: the byte the keyboard is on

function boxHeight() {
  return Math.max(280, window.innerHeight - 230);
}

// An empty range [s, s) marks its first byte, so it reads "s–s", not "s–(s − 1)".
function spanText(range) {
  return rangeText(range[0], range[1], groupUS);
}

function partText(part) {
  return part.label + ' [' + spanText([part.start, part.end]) + ']';
}

function structureParts() {
  return (page.structure && page.structure.parts) || [];
}

// The innermost part holding byte b: the shortest, the later one of equal
// lengths; -1 when no part holds it.
function innermostPart(b) {
  return smallestPart(b, b + 1, 'last');
}

// The part and its ancestors, root first (a broken parent chain stops).
function partPath(index) {
  const parts = structureParts();
  const chain = [];
  const seen = new Set();
  let i = index;
  while (i >= 0 && i < parts.length && !seen.has(i)) {
    seen.add(i);
    chain.push(i);
    const parent = parts[i].parent;
    i = Number.isInteger(parent) ? parent : -1;
  }
  return chain.reverse();
}

// "0x1f" as hex, else decimal with an optional sign; reading stops at the
// first character that is not a digit. Null when there is no number.
function parseOffset(raw) {
  const text = raw.trim();
  if (/^0x/i.test(text)) {
    const hex = /^0x([0-9a-f]+)/i.exec(text);
    return hex ? parseInt(hex[1], 16) : null;
  }
  const decimal = /^([+-]?)([0-9]+)/.exec(text);
  if (!decimal) return null;
  const n = Number(decimal[2]);
  return decimal[1] === '-' ? -n : n;
}

// Runs fn once node is in the document (the shell may insert the tab's
// container after drawing it); layout and scrolling need that.
function whenConnected(node, fn) {
  if (node.isConnected) {
    fn();
    return;
  }
  let tries = 0;
  const check = () => {
    if (node.isConnected) fn();
    else if (++tries < 60) requestAnimationFrame(check);
  };
  Promise.resolve().then(check);
}

function drawBytes(container, context) {
  const record = page.record;
  if (!record || !record.file) {
    container.append(mutedText('loading…'));
    return;
  }
  const file = record.file;
  const size = Math.max(0, Number(file.size) || 0);
  const textMode = file.is_text === true && page.bytesMode === 'text';
  container.append(drawToolbar(container, file, size));
  const body = el('div', {class: 'bytes-body'});
  container.append(body);
  if (textMode) {
    shownHex = null;
    drawText(body, record, size, context || {poll: false});
  } else {
    drawHex(body, record, size, context || {poll: false});
  }
}

// A link that leads here gives the focus to the hex view, or to the text.
defineTab('bytes', 'Bytes', drawBytes, {
  focus: () => (page.bytesMode === 'text' && page.record && page.record.file && page.record.file.is_text === true ? 'text' : 'hex'),
});

function drawToolbar(container, file, size) {
  const bar = el('div', {class: 'toolbar bytes-toolbar'});
  if (file.is_text === true) {
    const mode = page.bytesMode === 'text' ? 'text' : 'hex';
    const group = el('div', {class: 'bytes-switch', attrs: {role: 'group', 'aria-label': 'Show the bytes as'}});
    for (const [id, label] of [['hex', 'Hex'], ['text', 'Text']]) {
      group.append(el('button', {
        class: id === mode ? 'bytes-switch-on' : null,
        text: label,
        dataset: {focus: 'mode:' + id},
        attrs: {'aria-pressed': String(id === mode)},
        on: {click: () => {
          if (page.bytesMode === id) return;
          page.bytesMode = id;
          redrawTab(container);
        }},
      }));
    }
    bar.append(group);
  }
  const field = el('input', {
    type: 'text',
    class: 'bytes-offset',
    placeholder: 'go to offset (decimal or 0x…)',
    spellcheck: false,
    attrs: {'aria-label': 'Go to offset', autocomplete: 'off'},
    on: {keydown: (event) => {
      if (event.key !== 'Enter') return;
      const n = parseOffset(field.value);
      if (n === null || Number.isNaN(n)) return;
      const b = size > 0 ? Math.min(Math.max(n, 0), size - 1) : 0;
      offsetKeep = field.value;
      setSel({range: [b, b + 1]});
    }},
  });
  if (offsetKeep !== null) {
    // The field just used: keep its text and focus after the redraw it caused.
    field.value = offsetKeep;
    offsetKeep = null;
    whenConnected(field, () => field.focus());
  }
  bar.append(field, markedLine(), el('span', {class: 'toolbar-right muted', text: groupUS(size) + ' bytes'}));
  return bar;
}

function markedLine() {
  const entry = selectedEntry();
  if (!entry) return mutedText('select a value in the Record view to mark its bytes');
  const ranges = valueRanges(entry.value);
  return el('span', {class: 'bytes-marked'},
    el('span', {class: 'bytes-swatch', attrs: {'aria-hidden': 'true'}}),
    'marked: ', el('b', {text: entry.value.slot}),
    ' — ' + (ranges.length ? ranges.map(spanText).join(', ') : 'no byte range'));
}

// ---- hex view

function pageKey(view, n) {
  return view.ws + '|' + view.path + '|' + view.sha + '|' + n;
}

function byteAt(view, b) {
  const n = Math.floor(b / pageSize);
  const data = page.bytePages.get(pageKey(view, n));
  const i = b - n * pageSize;
  return data && i < data.length ? data[i] : null;
}

// The virtual scroll position (in rows × 20 px) the box shows.
function virtualTop(view) {
  const top = view.box.scrollTop;
  if (!view.capped) return top;
  if (view.exact && Math.abs(view.exact.top - top) < 0.5) return view.exact.virtual;
  const real = view.spacerPx - view.height;
  const virtual = view.fullPx - view.height;
  if (real <= 0 || virtual <= 0) return 0;
  return Math.min(virtual, Math.max(0, top / real * virtual));
}

function scrollToVirtual(view, v) {
  const max = Math.max(0, view.fullPx - view.height);
  const virtual = Math.min(max, Math.max(0, v));
  if (!view.capped) {
    view.box.scrollTop = virtual;
    return;
  }
  view.box.scrollTop = max > 0 ? virtual / max * (view.spacerPx - view.height) : 0;
  // A scroll position stands for many rows here; remember the exact one.
  view.exact = {top: view.box.scrollTop, virtual};
}

function keepScroll(view) {
  scrollKept.set(view.fileKey, virtualTop(view));
}

function scheduleRows(view) {
  if (view.frame) return;
  view.frame = requestAnimationFrame(() => {
    view.frame = 0;
    drawRows(view);
  });
}

function drawHex(body, record, size, context) {
  const rows = Math.ceil(size / perRow);
  const fullPx = rows * rowPx;
  const view = {
    ws: sel.ws, path: sel.path, sha: record.sha256 || '', fileKey: fileKey(),
    size, rows, fullPx,
    capped: fullPx > scrollCap,
    spacerPx: Math.min(fullPx, scrollCap),
    height: boxHeight(),
    exact: null, frame: 0, drawn: '', panelShows: null,
    box: null, layer: null, panel: null,
  };
  view.layer = el('div', {class: 'bytes-rows'});
  const spacer = el('div', {class: 'bytes-spacer', style: {height: view.spacerPx + 'px'}}, view.layer);
  view.box = el('div', {class: 'bytes-hex box', style: {height: view.height + 'px'}, tabIndex: 0,
    dataset: {focus: 'hex'}, attrs: {role: 'group', 'aria-label': 'Bytes of the file'}}, spacer);
  view.panel = el('div', {class: 'bytes-panel box', attrs: {'aria-live': 'polite'}});
  body.append(view.box, view.panel);
  shownHex = view;
  hookResize();

  view.box.addEventListener('scroll', () => {
    keepScroll(view);
    scheduleRows(view);
  });
  // Above the cap one wheel step would jump many rows: scroll by rows instead.
  view.box.addEventListener('wheel', (event) => {
    if (!view.capped || event.ctrlKey || !event.deltaY) return;
    let dy = event.deltaY;
    if (event.deltaMode === 1) dy *= rowPx;
    else if (event.deltaMode === 2) dy *= view.height;
    event.preventDefault();
    scrollToVirtual(view, virtualTop(view) + dy);
    keepScroll(view);
    scheduleRows(view);
  }, {passive: false});
  view.layer.addEventListener('mouseover', (event) => {
    const cell = event.target.closest && event.target.closest('[data-b]');
    if (!cell) return;
    // After a click the tab is drawn anew under the pointer; the panel keeps
    // the chosen byte until the pointer moves.
    const still = clickPoint && Math.abs(event.clientX - clickPoint.x) < 3 && Math.abs(event.clientY - clickPoint.y) < 3;
    clickPoint = null;
    if (!still) fillPanel(view, Number(cell.dataset.b), false);
  });
  // Leaving the bytes and the panel together, so its links stay reachable.
  body.addEventListener('mouseleave', () => panelDefault(view));
  view.layer.addEventListener('click', (event) => {
    const cell = event.target.closest && event.target.closest('[data-b]');
    if (!cell) return;
    const b = Number(cell.dataset.b);
    clickPoint = {x: event.clientX, y: event.clientY};
    cursorByte = {fileKey: view.fileKey, b};
    choose(b);
  });
  view.box.addEventListener('keydown', (event) => onHexKey(view, event));
  view.box.addEventListener('focus', () => {
    view.drawn = '';
    drawRows(view);
  });
  view.box.addEventListener('blur', () => {
    view.drawn = '';
    drawRows(view);
  });

  panelDefault(view);
  whenConnected(view.box, () => {
    view.height = view.box.clientHeight || view.height;
    const kept = scrollKept.get(view.fileKey);
    if (context.poll && kept !== undefined) {
      scrollToVirtual(view, kept);
    } else {
      const range = sel.range || firstRange(selectedValue());
      const target = range ? Math.min(Math.max(0, range[0]), Math.max(0, size - 1)) : 0;
      scrollToVirtual(view, Math.max(0, Math.floor(target / perRow) * rowPx - view.height / 3));
    }
    keepScroll(view);
    drawRows(view);
  });
}

// A click or Enter on byte b selects its innermost part, or the byte alone.
function choose(b) {
  const inner = innermostPart(b);
  const part = inner >= 0 ? structureParts()[inner] : null;
  setSel({range: part ? [part.start, part.end] : [b, b + 1]});
}

// The byte the keyboard is on: the cursor of this file, else the start of the
// selected range, else the first byte in view.
function cursorAt(view) {
  if (cursorByte && cursorByte.fileKey === view.fileKey && cursorByte.b < view.size) return cursorByte.b;
  if (sel.range) return Math.min(Math.max(0, Math.floor(sel.range[0])), Math.max(0, view.size - 1));
  return Math.min(Math.floor(virtualTop(view) / rowPx) * perRow, Math.max(0, view.size - 1));
}

function onHexKey(view, event) {
  if (event.altKey || event.ctrlKey || event.metaKey || view.size === 0) return;
  const b = cursorAt(view);
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    cursorByte = {fileKey: view.fileKey, b};
    choose(b);
    return;
  }
  const pageRows = Math.max(1, Math.floor(view.height / rowPx) - 1);
  const steps = {
    ArrowLeft: -1, ArrowRight: 1, ArrowUp: -perRow, ArrowDown: perRow,
    PageUp: -perRow * pageRows, PageDown: perRow * pageRows,
  };
  let next;
  if (Object.hasOwn(steps, event.key)) next = b + steps[event.key];
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = view.size - 1;
  else return;
  event.preventDefault();
  next = Math.min(Math.max(0, next), view.size - 1);
  cursorByte = {fileKey: view.fileKey, b: next};
  // Scrolled by as little as keeps the cursor's row in view.
  const top = Math.floor(next / perRow) * rowPx;
  const virtual = virtualTop(view);
  if (top < virtual) scrollToVirtual(view, top);
  else if (top + rowPx > virtual + view.height) scrollToVirtual(view, top + rowPx - view.height);
  keepScroll(view);
  drawRows(view);
  fillPanel(view, next, false);
}

function hookResize() {
  if (resizeHooked) return;
  resizeHooked = true;
  window.addEventListener('resize', () => {
    const view = shownHex;
    if (!view || !view.box.isConnected) return;
    const virtual = virtualTop(view);
    view.box.style.height = boxHeight() + 'px';
    view.height = view.box.clientHeight;
    view.drawn = '';
    scrollToVirtual(view, virtual);
    drawRows(view);
  });
}

// Draws the visible rows (and four above, eight more below) and asks for
// the pages they need.
function drawRows(view) {
  if (!view.box.isConnected) return;
  view.height = view.box.clientHeight || view.height;
  const virtual = virtualTop(view);
  const firstRow = Math.max(0, Math.floor(virtual / rowPx) - 4);
  const count = Math.ceil(view.height / rowPx) + 8;
  const lastRow = Math.min(view.rows, firstRow + count) - 1;
  // Rows sit at their virtual place shifted onto the real scroll position.
  view.layer.style.top = (firstRow * rowPx - virtual + view.box.scrollTop) + 'px';
  if (lastRow < firstRow) {
    clear(view.layer);
    return;
  }
  const firstByte = firstRow * perRow;
  const lastByte = Math.min(view.size, (lastRow + 1) * perRow) - 1;
  fetchSpan(view, firstByte, lastByte);
  const cursor = document.activeElement === view.box ? cursorAt(view) : -1;
  const drawn = firstRow + ':' + lastRow + ':' + arrivals + ':' + view.sha + ':' + cursor;
  if (drawn === view.drawn) return;
  view.drawn = drawn;

  // Innermost part of each byte of the span, among the parts overlapping it.
  const parts = structureParts();
  const span = lastByte - firstByte + 1;
  const inner = new Int32Array(span).fill(-1);
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (!(part.end > firstByte && part.start <= lastByte)) continue;
    const length = part.end - part.start;
    const to = Math.min(part.end, lastByte + 1) - firstByte;
    for (let k = Math.max(part.start, firstByte) - firstByte; k < to; k++) {
      const j = inner[k];
      if (j < 0 || length <= parts[j].end - parts[j].start) inner[k] = i;
    }
  }
  const cited = valueRanges(selectedValue());
  const chosen = sel.range;

  const fragment = document.createDocumentFragment();
  for (let row = firstRow; row <= lastRow; row++) {
    const start = row * perRow;
    const end = Math.min(view.size, start + perRow);
    const hexes = el('span', {class: 'bytes-hexes'});
    const chars = el('span', {class: 'bytes-chars'});
    for (let b = start; b < end; b++) {
      const value = byteAt(view, b);
      const i = inner[b - firstByte];
      let cls = '';
      if (i >= 0) {
        cls += (parts[i].id ?? i) % 2 === 0 ? ' bytes-part-even' : ' bytes-part-odd';
      }
      if (cited.some((range) => rangeHolds(range, b))) cls += ' bytes-cited';
      if (chosen && rangeHolds(chosen, b)) cls += ' bytes-selected';
      if (b === cursor) cls += ' bytes-cursor';
      const hex = el('span', {
        class: 'bytes-h' + cls + (i >= 0 && parts[i].start === b ? ' bytes-part-start' : '') +
          (b - start === 8 ? ' bytes-gap' : ''),
        text: value === null ? '··' : hexByte(value),
        dataset: {b},
      });
      const char = el('span', {
        class: 'bytes-c' + cls,
        text: value === null ? ' ' : value >= 32 && value <= 126 ? String.fromCharCode(value) : '·',
        dataset: {b},
      });
      hexes.append(hex);
      chars.append(char);
    }
    fragment.append(el('div', {class: 'bytes-row'},
      el('span', {class: 'bytes-off', text: start.toString(16).padStart(8, '0')}), hexes, chars));
  }
  view.layer.replaceChildren(fragment);
  // A byte named in the panel may have arrived with this page.
  const shown = view.panelShows;
  if (shown && !shown.fetched && byteAt(view, shown.b) !== null) fillPanel(view, shown.b, shown.chosen);
}

// Pages of [from, to], one request at a time; a newer span replaces an older
// one still waiting, so a fast scroll does not queue pages no one sees.
function fetchSpan(view, from, to) {
  wantedSpan = {view, from, to};
  if (!pumping) pump();
}

async function pump() {
  pumping = true;
  try {
    while (wantedSpan) {
      const wanted = wantedSpan;
      const {view} = wanted;
      let next = -1;
      for (let n = Math.floor(wanted.from / pageSize); n <= Math.floor(wanted.to / pageSize); n++) {
        const key = pageKey(view, n);
        if (!page.bytePages.has(key) && !page.fetchingPages.has(key)) {
          next = n;
          break;
        }
      }
      if (next < 0) {
        if (wantedSpan === wanted) wantedSpan = null;
        continue;
      }
      const key = pageKey(view, next);
      page.fetchingPages.add(key);
      let data;
      try {
        data = await apiBytes(view.ws, view.path, next * pageSize, pageSize);
      } catch (_) {
        // The rest of this span waits for the next draw.
        page.fetchingPages.delete(key);
        if (wantedSpan === wanted) wantedSpan = null;
        continue;
      }
      page.fetchingPages.delete(key);
      page.bytePages.set(key, data);
      arrivals += 1;
      if (shownHex && shownHex.box.isConnected && pageKey(shownHex, next) === key) drawRows(shownHex);
    }
  } finally {
    pumping = false;
  }
}

// ---- information panel

function panelDefault(view) {
  if (sel.range) {
    fillPanel(view, Math.max(0, Math.floor(sel.range[0])), true);
    return;
  }
  view.panelShows = null;
  const panel = clear(view.panel);
  const entry = selectedEntry();
  if (entry) {
    panel.append(el('div', {class: 'bytes-panel-head'}, el('b', {text: entry.value.slot + ': '}),
      (entry.value.sources || []).map(sourceText).join(' · ')));
  } else {
    panel.append(el('div', {class: 'muted', text: hint}));
  }
}

function fillPanel(view, b, chosen) {
  const value = byteAt(view, b);
  view.panelShows = {b, chosen, fetched: value !== null};
  const panel = clear(view.panel);
  const head = el('div', {class: 'bytes-panel-head'},
    el('b', {text: 'byte ' + groupUS(b)}), ' (0x' + b.toString(16) + ')');
  if (value !== null) head.append(' = 0x' + hexByte(value) + ' · ' + value);
  panel.append(head);

  const parts = structureParts();
  const inner = innermostPart(b);
  const path = el('div', {class: 'bytes-path'});
  if (inner >= 0) {
    partPath(inner).forEach((i, n) => {
      const part = parts[i];
      if (n > 0) path.append(el('span', {class: 'muted', text: ' › '}));
      path.append(el('button', {
        class: 'link', text: partText(part),
        title: part.kind || null,
        dataset: {focus: 'part:' + i},
        on: {click: () => setSel({range: [part.start, part.end]})},
      }));
    });
  } else {
    const note = page.structure && page.structure.note;
    path.append(mutedText(note || 'no part of the known structure'));
  }
  panel.append(path);

  const citing = allValues(page.record).filter(({value: v}) => valueRanges(v).some((range) => rangeHolds(range, b)));
  if (citing.length) {
    panel.append(el('div', {class: 'bytes-cited-head', text: 'cited by ' + citing.length + ' value' + (citing.length > 1 ? 's' : '')}));
    const list = el('ul', {class: 'bytes-cited-list'});
    for (const {key, value: v} of citing.slice(0, citeLimit)) {
      const shown = v.state === 'filled' && v.value ? valueText(v.value) : '(empty)';
      list.append(el('li', {}, el('button', {
        class: 'link', text: v.slot + ' = ' + shown, title: key,
        on: {click: () => followLink({value: key, tab: 'record'})},
      })));
    }
    panel.append(list);
  } else if (chosen) {
    panel.append(mutedText('no value cites this byte'));
  }
}

// ---- text view

function drawText(body, record, size, context) {
  // Focusable, so that the arrow keys and Page Up/Down scroll the text.
  const box = el('pre', {class: 'bytes-text box', text: 'loading…', style: {height: boxHeight() + 'px'}, tabIndex: 0,
    dataset: {focus: 'text'}, attrs: {'aria-label': 'Text of the file'}});
  const scrollKey = 'text|' + fileKey();
  const kept = context.poll ? scrollKept.get(scrollKey) : undefined;
  box.addEventListener('scroll', () => scrollKept.set(scrollKey, box.scrollTop));
  const column = el('div', {class: 'bytes-text-column'}, box);
  // In text mode the panel stays empty (and takes no room).
  body.append(column, el('div', {class: 'bytes-panel box'}));
  const key = sel.ws + '|' + sel.path + '|' + (record.sha256 || '');
  const length = Math.min(size, textLimit);
  const show = (data) => fillText(column, box, record, data, size, kept);
  if (textCache && textCache.key === key) {
    show(textCache.data);
    return;
  }
  if (length === 0) {
    show(new Uint8Array(0));
    return;
  }
  apiBytes(sel.ws, sel.path, 0, length).then((data) => {
    textCache = {key, data};
    show(data);
  }, () => {
    // A failed fetch leaves "loading…" in place.
  });
}

// The marks to draw: strong ones first, then shorter first, none overlapping
// one taken before; sorted by start.
function textMarks(record, length) {
  const strongRanges = valueRanges(selectedValue());
  const candidates = [];
  for (const {key, value} of allValues(record)) {
    if (value.state !== 'filled') continue;
    for (const source of value.sources || []) {
      if (source.type !== 'bytes') continue;
      const {start, end} = source;
      if (!Number.isFinite(start) || !Number.isFinite(end) || !(end > start) || !(end - start < length) || end > length) continue;
      const strong = strongRanges.some((range) => range[0] === start && range[1] === end);
      candidates.push({start, end, key, slot: value.slot, strong});
    }
  }
  candidates.sort((a, b) => (b.strong - a.strong) || ((a.end - a.start) - (b.end - b.start)));
  const taken = [];
  for (const mark of candidates) {
    let low = 0;
    let high = taken.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (taken[mid].start < mark.start) low = mid + 1;
      else high = mid;
    }
    if (low > 0 && taken[low - 1].end > mark.start) continue;
    if (low < taken.length && taken[low].start < mark.end) continue;
    taken.splice(low, 0, mark);
  }
  return taken;
}

function fillText(column, box, record, data, size, keptScroll) {
  const decoder = new TextDecoder('utf-8', {ignoreBOM: true});
  const marks = textMarks(record, data.length);
  const pieces = [];
  let at = 0;
  let firstStrong = null;
  for (const mark of marks) {
    if (mark.start > at) pieces.push(decoder.decode(data.subarray(at, mark.start)));
    const node = el('mark', {
      class: mark.strong ? 'bytes-mark bytes-mark-strong' : 'bytes-mark',
      text: decoder.decode(data.subarray(mark.start, mark.end)),
      title: mark.slot,
      tabIndex: 0,
      dataset: {focus: 'mark:' + mark.start + '-' + mark.end},
      on: {
        click: () => setSel({value: mark.key, range: [mark.start, mark.end]}),
        keydown: (event) => {
          if (event.key !== 'Enter') return;
          event.preventDefault();
          setSel({value: mark.key, range: [mark.start, mark.end]});
        },
      },
    });
    if (mark.strong && !firstStrong) firstStrong = node;
    pieces.push(node);
    at = mark.end;
  }
  if (at < data.length) pieces.push(decoder.decode(data.subarray(at)));
  box.replaceChildren(...pieces);
  if (size > data.length) {
    column.append(el('div', {class: 'muted bytes-text-rest', text: '… the text view shows the first MiB of ' + groupUS(size) + ' bytes'}));
  }
  if (keptScroll !== undefined) {
    // A poll's redraw keeps the place the person scrolled to.
    whenConnected(box, () => { box.scrollTop = keptScroll; });
  } else if (firstStrong) {
    whenConnected(box, () => {
      box.scrollTop = Math.max(0, firstStrong.offsetTop - (box.clientHeight - firstStrong.offsetHeight) / 2);
    });
  }
}
