// The Record tab: every run of the file with its values, their basis, depth,
// measures and sources; supplying a value and removing a supplied one. Each
// row is a stop of the Tab order, and Enter on it does what a click does.

import {apiPost} from '../lib/api.js';
import {appendChildren, el, errorLine, focusKeyIn, focusedKeyIn, messageOf, mutedText} from '../lib/dom.js';
import {formatNumber, sourceText, unitSuffix, valueText} from '../lib/format.js';
import {
  allValues, catalogueReader, catalogueSlot, fileKey, firstRange, listen, loadCatalogue, page, sel, setSel,
  structurePart, valueKey,
} from '../lib/state.js';
import {currentTab, defineTab, redrawTab} from '../lib/tabs.js';
import {focusAfterDrawing, followLink, loadRecord} from '../shell/shell.js';

const STATUS_TEXTS = {done: 'ran', running: 'running…', unavailable: 'could not run', waiting: 'waiting'};
const SUPPLIED_PREFIX = 'urn:x-orv-studio:supplied:';
const WHO_KEY = 'studio-who';
const SUPPLY_OPENER = 'supply-open';  // the data-focus key of "Supply a value…"

// The tab drawn last: its container and file, so that the supply form and
// the catalogue's late labels find it.
const drawnTab = {container: null, key: null, slotCells: []};

// The open supply form, kept by file so that a redraw (a poll, a click on a
// row, "hide empty slots") puts the same element back with what was typed.
let openForm = null;  // {key, node, fields: {slot, value, note, who}, focus, opener}

// Disclosures of measures a person opened, "{ws}|{path}|{value key}".
const openMeasures = new Set();

let catalogueAsked = false;

// Leaving the tab or the file closes the form.
listen('selection', () => {
  if (openForm && (currentTab() !== 'record' || openForm.key !== fileKey())) openForm = null;
});

function drawRecord(container, context) {
  const record = page.record;
  const key = fileKey();
  drawnTab.container = container;
  drawnTab.key = key;
  drawnTab.slotCells = [];
  container.classList.add('record-tab');

  if (openForm && openForm.key === key) insertForm(container);

  const hide = el('input', {type: 'checkbox', checked: page.hideEmpty});
  hide.addEventListener('change', () => {
    page.hideEmpty = hide.checked;
    redrawRecord(true);
  });
  container.appendChild(el('div', {class: 'toolbar record-toolbar'},
    el('label', {class: 'record-hide'}, hide, ' hide empty slots'),
    el('button', {class: 'toolbar-right', text: 'Supply a value…', dataset: {focus: SUPPLY_OPENER},
      on: {click: () => openSupplyForm()}})));

  const boxes = document.createDocumentFragment();
  let selectedRow = null;
  for (const run of (record && record.runs) || []) {
    const box = runBox(run, key);
    if (box.selectedRow) selectedRow = box.selectedRow;
    boxes.appendChild(box.node);
  }
  container.appendChild(boxes);

  if (!page.catalogue && !catalogueAsked) {
    catalogueAsked = true;
    loadCatalogue().then(() => addSlotLabels(), () => {
      // no catalogue: the tab keeps its reader ids and bare slot ids
    });
  }

  // A poll's redraw keeps where the person has scrolled to.
  if (selectedRow && !(context && context.poll)) scrollRowIntoView(selectedRow);
}

defineTab('record', 'Record', drawRecord, {focus: (changes) => (changes.value ? 'row:' + changes.value : null)});

function redrawRecord(focusHide) {
  const container = drawnTab.container;
  if (!container || drawnTab.key !== fileKey() || !redrawTab(container)) return;
  if (focusHide) {
    const box = container.querySelector('.record-hide input');
    if (box) box.focus();
  }
}

// By as little as needed; the container may be put into the page only after
// the view returns.
function scrollRowIntoView(row) {
  if (row.isConnected) {
    row.scrollIntoView({block: 'nearest'});
  } else {
    requestAnimationFrame(() => {
      if (row.isConnected) row.scrollIntoView({block: 'nearest'});
    });
  }
}

function statusBadge(status) {
  let className = 'badge record-badge';
  if (status === 'running') className += ' badge-running';
  else if (status === 'unavailable' || status === 'waiting') className += ' badge-dashed';
  return el('span', {class: className, text: STATUS_TEXTS[status] || String(status)});
}

