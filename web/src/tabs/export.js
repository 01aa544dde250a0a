// Export tab: the record, the provenance and the catalogue as downloads.

import {apiLink} from '../lib/api.js';
import {codeText, el} from '../lib/dom.js';
import {page, sel} from '../lib/state.js';
import {defineTab} from '../lib/tabs.js';

// The record as the page holds it, saved by the browser without a call to
// the studio.
function saveRecord() {
  const record = page.record;
  if (!record) return;
  const name = ((record.file && record.file.name) || 'record') + '.record.json';
  const blob = new Blob([JSON.stringify(record, null, 2)], {type: 'application/json'});
  const url = URL.createObjectURL(blob);
  const anchor = el('a', {href: url, download: name, class: 'export-hidden'});
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  // Give the browser time to start the download before the address goes.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function downloadLink(route, params) {
  return el('a', {class: 'button', href: apiLink(route, params), download: '', text: 'Download'});
}

function entryRow(title, description, action) {
  return el('div', {class: 'export-entry'},
    el('div', {class: 'export-text'},
      el('div', {class: 'export-title', text: title}),
      el('div', {class: 'muted export-description', text: description})),
    el('div', {class: 'export-action'}, action));
}

function drawExport(container) {
  const ws = sel.ws || '';
  const path = sel.path || '';
  container.appendChild(el('div', {class: 'box export-list'},
    entryRow('This record (JSON)',
      "Every reader run on this file: values, bases, depths, sources, reasons, and the readers' native reports.",
      el('button', {text: 'Download', on: {click: saveRecord}})),
    entryRow("This file's provenance (TriG)",
      'A named graph: the file as prov:Entity by its digest, each reader run as prov:Activity, ' +
      'each value derived from byte ranges (#bytes=a-b) and time windows (#t=a,b).',
      downloadLink('export/prov.trig', {ws, path})),
    entryRow("The folder's records (JSON)",
      "Every file's record as it stands now (readers still running are marked running).",
      downloadLink('export/records.json', {ws})),
    entryRow("The folder's provenance (TriG)", 'One named graph per file.',
      downloadLink('export/prov.trig', {ws})),
    entryRow('Slot catalogue (LinkML)',
      'Every slot of this build, with its reader; import it into your own schemas.',
      downloadLink('catalogue.yaml', {}))));
  container.appendChild(el('p', {class: 'export-terminal'},
    'From a terminal: ', codeText('orvane-studio-cli annotate FILE --json'), ', ',
    codeText('orvane-studio-cli prov FOLDER > provenance.trig'), '.'));
}

defineTab('export', 'Export', drawExport);
