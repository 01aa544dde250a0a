// The Views tab: the file itself (image, sound, film), the track and channels
// of an activity, the values that cite a time window, and the places.

import {apiGet, apiLink} from '../lib/api.js';
import {clear, el, errorLine, messageOf, svgEl} from '../lib/dom.js';
import {elapsedText, fixedText, formatNumber, valueText} from '../lib/format.js';
import {fileKey, page, sel} from '../lib/state.js';
import {defineTab} from '../lib/tabs.js';
import {
  chartBox, chartCoord, chartCut, chartLegend, chartPointer, chartPoints, chartSvg, chartText, chartWidth, chartXAxis,
  chartYAxis, hideTooltip, readerColour, readerRank, showTooltip, tickValues, timeText,
} from '../charts/kit.js';

// "{ws}|{path}|{sha256}" → {promise, answer, error}: a redraw draws from here.
const seriesCache = new Map();

// The image or player of the file in view, kept for the page's life so that
// a poll's redraw re-inserts the same element and playback goes on.
let keptMedia = null;  // {key, tag, node}

// The drawing now on the page: {container, width, sections, player, playhead, observer}.
let current = null;

function drawViews(container, context) {
  hideTooltip();
  if (current && current.observer) current.observer.disconnect();
  current = null;
  const record = page.record;
  if (!record || !record.file) return;
  const key = fileKey();
  const kind = record.file.kind;
  const view = {container, width: chartWidth(container), sections: [], player: null, playhead: null, observer: null};
  current = view;
  container.classList.add('views');

  if (kind === 'activity') activitySection(view, record, key, context);
  if (kind === 'image') imageSection(view, record, key);
  if (kind === 'audio' || kind === 'video') playerSection(view, record, key, kind);
  if (kind !== 'image' && kind !== 'audio' && kind !== 'video' && keptMedia && keptMedia.key !== key) dropKept();

  const marks = timeMarks(record);
  if (marks.length) addSection(view, (node, width) => timelineChart(node, width, view, marks));
  const places = placesOf(record);
  if (places.length) addSection(view, (node, width) => placesChart(node, width, places));

  if (!view.sections.length) {
    container.appendChild(el('p', {
      class: 'muted views-nothing',
      text: 'Nothing in this record has a time window or a place to draw. The Record and Bytes tabs show everything it holds.',
    }));
  }
  for (const section of view.sections) drawSection(view, section);
  observeWidth(view);
}

defineTab('views', 'Views', drawViews);

// A part of the tab that is drawn to the chart width, and again when it changes.
function addSection(view, draw) {
  const section = {node: el('div', {class: 'views-section'}), draw};
  view.sections.push(section);
  view.container.appendChild(section.node);
  return section;
}

// A section either draws itself anew or, holding a kept element, only resizes it.
function drawSection(view, section) {
  if (section.resize) {
    section.resize(view.width);
    return;
  }
  clear(section.node);
  section.draw(section.node, view.width);
}

function addKeptSection(view, box, resize) {
  const section = {node: el('div', {class: 'views-section'}, box), resize};
  view.sections.push(section);
  view.container.appendChild(section.node);
}

// The tab's area may have no width yet when drawn (800 is used then) and
// changes with the window: redraw the charts, never the player, when the
// chart width moves.
function observeWidth(view) {
  if (typeof ResizeObserver !== 'function') return;
  let pending = false;
  view.observer = new ResizeObserver(() => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      if (current !== view) return;
      if (!view.container.isConnected) {
        view.observer.disconnect();
        return;
      }
      const width = chartWidth(view.container);
      if (width === view.width) return;
      view.width = width;
      hideTooltip();
      view.playhead = null;
      for (const section of view.sections) drawSection(view, section);
    });
  });
  view.observer.observe(view.container);
}

// ---- Activity: track and channels -------------------------------------------------