function runBox(run, fileKeyText) {
  const reader = catalogueReader(run.reader);
  const head = el('div', {class: 'record-run-head'},
    el('b', {class: 'record-run-label', text: reader && reader.label ? reader.label : run.reader}),
    mutedText(' ' + run.reader + ' ' + run.version),
    ' ', statusBadge(run.status),
    run.elapsed_ms ? mutedText(' ' + run.elapsed_ms + ' ms') : null,
    run.message ? el('div', {class: 'record-run-message muted', text: run.message}) : null);
  const box = el('section', {class: 'box record-run record-run-' + run.status + ' record-reader-' + run.reader}, head);

  const values = run.values || [];
  const body = el('tbody');
  let selectedRow = null;
  values.forEach((value, index) => {
    if (page.hideEmpty && value.state === 'empty') return;
    const key = valueKey(run.reader, value.slot, index);
    const row = valueRow(run, value, key, fileKeyText);
    if (key === sel.value) {
      row.classList.add('selected');
      selectedRow = row;
    }
    body.appendChild(row);
  });
  if (body.firstChild) {
    box.appendChild(el('table', {class: 'grid record-values'},
      el('colgroup', {}, el('col', {class: 'record-col-slot'}), el('col', {class: 'record-col-value'}),
        el('col', {class: 'record-col-basis'}), el('col', {class: 'record-col-sources'})),
      body));
  } else if (values.length) {
    box.appendChild(el('div', {class: 'record-all-hidden muted', text: 'every slot of this reader is empty (hidden)'}));
  }
  return {node: box, selectedRow};
}

function valueRow(run, value, key, fileKeyText) {
  const filled = value.state !== 'empty';
  // A row is a control of its own: Tab reaches it and Enter selects it.
  const row = el('tr', {class: filled ? 'record-row' : 'record-row record-empty muted', tabIndex: 0,
    dataset: {focus: 'row:' + key}});
  const choose = () => setSel({value: key, range: firstRange(value)});
  row.addEventListener('click', choose);
  row.addEventListener('keydown', (event) => {
    if (event.target !== row || event.key !== 'Enter') return;
    event.preventDefault();
    choose();
  });

  // slot
  const slotCell = el('td', {class: 'record-slot'}, el('code', {text: value.slot}));
  labelSlotCell(slotCell, value.slot);
  drawnTab.slotCells.push({cell: slotCell, slot: value.slot});

  // value
  const valueCell = el('td', {class: 'record-value'});
  if (filled) valueCell.appendChild(el('span', {class: 'record-value-text', text: valueText(value.value)}));
  else valueCell.appendChild(el('em', {class: 'record-reason', text: value.reason || ''}));
  if (value.detail) valueCell.appendChild(el('div', {class: 'record-detail muted', text: value.detail}));
  const measures = value.measures || [];
  if (measures.length) valueCell.appendChild(measuresDisclosure(measures, fileKeyText + '|' + key));

  // basis
  const basisCell = el('td', {class: 'record-basis'});
  if (filled) {
    appendChildren(basisCell, [
      el('span', {class: 'record-basis-name', text: value.basis, title: 'stated < supplied < derived'}),
      ' ',
      el('span', {class: 'record-depth muted', text: 'd' + value.depth, title: 'steps below the raw bytes'}),
    ]);
  }

  // sources
  const sourcesCell = el('td', {class: 'record-sources'});
  (value.sources || []).forEach((source, n) => sourcesCell.appendChild(sourceChip(source, key, n)));
  if (run.reader === 'user') {
    sourcesCell.appendChild(el('button', {class: 'link record-remove', text: 'remove',
      title: 'Remove this supplied value', on: {click: (event) => {
        event.stopPropagation();
        removeSupplied(value);
      }}}));
  }

  row.append(slotCell, valueCell, basisCell, sourcesCell);
  return row;
}

function labelSlotCell(cell, slotId) {
  const slot = catalogueSlot(slotId);
  if (!slot || cell.querySelector('.record-slot-label')) return;
  if (slot.label) cell.insertBefore(el('div', {class: 'record-slot-label muted', text: slot.label}), cell.firstChild);
  if (slot.description) cell.title = slot.description;
}

// The catalogue arrived after the tab was drawn: add the slot labels in place.
function addSlotLabels() {
  const container = drawnTab.container;
  if (!container || !container.isConnected) return;
  for (const {cell, slot} of drawnTab.slotCells) labelSlotCell(cell, slot);
}

