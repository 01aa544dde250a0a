// Provenance tab: for one value, the graph of what it rests on, down to the
// bytes, time windows and outside sources, with the reader of each step.

import {apiLink} from '../lib/api.js';
import {appendChildren, codeText, el, svgEl} from '../lib/dom.js';
import {byteSpanText, fixedText, formatNumber, sourceText, valueText} from '../lib/format.js';
import {allValues, firstRange, page, sel, selectedEntry, smallestPart, structurePart} from '../lib/state.js';
import {defineTab} from '../lib/tabs.js';
import {hideTooltip, readerColour, showTooltip} from '../charts/kit.js';
import {followLink} from '../shell/shell.js';

const BOX_W = 230;
const BOX_H = 46;
const RADIUS = 6;
const COLUMN_STEP = 300;
const ROW_STEP = 60;
const MIN_HEIGHT = 120;
// Room for edges that point back to a value still being walked (a loop):
// they run above the boxes, so the graph grows by this band and margin.
const LOOP_BAND = 34;
const LOOP_MARGIN = 24;

function cut(text, limit) {
  const chars = Array.from(String(text));
  return chars.length > limit ? chars.slice(0, limit - 1).join('') + '…' : chars.join('');
}

// The smallest part holding all of [start, end) (the first of equal sizes).
function holdingPart(start, end) {
  const i = smallestPart(start, end, 'first');
  return i >= 0 ? page.structure.parts[i] : null;
}

// Title, subtitle, style class and the range a click selects, of a node
// made for a source that is not a slot.
function sourceNode(source) {
  switch (source.type) {
    case 'bytes': {
      let subtitle = 'of the file';
      if (source.label) {
        subtitle = source.label;
      } else {
        const part = holdingPart(source.start, source.end);
        if (part) subtitle = 'in ' + part.label;
      }
      return {
        title: byteSpanText(source.start, source.end), subtitle, style: 'prov-bytes',
        range: [source.start, Math.max(source.end, source.start + 1)],
      };
    }
    case 'part': {
      const part = structurePart(source.id);
      return {
        title: part && part.label ? part.label : 'part ' + source.id,
        subtitle: part ? byteSpanText(part.start, part.end) : '',
        style: 'prov-part',
        range: part ? [part.start, part.end] : null,
      };
    }
    case 'time':
      return {
        title: 'time window',
        subtitle: fixedText(source.start_s, 2) + '–' + fixedText(source.end_s, 2) + ' s',
        style: 'prov-time', range: null,
      };
    case 'external':
      return {title: 'outside the file', subtitle: source.label || '', style: 'prov-external', range: null};
    default:
      return {title: String(source.type), subtitle: sourceText(source), style: 'prov-other', range: null};
  }
}

// The walk from the focus. Every value is walked at most once; a value met
// again still gets its edge to the value that rests on it, so nothing looks
// as if it rested on nothing. A value met again while its own walk is still
// open (a loop) adds an edge marked `back` and no column.
function buildGraph(record, focus) {
  const filledBySlot = new Map();
  for (const entry of allValues(record)) {
    if (entry.value.state !== 'filled') continue;
    if (!filledBySlot.has(entry.value.slot)) filledBySlot.set(entry.value.slot, []);
    filledBySlot.get(entry.value.slot).push(entry);
  }
  const nodes = [];
  const nodeById = new Map();
  const edges = [];
  const edgeIds = new Set();

  const makeNode = (id, node) => {
    node.id = id;
    nodes.push(node);
    nodeById.set(id, node);
    return node;
  };
  const addEdge = (from, to, reader, back) => {
    const id = from + '\n' + to;
    if (edgeIds.has(id)) return;
    edgeIds.add(id);
    edges.push({from, to, reader, back});
  };

  const walk = (entry) => {
    const id = 'value:' + entry.key;
    const known = nodeById.get(id);
    if (known) return known.column;
    const value = entry.value;
    const node = makeNode(id, {
      kind: 'value', entry, column: null,
      title: value.slot,
      subtitle: value.state === 'filled' ? valueText(value.value) : 'empty: ' + (value.reason || ''),
      style: value.state === 'filled' ? 'prov-value' : 'prov-value prov-empty',
    });
    const reader = value.reader || entry.run.reader;
    let column = 0;
    for (const source of value.sources || []) {
      if (source.type === 'slot') {
        for (const other of filledBySlot.get(source.slot) || []) {
          const otherId = 'value:' + other.key;
          const reached = nodeById.get(otherId);
          if (!reached) {
            column = Math.max(column, walk(other) + 1);
            addEdge(otherId, id, reader, false);
          } else if (reached.column !== null) {
            column = Math.max(column, reached.column + 1);
            addEdge(otherId, id, reader, false);
          } else {
            addEdge(otherId, id, reader, true);
          }
        }
      } else {
        const sourceId = source.type + ':' + sourceText(source);
        if (!nodeById.has(sourceId)) makeNode(sourceId, {kind: source.type, column: 0, ...sourceNode(source)});
        addEdge(sourceId, id, reader, false);
        column = Math.max(column, 1);
      }
    }
    node.column = column;
    return column;
  };

  walk(focus);
  return {nodes, edges, focusId: 'value:' + focus.key};
}

