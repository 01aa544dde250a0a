// Dialogs over the page: a dimmed backdrop, a title and a close button. The
// focus moves into the dialog, stays there while it is open (Tab and
// Shift+Tab go round its controls) and goes back where it was on closing.

import {el} from '../lib/dom.js';

const open = [];  // open dialogs, topmost last
let count = 0;

const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

function focusables(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((node) =>
    !node.disabled && !node.closest('[hidden]') && node.getClientRects().length > 0);
}

function onKey(event) {
  const top = open[open.length - 1];
  if (!top) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    top.close();
  } else if (event.key === 'Tab') {
    const items = focusables(top.box);
    if (!items.length) {
      event.preventDefault();
      top.box.focus();
      return;
    }
    const first = items[0];
    const last = items[items.length - 1];
    const at = document.activeElement;
    if (event.shiftKey && (at === first || at === top.box || !top.box.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !top.box.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  }
}

// A focus that lands outside the topmost dialog (a click on the page behind
// it cannot, but a script may move it) is brought back.
function onFocusIn(event) {
  const top = open[open.length - 1];
  if (top && !top.box.contains(event.target)) top.box.focus();
}

export function closeAllDialogs() {
  while (open.length) open[open.length - 1].close();
}

export function openDialog(title) {
  count += 1;
  const headingId = 'shell-dialog-title-' + count;
  const before = document.activeElement;
  const body = el('div', {class: 'dialog-body'});
  const closeButton = el('button', {type: 'button', class: 'dialog-close', text: '✕', title: 'Close', attrs: {'aria-label': 'Close'}});
  const box = el('div', {class: 'dialog', tabIndex: -1, attrs: {role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': headingId}},
    el('div', {class: 'dialog-head'}, el('h2', {id: headingId, text: title}), closeButton),
    body);
  const backdrop = el('div', {class: 'dialog-backdrop'}, box);
  let closed = false;
  const dialog = {box, body, close};

  function close() {
    if (closed) return;
    closed = true;
    backdrop.remove();
    const at = open.indexOf(dialog);
    if (at >= 0) open.splice(at, 1);
    if (!open.length) {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('focusin', onFocusIn);
    }
    if (before && before.isConnected && typeof before.focus === 'function') before.focus();
  }

  closeButton.addEventListener('click', close);
  // Only a click that both starts and ends on the backdrop closes, so that
  // selecting text in the dialog and letting go outside does not.
  let pressedOutside = false;
  backdrop.addEventListener('mousedown', (event) => { pressedOutside = event.target === backdrop; });
  backdrop.addEventListener('click', (event) => {
    if (event.target === backdrop && pressedOutside) close();
    pressedOutside = false;
  });

  if (!open.length) {
    document.addEventListener('keydown', onKey);
    document.addEventListener('focusin', onFocusIn);
  }
  open.push(dialog);
  document.body.appendChild(backdrop);
  box.focus();
  return dialog;
}
