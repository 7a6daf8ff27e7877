// A customer at katalog serve's page in Debian's chromium, by mouse at a desktop's width or
// by keyboard alone at a phone's: categories, sort, search, marks up to the CD's refusal,
// the questions with Croatian letters shown as they will be stored, the order downloaded (and
// sent to the shop).
// Prints one JSON line of what it saw; any failed expectation ends it with status 1.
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
    screenshot: { type: 'string' },
    'node-dir': { type: 'string' },
    chromium: { type: 'string' },
    send: { type: 'boolean', default: false },
    inbox: { type: 'boolean', default: false },
  },
});

const require = createRequire(path.join(path.resolve(opt['node-dir']), 'package.json'));
const puppeteer = require('puppeteer-core');

const NAME = 'Đurđica Čačić';
const ADDRESS = 'Ilica 5, Zagreb';
const PHONE = '01 234 567';
const FILE = 'djurdjica';
const MARKS = 6;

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
const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

const text = (page, selector) => page.$eval(selector, (el) => el.textContent);
const cursorName = (page) => page.$eval('#list .row.cursor .c-name', (el) => el.textContent).catch(() => null);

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
    if (fs.existsSync(file) && fs.statSync(file).size === 12133) return file;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('expected the download ' + file);
}

async function spaceLeft(page) {
  return text(page, '#space');
}

async function common(page) {
  const tabs = await page.$$eval('[role="tab"]', (els) => els.map((e) => [e.textContent, e.getAttribute('aria-selected')]));
  expect(JSON.stringify(tabs) === JSON.stringify([['Igre', 'true'], ['Aplikacije', 'false'], ['CD aplikacije/igre', 'false']]),
    'three tabs named by the categories, Igre selected: ' + JSON.stringify(tabs));
  // The catalogue's markup-looking name stays text: the page holds its one script only.
  const rows = await page.$$eval('#list .row .c-name', (els) => els.map((e) => e.textContent));
  expect(rows.some((r) => r.includes('<script>alert(1)</script>☺')), 'the hostile name shown as text: ' + rows.join('|'));
  expect(await page.evaluate(() => document.scripts.length) === 1, 'no script but the page\'s own');
  expect((await spaceLeft(page)) === 'OSTALO MJESTA NA CD-U: 650000 kB', 'the whole CD free at first');
  const sendShown = await page.$eval('#send-button', (el) => el.offsetParent !== null);
  expect(sendShown === opt.inbox, 'Posalji narudzbu shown only where the shop takes orders');
}

// The stored form of the name is shown before the order is saved, from the server's
// transliteration; a character no question takes is named, and goes when it is taken out.
async function storedShown(page, refusedIn) {
  await waitText(page, '#customerName-stored', 'Djurdjica Cacic');
  if (!refusedIn) return;
  await page.click('#' + refusedIn);
  await page.keyboard.type('ж');
  await waitText(page, '#' + refusedIn + '-error', 'znak "ж" se ne moze upisati.');
  await page.keyboard.press('Backspace');
  await page.waitForFunction((id) => document.getElementById(id + '-error').textContent === '',
    { timeout: 10000 }, refusedIn);
}

async function mouse(page) {
  await common(page);
  await page.click('#tab-2');
  await page.waitForSelector('#tab-2[aria-selected="true"]');
  await page.select('#sort', '1');
  await waitText(page, '#list .row:first-child .c-name', 'Abeceda');
  await page.click('#search');
  await page.keyboard.type('muller');
  await page.click('#search-button');
  await page.waitForFunction(() => {
    const c = document.querySelector('#list .row.cursor .c-name');
    return c && c.textContent.startsWith('Müller');
  }, { timeout: 10000 });
  await page.click('#tab-1');
  await page.waitForSelector('#tab-1[aria-selected="true"]');
  await waitText(page, '#list .row:first-child .c-name', 'Igra 01');
  for (let i = 0; i <= MARKS; i++) {
    await page.click('#row-' + i, { count: 2 });
    if (i < MARKS) await waitText(page, '#space', `: ${650000 - 100000 * (i + 1)} kB`);
  }
  await page.waitForSelector('#notice:not([hidden])');
  await waitText(page, '#notice-text', 'Nema vise mjesta na CD-u!');
  await page.click('#notice-ok');
  expect((await spaceLeft(page)) === 'OSTALO MJESTA NA CD-U: 50000 kB', 'the refused title left the total as it was');
  await page.click('#marked-button');
  await page.waitForSelector('#marked:not([hidden])');
  const listed = await page.$$eval('#marked-list li', (els) => els.length);
  expect(listed === MARKS, 'the marked list holds the six titles, holds ' + listed);
  await page.click('#marked-close');
  for (const [id, value] of [['customerName', NAME], ['address', ADDRESS], ['phone', PHONE], ['fileName', FILE]]) {
    await page.click('#' + id);
    await page.keyboard.type(value);
  }
  await storedShown(page, 'address');
  await page.click('#save-button');
}

