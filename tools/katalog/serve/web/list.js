// A category's titles as a listbox, as the ARIA practices' listbox builds one: the list
// holds the focus, the cursor is its active option (aria-activedescendant), and a title
// marked is a selected option. The list scrolls natively; only the rows in view and a few
// around them are in the page, fetched from the server a window at a time, each at its
// place by its position, so a long category costs no more than a short one.
import { api } from './api.js';

// Rows kept in the page above and below the ones in view, so a flick shows rows at once.
const ROWS_AROUND = 10;

const cell = (cls, text) => {
  const span = document.createElement('span');
  span.className = cls;
  span.textContent = text;
  return span;
};

export class TitleList {
  constructor(element, { pageRows, isMarked, onMark, onFailure, onVersion }) {
    this.element = element;
    this.spacer = element.querySelector('.spacer');
    this.pageRows = pageRows;
    this.isMarked = isMarked;
    this.onMark = onMark;
    this.onFailure = onFailure;
    this.onVersion = onVersion;
    this.category = 0;
    this.sortKey = 0;
    this.count = 0;
    this.cursor = 0;
    this.rows = new Map();       // position -> row, of the category and sort shown
    this.shown = new Map();      // position -> its option element
    this.asked = new Set();      // first positions of the windows being fetched
    this.ticket = 0;
    this.drawing = false;
    element.addEventListener('scroll', () => this.drawSoon(), { passive: true });
    element.addEventListener('click', (event) => this.onClick(event));
    element.addEventListener('dblclick', (event) => this.onDoubleClick(event));
  }

  rowHeight() {
    return parseFloat(getComputedStyle(this.element).getPropertyValue('--row')) || this.element.clientHeight;
  }

  rowsInView() {
    return Math.max(1, Math.floor(this.element.clientHeight / this.rowHeight()));
  }

  // A category, or another sort of it: from its first row.
  async open(category, sortKey) {
    this.category = category;
    this.sortKey = sortKey;
    this.rows.clear();
    this.asked.clear();
    this.ticket += 1;
    this.cursor = 0;
    this.element.scrollTop = 0;
    await this.fetch(0, this.pageRows);
  }

  async fetch(from, count) {
    const ticket = this.ticket;
    this.asked.add(from);
    const params = new URLSearchParams({
      category: String(this.category), sort: String(this.sortKey), from: String(from), count: String(count),
    });
    const answer = await api('/api/rows?' + params.toString());
    this.asked.delete(from);
    if (ticket !== this.ticket) return;
    if (!answer.ok) {
      this.onFailure(answer);
      return;
    }
    this.count = answer.body.count;
    this.onVersion(this.category, answer.body.version);
    answer.body.rows.forEach((row) => this.rows.set(row.position, row));
    this.spacer.style.height = this.count * this.rowHeight() + 'px';
    if (this.cursor >= this.count) this.cursor = Math.max(0, this.count - 1);
    this.draw();
  }

  // Fetches the rows from `first` to `last` that are neither here nor asked for.
  want(first, last) {
    let from = first;
    while (from <= last && this.rows.has(from)) from += 1;
    if (from > last) return;
    const windowStart = Math.max(0, Math.min(from, last + 1 - this.pageRows));
    if ([...this.asked].some((a) => a <= from && from < a + this.pageRows)) return;
    this.fetch(windowStart, this.pageRows);
  }

  drawSoon() {
    if (this.drawing) return;
    this.drawing = true;
    requestAnimationFrame(() => {
      this.drawing = false;
      this.draw();
    });
  }

