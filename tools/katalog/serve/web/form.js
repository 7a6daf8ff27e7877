// The order's questions, built from the server's list of them: each says its least and most
// characters before anything is typed, shows as it is typed what will be stored (cut where
// the field ends) and, for the file name, the file the order will be saved as. The file
// name is offered from the customer's name until the customer writes one.
import { api, fill } from './api.js';

// How long typing rests before the stored form is asked for.
const PREVIEW_AFTER_MS = 150;

export class OrderForm {
  constructor(root, { questions, texts }) {
    this.texts = texts;
    this.questions = questions;
    this.timers = {};
    this.tickets = {};
    this.refused = {};
    this.fileNameWritten = false;
    // The fields whose stored form is still being asked for; the form says so while there are.
    this.pending = new Set();
    this.root = root;
    const fields = root.querySelector('#fields');
    fields.replaceChildren(...questions.map((q) => this.field(q)));
    this.input('fileName').addEventListener('input', () => { this.fileNameWritten = this.input('fileName').value !== ''; });
  }

  field(question) {
    const id = question.field;
    const box = document.createElement('div');
    box.className = 'field';
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = question.label;
    const input = document.createElement('input');
    input.id = id;
    input.name = id;
    input.autocomplete = question.autocomplete;
    input.spellcheck = false;
    // A letter may be stored as two ("Đ" as "Dj"): the box takes enough to reach the cut.
    input.maxLength = question.capacity * 2;
    input.setAttribute('aria-describedby', `${id}-hint ${id}-error ${id}-stored`);
    const span = (cls, live) => {
      const s = document.createElement('span');
      s.className = cls;
      s.id = `${id}-${cls}`;
      if (live) s.setAttribute('aria-live', 'polite');
      return s;
    };
    const hint = span('hint', false);
    hint.textContent = fill(this.texts.lengths, { min: question.minimum, max: question.capacity });
    input.addEventListener('input', () => this.previewLater(id));
    box.append(label, input, hint, span('error', true), span('stored', true));
    return box;
  }

  input(field) {
    return document.getElementById(field);
  }

  question(field) {
    return this.questions.find((q) => q.field === field);
  }

  values() {
    return Object.fromEntries(this.questions.map((q) => [q.field, this.input(q.field).value]));
  }

  setValues(values) {
    this.questions.forEach((q) => {
      this.input(q.field).value = values[q.field] || '';
      this.previewNow(q.field);
    });
    this.fileNameWritten = this.input('fileName').value !== '';
  }

  setError(field, text) {
    const input = this.input(field);
    document.getElementById(field + '-error').textContent = text;
    if (text) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }

  // The save's refusals go; a refused character's notice stays while it is typed there.
  clearErrors() {
    this.questions.forEach((q) => this.setError(q.field, this.refused[q.field] || ''));
  }

  // The server's refusal of an answer too short, in the page's words: the fewest
  // characters it named, or that one at least is wanted. Null for any other refusal.
  refusalOf(field, refusal) {
    if (refusal.check !== 'tooShort') return null;
    const text = refusal.minimum === 1 ? this.texts.empty : fill(this.texts.tooShort, { min: refusal.minimum });
    return this.question(field).label + ': ' + text;
  }

  setPending(field, pending) {
    if (pending) this.pending.add(field);
    else this.pending.delete(field);
    this.root.toggleAttribute('data-pending', this.pending.size > 0);
  }

  previewLater(field) {
    this.setPending(field, true);
    clearTimeout(this.timers[field]);
    this.timers[field] = setTimeout(() => this.previewNow(field), PREVIEW_AFTER_MS);
  }

  async previewNow(field) {
    const ticket = (this.tickets[field] || 0) + 1;
    this.tickets[field] = ticket;
    const typed = this.input(field).value;
    if (typed === '') {
      this.showStored(field, null);
      this.setPending(field, false);
      return;
    }
    this.setPending(field, true);
    const answer = await api('/api/stored?' + new URLSearchParams({ field, text: typed }).toString());
    if (ticket !== this.tickets[field]) return;
    this.setPending(field, false);
    if (!answer.ok) {
      this.refused[field] = answer.body && answer.body.error ? answer.body.error : this.texts.failed;
      this.setError(field, this.refused[field]);
      return;
    }
    this.showStored(field, answer.body);
  }

  // The characters no question takes, named in the page's words: „ж”, „☃”.
  refusal(field, refused) {
    if (!refused || refused.length === 0) return '';
    const chars = refused.map((c) => '„' + c + '”').join(', ');
    const template = refused.length === 1 ? this.texts.refusedOne : this.texts.refusedMany;
    return fill(template, { label: this.question(field).label, chars });
  }

  showStored(field, answer) {
    const typed = this.input(field).value;
    const shown = document.getElementById(field + '-stored');
    const notice = answer ? this.refusal(field, answer.refused) : '';
    this.refused[field] = notice;
    this.setError(field, notice);
    if (!answer) {
      shown.textContent = '';
      return;
    }
    const cut = answer.cut ? fill(this.texts.cut, { max: this.question(field).capacity }) : '';
    let text = answer.stored !== typed || cut ? this.texts.storedAs + answer.stored + cut : '';
    if (answer.file !== undefined) text = (text ? text + ' · ' : '') + this.texts.fileAs + answer.file;
    shown.textContent = text;
    if (answer.fileName !== undefined && !this.fileNameWritten) {
      this.input('fileName').value = answer.fileName;
      this.previewNow('fileName');
    }
  }
}
