// The basket: how many titles are marked, the kB they take and the kB left on the CD, with
// a meter of the CD's space, shown on every change. The figures are the server's, counted
// by the order's own rules; the basket only shows them.

export class Basket {
  constructor(root, capacityKb) {
    this.count = root.querySelector('#basket-count');
    this.used = root.querySelector('#basket-used');
    this.left = root.querySelector('#basket-left');
    this.meter = root.querySelector('#basket-meter');
    this.capacityKb = capacityKb;
    this.meter.max = capacityKb;
    this.meter.high = capacityKb;
  }

  // { count, usedKb, leftKb } as the server answered them; the meter keeps to its range itself.
  show({ count, usedKb, leftKb }) {
    this.count.textContent = String(count);
    this.used.textContent = String(usedKb);
    this.left.textContent = String(leftKb);
    this.meter.value = usedKb;
    this.meter.setAttribute('aria-valuetext', `${usedKb} / ${this.capacityKb} kB`);
  }
}