  draw() {
    const height = this.rowHeight();
    this.spacer.style.height = this.count * height + 'px';
    const top = Math.floor(this.element.scrollTop / height);
    const first = Math.max(0, top - ROWS_AROUND);
    const last = Math.min(this.count - 1, top + this.rowsInView() + ROWS_AROUND);
    if (this.count > 0) this.want(first, last);
    const keep = new Set();
    for (let p = first; p <= last; p += 1) keep.add(p);
    keep.add(this.cursor);
    this.shown.forEach((el, p) => {
      if (!keep.has(p) || !this.rows.has(p)) {
        el.remove();
        this.shown.delete(p);
      }
    });
    keep.forEach((p) => {
      const row = this.rows.get(p);
      if (row) this.drawRow(row, height);
    });
    if (this.shown.has(this.cursor)) {
      this.element.setAttribute('aria-activedescendant', 'row-' + this.cursor);
    } else {
      this.element.removeAttribute('aria-activedescendant');
      if (this.count > 0) this.want(this.cursor, Math.min(this.count - 1, this.cursor + this.rowsInView()));
    }
  }

  drawRow(row, height) {
    let el = this.shown.get(row.position);
    if (!el) {
      el = document.createElement('div');
      el.setAttribute('role', 'option');
      const mark = cell('mark', '');
      mark.setAttribute('aria-hidden', 'true');
      el.append(mark, cell('c-name', ''), cell('c-code', ''), cell('c-disks', ''), cell('c-size', ''),
        cell('c-cd', ''), cell('c-dir', ''));
      this.spacer.append(el);
      this.shown.set(row.position, el);
    }
    const marked = row.markable && this.isMarked(this.category, row.update);
    el.id = 'row-' + row.position;
    el.dataset.position = String(row.position);
    el.className = 'row' + (row.position === this.cursor ? ' cursor' : '') + (row.markable ? '' : ' unmarkable');
    el.style.top = row.position * height + 'px';
    el.setAttribute('aria-selected', marked ? 'true' : 'false');
    el.setAttribute('aria-posinset', String(row.position + 1));
    el.setAttribute('aria-setsize', String(this.count));
    const texts = ['', row.name, row.code, String(row.disks), String(row.sizeKb), row.cdNumber, row.directory];
    texts.forEach((t, k) => { if (el.children[k].textContent !== t) el.children[k].textContent = t; });
  }

  // The cursor to `position`, the list scrolled only as far as it takes to show it.
  moveTo(position, atTop = false) {
    if (this.count === 0) return;
    this.cursor = Math.max(0, Math.min(position, this.count - 1));
    const height = this.rowHeight();
    const top = this.cursor * height;
    const list = this.element;
    if (atTop || top < list.scrollTop) list.scrollTop = top;
    else if (top + height > list.scrollTop + list.clientHeight) list.scrollTop = top + height - list.clientHeight;
    this.draw();
  }

  current() {
    return this.rows.get(this.cursor) || null;
  }

  // The list's own commands; false for one it does not know.
  command(name) {
    const page = this.rowsInView();
    const moves = {
      down: () => this.moveTo(this.cursor + 1),
      up: () => this.moveTo(this.cursor - 1),
      'page-down': () => this.moveTo(this.cursor + page),
      'page-up': () => this.moveTo(this.cursor - page),
      home: () => this.moveTo(0),
      end: () => this.moveTo(this.count - 1),
      mark: () => this.markAt(this.cursor, true),
    };
    if (!moves[name]) return false;
    moves[name]();
    return true;
  }

  // Space marks and moves down, as the terminal's; a tap on a row's mark only marks.
  markAt(position, thenDown) {
    const row = this.rows.get(position);
    if (!row) return;
    this.cursor = position;
    this.onMark(row, this.category);
    if (thenDown) this.moveTo(position + 1);
    else this.draw();
  }

  positionOf(event) {
    const row = event.target.closest('.row');
    return row ? Number(row.dataset.position) : null;
  }

  onClick(event) {
    const position = this.positionOf(event);
    if (position === null) return;
    if (event.target.closest('.mark')) this.markAt(position, false);
    else this.moveTo(position);
  }

  onDoubleClick(event) {
    const position = this.positionOf(event);
    if (position === null || event.target.closest('.mark')) return;
    this.markAt(position, false);
  }
}