function measuresDisclosure(measures, openKey) {
  const details = el('details', {class: 'record-measures', open: openMeasures.has(openKey)},
    el('summary', {text: measures.length + ' measures'}));
  // Opening the disclosure is not a click on the row.
  details.addEventListener('click', (event) => event.stopPropagation());
  details.addEventListener('toggle', () => {
    if (details.open) openMeasures.add(openKey);
    else openMeasures.delete(openKey);
  });
  for (const m of measures) {
    details.appendChild(el('div', {class: 'record-measure',
      text: m.name + ': [' + formatNumber(m.lower) + ', ' + formatNumber(m.upper) + ']' +
        unitSuffix(m.unit) + ' (' + m.basis + ')'}));
  }
  return details;
}

function chipText(source) {
  if (source.type === 'part') {
    const part = structurePart(source.id);
    return (part && part.label ? part.label : 'part') + ' #' + source.id;
  }
  return sourceText(source);
}

function sourceChip(source, key, n) {
  const chip = el('button', {class: 'chip record-chip record-chip-' + source.type, text: chipText(source),
    dataset: {focus: 'chip:' + key + ':' + n}});
  if (source.type === 'bytes') chip.title = 'show bytes in the Bytes view';
  else if (source.type === 'external' && source.iri) chip.title = source.iri;
  chip.addEventListener('click', (event) => {
    event.stopPropagation();
    follow(source, key);
  });
  return chip;
}

// Where a chip leads.
function follow(source, key) {
  switch (source.type) {
    case 'bytes':
      followLink({value: key, range: [source.start, Math.max(source.end, source.start + 1)], tab: 'bytes'});
      break;
    case 'part': {
      const part = structurePart(source.id);
      if (part) followLink({value: key, range: [part.start, part.end], tab: 'structure'});
      break;
    }
    case 'slot': {
      const entries = allValues(page.record).filter((entry) => entry.value.slot === source.slot);
      const entry = entries.find((e) => e.value.state === 'filled') || entries[0];
      if (entry) {
        focusAfterDrawing('row:' + entry.key);
        setSel({value: entry.key, range: firstRange(entry.value)});
      }
      break;
    }
    case 'time':
      followLink({value: key, tab: 'views'});
      break;
    case 'external':
      followLink({value: key, tab: 'provenance'});
      break;
    default:
      break;
  }
}

// The time of a supplied value: the number after the last ':' of its iri.
function suppliedAt(value) {
  const source = (value.sources || []).find((s) => s.type === 'external' &&
    typeof s.iri === 'string' && s.iri.startsWith(SUPPLIED_PREFIX));
  if (!source) return null;
  const text = source.iri.slice(source.iri.lastIndexOf(':') + 1);
  if (text.trim() === '') return null;
  const at = Number(text);
  return Number.isFinite(at) ? at : null;
}

async function removeSupplied(value) {
  const at = suppliedAt(value);
  if (at === null) return;
  try {
    await apiPost('unsupply', {ws: sel.ws, path: sel.path, slot: value.slot, at});
  } catch (e) {
    alert('Error: ' + messageOf(e));
    return;
  }
  loadRecord(true);
}

// --- the supply form ---

function readWho() {
  try {
    return localStorage.getItem(WHO_KEY) || '';
  } catch (_) {
    return '';
  }
}

function storeWho(who) {
  try {
    localStorage.setItem(WHO_KEY, who);
  } catch (_) {
    // storage may be off; the name is simply not offered next time
  }
}

function hintText(slotId) {
  const slot = catalogueSlot(slotId);
  if (!slot) return 'A slot of your own: it enters this file\'s record as supplied.';
  let text = slot.label + ': ' + slot.range;
  if (slot.range === 'point') text += ' — "lat, lon" or POINT(lon lat)';
  else if (slot.range === 'datetime') text += ' — ISO 8601, e.g. 2026-11-15T12:00:00Z';
  return text;
}

export function openSupplyForm(slot) {
  const key = fileKey();
  // Where the focus goes back when the form closes: the control that opened
  // it, or "Supply a value…" when that is gone (a link of another tab).
  const opener = focusedKeyIn(document.body) || SUPPLY_OPENER;
  loadCatalogue().then(() => {
    if (fileKey() !== key || currentTab() !== 'record') return;
    openForm = buildForm(key, slot, opener);
    const container = drawnTab.container;
    if (container && container.isConnected && drawnTab.key === key) insertForm(container);
    const fields = openForm.fields;
    (slot ? fields.value : fields.slot).focus();
  }, (error) => {
    // Without the catalogue the form does not open; say why where it would have been.
    const container = drawnTab.container;
    if (!container || !container.isConnected) return;
    const old = container.querySelector('.record-open-error');
    if (old) old.remove();
    const line = errorLine(messageOf(error));
    line.classList.add('record-open-error');
    container.insertBefore(line, container.firstChild);
  });
}

