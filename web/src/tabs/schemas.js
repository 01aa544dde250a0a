// Schemas tab: the record projected onto the workspace's LinkML schemas, the
// schema files read and their problems, and the slot catalogue.

import {apiGet, apiLink, apiPost} from '../lib/api.js';
import {clear, codeText, el, errorLine, messageOf, mutedText} from '../lib/dom.js';
import {keyedLoader} from '../lib/loader.js';
import {fileKey, loadCatalogue, sel, setSel} from '../lib/state.js';
import {defineTab, redrawTab} from '../lib/tabs.js';
import {focusAfterDrawing} from '../shell/shell.js';
import {openSupplyForm} from './record.js';

// The last answers drawn, so that a poll's redraw keeps the tab in place
// while the projection is asked for again.
let lastDrawn = null;                     // {key: "{ws}|{path}", projection, schemas, catalogue}
let catalogueOpen = false;                // the catalogue disclosure, kept across redraws
const dataLoader = keyedLoader(fileKey);  // an answer for another file, or overtaken, is dropped

function toolbarOf(container) {
  const write = el('button', {
    text: 'Write starter schemas into schemas/',
    on: {click: () => writeStarters(container, write)},
  });
  return el('div', {class: 'toolbar schemas-toolbar'},
    el('span', {class: 'schemas-lead'},
      'Schemas are LinkML files in this folder: ', codeText('*.linkml.yaml'), ' anywhere, or any ',
      codeText('.yaml'), ' in ', codeText('schemas/'), '. A slot maps onto a catalogue slot by ',
      codeText('slot_uri'), ', ', codeText('exact_mappings'),
      ' or its name; any other slot is yours to supply.'),
    el('div', {class: 'toolbar-right'},
      write,
      el('a', {class: 'button', href: apiLink('catalogue.yaml', {}), download: '', text: 'Slot catalogue (LinkML)'})));
}

async function writeStarters(container, button) {
  button.disabled = true;
  let answer;
  try {
    answer = await apiPost('starters', {ws: sel.ws});
  } catch (_) {
    // nothing is shown; the tab stays as it was
    button.disabled = false;
    return;
  }
  const written = (answer && answer.written) || [];
  alert(written.length ? 'Written: ' + written.join(', ') : 'The starter schemas are already in schemas/.');
  redrawTab(container);
}

function supplyRow(row) {
  const slot = row.maps_to ?? row.slot;
  focusAfterDrawing('tab:record');
  setSel({tab: 'record'});
  requestAnimationFrame(() => openSupplyForm(slot));
}

function projectionRow(row) {
  const filled = row.state === 'filled';
  const slotCell = el('td', {class: 'schemas-slot'}, codeText(row.slot));
  if (row.required) slotCell.appendChild(el('span', {class: 'schemas-required', title: 'required in the schema', text: ' *'}));
  if (row.maps_to && row.maps_to !== row.slot) {
    slotCell.appendChild(el('div', {class: 'schemas-maps muted', text: '= ' + row.maps_to}));
  }
  const valueCell = el('td', {class: 'schemas-values'});
  if (filled) {
    for (const text of row.values || []) valueCell.appendChild(el('div', {text}));
  } else {
    valueCell.textContent = (row.reasons || []).join(' · ');
  }
  const action = el('td', {class: 'schemas-action'});
  if (!filled) action.appendChild(el('button', {class: 'link', text: 'supply…', on: {click: () => supplyRow(row)}}));
  return el('tr', {class: filled ? null : 'muted'},
    slotCell, valueCell, el('td', {class: 'schemas-state'}, el('span', {class: 'tag schemas-state-' + row.state, text: row.state})), action);
}

function projectionBox(projection) {
  const box = el('section', {class: 'box schemas-class'},
    el('div', {class: 'schemas-head'},
      el('b', {text: projection.schema + ' › ' + projection['class']}),
      mutedText(' ' + projection.file),
      el('span', {class: 'schemas-count', text: projection.filled + ' of ' + projection.total + ' slots filled'})));
  if (projection.description) box.appendChild(el('p', {class: 'schemas-description', text: projection.description}));
  box.appendChild(el('table', {class: 'grid schemas-rows'}, el('tbody', null, (projection.rows || []).map(projectionRow))));
  return box;
}

function catalogueDisclosure(readers) {
  const slotCount = readers.reduce((n, reader) => n + (reader.slots || []).length, 0);
  const details = el('details', {
    class: 'schemas-catalogue',
    on: {toggle: () => { catalogueOpen = details.open; }},
  }, el('summary', {text: 'Slot catalogue: ' + slotCount + ' slots from ' + readers.length + ' readers'}));
  for (const reader of readers) {
    let about = reader.id + ' ' + reader.version;
    if (reader.slow) about += ' · runs in the background';
    if (reader.takes && reader.takes.length) about += ' · takes ' + reader.takes.join(', ');
    details.appendChild(el('h4', {class: 'schemas-reader'}, reader.label + ' ', mutedText(about)));
    if (reader.description) details.appendChild(el('p', {class: 'schemas-description', text: reader.description}));
    details.appendChild(el('table', {class: 'grid schemas-catalogue-slots'}, el('tbody', null,
      (reader.slots || []).map((slot) => el('tr', null,
        el('td', {class: 'schemas-cat-id'}, codeText(slot.id)),
        el('td', {class: 'schemas-cat-range', text: slot.range + (slot.multivalued ? ' (many)' : '')}),
        el('td', {class: 'schemas-cat-unit', text: slot.unit || ''}),
        el('td', {text: slot.description || ''}))))));
  }
  details.open = catalogueOpen;
  return details;
}

function drawData(container, data) {
  clear(container);
  container.appendChild(toolbarOf(container));
  const {projection, schemas, catalogue} = data;
  if (!projection.length) {
    container.appendChild(el('p', {class: 'muted', text: 'No schema in this folder yet. Write the starter schemas, or add your own.'}));
  }
  for (const item of projection) container.appendChild(projectionBox(item));
  const troubled = schemas.filter((s) => s.problems && s.problems.length);
  if (troubled.length) {
    container.appendChild(el('section', {class: 'box warning schemas-problems'},
      el('b', {text: 'Schemas with problems'}),
      el('ul', null, troubled.map((s) => el('li', {text: s.file + ': ' + s.problems.join('; ')})))));
  }
  if (schemas.length) {
    container.appendChild(el('p', {class: 'muted schemas-read', text: 'Read: ' + schemas.map((s) => s.file).join(', ')}));
  }
  container.appendChild(catalogueDisclosure(catalogue));
}

function drawSchemas(container, context) {
  const ws = sel.ws;
  const path = sel.path;
  const key = fileKey();
  if (context && context.poll && lastDrawn && lastDrawn.key === key) {
    drawData(container, lastDrawn);
  } else {
    container.appendChild(el('p', {class: 'muted', text: 'reading schemas…'}));
  }
  dataLoader.load(key, () => Promise.all([apiGet('projection', {ws, path}), apiGet('schemas', {ws}), loadCatalogue()]),
    ([projection, schemas, catalogue]) => {
      lastDrawn = {key, projection: projection || [], schemas: schemas || [], catalogue: catalogue || []};
      // A newer drawing of the main area has replaced this container.
      if (container.isConnected) drawData(container, lastDrawn);
    },
    (error) => {
      if (!container.isConnected) return;
      clear(container);
      container.appendChild(errorLine(messageOf(error)));
    });
}

defineTab('schemas', 'Schemas', drawSchemas);
