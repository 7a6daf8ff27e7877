// The categories as tabs, as the ARIA practices' tabs with automatic activation build them:
// the selected tab alone is in the Tab order, the arrow keys and Home/End move between the
// tabs and select them, and the one panel is labelled by the tab selected.

export class Tabs {
  constructor(tablist, panel, categories, onSelect) {
    this.tablist = tablist;
    this.panel = panel;
    this.onSelect = onSelect;
    this.tabs = categories.map((c) => {
      const tab = document.createElement('button');
      tab.type = 'button';
      tab.id = 'tab-' + c.category;
      tab.setAttribute('role', 'tab');
      tab.setAttribute('aria-controls', panel.id);
      tab.dataset.category = String(c.category);
      tab.textContent = c.name;
      tab.addEventListener('click', () => this.select(c.category, false));
      tab.addEventListener('keydown', (event) => this.onKey(event));
      return tab;
    });
    tablist.replaceChildren(...this.tabs);
  }

  show(category) {
    this.tabs.forEach((tab) => {
      const selected = Number(tab.dataset.category) === category;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.tabIndex = selected ? 0 : -1;
      if (selected) this.panel.setAttribute('aria-labelledby', tab.id);
    });
  }

  select(category, focusTab) {
    this.show(category);
    if (focusTab) this.tabs.find((t) => Number(t.dataset.category) === category).focus();
    this.onSelect(category, focusTab);
  }

  onKey(event) {
    const at = this.tabs.indexOf(event.currentTarget);
    const last = this.tabs.length - 1;
    const to = { ArrowRight: at === last ? 0 : at + 1, ArrowLeft: at === 0 ? last : at - 1, Home: 0, End: last }[event.key];
    if (to === undefined) return;
    event.preventDefault();
    this.select(Number(this.tabs[to].dataset.category), true);
  }
}
