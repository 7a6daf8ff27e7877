// The page's one way to the server, and its texts: every word and number the page shows
// comes from the server's page configuration, filled in here.

export async function api(path, options = {}) {
  const response = await fetch(path, { cache: 'no-store', credentials: 'omit', ...options });
  const type = response.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await response.json() : null;
  return { ok: response.ok, status: response.status, body, response };
}

export const postJson = (path, body) => api(path, {
  method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
});

// "{min} do {max}" with { min: 1, max: 30 }.
export function fill(template, values = {}) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (name in values ? String(values[name]) : whole));
}

// The page's own words into the elements that name them: data-text for the text,
// data-text-label for an accessible name of its own.
export function applyTexts(root, texts) {
  root.querySelectorAll('[data-text]').forEach((el) => { el.textContent = texts[el.dataset.text]; });
  root.querySelectorAll('[data-text-label]').forEach((el) => { el.setAttribute('aria-label', texts[el.dataset.textLabel]); });
}

export const errorOf = (answer, texts) => (answer.body && answer.body.error ? answer.body.error.trim() : texts.failed);