// Positions: columns left to right, each column's nodes in the order they
// were made, centred in the graph's height.
function layoutGraph(graph) {
  const columns = [];
  for (const node of graph.nodes) {
    while (columns.length <= node.column) columns.push([]);
    columns[node.column].push(node);
  }
  const count = columns.length;
  const fullest = Math.max(...columns.map((c) => c.length));
  const hasBack = graph.edges.some((e) => e.back);
  const padX = hasBack ? LOOP_MARGIN : 0;
  const padTop = hasBack ? LOOP_BAND : 0;
  const innerHeight = Math.max(fullest * ROW_STEP + 20, MIN_HEIGHT);
  columns.forEach((column, c) => {
    const top = (innerHeight - (column.length * ROW_STEP - 14)) / 2;
    column.forEach((node, i) => {
      node.x = padX + 10 + COLUMN_STEP * c;
      node.y = padTop + top + ROW_STEP * i;
    });
  });
  return {
    columns,
    width: count * BOX_W + (count - 1) * (COLUMN_STEP - BOX_W) + 20 + 2 * padX,
    height: innerHeight + padTop,
    loopY: padTop / 2 + 2,
  };
}

// The free height in a column nearest to y: the middle of a gap between two
// boxes, or just above the first or below the last.
function freeY(column, y, size) {
  const candidates = [Math.max(4, column[0].y - 8), Math.min(size.height - 4, column[column.length - 1].y + BOX_H + 8)];
  for (let i = 1; i < column.length; i++) candidates.push(column[i].y - (ROW_STEP - BOX_H) / 2);
  let best = candidates[0];
  for (const c of candidates) if (Math.abs(c - y) < Math.abs(best - y)) best = c;
  return best;
}

function curveTo(x0, y0, x1, y1) {
  const mx = (x0 + x1) / 2;
  return ' C' + mx + ',' + y0 + ' ' + mx + ',' + y1 + ' ' + x1 + ',' + y1;
}

function edgeElements(edge, graph, size) {
  const from = graph.nodeById.get(edge.from);
  const to = graph.nodeById.get(edge.to);
  const sx = from.x + BOX_W;
  const sy = from.y + BOX_H / 2;
  const tx = to.x;
  const ty = to.y + BOX_H / 2;
  let d;
  let lx;
  let ly;
  if (edge.back) {
    // Out of the right side, over the top of the graph, into the left side.
    const y = size.loopY;
    d = 'M' + sx + ',' + sy + ' C' + (sx + 20) + ',' + sy + ' ' + (sx + 20) + ',' + y + ' ' + sx + ',' + y +
        ' L' + tx + ',' + y + ' C' + (tx - 20) + ',' + y + ' ' + (tx - 20) + ',' + ty + ' ' + tx + ',' + ty;
    lx = (sx + tx) / 2;
    ly = y - 4;
  } else {
    // One curve between neighbouring columns. An edge that skips columns
    // passes each column in between through a gap between its boxes, so it
    // never seems to enter a box it does not lead to; its label stands in
    // the last gap, before the value it leads to.
    d = 'M' + sx + ',' + sy;
    let px = sx;
    let py = sy;
    for (let c = from.column + 1; c < to.column; c++) {
      const column = size.columns[c];
      const x = column[0].x;
      const want = sy + (ty - sy) * (x + BOX_W / 2 - sx) / (tx - sx);
      const y = freeY(column, want, size);
      d += curveTo(px, py, x, y) + ' L' + (x + BOX_W) + ',' + y;
      px = x + BOX_W;
      py = y;
    }
    d += curveTo(px, py, tx, ty);
    lx = (px + tx) / 2;
    ly = (py + ty) / 2 - 4;
  }
  const path = svgEl('path', {d, class: edge.back ? 'prov-edge prov-edge-back' : 'prov-edge', 'marker-end': 'url(#prov-arrow)'});
  const label = svgEl('text', {
    x: lx, y: ly, class: 'prov-edge-label', 'text-anchor': 'middle',
    style: {fill: readerColour(edge.reader)}, text: edge.reader,
  });
  return [path, label];
}

function nodeClick(node, focus) {
  if (node.kind === 'value') {
    followLink({value: node.entry.key, range: firstRange(node.entry.value), tab: 'record'});
  } else if ((node.kind === 'bytes' || node.kind === 'part') && node.range) {
    followLink({value: focus.key, range: node.range, tab: 'bytes'});
  }
}

