// The regions of the page: the header, the side bar with the file list and
// the main area. They exist from the first line on, so that every module may
// hold on to them, and are put into #app at start-up. On a narrow window the
// side bar is a drawer that the header's "Files" button opens over the page.

import {el} from '../lib/dom.js';
import {closeAllDialogs} from './dialog.js';

export const ui = {
  header: el('header', {class: 'shell-header'}),
  sidebar: el('aside', {class: 'shell-sidebar', id: 'shell-files', attrs: {'aria-label': 'Files'}}),
  main: el('main', {class: 'shell-main'}),
  drawerButton: null,  // the header's "Files" button, drawn with the header
};

const backdrop = el('div', {class: 'shell-drawer-backdrop', attrs: {'aria-hidden': 'true'}});

function app() {
  return document.getElementById('app') || document.body;
}

// A page of its own: one heading and what follows it, nothing else.
export function showNotice(heading, ...lines) {
  closeAllDialogs();
  app().replaceChildren(el('div', {class: 'shell-notice'}, el('h1', {text: heading}), ...lines));
}

export function showLayout() {
  backdrop.addEventListener('click', () => closeDrawer(false));
  ui.sidebar.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && drawerIsOpen()) {
      event.preventDefault();
      closeDrawer(true);
    }
  });
  // The focus moving on past the drawer (Tab out of it, a click on the page) closes it.
  document.addEventListener('focusin', (event) => {
    if (!drawerIsOpen() || ui.sidebar.contains(event.target) || event.target === ui.drawerButton) return;
    if (event.target instanceof Element && event.target.closest('.dialog-backdrop')) return;
    closeDrawer(false);
  });
  app().replaceChildren(ui.header, el('div', {class: 'shell-body'}, ui.sidebar, backdrop, ui.main));
}

// ---- the drawer (narrow windows only; the style sheet ignores it otherwise)

export function drawerIsOpen() {
  return app().classList.contains('shell-drawer-open');
}

function openDrawer() {
  app().classList.add('shell-drawer-open');
  if (ui.drawerButton) ui.drawerButton.setAttribute('aria-expanded', 'true');
  const first = ui.sidebar.querySelector('input, button');
  if (!first) return;
  first.focus();
  // A style sheet still sliding the drawer in may not let it take the focus yet.
  if (document.activeElement !== first) requestAnimationFrame(() => { if (drawerIsOpen()) first.focus(); });
}

// focusButton gives the focus back to the Files button (Escape); otherwise
// it stays where the caller puts it.
export function closeDrawer(focusButton) {
  if (!drawerIsOpen()) return;
  app().classList.remove('shell-drawer-open');
  if (ui.drawerButton) {
    ui.drawerButton.setAttribute('aria-expanded', 'false');
    if (focusButton) ui.drawerButton.focus();
  }
}

export function toggleDrawer() {
  if (drawerIsOpen()) closeDrawer(true);
  else openDrawer();
}
