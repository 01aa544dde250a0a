// The API client. The token comes once from the address (t=…), else from this
// tab's session storage, so a reload or the bare address keeps working.

export const TOKEN = (() => {
  let token = '';
  try {
    token = new URLSearchParams(location.hash.slice(1)).get('t') || '';
  } catch (_) {
    token = '';
  }
  try {
    if (!token) token = sessionStorage.getItem('studio-token') || '';
    if (token) sessionStorage.setItem('studio-token', token);
  } catch (_) {
    // storage may be off; the token of the address still works
  }
  return token;
})();

// Parameters in their order; an undefined one is left out, null is sent as "null".
function queryText(params) {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(params || {})) {
    if (value === undefined) continue;
    query.append(name, value === null ? 'null' : String(value));
  }
  return query.toString();
}

async function failureMessage(response) {
  try {
    const body = await response.json();
    if (body && typeof body.error === 'string') return body.error;
  } catch (_) {
    // not JSON: fall back to the status line
  }
  return response.status + ' ' + response.statusText;
}

// options.signal aborts the call (a poll overtaken by a new selection).
export async function apiGet(route, params, options) {
  const response = await fetch('api/' + route + '?' + queryText(params), {
    headers: {'X-Studio-Token': TOKEN},
    signal: options && options.signal,
  });
  if (!response.ok) throw new Error(await failureMessage(response));
  return response.json();
}

export async function apiPost(route, body) {
  const response = await fetch('api/' + route, {
    method: 'POST',
    headers: {'X-Studio-Token': TOKEN, 'Content-Type': 'application/json'},
    body: body === undefined ? '{}' : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(await failureMessage(response));
  return response.json();
}

// The bytes [offset, offset + len) of a file, as a Uint8Array.
export async function apiBytes(ws, path, offset, len) {
  const response = await fetch('api/bytes?' + queryText({ws, path, offset, len}), {
    headers: {'X-Studio-Token': TOKEN},
  });
  if (!response.ok) throw new Error(String(response.status));
  return new Uint8Array(await response.arrayBuffer());
}

// An address the browser fetches itself (media, downloads), which cannot send
// the token header, so it carries t last.
export function apiLink(route, params) {
  return 'api/' + route + '?' + queryText({...params, t: TOKEN});
}