async function keyboard(page) {
  await common(page);
  expect(await page.evaluate(() => document.activeElement.id) === 'list', 'the keyboard on the list at once');
  for (let i = 0; i <= MARKS; i++) {
    await page.keyboard.press('Space');
    if (i < MARKS) await waitText(page, '#space', `: ${650000 - 100000 * (i + 1)} kB`);
  }
  await page.waitForSelector('#notice:not([hidden])');
  await waitText(page, '#notice-text', 'Nema vise mjesta na CD-u!');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#notice', { hidden: true });
  expect((await spaceLeft(page)) === 'OSTALO MJESTA NA CD-U: 50000 kB', 'the refused title left the total as it was');
  await page.keyboard.press('2');
  await page.waitForSelector('#tab-2[aria-selected="true"]');
  await page.keyboard.press('x');
  await waitText(page, '#list .row:first-child .c-name', 'Abeceda');
  await page.keyboard.press('End');
  await page.keyboard.press('Home');
  await page.keyboard.press('f');
  expect(await page.evaluate(() => document.activeElement.id) === 'search', 'F puts the keyboard in the search');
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
  await page.keyboard.press('w');
  await page.waitForSelector('#marked:not([hidden])');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#marked', { hidden: true });
  await page.keyboard.press('s');
  expect(await page.evaluate(() => document.activeElement.id) === 'customerName', 'S puts the keyboard in the questions');
  for (const value of [NAME, ADDRESS, PHONE, FILE]) {
    await page.keyboard.type(value);
    await page.keyboard.press('Tab');
  }
  expect(await page.evaluate(() => document.activeElement.textContent) === 'Spremi narudzbu', 'Tab reaches Spremi narudzbu');
  await storedShown(page, null);
  await page.keyboard.press('Enter');
}

const browser = await puppeteer.launch({ executablePath: executable, headless: true, args, userDataDir: profile });
const result = {};
try {
  const page = await browser.newPage();
  const outside = [];
  page.on('request', (request) => {
    if (!request.url().startsWith(opt.url) && !request.url().startsWith('blob:') && !request.url().startsWith('data:')) outside.push(request.url());
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const width = Number(opt.width);
  await page.setViewport({ width, height: width < 600 ? 740 : 800, hasTouch: width < 600 });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: path.resolve(opt.downloads) });
  await page.goto(opt.url, { waitUntil: 'networkidle0' });
  await page.waitForSelector('#list .row');
  if (opt.scenario === 'mouse') await mouse(page); else await keyboard(page);
  const file = await waitDownload(opt.downloads, FILE + '.ta4');
  await waitText(page, '#notice-text', 'TA4 uspjesno snimljen!');
  result.download = file;
  if (opt.send) {
    if (opt.scenario === 'mouse') {
      await page.click('#notice-ok');
      await page.click('#send-button');
    } else {
      await page.keyboard.press('Enter');
      expect(await page.evaluate(() => document.activeElement.id) === 'save-button', 'the notice gives the keyboard back');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
    }
    await waitText(page, '#receipt', '.ta4');
    result.receipt = await text(page, '#receipt');
  }
  if (!(await page.$eval('#notice', (el) => el.hidden))) {
    await page.click('#notice-ok');
  }
  await page.screenshot({ path: opt.screenshot, fullPage: true });
  result.screenshot = opt.screenshot;
  expect(outside.length === 0, 'no request to another host: ' + outside.join(' '));
  expect(errors.length === 0, 'no script errors: ' + errors.join(' | '));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
