// Display conventions shared by every view.

import {el} from './dom.js';

export function formatNumber(x) {
  if (x === null || x === undefined) x = NaN;  // JSON writes a non-finite float as null
  if (!Number.isFinite(x)) return String(x);
  if (Number.isInteger(x) && Math.abs(x) < 1e15) {
    const digits = String(Math.abs(x)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
    return (x < 0 ? '-' : '') + digits;
  }
  const magnitude = Math.abs(x);
  if (x !== 0 && (magnitude < 0.001 || magnitude >= 1e9)) return x.toExponential(4);
  return String(Number(x.toPrecision(7)));
}

export function fixedText(x, decimals) {
  if (typeof x !== 'number') x = NaN;
  return Number.isFinite(x) ? x.toFixed(decimals) : String(x);
}

export function unitSuffix(unit) {
  return !unit || unit === '1' ? '' : ' ' + unit;
}

export function valueText(value) {
  if (!value) return '';
  switch (value.type) {
    case 'text': return value.text;
    case 'number': return formatNumber(value.value) + unitSuffix(value.unit);
    case 'band': return '[' + formatNumber(value.lower) + ', ' + formatNumber(value.upper) + ']' + unitSuffix(value.unit);
    case 'time': return value.iso;
    case 'point': return fixedText(value.lat, 6) + ', ' + fixedText(value.lon, 6);
    case 'bbox':
      return 'S ' + fixedText(value.south, 5) + ' · W ' + fixedText(value.west, 5) +
             ' · N ' + fixedText(value.north, 5) + ' · E ' + fixedText(value.east, 5);
    // The record writes a list's items as texts.
    case 'list': return (value.items || []).map((item) => (item !== null && typeof item === 'object' ? valueText(item) : String(item))).join(' · ');
    default: return '';
  }
}

export function sizeText(n) {
  if (n < 1024) return n + ' B';
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let x = n / 1024;
  let unit = 0;
  while (x >= 1024 && unit < units.length - 1) {
    x /= 1024;
    unit += 1;
  }
  return (x < 10 ? x.toFixed(1) : x.toFixed(0)) + ' ' + units[unit];
}

// The one writing of a byte range [start, end): "{start}–{last}", last being
// end − 1; an empty range [s, s) names its one position, "s–s". write turns
// each number into text (plain digits, or grouping in the Bytes view).
export function rangeText(start, end, write = String) {
  return write(start) + '–' + write(Math.max(end - 1, start));
}

// "bytes 10–19", or "byte 10" for the empty range [10, 10).
export function byteSpanText(start, end) {
  return end === start ? 'byte ' + start : 'bytes ' + rangeText(start, end);
}

export function sourceText(source) {
  switch (source.type) {
    case 'bytes': {
      const range = byteSpanText(source.start, source.end);
      return source.label ? range + ' · ' + source.label : range;
    }
    case 'part': return 'part ' + source.id;
    case 'time': return 't ' + fixedText(source.start_s, 2) + '–' + fixedText(source.end_s, 2) + ' s';
    case 'slot': return '← ' + source.slot;
    case 'external': return source.label;
    default: return String(source.type);
  }
}

export function hexByte(b) {
  return b.toString(16).padStart(2, '0');
}

const KIND_TAGS = {activity: 'ACT', audio: 'AUD', video: 'VID', image: 'IMG', text: 'TXT', binary: 'BIN'};

export function kindTag(kind) {
  return el('span', {class: 'kind kind-' + kind, text: KIND_TAGS[kind] || String(kind).toUpperCase()});
}

// Byte counts and offsets of the Bytes and Structure views: 12,345.
const FORMAT_US = new Intl.NumberFormat('en-US', {maximumFractionDigits: 20});

export function groupUS(n) {
  return FORMAT_US.format(Number(n));
}

// Elapsed time from the start of a recording: 0:12.5, 1:02:03.
export function elapsedText(seconds) {
  if (!Number.isFinite(seconds)) return String(seconds);
  const sign = seconds < 0 ? '-' : '';
  // Rounded to a tenth first, so 59.96 s carries into the minutes.
  const tenths = Math.round(Math.abs(seconds) * 10);
  const hours = Math.floor(tenths / 36000);
  const minutes = Math.floor((tenths % 36000) / 600);
  const secTenths = tenths % 600;
  let secs = secTenths % 10 === 0 ? String(secTenths / 10) : (secTenths / 10).toFixed(1);
  if (secTenths < 100) secs = '0' + secs;
  return hours > 0 ? sign + hours + ':' + String(minutes).padStart(2, '0') + ':' + secs : sign + minutes + ':' + secs;
}
