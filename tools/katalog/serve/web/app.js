// The catalogue page: the terminal browser's list, marks, search and order in a web page.
// Data from the server is only ever put into the page as text (textContent).
'use strict';

(() => {
  const PAGE_ROWS = 18;
  const $ = (id) => document.getElementById(id);

  const state = {
    info: null,
    category: 1,
    sort: [0, 0, 0, 0],         // per category, index 1..3; 0 is the file's own order
    count: 0,
    top: 0,
    cursor: 0,                  // position in the list as sorted
    rows: [],                   // the page shown
    marks: new Set(),           // "category:update"
    used: 0,                    // kB of the marked titles, kept as the terminal keeps it
    markedAgainst: {},          // category -> version the marks were made on
    seen: {},                   // category -> version last shown
    lastSearch: '',
    base: null,                 // the loaded order's bytes (base64), kept for the next save
    request: 0,
    noticeReturn: null,
  };

  const key = (category, update) => category + ':' + update;
  const isMarked = (category, update) => state.marks.has(key(category, update));

  async function api(path, options) {
    const response = await fetch(path, Object.assign({ cache: 'no-store', credentials: 'omit' }, options || {}));
    const type = response.headers.get('Content-Type') || '';
    if (type.startsWith('application/json')) {
      const body = await response.json();
      return { ok: response.ok, status: response.status, body, response };
    }
    return { ok: response.ok, status: response.status, body: null, response };
  }

  // ---- notices, as the terminal's message boxes: shown until a key or a click ----

  function notice(text, returnTo) {
    $('notice-text').textContent = text.trim();
    $('notice').hidden = false;
    state.noticeReturn = returnTo || $('list');
    $('notice-ok').focus();
  }

  function closeNotice() {
    $('notice').hidden = true;
    const back = state.noticeReturn || $('list');
    state.noticeReturn = null;
    back.focus();
  }

  // ---- the list ----

  function spaceText() {
    const free = (state.info.capacityKb - state.used) | 0;
    return state.info.notices.spaceLeft + ': ' + free + ' kB';
  }

  function cell(cls, text) {
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = text;
    return span;
  }

  // The row elements stay in place from one drawing to the next, so that a click and the
  // double-click after it land on the same element.
  function rowElement(list, i) {
    let el = list.children[i];
    if (!el) {
      el = document.createElement('div');
      el.setAttribute('role', 'option');
      const mark = cell('c-mark', '');
      mark.setAttribute('aria-hidden', 'true');
      el.append(mark, cell('c-name', ''), cell('c-code', ''), cell('c-disks', ''),
        cell('c-size', ''), cell('c-cd', ''), cell('c-dir', ''));
      list.append(el);
    }
    return el;
  }

  function render() {
    const list = $('list');
    state.rows.forEach((row, i) => {
      const el = rowElement(list, i);
      const marked = row.markable && isMarked(state.category, row.update);
      el.id = 'row-' + row.position;
      el.className = 'row' + (row.position === state.cursor ? ' cursor' : '') + (marked ? ' marked' : '');
      el.setAttribute('aria-selected', marked ? 'true' : 'false');
      el.dataset.position = String(row.position);
      const texts = [marked ? '\u00bb' : '', row.name, row.code, String(row.disks), String(row.sizeKb),
        row.cdNumber, row.directory];
      texts.forEach((t, k) => { if (el.children[k].textContent !== t) el.children[k].textContent = t; });
    });
    while (list.children.length > state.rows.length) list.lastChild.remove();
    if (state.rows.some((row) => row.position === state.cursor)) {
      list.setAttribute('aria-activedescendant', 'row-' + state.cursor);
    } else {
      list.removeAttribute('aria-activedescendant');
    }
    $('space').textContent = spaceText();
    const current = state.rows.find((row) => row.position === state.cursor);
    $('position').textContent = 'REDNI BROJ: ' + (current ? current.index : 0);
    $('update').textContent = 'UPDATE: ' + (current ? current.update : '');
    document.querySelectorAll('[role="tab"]').forEach((tab) => {
      const selected = Number(tab.dataset.category) === state.category;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.tabIndex = selected ? 0 : -1;
    });
    $('sort').value = String(state.sort[state.category]);
  }

  function lastTop() {
    return Math.max(0, state.count - PAGE_ROWS);
  }

  async function load() {
    const ticket = ++state.request;
    const params = new URLSearchParams({
      category: String(state.category), sort: String(state.sort[state.category]),
      from: String(state.top), count: String(PAGE_ROWS),
    });
    const answer = await api('/api/rows?' + params.toString());
    if (ticket !== state.request) return;
    if (!answer.ok) {
      notice(answer.body ? answer.body.error : 'Greska.');
      return;
    }
    const body = answer.body;
    state.count = body.count;
    state.rows = body.rows;
    noticeVersion(state.category, body.version);
    if (state.top > lastTop() || state.cursor >= state.count) {
      state.top = Math.min(state.top, lastTop());
      state.cursor = Math.max(0, Math.min(state.cursor, state.count - 1));
      return load();
    }
    render();
  }

  // A category whose file changed while titles of it are marked: the marks name update
  // numbers, which may now stand for other titles, so the customer is told and the total
  // recounted from the new file.
  function noticeVersion(category, version) {
    const before = state.seen[category];
    state.seen[category] = version;
    if (state.markedAgainst[category] === undefined) state.markedAgainst[category] = version;
    const hasMarks = [...state.marks].some((m) => m.startsWith(category + ':'));
    if (!hasMarks) {
      state.markedAgainst[category] = version;
      return;
    }
    if (state.markedAgainst[category] !== version) {
      $('changed-text').textContent = 'Katalog se promijenio nakon sto ste oznacili naslove (' +
        state.info.categories[category - 1].name + '). Provjerite oznacene naslove prije snimanja.';
      $('changed').hidden = false;
      if (before !== version) recount();
    }
  }

  async function recount() {
    const answer = await api('/api/marked', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ marks: marksJson() }),
    });
    if (answer.ok) {
      state.used = answer.body.usedKb;
      render();
    }
    return answer;
  }

  function moveTo(cursor, top) {
    const last = state.count - 1;
    cursor = Math.max(0, Math.min(cursor, last));
    if (top === undefined) {
      top = state.top;
      if (cursor < top) top = cursor;
      if (cursor >= top + PAGE_ROWS) top = cursor - PAGE_ROWS + 1;
    }
    top = Math.max(0, Math.min(top, lastTop()));
    const reload = top !== state.top;
    state.cursor = cursor;
    state.top = top;
    if (reload || !state.rows.some((row) => row.position === cursor)) {
      load();
    } else {
      render();
    }
  }

  function pageDown() {
    moveTo(state.cursor + PAGE_ROWS, state.top + PAGE_ROWS);
  }

  function pageUp() {
    moveTo(state.cursor - PAGE_ROWS, state.top - PAGE_ROWS);
  }

  // Space: the terminal's rule. A title sharing an update number shares the mark; the
  // total changes by this title's size only, and a title that would bring the total to the
  // CD's capacity is refused. The cursor moves down either way.
  function toggle() {
    const row = state.rows.find((r) => r.position === state.cursor);
    if (!row) return;
    let refused = false;
    if (row.markable) {
      const k = key(state.category, row.update);
      if (state.marks.has(k)) {
        state.marks.delete(k);
        state.used = (state.used - row.sizeKb) | 0;
      } else {
        const free = (state.info.capacityKb - ((state.used + row.sizeKb) | 0)) | 0;
        if (free < 1) {
          refused = true;
        } else {
          state.marks.add(k);
          state.used = (state.used + row.sizeKb) | 0;
        }
      }
    }
    moveTo(state.cursor + 1);
    if (refused) notice(state.info.notices.noRoom);
  }

  function switchCategory(category) {
    if (category === state.category) {
      $('list').focus();
      return;
    }
    state.category = category;
    state.top = 0;
    state.cursor = 0;
    state.rows = [];
    load();
    $('list').focus();
  }

  function setSort(sortKey) {
    state.sort[state.category] = sortKey;
    state.top = 0;
    state.cursor = 0;
    load();
  }

  // ---- search: the next title below the cursor holding the text ----

  async function search() {
    let text = $('search').value;
    if (text === '') text = state.lastSearch;
    const params = new URLSearchParams({
      category: String(state.category), sort: String(state.sort[state.category]),
      from: String(state.cursor + 1), q: text,
    });
    const answer = await api('/api/search?' + params.toString());
    state.lastSearch = text;
    $('search').value = '';
    $('search').placeholder = text ? '[' + text + ']' : '';
    if (!answer.ok) {
      notice(answer.body ? answer.body.error : 'Greska.');
      return;
    }
    if (answer.body.found === null) {
      notice(answer.body.notice);
      return;
    }
    const found = answer.body.found;
    state.count = answer.body.count;
    $('list').focus();
    moveTo(found, Math.min(found, Math.max(0, state.count - PAGE_ROWS)));
  }

  // ---- the marked titles (W) ----

  function marksJson() {
    const marks = { 1: [], 2: [], 3: [] };
    state.marks.forEach((m) => {
      const [c, u] = m.split(':').map(Number);
      marks[c].push(u);
    });
    return marks;
  }

  async function showMarked() {
    const answer = await recount();
    if (!answer.ok) {
      notice(answer.body ? answer.body.error : 'Greska.');
      return;
    }
    const list = $('marked-list');
    const items = document.createDocumentFragment();
    answer.body.titles.forEach((title) => {
      const li = document.createElement('li');
      li.textContent = title.name + ' \u2014 ' + title.code + ', ' + title.sizeKb + ' kB, CD ' + title.cdNumber +
        ' (' + state.info.categories[title.category - 1].name + ')';
      items.append(li);
    });
    list.replaceChildren(items);
    $('marked-total').textContent = answer.body.titles.length + ' naslova, ' + answer.body.usedKb + ' kB; ' + spaceText();
    // Having seen the list, the customer's marks stand for the catalogue as it is now.
    Object.entries(answer.body.versions).forEach(([c, v]) => { state.markedAgainst[c] = v; });
    $('changed').hidden = true;
    $('marked').hidden = false;
    $('marked-close').focus();
  }

  function closeMarked() {
    $('marked').hidden = true;
    $('list').focus();
  }

  // ---- the order ----

  const FIELDS = ['customerName', 'address', 'phone', 'fileName'];

  // ---- what each answer will be stored as, shown while it is typed ----
  // The server's transliteration decides; the page only shows its answer.

  const PREVIEW_DELAY_MS = 150;
  const preview = { timers: {}, tickets: {}, notices: {} };

  function showStored(field, stored, notice) {
    const typed = $(field).value;
    preview.notices[field] = notice ? notice.trim() : '';
    $(field + '-stored').textContent = stored !== null && stored !== typed ? 'Sprema se kao: ' + stored : '';
    $(field + '-error').textContent = notice ? notice.trim() : '';
    if (notice) $(field).setAttribute('aria-invalid', 'true'); else $(field).removeAttribute('aria-invalid');
  }

  async function previewNow(field) {
    const ticket = (preview.tickets[field] || 0) + 1;
    preview.tickets[field] = ticket;
    const typed = $(field).value;
    if (typed === '') {
      showStored(field, null, null);
      return;
    }
    const answer = await api('/api/stored?' + new URLSearchParams({ field, text: typed }).toString());
    if (ticket !== preview.tickets[field]) return;
    if (!answer.ok) {
      showStored(field, null, answer.body ? answer.body.error : 'Greska.');
      return;
    }
    showStored(field, answer.body.stored, answer.body.notice);
  }

  function previewLater(field) {
    clearTimeout(preview.timers[field]);
    preview.timers[field] = setTimeout(() => previewNow(field), PREVIEW_DELAY_MS);
  }

  function orderBody() {
    const body = { marks: marksJson(), versions: state.markedAgainst, base: state.base };
    FIELDS.forEach((f) => { body[f] = $(f).value; });
    return body;
  }

  // The save's own refusals go; a refused character's notice stays while it is typed there.
  function clearErrors() {
    FIELDS.forEach((f) => {
      const notice = preview.notices[f] || '';
      $(f + '-error').textContent = notice;
      if (notice) $(f).setAttribute('aria-invalid', 'true'); else $(f).removeAttribute('aria-invalid');
    });
  }

  function showError(answer) {
    const message = answer.body ? answer.body.error : 'Greska.';
    const field = answer.body && answer.body.field;
    if (field && $(field)) {
      $(field + '-error').textContent = message.trim();
      $(field).setAttribute('aria-invalid', 'true');
      notice(message, $(field));
    } else {
      notice(message);
    }
  }

  function fileNameOf(response) {
    const disposition = response.headers.get('Content-Disposition') || '';
    const match = /filename="([^"]*)"/.exec(disposition);
    return match ? match[1] : 'narudzba.ta4';
  }

  async function saveOrder() {
    clearErrors();
    const answer = await api('/api/order/save', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(orderBody()),
    });
    if (!answer.ok) {
      showError(answer);
      return;
    }
    const blob = await answer.response.blob();
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = fileNameOf(answer.response);
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
    notice(state.info.notices.saved, $('save-button'));
  }

  async function sendOrder() {
    clearErrors();
    const answer = await api('/api/order/send', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(orderBody()),
    });
    if (!answer.ok) {
      showError(answer);
      return;
    }
    $('receipt').textContent = answer.body.notice;
    notice(answer.body.notice, $('send-button'));
  }

  async function loadOrder(file) {
    // L reads a tag file's first record; anything after it is not read.
    const bytes = await file.slice(0, 12133).arrayBuffer();
    const answer = await api('/api/order/load', {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes,
    });
    $('load-input').value = '';
    if (!answer.ok) {
      notice(answer.body ? answer.body.error : 'Greska.');
      return;
    }
    const body = answer.body;
    state.marks = new Set();
    Object.entries(body.marks).forEach(([c, updates]) => updates.forEach((u) => state.marks.add(key(Number(c), u))));
    state.used = body.usedKb;
    state.base = body.base;
    Object.entries(body.versions).forEach(([c, v]) => { state.markedAgainst[c] = v; });
    FIELDS.forEach((f) => { $(f).value = body[f]; previewNow(f); });
    $('changed').hidden = true;
    render();
    notice(body.notice);
  }

  // ---- keys, as the terminal's ----

  function onListKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const k = event.key;
    const handled = () => event.preventDefault();
    switch (k) {
      case 'ArrowDown': handled(); moveTo(state.cursor + 1); return;
      case 'ArrowUp': handled(); moveTo(state.cursor - 1); return;
      case 'PageDown': handled(); pageDown(); return;
      case 'PageUp': handled(); pageUp(); return;
      case 'Home': handled(); moveTo(0, 0); return;
      case 'End': handled(); moveTo(state.count - 1, lastTop()); return;
      case ' ': handled(); toggle(); return;
      case '1': case '2': case '3': handled(); switchCategory(Number(k)); return;
      case 'x': case 'X': handled(); setSort((state.sort[state.category] + 1) % 5); return;
      case 'f': case 'F': handled(); $('search').focus(); return;
      case 'w': case 'W': handled(); showMarked(); return;
      case 's': case 'S': handled(); $('customerName').focus(); return;
      case 'l': case 'L': handled(); $('load-input').click(); return;
      default:
    }
  }

  function onTabKey(event) {
    const order = [1, 2, 3];
    let next = null;
    if (event.key === 'ArrowRight') next = order[(state.category) % 3];
    if (event.key === 'ArrowLeft') next = order[(state.category + 1) % 3];
    if (next !== null) {
      event.preventDefault();
      state.category = next;
      state.top = 0;
      state.cursor = 0;
      load();
      document.querySelector('[role="tab"][data-category="' + next + '"]').focus();
    }
  }

  function build(info) {
    state.info = info;
    const tabs = $('tabs');
    info.categories.forEach((c) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.setAttribute('role', 'tab');
      tab.dataset.category = String(c.category);
      tab.id = 'tab-' + c.category;
      tab.setAttribute('aria-controls', 'list');
      tab.textContent = c.name;
      tab.addEventListener('click', () => switchCategory(c.category));
      tab.addEventListener('keydown', onTabKey);
      tabs.append(tab);
    });
    const sort = $('sort');
    const fileOrder = document.createElement('option');
    fileOrder.value = '0';
    fileOrder.textContent = 'Redu u datoteci';
    sort.append(fileOrder);
    info.sortKeys.forEach((s) => {
      const option = document.createElement('option');
      option.value = String(s.key);
      option.textContent = s.name.trim();
      sort.append(option);
    });
    FIELDS.forEach((f) => { $(f).maxLength = Math.max($(f).maxLength, info.limits[f] * 2); });
    $('send-button').hidden = !info.inbox;
    FIELDS.forEach((f) => { $(f).addEventListener('input', () => previewLater(f)); });

    const list = $('list');
    list.addEventListener('keydown', onListKey);
    list.addEventListener('click', (event) => {
      const row = event.target.closest('.row');
      if (!row) return;
      const position = Number(row.dataset.position);
      if (event.target.closest('.c-mark')) {
        state.cursor = position;
        toggle();
        return;
      }
      moveTo(position);
    });
    list.addEventListener('dblclick', (event) => {
      const row = event.target.closest('.row');
      if (!row || event.target.closest('.c-mark')) return;
      state.cursor = Number(row.dataset.position);
      toggle();
    });
    list.addEventListener('wheel', (event) => {
      event.preventDefault();
      moveTo(state.cursor + (event.deltaY > 0 ? 3 : -3));
    }, { passive: false });
    let touchY = null;
    list.addEventListener('touchstart', (event) => { touchY = event.touches[0].clientY; }, { passive: true });
    list.addEventListener('touchend', (event) => {
      if (touchY === null) return;
      const dy = event.changedTouches[0].clientY - touchY;
      touchY = null;
      if (Math.abs(dy) > 40) (dy < 0 ? pageDown : pageUp)();
    });
    $('page-down').addEventListener('click', () => { pageDown(); });
    $('page-up').addEventListener('click', () => { pageUp(); });
    $('mark-button').addEventListener('click', () => { toggle(); });
    $('sort').addEventListener('change', () => { setSort(Number($('sort').value)); $('list').focus(); });
    $('search-form').addEventListener('submit', (event) => { event.preventDefault(); search(); });
    $('search').addEventListener('keydown', (event) => {
      if (event.key === 'Escape') { $('search').value = ''; $('list').focus(); }
    });
    $('marked-button').addEventListener('click', showMarked);
    $('changed-button').addEventListener('click', showMarked);
    $('marked-close').addEventListener('click', closeMarked);
    $('notice-ok').addEventListener('click', closeNotice);
    $('notice').addEventListener('keydown', (event) => { event.preventDefault(); closeNotice(); });
    $('marked').addEventListener('keydown', (event) => { if (event.key === 'Escape') closeMarked(); });
    $('order-form').addEventListener('submit', (event) => { event.preventDefault(); saveOrder(); });
    $('order-form').addEventListener('keydown', (event) => {
      if (event.key === 'Escape') $('list').focus();
    });
    $('send-button').addEventListener('click', sendOrder);
    $('load-input').addEventListener('change', () => {
      const file = $('load-input').files[0];
      if (file) loadOrder(file);
    });
  }

  async function start() {
    const answer = await api('/api/catalogue');
    if (!answer.ok) {
      $('space').textContent = answer.body ? answer.body.error : 'Katalog nije dostupan.';
      return;
    }
    build(answer.body);
    answer.body.categories.forEach((c) => { state.seen[c.category] = c.version; state.markedAgainst[c.category] = c.version; });
    render();
    await load();
    $('list').focus();
  }

  document.addEventListener('DOMContentLoaded', start);
})();
