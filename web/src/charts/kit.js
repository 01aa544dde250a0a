// The chart kit shared by the Views and Provenance tabs: reader colours, the
// chart width, axis ticks, time texts, the page's one tooltip, the framed
// chart box and a few SVG helpers. Everything is drawn with svgEl.

import {clear, el, svgEl} from '../lib/dom.js';
import {elapsedText} from '../lib/format.js';

const READER_ORDER = ['activity', 'media', 'imprints', 'pelk', 'geocode', 'image', 'text', 'user'];

// A CSS colour text; SVG takes it through style, since presentation
// attributes do not resolve var().
export function readerColour(id) {
  const i = READER_ORDER.indexOf(id);
  return i >= 0 ? 'var(--reader-' + (i + 1) + ')' : 'var(--ink-2)';
}

// Readers outside the order rank after all of it.
export function readerRank(id) {
  const i = READER_ORDER.indexOf(id);
  return i >= 0 ? i : READER_ORDER.length;
}

export function chartWidth(container) {
  const w = container ? container.clientWidth : 0;
  if (!w) return 800;
  return Math.max(360, Math.min(1100, w - 66));
}

// Ticks on [a, b] at a step of 1, 2 or 5 times a power of ten, about n of them.
export function tickValues(a, b, n) {
  if (!(b > a)) return [a];
  const raw = (b - a) / n;
  if (!Number.isFinite(raw) || raw <= 0) return [a];
  const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
  let step = 10 * magnitude;
  for (const factor of [1, 2, 5, 10]) {
    if (factor * magnitude >= raw) {
      step = factor * magnitude;
      break;
    }
  }
  const first = Math.ceil(a / step) * step;
  const limit = b + step * 1e-9;
  const ticks = [];
  // Multiplying rather than adding keeps the error from piling up.
  for (let i = 0; i < 100000; i++) {
    const v = first + i * step;
    if (v > limit) break;
    ticks.push(Number(v.toPrecision(12)));
  }
  return ticks;
}

// Above 10^8 a time is absolute (Unix seconds): its UTC form and the time
// since t0; below, it already counts from the start of the recording.
export function timeText(t, t0) {
  if (t > 1e8) {
    let iso = null;
    try {
      iso = new Date(t * 1000).toISOString();
    } catch (_) {
      iso = null;  // beyond the dates a browser can write
    }
    if (iso !== null) {
      if (iso.endsWith('.000Z')) iso = iso.slice(0, -5) + 'Z';
      return iso + ' (+' + elapsedText(t - t0) + ')';
    }
  }
  return elapsedText(t);
}

let tooltipNode = null;

// lines: strings or {text, bold}.
export function showTooltip(event, lines) {
  if (!tooltipNode) {
    tooltipNode = el('div', {class: 'chart-tooltip', attrs: {role: 'tooltip'}});
    document.body.appendChild(tooltipNode);
    // A scrolled page would leave the box where the pointer no longer is.
    window.addEventListener('scroll', hideTooltip, true);
  }
  const node = tooltipNode;
  clear(node);
  for (const line of lines || []) {
    if (line === null || line === undefined) continue;
    const item = typeof line === 'object' ? line : {text: line};
    node.appendChild(el('div', {class: item.bold ? 'chart-tooltip-line bold' : 'chart-tooltip-line', text: item.text}));
  }
  node.hidden = false;
  const gap = 14;
  const box = node.getBoundingClientRect();
  let x = event.clientX + gap;
  let y = event.clientY + gap;
  if (x + box.width > window.innerWidth) x = event.clientX - gap - box.width;
  if (y + box.height > window.innerHeight) y = event.clientY - gap - box.height;
  node.style.left = Math.max(0, x) + 'px';
  node.style.top = Math.max(0, y) + 'px';
}

export function hideTooltip() {
  if (tooltipNode) tooltipNode.hidden = true;
}

export function chartBox(title, subtitle) {
  const drawing = el('div', {class: 'chart-drawing'});
  const box = el('section', {class: 'chart'},
    el('div', {class: 'chart-head'},
      el('div', {class: 'chart-title', text: title}),
      subtitle ? el('div', {class: 'chart-subtitle', text: subtitle}) : null),
    drawing);
  return {box, drawing};
}

// A number as an SVG coordinate, to one decimal.
export function chartCoord(x) {
  return Number.isFinite(x) ? String(Math.round(x * 10) / 10) : '0';
}

