// The Structure tab: the tree of the file's parts as one indented table. The
// rows are one stop of the Tab order: the arrow keys move between them and
// Enter opens a row's bytes, as a click does.

import {el, mutedText} from '../lib/dom.js';
import {groupUS} from '../lib/format.js';
import {allValues, page, sel, selectedValue, valueRanges} from '../lib/state.js';
import {defineTab, redrawTab} from '../lib/tabs.js';
import {followLink} from '../shell/shell.js';

const rowLimit = 3000;

// Depth-first order from the parts without a parent, children by start
// ascending, then the larger first. One pass builds the children lists.
// A parent that names no other part counts as none; parts caught in a loop
// of parents are listed after the rest, so every part appears once.
function treeOrder(parts) {
  const children = new Array(parts.length);
  const roots = [];
  for (let i = 0; i < parts.length; i++) {
    const parent = parts[i].parent;
    if (Number.isInteger(parent) && parent >= 0 && parent < parts.length && parent !== i) {
      (children[parent] || (children[parent] = [])).push(i);
    } else {
      roots.push(i);
    }
  }
  const byPlace = (a, b) => (parts[a].start - parts[b].start) || (parts[b].end - parts[a].end);
  const order = [];
  const depths = new Int32Array(parts.length);
  const seen = new Uint8Array(parts.length);
  const walk = (startIndices) => {
    const stack = [];
    for (let k = startIndices.length - 1; k >= 0; k--) stack.push([startIndices[k], 0]);
    while (stack.length) {
      const [i, depth] = stack.pop();
      if (seen[i]) continue;
      seen[i] = 1;
      depths[i] = depth;
      order.push(i);
      const kids = children[i];
      if (!kids) continue;
      kids.sort(byPlace);
      for (let k = kids.length - 1; k >= 0; k--) stack.push([kids[k], depth + 1]);
    }
  };
  roots.sort(byPlace);
  walk(roots);
  if (order.length < parts.length) {
    for (let i = 0; i < parts.length; i++) if (!seen[i]) walk([i]);
  }
  return {order, depths};
}

// For every value of the record, each part source counts once for its part.
function citations(parts) {
  const counts = new Uint32Array(parts.length);
  for (const {value} of allValues(page.record)) {
    for (const source of value.sources || []) {
      if (source.type === 'part' && Number.isInteger(source.id) && source.id >= 0 && source.id < parts.length) counts[source.id] += 1;
    }
  }
  return counts;
}

function drawStructure(container) {
  const structure = page.structure;
  if (!structure) {
    container.append(mutedText('loading…'));
    return;
  }
  const parts = structure.parts || [];
  const bar = el('div', {class: 'toolbar structure-toolbar'},
    el('span', {}, el('b', {text: structure.format || ''}),
      ' ' + groupUS(parts.length) + ' parts' + (structure.truncated ? ' (more exist; the listing stops at a limit)' : ''),
      structure.note ? el('span', {class: 'warning', text: ' · ' + structure.note}) : null));
  container.append(bar);
  if (!parts.length) {
    container.append(el('p', {class: 'muted structure-empty',
      text: structure.note || "The studio does not read this format's byte structure; values cite whole-file ranges."}));
    return;
  }

  const {order, depths} = treeOrder(parts);
  const counts = citations(parts);
  const shown = page.showAllParts ? order.length : Math.min(order.length, rowLimit);
  const chosen = sel.range;
  const marked = valueRanges(selectedValue());

  const body = el('tbody');
  const fragment = document.createDocumentFragment();
  let stopGiven = false;
  for (let n = 0; n < shown; n++) {
    const i = order[n];
    const part = parts[i];
    let cls = 'structure-row';
    if (chosen && chosen[0] === part.start && chosen[1] === part.end) cls += ' structure-selected';
    else if (chosen && chosen[0] >= part.start && chosen[1] <= part.end) cls += ' structure-containing';
    if (marked.some((range) => range[0] >= part.start && range[1] <= part.end)) cls += ' structure-marked';
    const label = el('td', {class: 'structure-label', style: {paddingLeft: (8 + 16 * depths[i]) + 'px'}},
      el('span', {text: part.label}), part.kind ? mutedText(' ' + part.kind) : null);
    const stop = !stopGiven && cls.includes('structure-selected');
    if (stop) stopGiven = true;
    fragment.append(el('tr', {class: cls, dataset: {part: i, focus: 'part:' + i}, tabIndex: stop ? 0 : -1},
      label,
      el('td', {class: 'structure-num', text: groupUS(part.start)}),
      el('td', {class: 'structure-num', text: groupUS(part.end - 1)}),
      el('td', {class: 'structure-num', text: groupUS(part.end - part.start)}),
      el('td', {class: 'structure-cited'}, counts[i] ? el('span', {class: 'badge', text: String(counts[i])}) : null)));
  }
  if (!stopGiven && fragment.firstElementChild) fragment.firstElementChild.tabIndex = 0;
  body.append(fragment);
  // One listener for all rows, so 20 000 rows stay cheap.
  body.addEventListener('click', (event) => {
    const row = event.target.closest && event.target.closest('tr[data-part]');
    if (!row) return;
    const part = parts[Number(row.dataset.part)];
    if (part) followLink({range: [part.start, part.end], tab: 'bytes'});
  });
  body.addEventListener('keydown', (event) => onRowKey(body, event));

  const head = el('thead', {}, el('tr', {},
    el('th', {text: 'part'}),
    el('th', {class: 'structure-num', text: 'first byte'}),
    el('th', {class: 'structure-num', text: 'last byte'}),
    el('th', {class: 'structure-num', text: 'length'}),
    el('th', {class: 'structure-cited', text: 'cited', title: 'values that cite this part'})));
  container.append(el('table', {class: 'grid structure-table'}, head, body));

  if (shown < order.length) {
    container.append(el('div', {class: 'structure-more'}, el('button', {
      text: 'Show all ' + groupUS(order.length) + ' parts',
      on: {click: () => {
        page.showAllParts = true;
        redrawTab(container);
      }},
    })));
  }
}

// A link that leads here (a part chip) gives the focus to the row of its part.
defineTab('structure', 'Structure', drawStructure, {
  focus: (changes) => {
    const parts = (page.structure && page.structure.parts) || [];
    const range = changes.range;
    const i = range ? parts.findIndex((part) => part.start === range[0] && part.end === range[1]) : -1;
    return i >= 0 ? 'part:' + i : null;
  },
});

// Roving focus over the rows: the one that holds the Tab stop is the
// selected row, else the first.
function onRowKey(body, event) {
  const row = event.target.closest && event.target.closest('tr[data-part]');
  if (!row) return;
  let next = null;
  if (event.key === 'ArrowDown') next = row.nextElementSibling;
  else if (event.key === 'ArrowUp') next = row.previousElementSibling;
  else if (event.key === 'Home') next = body.firstElementChild;
  else if (event.key === 'End') next = body.lastElementChild;
  else if (event.key === 'Enter') {
    event.preventDefault();
    row.click();
    return;
  } else {
    return;
  }
  event.preventDefault();
  if (!next) return;
  row.tabIndex = -1;
  next.tabIndex = 0;
  next.focus();
}