function activitySection(view, record, key, context) {
  const cacheKey = key + '|' + record.sha256;
  let entry = seriesCache.get(cacheKey);
  // A failure is tried again when a person comes back, not on every poll.
  if (entry && entry.error !== undefined && !(context && context.poll)) {
    seriesCache.delete(cacheKey);
    entry = undefined;
  }
  if (!entry) {
    entry = {promise: null, answer: undefined, error: undefined};
    entry.promise = apiGet('series', {ws: sel.ws, path: sel.path}).then(
      (answer) => { entry.answer = answer; },
      (error) => { entry.error = messageOf(error); });
    seriesCache.set(cacheKey, entry);
  }
  const section = addSection(view, (node, width) => {
    if (entry.error !== undefined) node.appendChild(errorLine(entry.error));
    else if (entry.answer !== undefined) activityCharts(node, width, entry.answer);
    else node.appendChild(el('p', {class: 'muted', text: 'reading the track…'}));
  });
  if (entry.answer === undefined && entry.error === undefined) {
    entry.promise.then(() => {
      if (current === view && section.node.isConnected) drawSection(view, section);
    });
  }
}

function activityCharts(node, width, answer) {
  const fixes = (Array.isArray(answer && answer.fixes) ? answer.fixes : [])
    .filter((f) => Array.isArray(f) && Number.isFinite(f[1]) && Number.isFinite(f[2]));
  const channels = [];
  const source = answer && typeof answer.channels === 'object' && answer.channels ? answer.channels : {};
  for (const name of Object.keys(source).sort()) {
    const points = (Array.isArray(source[name]) ? source[name] : [])
      .filter((p) => Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]));
    if (points.length < 2) continue;
    points.sort((a, b) => a[0] - b[0]);
    channels.push({name, points});
  }
  if (fixes.length < 2 && !channels.length) {
    node.appendChild(el('p', {class: 'muted', text: 'The activity decoder found no positions or channels to draw.'}));
    return;
  }
  if (fixes.length >= 2) trackChart(node, width, fixes);
  if (channels.length) channelCharts(node, width, channels);
}

function trackChart(node, width, fixes) {
  const n = fixes.length;
  const height = Math.min(420, Math.round(width * 0.55));
  let meanLat = 0;
  for (const f of fixes) meanLat += f[1];
  meanLat /= n;
  const k = Math.cos(meanLat * Math.PI / 180);
  const xs = fixes.map((f) => f[2] * k);
  const ys = fixes.map((f) => -f[1]);
  const minX = Math.min(...xs), maxX = Math.max(...xs);
  const minY = Math.min(...ys), maxY = Math.max(...ys);
  const rangeX = maxX - minX || 1e-9;
  const rangeY = maxY - minY || 1e-9;
  const scale = Math.min((width - 32) / rangeX, (height - 32) / rangeY);
  const offX = (width - (maxX - minX) * scale) / 2;
  const offY = (height - (maxY - minY) * scale) / 2;
  const points = xs.map((x, i) => [offX + (x - minX) * scale, offY + (ys[i] - minY) * scale]);

  const {box, drawing} = chartBox('Track: ' + n + ' positions',
    'Latitude against longitude, longitude scaled by cos(latitude); no basemap.');
  const svg = chartSvg(width, height, 'views-track');
  svg.appendChild(svgEl('rect', {class: 'chart-frame', x: 0.5, y: 0.5, width: width - 1, height: height - 1}));
  svg.appendChild(svgEl('polyline', {class: 'views-track-line', points: chartPoints(points)}));
  const ends = [[points[0], 'start'], [points[n - 1], 'end']];
  for (const [[x, y], label] of ends) {
    svg.appendChild(svgEl('circle', {class: 'views-track-end', cx: chartCoord(x), cy: chartCoord(y), r: 5}));
    svg.appendChild(chartText(x + 8, y - 8, label, 'chart-label views-track-end-label'));
  }
  const hover = svgEl('circle', {class: 'views-hover-dot', r: 4, cx: 0, cy: 0, visibility: 'hidden'});
  svg.appendChild(hover);
  const t0 = fixes[0][0];
  const hide = () => {
    hover.setAttribute('visibility', 'hidden');
    hideTooltip();
  };
  svg.addEventListener('mousemove', (event) => {
    const p = chartPointer(svg, event);
    let best = -1;
    let bestD = Infinity;
    for (let i = 0; i < n; i++) {
      const dx = points[i][0] - p.x;
      const dy = points[i][1] - p.y;
      const d = dx * dx + dy * dy;
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    if (best < 0 || bestD > 40 * 40) {
      hide();
      return;
    }
    hover.setAttribute('cx', chartCoord(points[best][0]));
    hover.setAttribute('cy', chartCoord(points[best][1]));
    hover.setAttribute('visibility', 'visible');
    const fix = fixes[best];
    const lines = [];
    if (Number.isFinite(fix[0])) lines.push({text: timeText(fix[0], t0), bold: true});
    lines.push(fixedText(fix[1], 6) + ', ' + fixedText(fix[2], 6));
    lines.push('fix ' + (best + 1) + ' of ' + n + ' drawn');
    showTooltip(event, lines);
  });
  svg.addEventListener('mouseleave', hide);
  drawing.appendChild(svg);
  node.appendChild(box);
}

// The sample of points (sorted by time) nearest to t; of two equally near, the earlier.
function nearestSample(points, t) {
  let lo = 0;
  let hi = points.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (points[mid][0] < t) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= points.length) return points.length - 1;
  if (lo === 0) return 0;
  return t - points[lo - 1][0] <= points[lo][0] - t ? lo - 1 : lo;
}

