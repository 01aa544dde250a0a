// The selection (kept in the address fragment) and the page-life state.

const TAB_IDS = ['record', 'bytes', 'structure', 'provenance', 'schemas', 'views', 'export'];
const TAB_LABELS = {
  record: 'Record', bytes: 'Bytes', structure: 'Structure', provenance: 'Provenance',
  schemas: 'Schemas', views: 'Views', export: 'Export',
};

// What every view draws from.
const sel = {ws: null, path: null, tab: 'record', value: null, range: null};

// Held for the page's life (never stored beyond the tab).
const page = {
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

// tab id → function(container, context) drawing that tab into container.
// context.poll is true when a poll brought a changed record (keep open forms,
// scroll positions and players alive then).
const TAB_VIEWS = {};

const selectionListeners = [];

function readSelectionFromFragment() {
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

// Merge the changes, write the fragment, run every listener.
function setSel(changes) {
  Object.assign(sel, changes);
  writeSelectionToFragment();
  for (const listener of selectionListeners) listener();
}

function currentTab() {
  return TAB_IDS.includes(sel.tab) ? sel.tab : 'record';
}

function valueKey(reader, slot, index) {
  return reader + '|' + slot + '|' + index;
}

// Every value of the record, runs in order and each run's values in theirs:
// [{key, value, run}].
function allValues(record) {
  const out = [];
  if (!record) return out;
  for (const run of record.runs || []) {
    (run.values || []).forEach((value, index) => {
      out.push({key: valueKey(run.reader, value.slot, index), value, run});
    });
  }
  return out;
}

function selectedEntry() {
  if (!sel.value) return null;
  return allValues(page.record).find((entry) => entry.key === sel.value) || null;
}

function selectedValue() {
  const entry = selectedEntry();
  return entry ? entry.value : null;
}

// Parts are looked up by id as the index into the structure's parts.
function structurePart(id) {
  const parts = page.structure && page.structure.parts;
  if (!parts || !Number.isInteger(id) || id < 0 || id >= parts.length) return null;
  return parts[id];
}

// The byte ranges [start, end) a value cites: bytes sources, and part sources
// whose part the loaded structure holds.
function valueRanges(value) {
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

function firstRange(value) {
  const ranges = valueRanges(value);
  return ranges.length ? ranges[0] : null;
}

// A byte b lies in [s, e) when s ≤ b < max(e, s + 1): an empty range still
// marks its first byte.
function rangeHolds(range, b) {
  return range[0] <= b && b < Math.max(range[1], range[0] + 1);
}

let stateCataloguePromise = null;

// The slot catalogue's readers, fetched on first use and never again once
// arrived; a failed fetch may be tried again later.
function loadCatalogue() {
  if (page.catalogue) return Promise.resolve(page.catalogue);
  if (!stateCataloguePromise) {
    stateCataloguePromise = apiGet('catalogue', {}).then(
      (answer) => {
        page.catalogue = answer.readers || [];
        return page.catalogue;
      },
      (error) => {
        stateCataloguePromise = null;
        throw error;
      });
  }
  return stateCataloguePromise;
}

function catalogueReader(id) {
  return (page.catalogue || []).find((reader) => reader.id === id) || null;
}

function catalogueSlot(id) {
  for (const reader of page.catalogue || []) {
    const slot = (reader.slots || []).find((s) => s.id === id);
    if (slot) return slot;
  }
  return null;
}
