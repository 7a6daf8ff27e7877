// The basket: how many titles are marked, the kB they take and the kB left on the CD, with
// a meter of the CD's space, shown on every change.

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

  show(count, usedKb) {
    const left = (this.capacityKb - usedKb) | 0;
    this.count.textContent = String(count);
    this.used.textContent = String(usedKb);
    this.left.textContent = String(left);
    this.meter.value = Math.max(0, Math.min(usedKb, this.capacityKb));
    this.meter.setAttribute('aria-valuetext', `${usedKb} / ${this.capacityKb} kB`);
  }
}
