// The tab registry: each tab's module defines its id, label and drawing in
// one place; the tab bar lists the tabs in the order they were defined (the
// entry module's order of imports).

import {clear, focusKeyIn, focusedKeyIn} from './dom.js';
import {sel} from './state.js';

const tabs = [];

// draw(container, context) draws the tab into container; context.poll is true
// when a poll brought a changed record (keep open forms, scroll positions and
// players alive then). focus, when given, is the data-focus key (or a function
// of the link's selection changes giving one) of the element that takes the
// focus when a link on another tab leads here.
export function defineTab(id, label, draw, {focus} = {}) {
  tabs.push({id, label, draw, focus: focus || null});
}

export function tabList() {
  return tabs;
}

export function findTab(id) {
  return tabs.find((tab) => tab.id === id) || null;
}

// A tab that is none of those defined counts as the first, the Record tab.
export function currentTab() {
  return findTab(sel.tab) ? sel.tab : tabs.length ? tabs[0].id : 'record';
}

// Draws the tab of this container again in place: the one redraw of a tab's
// own controls (a switch, a check box, "Show all"). False when the container
// has left the page or belongs to a tab no longer shown.
export function redrawTab(container, context = {poll: false}) {
  const id = container.dataset.tab;
  const tab = findTab(id);
  if (!tab || !container.isConnected || id !== currentTab()) return false;
  const focus = focusedKeyIn(container);
  clear(container);
  tab.draw(container, context);
  focusKeyIn(container, focus, {preventScroll: true});
  return true;
}