function channelCharts(node, width, channels) {
  const margin = {left: 52, right: 14, top: 8, bottom: 22};
  const height = 112;
  let start = Infinity;
  let end = -Infinity;
  for (const c of channels) {
    start = Math.min(start, c.points[0][0]);
    end = Math.max(end, c.points[c.points.length - 1][0]);
  }
  const span = end - start;
  const plotW = width - margin.left - margin.right;
  const plotH = height - margin.top - margin.bottom;
  const xOf = (t) => margin.left + (span > 0 ? (t - start) / span : 0) * plotW;
  const xTicks = tickValues(0, span, Math.max(2, Math.floor(width / 120)));

  const {box, drawing} = chartBox('Channels over elapsed time: ' + channels.length,
    'One chart per channel the file records, on a shared time axis; each has its own scale.');
  const charts = [];
  for (const channel of channels) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const p of channel.points) {
      lo = Math.min(lo, p[1]);
      hi = Math.max(hi, p[1]);
    }
    if (lo === hi) {
      lo -= 1;
      hi += 1;
    }
    const yOf = (v) => margin.top + (hi - v) / (hi - lo) * plotH;
    const svg = chartSvg(width, height, 'views-channel');
    chartYAxis(svg, {ticks: tickValues(lo, hi, 3), yOf, left: margin.left, right: width - margin.right, label: formatNumber});
    chartXAxis(svg, {
      ticks: xTicks, xOf: (s) => xOf(start + s), top: margin.top, bottom: height - margin.bottom,
      left: margin.left, right: width - margin.right, label: elapsedText,
    });
    svg.appendChild(svgEl('polyline', {
      class: 'views-channel-line',
      points: chartPoints(channel.points.map((p) => [xOf(p[0]), yOf(p[1])])),
    }));
    const cursor = svgEl('line', {class: 'views-cursor', x1: 0, x2: 0, y1: margin.top, y2: height - margin.bottom, visibility: 'hidden'});
    const dot = svgEl('circle', {class: 'views-hover-dot', r: 3.5, cx: 0, cy: 0, visibility: 'hidden'});
    svg.appendChild(cursor);
    svg.appendChild(dot);
    charts.push({channel, svg, cursor, dot, yOf});
    drawing.appendChild(el('div', {class: 'views-channel-title', text: channel.name}));
    drawing.appendChild(svg);
  }

  const hideAll = () => {
    for (const c of charts) {
      c.cursor.setAttribute('visibility', 'hidden');
      c.dot.setAttribute('visibility', 'hidden');
    }
    hideTooltip();
  };
  for (const hovered of charts) {
    hovered.svg.addEventListener('mousemove', (event) => {
      const p = chartPointer(hovered.svg, event);
      const t = span > 0 ? start + (p.x - margin.left) / plotW * span : start;
      if (p.x < margin.left || p.x > width - margin.right || t < start || t > end) {
        hideAll();
        return;
      }
      const x = chartCoord(xOf(t));
      const lines = [{text: timeText(t, start), bold: true}];
      for (const c of charts) {
        const sample = c.channel.points[nearestSample(c.channel.points, t)];
        c.cursor.setAttribute('x1', x);
        c.cursor.setAttribute('x2', x);
        c.cursor.setAttribute('visibility', 'visible');
        c.dot.setAttribute('cx', chartCoord(xOf(sample[0])));
        c.dot.setAttribute('cy', chartCoord(c.yOf(sample[1])));
        c.dot.setAttribute('visibility', 'visible');
        lines.push({text: c.channel.name + ': ' + formatNumber(sample[1]), bold: c === hovered});
      }
      showTooltip(event, lines);
    });
    hovered.svg.addEventListener('mouseleave', hideAll);
  }
  node.appendChild(box);
}

