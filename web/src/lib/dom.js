// Building the page from elements. Every text that comes from outside (file
// names, values, errors) goes in through textContent or an attribute, never
// as markup, and styles only through element.style (the page's policy
// forbids style attributes).

const SVG_NS = 'http://www.w3.org/2000/svg';

export function appendChildren(node, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) appendChildren(node, child);
    else if (child instanceof Node) node.appendChild(child);
    else node.appendChild(document.createTextNode(String(child)));
  }
  return node;
}

// props: class, text, title, style (object), on (object of listeners),
// attrs (object of attributes), dataset (object); any other key is set as a
// property (type, value, placeholder, href, checked, disabled, download…).
function applyProps(node, props, svg) {
  if (!props) return node;
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null) continue;
    if (key === 'class') {
      if (svg) node.setAttribute('class', value);
      else node.className = value;
    } else if (key === 'text') {
      node.textContent = String(value);
    } else if (key === 'style') {
      for (const [name, v] of Object.entries(value)) {
        if (name.startsWith('--')) node.style.setProperty(name, v);
        else node.style[name] = v;
      }
    } else if (key === 'on') {
      for (const [event, listener] of Object.entries(value)) node.addEventListener(event, listener);
    } else if (key === 'attrs') {
      for (const [name, v] of Object.entries(value)) if (v !== undefined && v !== null) node.setAttribute(name, String(v));
    } else if (key === 'dataset') {
      for (const [name, v] of Object.entries(value)) node.dataset[name] = String(v);
    } else if (svg) {
      node.setAttribute(key, String(value));
    } else {
      node[key] = value;
    }
  }
  return node;
}

// el('button', {class: 'primary', on: {click}}, 'Add') → <button>
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  applyProps(node, props, false);
  return appendChildren(node, children);
}

// svgEl('line', {x1: 0, y1: 0, x2: 10, y2: 10, class: 'axis'}): every key but
// class, text, style, on and dataset becomes an attribute.
export function svgEl(tag, attrs, ...children) {
  const node = document.createElementNS(SVG_NS, tag);
  applyProps(node, attrs, true);
  return appendChildren(node, children);
}

export function clear(node) {
  node.replaceChildren();
  return node;
}

// "Error: {message}" in the error colour.
export function errorLine(message) {
  return el('div', {class: 'error', text: 'Error: ' + message});
}

export function codeText(text) {
  return el('code', {text});
}

export function mutedText(text) {
  return el('span', {class: 'muted', text});
}

export function messageOf(error) {
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// Focus that outlives a redrawing: an element that should keep the focus when
// its view is drawn anew carries a data-focus key, and the new drawing's
// element of the same key takes the focus back.

// The data-focus key of the focused element when it lies in root, or null.
export function focusedKeyIn(root) {
  const active = document.activeElement;
  if (!active || !root.contains(active)) return null;
  const keyed = active.closest('[data-focus]');
  return keyed && root.contains(keyed) ? keyed.dataset.focus : null;
}

// Focuses root's element of that key; a view that draws late (after a
// fetch) is waited for a few frames.
export function focusKeyIn(root, key, options) {
  if (!key) return;
  let tries = 0;
  const find = () => {
    const node = root.querySelector('[data-focus="' + CSS.escape(key) + '"]');
    if (node) {
      if (document.activeElement !== node) node.focus(options);
    } else if (++tries < 10) {
      requestAnimationFrame(find);
    }
  };
  find();
}