function nodeElement(node, focus, isFocus) {
  const clickable = node.kind === 'value' || ((node.kind === 'bytes' || node.kind === 'part') && node.range);
  const lines = [{text: node.title, bold: true}, node.subtitle];
  const group = svgEl('g', {
    class: 'prov-node ' + node.style + (isFocus ? ' prov-focus' : '') + (clickable ? ' prov-clickable' : ''),
    transform: 'translate(' + node.x + ',' + node.y + ')',
    on: {
      mousemove: (event) => showTooltip(event, lines),
      mouseleave: () => hideTooltip(),
    },
  },
  svgEl('rect', {width: BOX_W, height: BOX_H, rx: RADIUS, ry: RADIUS}),
  svgEl('text', {x: 10, y: 18, class: 'prov-node-title', text: cut(node.title, 30)}),
  svgEl('text', {x: 10, y: 35, class: 'prov-node-subtitle', text: cut(node.subtitle, 34)}));
  if (clickable) {
    group.setAttribute('tabindex', '0');
    group.setAttribute('role', 'button');
    group.setAttribute('aria-label', node.title + ', ' + node.subtitle);
    const open = () => {
      hideTooltip();
      nodeClick(node, focus);
    };
    group.addEventListener('click', open);
    group.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' || event.key === ' ') {
        event.preventDefault();
        open();
      }
    });
  }
  return group;
}

function graphElement(record, focus) {
  const graph = buildGraph(record, focus);
  graph.nodeById = new Map(graph.nodes.map((n) => [n.id, n]));
  const size = layoutGraph(graph);
  const svg = svgEl('svg', {
    class: 'prov-graph', width: size.width, height: size.height,
    viewBox: '0 0 ' + size.width + ' ' + size.height,
    role: 'group', 'aria-label': 'How ' + focus.value.slot + ' was reached',
  },
  svgEl('defs', null,
    svgEl('marker', {
      id: 'prov-arrow', viewBox: '0 0 8 8', refX: 7.5, refY: 4, markerWidth: 8, markerHeight: 8,
      orient: 'auto-start-reverse', markerUnits: 'userSpaceOnUse',
    }, svgEl('path', {d: 'M0,0.5 L8,4 L0,7.5 Z', class: 'prov-arrow-head'}))));
  const edgeLayer = svgEl('g', {class: 'prov-edges'});
  const labelLayer = svgEl('g', {class: 'prov-edge-labels'});
  for (const edge of graph.edges) {
    const [path, label] = edgeElements(edge, graph, size);
    edgeLayer.appendChild(path);
    labelLayer.appendChild(label);
  }
  const nodeLayer = svgEl('g', {class: 'prov-nodes'});
  for (const node of graph.nodes) nodeLayer.appendChild(nodeElement(node, focus, node.id === graph.focusId));
  appendChildren(svg, [edgeLayer, nodeLayer, labelLayer]);
  return svg;
}

// The selected value, else the filled value of the greatest depth (the
// first of equal depths); the latter is not made the selection.
function focusEntry(record) {
  const selected = selectedEntry();
  if (selected) return selected;
  let best = null;
  for (const entry of allValues(record)) {
    if (entry.value.state !== 'filled') continue;
    if (!best || (entry.value.depth || 0) > (best.value.depth || 0)) best = entry;
  }
  return best;
}

function statusBadge(status) {
  let cls = 'badge';
  if (status === 'running') cls += ' badge-running';
  else if (status === 'unavailable' || status === 'waiting') cls += ' badge-dashed';
  return el('span', {class: cls, text: status});
}

function runsTable(record) {
  const rows = (record.runs || []).map((run) => {
    const values = run.values || [];
    const filled = values.filter((v) => v.state === 'filled').length;
    return el('tr', null,
      el('td', null, codeText(run.reader)),
      el('td', {text: run.version}),
      el('td', null, statusBadge(run.status)),
      el('td', {class: 'num', text: formatNumber(filled)}),
      el('td', {class: 'num', text: formatNumber(values.length - filled)}),
      el('td', {class: 'prov-inputs', text: run.inputs ? run.inputs : '—'}),
      el('td', {class: 'num', text: formatNumber(run.elapsed_ms)}));
  });
  return el('section', {class: 'prov-runs'},
    el('h3', {text: 'Reader runs on this file'}),
    el('table', {class: 'grid'},
      el('thead', null, el('tr', null,
        ['reader', 'version', 'status', 'filled', 'empty', 'inputs', 'ms'].map((name) =>
          el('th', {text: name, class: ['filled', 'empty', 'ms'].includes(name) ? 'num' : null})))),
      el('tbody', null, rows)));
}

function drawProvenance(container) {
  const record = page.record;
  if (!record) return;
  const focus = focusEntry(record);
  const link = el('a', {
    class: 'button', href: apiLink('export/prov.trig', {ws: sel.ws || '', path: sel.path || ''}),
    download: '', text: 'This file as PROV (TriG)',
  });
  const lead = focus
    ? el('span', null, 'How ', codeText(focus.value.slot), ' was reached. Choose another value in the Record view.')
    : el('span', {text: 'No filled value yet.'});
  container.appendChild(el('div', {class: 'toolbar prov-toolbar'}, lead, el('div', {class: 'toolbar-right'}, link)));
  if (focus) {
    container.appendChild(el('div', {class: 'prov-graph-box box'}, graphElement(record, focus)));
    container.appendChild(el('p', {
      class: 'muted prov-caption',
      text: 'Left: what the value rests on (bytes of the file, windows of its time, sources outside it). ' +
            'Arrows run through the reader named on them. Click a node to open it.',
    }));
  }
  container.appendChild(runsTable(record));
}

defineTab('provenance', 'Provenance', drawProvenance);