// ---- The file itself ---------------------------------------------------------------

function dropKept() {
  if (!keptMedia) return;
  const node = keptMedia.node;
  keptMedia = null;
  if (node.tagName === 'AUDIO' || node.tagName === 'VIDEO') {
    node.pause();
    node.removeAttribute('src');
    node.load();  // lets the browser free the stream
  }
  node.remove();
}

// The element for this file: the one kept when it is still the same file.
function keptNode(key, tag, make) {
  if (keptMedia && keptMedia.key === key && keptMedia.tag === tag) return keptMedia.node;
  dropKept();
  const node = make();
  keptMedia = {key, tag, node};
  return node;
}

function rawLink() {
  return apiLink('raw', {ws: sel.ws, path: sel.path});
}

function imageSection(view, record, key) {
  const file = record.file;
  const {box, drawing} = chartBox('The image', (file.format || '') + ', as stored');
  const image = keptNode(key, 'img', () => el('img', {class: 'views-image', src: rawLink(), alt: file.name || ''}));
  drawing.appendChild(el('div', {class: 'views-image-frame'}, image));
  addKeptSection(view, box, (width) => { image.style.maxWidth = width + 'px'; });
}

function playerSection(view, record, key, kind) {
  const tag = kind === 'video' ? 'video' : 'audio';
  const {box, drawing} = chartBox(kind === 'video' ? 'The film' : 'The sound',
    'Played by the browser; a format it cannot decode stays silent here, while the readers still read the file.');
  const player = keptNode(key, tag, () => makePlayer(tag));
  view.player = player;
  drawing.appendChild(player);
  // The sound's bar spans the charts below it; a film keeps its own shape.
  addKeptSection(view, box, (width) => {
    if (tag === 'audio') player.style.width = width + 'px';
    else player.style.maxWidth = width + 'px';
  });
}

function makePlayer(tag) {
  const player = el(tag, {class: 'views-player views-player-' + tag, attrs: {controls: '', preload: 'metadata'}});
  player.src = rawLink();
  // The listeners belong to the element, which outlives the drawings: they
  // move whatever play line is on the page now.
  const update = () => {
    if (current && current.player === player && current.playhead) current.playhead(player);
  };
  let frame = 0;
  const follow = () => {
    frame = 0;
    update();
    if (!player.paused && !player.ended && player.isConnected) frame = requestAnimationFrame(follow);
  };
  player.addEventListener('play', () => {
    if (!frame) frame = requestAnimationFrame(follow);
  });
  for (const name of ['pause', 'ended', 'seeked', 'timeupdate', 'emptied']) player.addEventListener(name, update);
  return player;
}

// ---- Time line ---------------------------------------------------------------------

// Every time source of every value, filled or empty: [{start, end, value, reader, slot}].
function timeMarks(record) {
  const marks = [];
  for (const run of record.runs || []) {
    for (const value of run.values || []) {
      for (const source of value.sources || []) {
        if (!source || source.type !== 'time' || !Number.isFinite(source.start_s)) continue;
        const end = Number.isFinite(source.end_s) ? source.end_s : source.start_s;
        marks.push({
          start: Math.min(source.start_s, end),
          end: Math.max(source.start_s, end),
          value,
          reader: value.reader || run.reader,
          slot: value.slot,
        });
      }
    }
  }
  return marks;
}

