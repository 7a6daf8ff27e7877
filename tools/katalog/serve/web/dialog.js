// A modal dialog, as the ARIA practices' dialog example holds it, on the native <dialog>:
// showModal makes the page behind it inert, Tab and Shift+Tab go round the dialog's own
// controls, Esc closes it from anywhere in it, and the focus goes back where it was.

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export class Dialog {
  constructor(element) {
    this.element = element;
    this.returnTo = null;
    element.addEventListener('keydown', (event) => this.keepFocus(event));
    // Esc closes the dialog without close(): its close event gives the focus back.
    element.addEventListener('close', () => this.restore());
  }

  get open() {
    return this.element.open;
  }

  show(returnTo, first) {
    this.returnTo = returnTo || document.activeElement;
    if (!this.element.open) this.element.showModal();
    (first || this.controls()[0] || this.element).focus();
  }

  // The focus goes back at once, not when the close event comes a task later.
  close() {
    if (this.element.open) this.element.close();
    this.restore();
  }

  controls() {
    return [...this.element.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled && el.offsetParent !== null);
  }

  keepFocus(event) {
    if (event.key !== 'Tab') return;
    const controls = this.controls();
    if (controls.length === 0) {
      event.preventDefault();
      return;
    }
    const first = controls[0];
    const last = controls[controls.length - 1];
    const at = document.activeElement;
    if (event.shiftKey && (at === first || !this.element.contains(at))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === last || !this.element.contains(at))) {
      event.preventDefault();
      first.focus();
    }
  }

  restore() {
    const back = this.returnTo;
    this.returnTo = null;
    if (back && back.isConnected) back.focus({ preventScroll: true });
  }
}

// A notice: its text, a line more, and one button that closes it.
export class Notice extends Dialog {
  constructor(element) {
    super(element);
    this.text = element.querySelector('#notice-text');
    this.more = element.querySelector('#notice-more');
    this.ok = element.querySelector('#notice-ok');
    this.ok.addEventListener('click', () => this.close());
  }

  tell(text, more = '', returnTo = null) {
    this.text.textContent = text;
    this.more.textContent = more;
    if (more) this.element.setAttribute('aria-describedby', 'notice-more');
    else this.element.removeAttribute('aria-describedby');
    this.show(returnTo, this.ok);
  }
}
