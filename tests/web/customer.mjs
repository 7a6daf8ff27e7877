// A customer at katalog serve's page in Debian's chromium: on a phone's width by touch
// alone, or on a desktop's by keyboard alone. Categories, sort, search, marks up to the
// CD's refusal with the basket read after each, the marked list, the questions refusing
// what they must and showing what they will store, the order downloaded (and sent to the
// shop). axe-core checks the page in every state it is left in; a screenshot of each stays
// in the artefacts folder. Prints one JSON line of what it saw; any failed expectation ends
// it with status 1.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: opt } = parseArgs({
  options: {
    url: { type: 'string' },
    scenario: { type: 'string' },
    width: { type: 'string' },
    downloads: { type: 'string' },
    artefacts: { type: 'string' },
    'node-dir': { type: 'string' },
    chromium: { type: 'string' },
    send: { type: 'boolean', default: false },
    inbox: { type: 'boolean', default: false },
  },
});

const require = createRequire(path.join(path.resolve(opt['node-dir']), 'package.json'));
const puppeteer = require('puppeteer-core');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

const NAME = 'Đurđica Čačić';
const ADDRESS = 'Ilica 5, Zagreb';
const LONG_ADDRESS = 'Ulica kralja Petra Krešimira IV. 12';
const PHONE = '01 234 567';
const FILE = 'djurdjica';
const MARKS = 6;
const TITLE_KB = 100000;
const CD_KB = 650000;
const TAG_FILE_BYTES = 12133;

function expect(condition, what) {
  if (!condition) throw new Error('expected: ' + what);
}

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* not here */ }
    }
  }
  return null;
}

const executable = opt.chromium || process.env.CHROMIUM || findOnPath(['chromium', 'chromium-browser']);
expect(executable, 'chromium on PATH (or CHROMIUM=...)');
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korv-chromium-'));
const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--user-data-dir=' + profile];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const width = Number(opt.width);
const result = { axe: {}, screenshots: [] };
const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const active = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

async function waitText(page, selector, wanted) {
  await page.waitForFunction((s, w) => {
    const el = document.querySelector(s);
    return el && el.textContent.includes(w);
  }, { timeout: 10000 }, selector, wanted).catch(async () => {
    throw new Error(`expected ${selector} to hold "${wanted}", it holds "${await text(page, selector).catch(() => '')}"`);
  });
}