function timelineChart(node, width, view, marks) {
  const rowsByKey = new Map();
  for (const mark of marks) {
    const key = mark.reader + '\u0000' + mark.slot;
    if (!rowsByKey.has(key)) rowsByKey.set(key, {reader: mark.reader, slot: String(mark.slot), marks: []});
    rowsByKey.get(key).marks.push(mark);
  }
  const compare = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const rows = [...rowsByKey.values()].sort((a, b) =>
    readerRank(a.reader) - readerRank(b.reader) || compare(a.slot, b.slot) || compare(a.reader, b.reader));
  let axisEnd = 0;
  for (const mark of marks) axisEnd = Math.max(axisEnd, mark.end);
  const longest = Math.max(...rows.map((r) => r.slot.length));
  const margin = {left: Math.min(240, 7 * longest + 16), right: 14, top: 6, bottom: 24};
  const rowH = 22;
  const height = margin.top + rows.length * rowH + margin.bottom;
  const plotW = width - margin.left - margin.right;
  const clampX = (x) => Math.max(margin.left, Math.min(width - margin.right, x));
  const xOf = (t) => clampX(margin.left + (axisEnd > 0 ? t / axisEnd : 0) * plotW);
  const player = view.player;

  const {box, drawing} = chartBox(
    'Values that cite a time window: ' + marks.length + ' in ' + rows.length + ' slots',
    'Seconds from the start of the file; a dot is an instant.');
  const svg = chartSvg(width, height, 'views-timeline');
  const plotBottom = margin.top + rows.length * rowH;
  rows.forEach((row, i) => {
    if (i % 2 === 1) {
      svg.appendChild(svgEl('rect', {class: 'views-row-band', x: margin.left, y: margin.top + i * rowH, width: chartCoord(plotW), height: rowH}));
    }
  });
  chartXAxis(svg, {
    ticks: tickValues(0, axisEnd, Math.max(2, Math.floor(width / 110))), xOf,
    top: margin.top, bottom: plotBottom, left: margin.left, right: width - margin.right, label: elapsedText,
  });

  const labelChars = Math.max(4, Math.floor((margin.left - 10) / 6.5));
  rows.forEach((row, i) => {
    const top = margin.top + i * rowH;
    const middle = top + rowH / 2;
    const label = chartText(margin.left - 8, middle + 4, chartCut(row.slot, labelChars), 'chart-label views-row-label', 'end');
    label.appendChild(svgEl('title', {text: row.slot + ' (' + row.reader + ')'}));
    svg.appendChild(label);
    const colour = readerColour(row.reader);
    for (const mark of row.marks) {
      let x0 = xOf(mark.start);
      let x1 = xOf(mark.end);
      const group = svgEl('g', {class: player ? 'views-mark views-mark-playable' : 'views-mark'});
      if (x1 - x0 < 3) {
        const cx = (x0 + x1) / 2;
        group.appendChild(svgEl('circle', {class: 'views-mark-shape', cx: chartCoord(cx), cy: chartCoord(middle), r: 4, style: {fill: colour}}));
        x0 = cx - 4;
        x1 = cx + 4;
      } else {
        group.appendChild(svgEl('rect', {
          class: 'views-mark-shape', x: chartCoord(x0), y: chartCoord(middle - 7), width: chartCoord(x1 - x0), height: 14, rx: 2,
          style: {fill: colour},
        }));
      }
      group.appendChild(svgEl('rect', {class: 'views-hit', x: chartCoord(x0 - 3), y: top, width: chartCoord(x1 - x0 + 6), height: rowH}));
      const lines = [
        {text: row.slot + ' (' + row.reader + ')', bold: true},
        mark.value.state === 'filled' ? valueText(mark.value.value) : 'empty: ' + (mark.value.reason || ''),
        mark.start === mark.end ? 'at ' + elapsedText(mark.start) : elapsedText(mark.start) + ' – ' + elapsedText(mark.end),
      ];
      if (player) lines.push('click to play from here');
      group.addEventListener('mouseenter', (event) => showTooltip(event, lines));
      group.addEventListener('mousemove', (event) => showTooltip(event, lines));
      group.addEventListener('mouseleave', hideTooltip);
      if (player) {
        const play = () => {
          try {
            player.currentTime = Math.max(0, mark.start);
          } catch (_) {
            return;  // no media loaded yet to seek in
          }
          const playing = player.play();
          if (playing && typeof playing.catch === 'function') playing.catch(() => {});
        };
        // Reachable by the keyboard too: Enter or Space plays from the mark.
        group.setAttribute('tabindex', '0');
        group.setAttribute('role', 'button');
        group.setAttribute('aria-label', lines.map((line) => (typeof line === 'object' ? line.text : line)).join(', '));
        group.addEventListener('click', play);
        group.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          play();
        });
      }
      svg.appendChild(group);
    }
  });

  if (player) {
    const line = svgEl('line', {class: 'views-playhead', x1: 0, x2: 0, y1: margin.top, y2: plotBottom, visibility: 'hidden'});
    svg.appendChild(line);
    view.playhead = (p) => {
      const t = p.currentTime;
      // Shown while playing and where a paused player stands, once it has moved.
      if (!Number.isFinite(t) || (p.paused && t === 0)) {
        line.setAttribute('visibility', 'hidden');
        return;
      }
      const x = chartCoord(xOf(Math.min(t, axisEnd)));
      line.setAttribute('x1', x);
      line.setAttribute('x2', x);
      line.setAttribute('visibility', 'visible');
    };
    view.playhead(player);
  }
  drawing.appendChild(svg);
  const readers = rows.map((r) => r.reader);
  if (new Set(readers).size >= 2) drawing.appendChild(chartLegend(readers));
  node.appendChild(box);
}

