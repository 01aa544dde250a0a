// The selection (kept in the address fragment), the page-life state, the
// values and byte ranges of the record in view, and the slot catalogue.

import {apiGet} from './api.js';

// What every view draws from.
export const sel = {ws: null, path: null, tab: 'record', value: null, range: null};

// Held for the page's life (never stored beyond the tab).
export const page = {
  about: null,
  folders: {folders: [], last: null},
  files: null,            // the list of FileEntry of the workspace, or null
  filesError: null,       // the message of a failed file list
  filter: '',
  catalogue: null,        // the readers of GET catalogue, once arrived
  hideEmpty: false,
  bytesMode: 'hex',
  bytePages: new Map(),   // "{ws}|{path}|{sha256}|{page}" → Uint8Array
  fetchingPages: new Set(),
  showAllParts: false,
  // The file in view.
  record: null,
  structure: null,
  loadedKey: null,        // "{ws}|{path}" of the file last loaded
  poll: null,             // {timer, controller} of the pending poll
};

// topic → listeners: "selection" after every change of the selection,
// "folders" after every change of the folder list.
const listeners = new Map();

export function listen(topic, fn) {
  if (!listeners.has(topic)) listeners.set(topic, []);
  listeners.get(topic).push(fn);
}

export function announce(topic) {
  for (const fn of listeners.get(topic) || []) fn();
}

export function readSelectionFromFragment() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  for (const key of ['ws', 'path', 'tab', 'value']) {
    const text = fragment.get(key);
    if (text !== null) sel[key] = text;
  }
  const range = fragment.get('range');
  if (range !== null) {
    const parts = range.split('-');
    if (parts.length === 2 && parts[0] !== '' && parts[1] !== '') {
      const start = Number(parts[0]);
      const end = Number(parts[1]);
      if (Number.isFinite(start) && Number.isFinite(end)) sel.range = [start, end];
    }
  }
  if (!sel.tab) sel.tab = 'record';
}

function writeSelectionToFragment() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  for (const key of ['ws', 'path', 'tab', 'value', 'range']) {
    const value = sel[key];
    if (value === null || value === undefined) fragment.delete(key);
    else if (key === 'range') fragment.set(key, value[0] + '-' + value[1]);
    else fragment.set(key, String(value));
  }
  history.replaceState(history.state, '', '#' + fragment.toString());
}

// Merge the changes, write the fragment, run every listener. The fragment is
// replaced in place: a change of the selection adds no history entry.
export function setSel(changes) {
  Object.assign(sel, changes);
  writeSelectionToFragment();
  announce('selection');
}

// "{ws}|{path}": the file a load, a drawing or an answer belongs to.
export function fileKey() {
  return (sel.ws || '') + '|' + (sel.path || '');
}

export function valueKey(reader, slot, index) {
  return reader + '|' + slot + '|' + index;
}

// Every value of the record, runs in order and each run's values in theirs:
// [{key, value, run}].
export function allValues(record) {
  const out = [];
  if (!record) return out;
  for (const run of record.runs || []) {
    (run.values || []).forEach((value, index) => {
      out.push({key: valueKey(run.reader, value.slot, index), value, run});
    });
  }
  return out;
}

export function selectedEntry() {
  if (!sel.value) return null;
  return allValues(page.record).find((entry) => entry.key === sel.value) || null;
}

export function selectedValue() {
  const entry = selectedEntry();
  return entry ? entry.value : null;
}

// Parts are looked up by id as the index into the structure's parts.
export function structurePart(id) {
  const parts = page.structure && page.structure.parts;
  if (!parts || !Number.isInteger(id) || id < 0 || id >= parts.length) return null;
  return parts[id];
}

// The byte ranges [start, end) a value cites: bytes sources, and part sources
// whose part the loaded structure holds.
export function valueRanges(value) {
  const ranges = [];
  if (!value) return ranges;
  for (const source of value.sources || []) {
    if (source.type === 'bytes') {
      ranges.push([source.start, source.end]);
    } else if (source.type === 'part') {
      const part = structurePart(source.id);
      if (part) ranges.push([part.start, part.end]);
    }
  }
  return ranges;
}

export function firstRange(value) {
  const ranges = valueRanges(value);
  return ranges.length ? ranges[0] : null;
}

// The smallest part of the loaded structure that holds all of [start, end),
// as its index into the parts, or -1. Parts of equal length tie: `ties` is
// 'last' for the innermost part of a byte in the Bytes view (the later one
// listed wins), 'first' for the part a provenance node names.
export function smallestPart(start, end, ties) {
  const parts = (page.structure && page.structure.parts) || [];
  let best = -1;
  let bestLength = 0;
  for (let i = 0; i < parts.length; i++) {
    const part = parts[i];
    if (!(part.start <= start && end <= part.end)) continue;
    const length = part.end - part.start;
    if (best < 0 || length < bestLength || (ties === 'last' && length === bestLength)) {
      best = i;
      bestLength = length;
    }
  }
  return best;
}

// A byte b lies in [s, e) when s ≤ b < max(e, s + 1): an empty range still
// marks its first byte.
export function rangeHolds(range, b) {
  return range[0] <= b && b < Math.max(range[1], range[0] + 1);
}

let cataloguePromise = null;

// The slot catalogue's readers, fetched on first use and never again once
// arrived; a failed fetch may be tried again later.
export function loadCatalogue() {
  if (page.catalogue) return Promise.resolve(page.catalogue);
  if (!cataloguePromise) {
    cataloguePromise = apiGet('catalogue', {}).then(
      (answer) => {
        page.catalogue = answer.readers || [];
        return page.catalogue;
      },
      (error) => {
        cataloguePromise = null;
        throw error;
      });
  }
  return cataloguePromise;
}

export function catalogueReader(id) {
  return (page.catalogue || []).find((reader) => reader.id === id) || null;
}

export function catalogueSlot(id) {
  for (const reader of page.catalogue || []) {
    const slot = (reader.slots || []).find((s) => s.id === id);
    if (slot) return slot;
  }
  return null;
}