function buildForm(key, slot, opener) {
  const listId = 'record-slot-suggestions';
  const suggestions = el('datalist', {id: listId});
  for (const reader of page.catalogue || []) {
    for (const s of reader.slots || []) {
      suggestions.appendChild(el('option', {value: s.id, text: s.label + ' (' + s.range + ')'}));
    }
  }
  const field = (name, placeholder, extra) => el('input', {type: 'text', name, placeholder,
    spellcheck: false, attrs: {autocomplete: 'off', 'aria-label': placeholder, ...(extra || {})}});
  const fields = {
    slot: field('slot', 'slot, e.g. claim.place or your own', {list: listId}),
    value: field('value', 'value'),
    note: field('note', 'note (optional)'),
    who: field('who', 'who (optional)'),
  };
  if (slot) fields.slot.value = slot;
  fields.who.value = readWho();
  fields.slot.classList.add('record-field-slot');
  fields.value.classList.add('record-field-value');

  const hint = el('div', {class: 'record-hint muted', text: hintText(fields.slot.value)});
  fields.slot.addEventListener('input', () => {
    hint.textContent = hintText(fields.slot.value);
  });
  const error = el('div', {class: 'error record-form-error'});
  const supply = el('button', {type: 'submit', class: 'primary', text: 'Supply'});
  const cancel = el('button', {type: 'button', text: 'Cancel'});

  const node = el('form', {class: 'box record-supply', attrs: {novalidate: ''}},
    suggestions,
    el('div', {class: 'record-form-row'}, fields.slot, fields.value),
    el('div', {class: 'record-form-row'}, fields.note, fields.who, supply, cancel),
    hint,
    error,
    el('p', {class: 'record-form-note muted', text: 'Supplied values are kept in .studio/supplied.json in this folder, by the file\'s digest; the file itself is never written. Readers that take a supplied slot run on it (geocode takes claim.place, claim.radius_m, claim.from, claim.to).'}));

  const form = {key, node, fields, focus: null, busy: false, opener};

  // Where the focus and caret were, so a redraw can put them back.
  node.addEventListener('focusin', (event) => {
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLButtonElement) {
      form.focus = event.target;
    }
  });
  node.addEventListener('focusout', (event) => {
    if (event.relatedTarget && node.contains(event.relatedTarget)) return;
    // The browser also says focusout when a redraw takes the form out of the
    // page; that is not the person leaving it. Decide once the redraw is done:
    // by then the form is back with its focus, or still out of the page.
    queueMicrotask(() => {
      if (openForm === form && node.isConnected && !node.contains(document.activeElement)) form.focus = null;
    });
  });

  cancel.addEventListener('click', () => {
    if (openForm === form) openForm = null;
    node.remove();
    focusKeyIn(document.body, form.opener);
  });
  node.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (form.busy) return;
    form.busy = true;
    error.textContent = '';
    storeWho(fields.who.value);
    const [ws, path] = [sel.ws, sel.path];
    try {
      await apiPost('supply', {ws, path, slot: fields.slot.value, value: fields.value.value,
        note: fields.note.value, who: fields.who.value});
    } catch (e) {
      error.textContent = 'Error: ' + messageOf(e);
      form.busy = false;
      return;
    }
    form.busy = false;
    if (openForm === form) openForm = null;
    // The form goes with the redrawing that shows the value.
    focusAfterDrawing(form.opener);
    loadRecord(true);
  });
  return form;
}

// The form at the top of the tab, in place of any form already there; the
// same element each time, with its typed values, and its focus given back.
function insertForm(container) {
  const form = openForm;
  for (const old of container.querySelectorAll('.record-supply, .record-open-error')) {
    if (old !== form.node) old.remove();
  }
  container.insertBefore(form.node, container.firstChild);
  giveFocusBack(form);
}

// The view may be put into the page only after it returns: then try again
// once it is there.
function giveFocusBack(form) {
  const focus = form.focus;
  if (!focus || !form.node.contains(focus)) return;
  const caret = focus instanceof HTMLInputElement ? [focus.selectionStart, focus.selectionEnd, focus.selectionDirection] : null;
  const give = () => {
    if (openForm !== form || form.focus !== focus || !focus.isConnected) return false;
    if (document.activeElement !== focus) focus.focus({preventScroll: true});
    if (caret && caret[0] !== null) {
      try {
        focus.setSelectionRange(caret[0], caret[1], caret[2] || 'none');
      } catch (_) {
        // not every input type has a caret
      }
    }
    return true;
  };
  if (!give()) {
    queueMicrotask(() => {
      if (!give()) requestAnimationFrame(give);
    });
  }
}
