// The catalogue page: the server's page configuration and catalogue first, then the widgets
// (tabs, list, basket, dialogs, form) over one order, and the keys the server names for
// the list. Data from the server only ever goes into the page as text.
import { api, postJson, applyTexts, errorOf, fill } from './api.js';
import { Tabs } from './tabs.js';
import { TitleList } from './list.js';
import { Basket } from './basket.js';
import { Dialog, Notice } from './dialog.js';
import { OrderForm } from './form.js';

const $ = (id) => document.getElementById(id);

// How long a download's bytes stay in memory after its link is followed.
const DOWNLOAD_KEPT_MS = 10000;

// The order as the page holds it: marks by category and update number. Whether a mark fits,
// and what the marks add up to, the server says.
const order = {
  marks: new Set(),
  markedAgainst: {},   // category -> the catalogue's version the marks were made on
  base: null,          // a loaded order's bytes (base64), saved over
};
const markKey = (category, update) => category + ':' + update;

function marksJson(categories) {
  const marks = Object.fromEntries(categories.map((c) => [c.category, []]));
  order.marks.forEach((m) => {
    const [c, u] = m.split(':').map(Number);
    marks[c].push(u);
  });
  return marks;
}

async function start() {
  const [pageAnswer, catalogueAnswer] = await Promise.all([api('/api/page'), api('/api/catalogue')]);
  if (!pageAnswer.ok || !catalogueAnswer.ok) {
    const texts = pageAnswer.ok ? pageAnswer.body.texts : null;
    $('title').textContent += ': ' + (texts ? texts.unavailable : errorOf(catalogueAnswer, {}));
    return;
  }
  const config = pageAnswer.body;
  const catalogue = catalogueAnswer.body;
  const { texts } = config;
  applyTexts(document, texts);
  document.querySelectorAll('[data-column]').forEach((el) => { el.textContent = texts.columns[Number(el.dataset.column)]; });
  $('keys').textContent = texts.keys + ': ' + config.keys.hint;
  $('send-button').hidden = !config.inbox;

  const notice = new Notice($('notice'));
  const markedDialog = new Dialog($('marked'));
  const basket = new Basket($('basket'), config.capacityKb);
  const form = new OrderForm($('order-form'), { questions: config.questions, texts });
  const sortKeys = catalogue.sortKeys.length;
  const sortBy = {};
  let category = catalogue.categories[0].category;

  // Nothing marked: the whole CD is left.
  const emptyBasket = { count: 0, usedKb: 0, leftKb: config.capacityKb };
  const failed = (answer, returnTo) => notice.tell(errorOf(answer, texts), '', returnTo);

  // A category whose file changed while titles of it are marked: the marks name update
  // numbers, which may now stand for other titles.
  function sawVersion(c, version) {
    const marked = [...order.marks].some((m) => m.startsWith(c + ':'));
    if (marked && order.markedAgainst[c] !== version) $('changed').hidden = false;
    if (!marked) order.markedAgainst[c] = version;
  }

  // One small request a tap: the marks as they stand and the title tapped; the server
  // answers with the verdict and the basket's figures. Taps wait for the ones before them,
  // so each asks about the marks the one before left.
  async function askMark(row, c) {
    const answer = await postJson('/api/order/mark', {
      marks: marksJson(catalogue.categories), title: { category: c, index: row.index, update: row.update },
    });
    if (!answer.ok) { failed(answer, $('list')); return; }
    const k = markKey(c, row.update);
    if (answer.body.marked) order.marks.add(k);
    else order.marks.delete(k);
    basket.show(answer.body);
    list.draw();
    if (answer.body.verdict === 'refused') notice.tell(texts.noRoom, '', $('list'));
  }
  let marking = Promise.resolve();
  function mark(row, c) {
    if (!row.markable) return;
    marking = marking.then(() => askMark(row, c)).catch(() => notice.tell(texts.failed, '', $('list')));
  }

  const list = new TitleList($('list'), {
    pageRows: config.pageRows,
    isMarked: (c, update) => order.marks.has(markKey(c, update)),
    onMark: mark,
    onFailure: (answer) => failed(answer, $('list')),
    onVersion: sawVersion,
  });

  function openCategory(c, focusTab) {
    category = c;
    tabs.show(c);
    $('sort').value = String(sortBy[c] || 0);
    list.open(c, sortBy[c] || 0);
    if (!focusTab) $('list').focus({ preventScroll: true });
  }
  const tabs = new Tabs($('tabs'), $('panel'), catalogue.categories, openCategory);

  const sort = $('sort');
  const fileOrder = new Option(texts.fileOrder, '0');
  sort.append(fileOrder, ...catalogue.sortKeys.map((s) => new Option(s.name.trim(), String(s.key))));
  sort.addEventListener('change', () => {
    sortBy[category] = Number(sort.value);
    list.open(category, sortBy[category]);
  });

  let lastSearch = '';
  $('search-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const typed = $('search').value || lastSearch;
    const answer = await api('/api/search?' + new URLSearchParams({
      category: String(category), sort: String(sortBy[category] || 0), from: String(list.cursor + 1), q: typed,
    }).toString());
    lastSearch = typed;
    $('search').value = '';
    $('search').placeholder = typed ? '[' + typed + ']' : '';
    if (!answer.ok) { failed(answer, $('search')); return; }
    if (answer.body.found === null) { notice.tell(texts.notFound, '', $('search')); return; }
    $('list').focus({ preventScroll: true });
    list.moveTo(answer.body.found, true);
  });
  $('search').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') { $('search').value = ''; $('list').focus({ preventScroll: true }); }
  });

  async function showMarked() {
    const returnTo = document.activeElement;
    const answer = await postJson('/api/marked', { marks: marksJson(catalogue.categories) });
    if (!answer.ok) { failed(answer, returnTo); return; }
    const names = Object.fromEntries(catalogue.categories.map((c) => [c.category, c.name]));
    const items = answer.body.titles.map((title) => {
      const li = document.createElement('li');
      li.textContent = `${title.name} — ${title.code}, ${title.sizeKb} ${texts.kb}, CD ${title.cdNumber} (${names[title.category]})`;
      return li;
    });
    $('marked-list').replaceChildren(...items);
    $('marked-total').textContent = items.length === 0 ? texts.markedNone
      : fill(texts.markedTotal, { count: items.length, kb: answer.body.usedKb }) + '; ' + texts.spaceLeft + ': '
        + answer.body.leftKb + ' ' + texts.kb;
    // Having seen the list, the customer's marks stand for the catalogue as it is now.
    Object.entries(answer.body.versions).forEach(([c, v]) => { order.markedAgainst[c] = v; });
    $('changed').hidden = true;
    markedDialog.show(returnTo, $('marked-close'));
  }
  $('marked-button').addEventListener('click', showMarked);
  $('changed-button').addEventListener('click', showMarked);
  $('marked-close').addEventListener('click', () => markedDialog.close());

  // ---- the order ----

  function orderBody() {
    return { marks: marksJson(catalogue.categories), versions: order.markedAgainst, base: order.base, ...form.values() };
  }

  // An order of nothing, an answer too short: the server refuses them, the page says so,
  // beside the field the refusal names.
  function serverRefused(answer, button) {
    const field = answer.body && answer.body.field;
    if (field && $(field)) {
      const text = form.refusalOf(field, answer.body) || errorOf(answer, texts);
      form.setError(field, text);
      notice.tell(text, '', $(field));
    } else {
      failed(answer, button);
    }
  }

  function fileNameOf(response) {
    const match = /filename="([^"]*)"/.exec(response.headers.get('Content-Disposition') || '');
    return match ? match[1] : '';
  }

  $('order-form').addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = $('save-button');
    form.clearErrors();
    const answer = await postJson('/api/order/save', orderBody());
    if (!answer.ok) { serverRefused(answer, button); return; }
    const name = fileNameOf(answer.response);
    const url = URL.createObjectURL(await answer.response.blob());
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_KEPT_MS);
    const saved = fill(texts.saved, { file: name });
    $('receipt').textContent = saved + ' ' + texts.savedNext;
    notice.tell(saved, texts.savedNext, button);
  });

  $('send-button').addEventListener('click', async () => {
    const button = $('send-button');
    form.clearErrors();
    const answer = await postJson('/api/order/send', orderBody());
    if (!answer.ok) { serverRefused(answer, button); return; }
    const sent = fill(texts.sent, { name: answer.body.name });
    $('receipt').textContent = sent;
    notice.tell(sent, '', button);
  });

  $('load-input').addEventListener('change', async () => {
    const file = $('load-input').files[0];
    if (!file) return;
    // A tag file's first record is the order; anything after it is not read.
    const bytes = await file.slice(0, config.tagFileBytes).arrayBuffer();
    const answer = await api('/api/order/load', {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: bytes,
    });
    $('load-input').value = '';
    if (!answer.ok) { notice.tell(answer.status === 400 ? texts.notValid : errorOf(answer, texts), '', $('list')); return; }
    const body = answer.body;
    order.marks = new Set();
    Object.entries(body.marks).forEach(([c, updates]) => updates.forEach((u) => order.marks.add(markKey(Number(c), u))));
    order.base = body.base;
    Object.entries(body.versions).forEach(([c, v]) => { order.markedAgainst[c] = v; });
    form.setValues(body);
    $('changed').hidden = true;
    basket.show(body);
    list.draw();
    notice.tell(texts.loaded, '', $('list'));
  });

  // ---- the keys the server names, on the list ----

  // The requests of the command table the page answers beside the list's own moves.
  const commands = {
    'next-sort-key': () => { sort.value = String(((sortBy[category] || 0) + 1) % (sortKeys + 1)); sort.dispatchEvent(new Event('change')); },
    find: () => $('search').focus(),
    'list-marked': showMarked,
    save: () => form.input(config.questions[0].field).focus(),
    load: () => $('load-input').click(),
  };
  const keyMap = new Map();
  config.keys.map.forEach((entry) => entry.keys.forEach((k) => keyMap.set(k, entry)));
  $('list').addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const entry = keyMap.get(event.key);
    if (!entry) return;
    event.preventDefault();
    if (entry.category) tabs.select(entry.category, false);
    else if (!list.command(entry.command) && commands[entry.command]) commands[entry.command]();
  });
  $('order-form').addEventListener('keydown', (event) => {
    if (event.key === 'Escape') $('list').focus({ preventScroll: true });
  });

  // A finger on the screen: the rows and marks sized for it, no key hints.
  document.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch' && !document.documentElement.classList.contains('touch')) {
      document.documentElement.classList.add('touch');
      list.draw();
    }
  }, { passive: true });

  basket.show(emptyBasket);
  tabs.show(category);
  document.documentElement.classList.remove('loading');
  await list.open(category, 0);
  $('list').focus({ preventScroll: true });
}

start();