// "x,y x,y …" for a polyline.
export function chartPoints(points) {
  return points.map(([x, y]) => chartCoord(x) + ',' + chartCoord(y)).join(' ');
}

// An SVG of a fixed size that scales down with its box (max-width in CSS).
export function chartSvg(width, height, cls) {
  return svgEl('svg', {
    class: cls ? 'chart-svg ' + cls : 'chart-svg',
    width, height,
    viewBox: '0 0 ' + width + ' ' + height,
    attrs: {role: 'img'},
  });
}

// The pointer's position in the SVG's own coordinates, allowing for CSS
// having scaled the drawing down.
export function chartPointer(svg, event) {
  const rect = svg.getBoundingClientRect();
  const width = Number(svg.getAttribute('width')) || rect.width;
  const height = Number(svg.getAttribute('height')) || rect.height;
  const sx = rect.width ? width / rect.width : 1;
  const sy = rect.height ? height / rect.height : 1;
  return {x: (event.clientX - rect.left) * sx, y: (event.clientY - rect.top) * sy};
}

export function chartText(x, y, text, cls, anchor) {
  return svgEl('text', {
    x: chartCoord(x), y: chartCoord(y),
    class: cls || 'chart-label',
    'text-anchor': anchor || 'start',
    text,
  });
}

// A time axis at the foot of a plot: vertical grid lines from top to bottom
// at each tick and its label below. ticks: values; xOf: value → x.
export function chartXAxis(svg, {ticks, xOf, top, bottom, label, left, right}) {
  const group = svgEl('g', {class: 'chart-axis chart-axis-x'});
  group.appendChild(svgEl('line', {
    class: 'chart-baseline', x1: chartCoord(left), y1: chartCoord(bottom) , x2: chartCoord(right), y2: chartCoord(bottom),
  }));
  let labelsEnd = -Infinity;
  for (const tick of ticks) {
    const x = xOf(tick);
    group.appendChild(svgEl('line', {class: 'chart-grid', x1: chartCoord(x), y1: chartCoord(top), x2: chartCoord(x), y2: chartCoord(bottom)}));
    group.appendChild(svgEl('line', {class: 'chart-tick', x1: chartCoord(x), y1: chartCoord(bottom), x2: chartCoord(x), y2: chartCoord(bottom + 4)}));
    const text = label(tick);
    const anchor = x - left < 12 ? 'start' : right - x < 12 ? 'end' : 'middle';
    // A label that would run into the one before it is left out (about 6.2 px a character at 11 px).
    const w = text.length * 6.2;
    const from = anchor === 'start' ? x : anchor === 'end' ? x - w : x - w / 2;
    if (from < labelsEnd + 4) continue;
    labelsEnd = from + w;
    group.appendChild(chartText(x, bottom + 15, text, 'chart-label', anchor));
  }
  svg.appendChild(group);
  return group;
}

// A value axis at the left of a plot: horizontal grid lines across it and
// labels right-aligned before it.
export function chartYAxis(svg, {ticks, yOf, left, right, label}) {
  const group = svgEl('g', {class: 'chart-axis chart-axis-y'});
  for (const tick of ticks) {
    const y = yOf(tick);
    group.appendChild(svgEl('line', {class: 'chart-grid', x1: chartCoord(left), y1: chartCoord(y), x2: chartCoord(right), y2: chartCoord(y)}));
    group.appendChild(chartText(left - 6, y + 3.5, label(tick), 'chart-label', 'end'));
  }
  svg.appendChild(group);
  return group;
}

// Reader ids in the reader colour order, then the others by id.
function chartSortReaders(ids) {
  return [...new Set(ids)].sort((a, b) => readerRank(a) - readerRank(b) || (a < b ? -1 : a > b ? 1 : 0));
}

// A legend of reader ids with their colour swatches.
export function chartLegend(ids) {
  const legend = el('div', {class: 'chart-legend'});
  for (const id of chartSortReaders(ids)) {
    legend.appendChild(el('span', {class: 'chart-legend-item'},
      el('span', {class: 'chart-swatch', style: {background: readerColour(id)}}),
      el('span', {text: id})));
  }
  return legend;
}

// A text cut to at most max characters, a longer one keeping max − 1 and "…".
export function chartCut(text, max) {
  const s = String(text);
  return s.length > max ? s.slice(0, max - 1) + '…' : s;
}