// ---- Places ------------------------------------------------------------------------

function placesOf(record) {
  const places = [];
  for (const run of record.runs || []) {
    for (const value of run.values || []) {
      const v = value.value;
      if (value.state !== 'filled' || !v || v.type !== 'point') continue;
      if (!Number.isFinite(v.lat) || !Number.isFinite(v.lon)) continue;
      places.push({lat: v.lat, lon: v.lon, value, reader: value.reader || run.reader});
    }
  }
  return places;
}

function placesChart(node, chartW, places) {
  const width = Math.min(chartW, 720);
  const height = Math.round(width / 2);
  const lats = places.map((p) => p.lat);
  const lons = places.map((p) => p.lon);
  const minLat = Math.min(...lats), maxLat = Math.max(...lats);
  const minLon = Math.min(...lons), maxLon = Math.max(...lons);
  const centreLat = (minLat + maxLat) / 2;
  const centreLon = (minLon + maxLon) / 2;
  const k = Math.cos(centreLat * Math.PI / 180);
  const extent = Math.max((maxLon - minLon) * k, maxLat - minLat, 0.01) * 1.15;
  const scale = Math.min(width - 56, height - 56) / extent;
  const xOf = (lon) => width / 2 + (lon - centreLon) * k * scale;
  const yOf = (lat) => height / 2 - (lat - centreLat) * scale;

  const {box, drawing} = chartBox('Places the record names: ' + places.length,
    'Latitude against longitude around ' + fixedText(centreLat, 4) + ', ' + fixedText(centreLon, 4) + '; no basemap.');
  const svg = chartSvg(width, height, 'views-places');
  svg.appendChild(svgEl('rect', {class: 'chart-frame', x: 0.5, y: 0.5, width: width - 1, height: height - 1}));
  // A faint cross through the centre, so a lone point is not lost in the frame.
  svg.appendChild(svgEl('line', {class: 'chart-grid', x1: 0, y1: chartCoord(height / 2), x2: width, y2: chartCoord(height / 2)}));
  svg.appendChild(svgEl('line', {class: 'chart-grid', x1: chartCoord(width / 2), y1: 0, x2: chartCoord(width / 2), y2: height}));
  for (const place of places) {
    const x = chartCoord(xOf(place.lon));
    const y = chartCoord(yOf(place.lat));
    const group = svgEl('g', {class: 'views-place'});
    group.appendChild(svgEl('circle', {class: 'views-place-ring', cx: x, cy: y, r: 5, style: {stroke: readerColour(place.reader)}}));
    group.appendChild(svgEl('circle', {class: 'views-hit', cx: x, cy: y, r: 12}));
    const lines = [
      {text: place.value.slot + ' (' + place.reader + ')', bold: true},
      fixedText(place.lat, 6) + ', ' + fixedText(place.lon, 6),
      place.value.basis + ', depth ' + place.value.depth,
    ];
    group.addEventListener('mouseenter', (event) => showTooltip(event, lines));
    group.addEventListener('mousemove', (event) => showTooltip(event, lines));
    group.addEventListener('mouseleave', hideTooltip);
    svg.appendChild(group);
  }
  drawing.appendChild(svg);
  const readers = places.map((p) => p.reader);
  if (new Set(readers).size >= 2) drawing.appendChild(chartLegend(readers));
  node.appendChild(box);
}