async function waitDownload(dir, name) {
  const file = path.join(dir, name);
  for (let i = 0; i < 200; i++) {
    if (fs.existsSync(file) && fs.statSync(file).size === TAG_FILE_BYTES) return file;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('expected the download ' + file);
}

// axe-core over the page as it stands, with the check that a control's name holds its
// visible text; every violation fails the customer.
async function axe(page, state) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => {
    const found = await window.axe.run(document, { rules: { 'label-content-name-mismatch': { enabled: true } } });
    return found.violations.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  result.axe[state] = violations.length;
  expect(violations.length === 0, `no axe violations ${state}: ${violations.join(' | ')}`);
}

async function screenshot(page, name) {
  const file = path.join(opt.artefacts, `${width}-${name}.png`);
  await page.screenshot({ path: file });
  result.screenshots.push(path.basename(file));
}

async function basket(page) {
  return page.evaluate(() => ({
    count: Number(document.getElementById('basket-count').textContent),
    used: Number(document.getElementById('basket-used').textContent),
    left: Number(document.getElementById('basket-left').textContent),
    meter: document.getElementById('basket-meter').value,
  }));
}

async function expectBasket(page, marks) {
  await page.waitForFunction((m) => document.getElementById('basket-count').textContent === String(m),
    { timeout: 10000 }, marks);
  const seen = await basket(page);
  const want = { count: marks, used: marks * TITLE_KB, left: CD_KB - marks * TITLE_KB, meter: marks * TITLE_KB };
  expect(JSON.stringify(seen) === JSON.stringify(want), `the basket ${JSON.stringify(want)}, it is ${JSON.stringify(seen)}`);
}

const dialogOpen = (page, id) => page.waitForFunction((d) => document.getElementById(d).open, { timeout: 10000 }, id);
const dialogClosed = (page, id) => page.waitForFunction((d) => !document.getElementById(d).open, { timeout: 10000 }, id);

async function start(page) {
  const tabs = await page.$$eval('[role="tab"]', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-selected')]));
  expect(JSON.stringify(tabs) === JSON.stringify([['Igre', 'true'], ['Aplikacije', 'false'], ['CD aplikacije/igre', 'false']]),
    'three tabs named by the categories, Igre selected: ' + JSON.stringify(tabs));
  expect(await page.evaluate(() => window.scrollY) === 0, 'the page open at its top');
  expect(await active(page) === 'list', 'the focus on the list');
  const headerShown = await page.$eval('#tabs', (el) => el.getBoundingClientRect().top >= 0);
  expect(headerShown, 'the tabs in sight');
  // The catalogue's markup-looking name stays text: the page holds its own scripts only.
  const rows = await page.$$eval('#list .row .c-name', (els) => els.map((e) => e.textContent));
  expect(rows.some((r) => r.includes('<script>alert(1)</script>☺')), 'the hostile name shown as text: ' + rows.join('|'));
  expect(await page.evaluate(() => [...document.scripts].every((s) => s.type === 'module' && s.src)), 'no script but the page\'s own');
  await expectBasket(page, 0);
  const sendShown = await page.$eval('#send-button', (el) => el.offsetParent !== null);
  expect(sendShown === opt.inbox, 'Pošalji narudžbu shown only where the shop takes orders');
  const hintShown = await page.$eval('#keys', (el) => el.offsetParent !== null);
  expect(hintShown === (opt.scenario === 'keyboard'), 'the key hint line only with a keyboard');
  await axe(page, 'at the start');
  await screenshot(page, '1-start');
}

async function storedShown(page) {
  await waitText(page, '#customerName-stored', 'Sprema se kao: Djurdjica Cacic');
  await page.waitForFunction((f) => document.getElementById('fileName').value === f, { timeout: 10000 }, FILE);
  await waitText(page, '#fileName-stored', 'Datoteka: djurdjica.ta4');
}

// By touch alone on a phone: every control is tapped, the answers typed on the screen's keys.
async function touch(page) {
  await start(page);
  await page.tap('#save-button');
  await dialogOpen(page, 'notice');
  await waitText(page, '#notice-text', 'Niste označili nijedan naslov.');
  await page.tap('#notice-ok');
  await dialogClosed(page, 'notice');
  for (let i = 0; i <= MARKS; i++) {
    await page.tap(`#row-${i} .mark`);
    if (i < MARKS) await expectBasket(page, i + 1);
    if (i === 1) await screenshot(page, '2-basket');
  }
  await dialogOpen(page, 'notice');
  await waitText(page, '#notice-text', 'Nema više mjesta na CD-u!');
  await axe(page, 'with the CD-full notice');
  await page.tap('#notice-ok');
  await dialogClosed(page, 'notice');
  await expectBasket(page, MARKS);
  expect(await page.$eval('#row-6', (el) => el.getAttribute('aria-selected')) === 'false', 'the refused title not marked');
  // One tap unmarks, another marks again.
  await page.tap('#row-0 .mark');
  await expectBasket(page, MARKS - 1);
  await page.tap('#row-0 .mark');
  await expectBasket(page, MARKS);
  await page.tap('#tab-2');
  await page.waitForSelector('#tab-2[aria-selected="true"]');
  await page.select('#sort', '1');
  await waitText(page, '#row-0 .c-name', 'Abeceda');
  await page.tap('#search');
  await page.keyboard.type('muller');
  await page.tap('#search-button');
  await page.waitForFunction(() => {
    const c = document.querySelector('#list .row.cursor .c-name');
    return c && c.textContent.startsWith('Müller');
  }, { timeout: 10000 });
  await page.tap('#tab-1');
  await waitText(page, '#row-0 .c-name', 'Igra 01');
  await page.tap('#marked-button');
  await dialogOpen(page, 'marked');
  const listed = await page.$$eval('#marked-list li', (els) => els.length);
  expect(listed === MARKS, 'the marked list holds the six titles, holds ' + listed);
  await axe(page, 'with the marked list open');
  await screenshot(page, '3-marked');
  await page.tap('#marked-close');
  await dialogClosed(page, 'marked');
  await page.tap('#to-order');
  await formErrors(page, (selector) => page.tap(selector));
  await page.tap('#save-button');
}

// Every stored form shown: nothing under the fields moves any more.
const settled = (page) => page.waitForSelector('#order-form:not([data-pending])', { timeout: 10000 });

// Each refusal of the questions, shown beside its field and checked by axe.
async function formErrors(page, press) {
  const fill = async (id, value) => {
    await page.$eval('#' + id, (el) => { el.value = ''; });
    await press('#' + id);
    if (value) await page.keyboard.type(value);
  };
  const refusals = [
    ['customerName', 'Ivana H', 'Ime i prezime: Prekratko! Najmanje 8 znakova.'],
    ['address', '', 'Adresa: Upišite barem jedan znak!'],
    ['phone', '01234', 'Telefon: Prekratko! Najmanje 6 znakova.'],
  ];
  const good = { customerName: NAME, address: ADDRESS, phone: PHONE };
  for (const [field, value, error] of refusals) {
    for (const [id, answer] of Object.entries(good)) await fill(id, id === field ? value : answer);
    await settled(page);
    await press('#save-button');
    await dialogOpen(page, 'notice');
    await waitText(page, '#notice-text', error);
    await press('#notice-ok');
    await dialogClosed(page, 'notice');
    expect(await active(page) === field, `the focus back on ${field}`);
    await waitText(page, `#${field}-error`, error);
    await axe(page, `with the ${field} refused`);
    if (field === 'customerName') await screenshot(page, '4-form-error');
  }
  await fill('address', 'ж');
  await waitText(page, '#address-error', 'Adresa: znak „ж” se ne može upisati.');
  await axe(page, 'with a character refused');
  await fill('address', LONG_ADDRESS);
  await waitText(page, '#address-stored', 'Sprema se kao: Ulica kralja Petra Kresimira I ... skraćeno na 30 znakova');
  await fill('address', ADDRESS);
  await fill('customerName', NAME);
  await fill('phone', PHONE);
  await storedShown(page);
  await settled(page);
  for (const field of ['customerName', 'address', 'phone']) {
    await page.waitForFunction((f) => document.getElementById(f + '-error').textContent === '', { timeout: 10000 }, field);
  }
}

// By keyboard alone on a desktop: the terminal's keys on the list, Tab and Esc in the dialogs.
async function keyboard(page) {
  await start(page);
  for (let i = 0; i <= MARKS; i++) {
    await page.keyboard.press('Space');
    if (i < MARKS) await expectBasket(page, i + 1);
    if (i === 1) await screenshot(page, '2-basket');
  }
  await dialogOpen(page, 'notice');
  await waitText(page, '#notice-text', 'Nema više mjesta na CD-u!');
  await axe(page, 'with the CD-full notice');
  await tabStaysIn(page, 'notice');
  await page.keyboard.press('Enter');
  await dialogClosed(page, 'notice');
  expect(await active(page) === 'list', 'the notice gives the list its focus back');
  await expectBasket(page, MARKS);
  await page.keyboard.press('2');
  await page.waitForSelector('#tab-2[aria-selected="true"]');
  await page.keyboard.press('x');
  await waitText(page, '#row-0 .c-name', 'Abeceda');
  await page.keyboard.press('End');
  await page.keyboard.press('Home');
  await page.keyboard.press('f');
  expect(await active(page) === 'search', 'F puts the keyboard in the search');
  await page.keyboard.type('MÜLLER');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => {
    const c = document.querySelector('#list .row.cursor .c-name');
    return c && c.textContent.startsWith('Müller') && document.activeElement.id === 'list';
  }, { timeout: 10000 });
  await page.keyboard.press('1');
  await page.waitForSelector('#tab-1[aria-selected="true"]');
  await page.keyboard.press('PageDown');
  await page.keyboard.press('PageUp');
  // The tabs as the practices' tabs: the arrows go round them.
  await page.keyboard.down('Shift');
  for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  expect(await active(page) === 'tab-1', 'Shift+Tab reaches the selected tab, is on ' + await active(page));
  await page.keyboard.press('ArrowLeft');
  await page.waitForSelector('#tab-3[aria-selected="true"]');
  await page.keyboard.press('Home');
  await page.waitForSelector('#tab-1[aria-selected="true"]');
  for (let i = 0; i < 4; i++) await page.keyboard.press('Tab');
  expect(await active(page) === 'list', 'Tab from the tab reaches the list, is on ' + await active(page));
  await page.keyboard.press('w');
  await dialogOpen(page, 'marked');
  await axe(page, 'with the marked list open');
  await screenshot(page, '3-marked');
  await tabStaysIn(page, 'marked');
  await page.keyboard.press('Escape');
  await dialogClosed(page, 'marked');
  expect(await active(page) === 'list', 'Esc gives the list its focus back');
  await page.keyboard.press('s');
  expect(await active(page) === 'customerName', 'S puts the keyboard in the questions');
  await formErrors(page, async (selector) => {
    if (selector === '#save-button' || selector === '#notice-ok') {
      if (selector === '#save-button') await page.focus(selector);
      await page.keyboard.press('Enter');
    } else {
      await page.focus(selector);
    }
  });
  // The file name came from the name; Tab walks past it to the save.
  await page.focus('#phone');
  await page.keyboard.press('Tab');
  expect(await active(page) === 'fileName', 'Tab from the telephone reaches the file name');
  await page.keyboard.press('Tab');
  expect(await active(page) === 'save-button', 'Tab reaches Spremi narudžbu');
  await page.keyboard.press('Enter');
}

// L on the list opens the file chooser; the saved order comes back whole.
async function loadsBack(page, file) {
  await page.evaluate(() => { document.getElementById('customerName').value = ''; });
  await page.focus('#list');
  const choosing = page.waitForFileChooser({ timeout: 10000 });
  // A round trip on the same session: the chooser is intercepted before the key comes.
  await page.evaluate(() => 0);
  await page.keyboard.press('l');
  const chooser = await choosing;
  await chooser.accept([file]);
  await dialogOpen(page, 'notice');
  await waitText(page, '#notice-text', 'Narudžba je učitana.');
  await page.keyboard.press('Enter');
  await dialogClosed(page, 'notice');
  await expectBasket(page, MARKS);
  expect(await page.$eval('#customerName', (el) => el.value) === 'Djurdjica Cacic', 'the loaded name');
}

// A swipe (or the wheel) over the list scrolls the list natively, and once the list is at
// its end, the page under it.
async function scrollsOn(page, phone) {
  const before = await page.evaluate(() => window.scrollY);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const box = await page.$eval('#list', (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  const cdp = await page.createCDPSession();
  for (let i = 0; i < 4; i++) {
    if (phone) {
      await page.touchscreen.touchStart(box.x, box.y);
      await page.touchscreen.touchMove(box.x, box.y - 250);
      await page.touchscreen.touchEnd();
    } else {
      await cdp.send('Input.synthesizeScrollGesture', {
        x: Math.round(box.x), y: Math.round(box.y), yDistance: -600, gestureSourceType: 'mouse',
      });
    }
  }
  const seen = await page.evaluate(() => {
    const list = document.getElementById('list');
    return { listAtEnd: list.scrollTop + list.clientHeight >= list.scrollHeight - 1, pageY: window.scrollY };
  });
  expect(seen.listAtEnd && seen.pageY > 0, 'the list scrolled to its end and the page after it: ' + JSON.stringify(seen));
  await page.evaluate((y) => window.scrollTo(0, y), before);
}

// Tab and Shift+Tab, many times round, never leave the open dialog.
async function tabStaysIn(page, id) {
  for (const shift of [false, true]) {
    if (shift) await page.keyboard.down('Shift');
    for (let i = 0; i < 5; i++) {
      await page.keyboard.press('Tab');
      const inside = await page.evaluate((d) => document.getElementById(d).contains(document.activeElement), id);
      expect(inside, `Tab stays inside #${id}`);
    }
    if (shift) await page.keyboard.up('Shift');
  }
}

fs.mkdirSync(opt.artefacts, { recursive: true });
const browser = await puppeteer.launch({ executablePath: executable, headless: true, args, userDataDir: profile });
try {
  const page = await browser.newPage();
  const outside = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(opt.url) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) outside.push(request.url());
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The save's refusals (an order of nothing, an answer too short) are the server's 400s,
  // which the browser logs; the notices they give are checked where they are provoked.
  const refusal = (m) => /\/api\/order\/(save|send)$/.test(m.location().url || '') && m.text().includes('status of 400');
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    if (refusal(m)) result.refusedSaves = (result.refusedSaves || 0) + 1;
    else errors.push(m.text());
  });
  const phone = opt.scenario === 'touch';
  await page.setViewport({ width, height: phone ? 740 : 800, hasTouch: phone, isMobile: phone });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: path.resolve(opt.downloads) });
  await page.goto(opt.url, { waitUntil: 'networkidle0' });
  await page.waitForSelector('#list .row');
  try {
    if (phone) await touch(page); else await keyboard(page);
  } catch (error) {
    await screenshot(page, 'failed');
    throw error;
  }
  const file = await waitDownload(opt.downloads, FILE + '.ta4');
  await dialogOpen(page, 'notice');
  await waitText(page, '#notice-text', 'Narudžba je spremljena u datoteku djurdjica.ta4.');
  await waitText(page, '#notice-more', 'preuzetim datotekama');
  await axe(page, 'after saving');
  await screenshot(page, '5-saved');
  result.download = file;
  if (phone) await page.tap('#notice-ok'); else await page.keyboard.press('Escape');
  await dialogClosed(page, 'notice');
  expect(await active(page) === 'save-button', 'the notice gives the save button its focus back');
  if (opt.send) {
    if (phone) {
      await page.tap('#send-button');
    } else {
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
    }
    await dialogOpen(page, 'notice');
    await waitText(page, '#notice-text', 'Narudžba je poslana. Trgovina je ima pod imenom ');
    await waitText(page, '#receipt', '.ta4');
    result.receipt = await text(page, '#receipt');
    if (phone) await page.tap('#notice-ok'); else await page.keyboard.press('Enter');
    await dialogClosed(page, 'notice');
  }
  if (!phone) await loadsBack(page, file);
  await scrollsOn(page, phone);
  expect(outside.length === 0, 'no request to another host: ' + outside.join(' '));
  expect(errors.length === 0, 'no script errors: ' + errors.join(' | '));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
