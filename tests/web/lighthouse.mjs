// Lighthouse (as a phone and as a desktop) and axe-core against katalog serve's page in
// Debian's chromium. Writes each Lighthouse report into the artefacts folder and prints one
// JSON line of the scores, the layout shift and the axe violations at the start.
// With --check, scores under the page's targets end it with status 1.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const { values: opt } = parseArgs({
  options: {
    url: { type: 'string' },
    'node-dir': { type: 'string' },
    artefacts: { type: 'string' },
    label: { type: 'string', default: 'page' },
    chromium: { type: 'string' },
    check: { type: 'boolean', default: false },
  },
});

const require = createRequire(path.join(path.resolve(opt['node-dir']), 'package.json'));
const puppeteer = require('puppeteer-core');
const modules = path.join(path.resolve(opt['node-dir']), 'node_modules');
const { default: lighthouse } = await import(path.join(modules, 'lighthouse', 'core', 'index.js'));
const { default: desktopConfig } = await import(path.join(modules, 'lighthouse', 'core', 'config', 'desktop-config.js'));
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// What the page must reach on each form factor.
const TARGETS = {
  mobile: { performance: 95, accessibility: 100, 'best-practices': 100, cls: 0.05 },
  desktop: { performance: 100, accessibility: 100, 'best-practices': 100, cls: 0.05 },
};

const executable = opt.chromium || process.env.CHROMIUM || '/usr/bin/chromium';
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korv-lighthouse-'));
const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--user-data-dir=' + profile];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');

fs.mkdirSync(opt.artefacts, { recursive: true });
const browser = await puppeteer.launch({ executablePath: executable, headless: true, args, userDataDir: profile });
const result = { label: opt.label };
const failures = [];
try {
  for (const formFactor of ['mobile', 'desktop']) {
    const page = await browser.newPage();
    const flags = { output: ['json', 'html'], logLevel: 'error', onlyCategories: ['performance', 'accessibility', 'best-practices'] };
    const runner = await lighthouse(opt.url, flags, formFactor === 'desktop' ? desktopConfig : undefined, page);
    const [json, html] = runner.report;
    const base = path.join(opt.artefacts, `lighthouse-${opt.label}-${formFactor}`);
    fs.writeFileSync(base + '.json', json);
    fs.writeFileSync(base + '.html', html);
    const lhr = runner.lhr;
    const scores = Object.fromEntries(Object.entries(lhr.categories).map(([k, c]) => [k, Math.round(c.score * 100)]));
    const cls = lhr.audits['cumulative-layout-shift'].numericValue;
    const failed = Object.values(lhr.audits)
      .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative' && a.scoreDisplayMode !== 'manual')
      .map((a) => `${a.id}:${a.displayValue || a.score}`);
    result[formFactor] = { ...scores, cls: Number(cls.toFixed(4)), lcpMs: Math.round(lhr.audits['largest-contentful-paint'].numericValue), short: failed };
    const want = TARGETS[formFactor];
    for (const key of ['performance', 'accessibility', 'best-practices']) {
      if (scores[key] < want[key]) failures.push(`${formFactor} ${key} ${scores[key]} < ${want[key]}`);
    }
    if (!(cls < want.cls)) failures.push(`${formFactor} layout shift ${cls} >= ${want.cls}`);
    await page.close();
  }
  const page = await browser.newPage();
  await page.setViewport({ width: 360, height: 740, hasTouch: true, isMobile: true });
  await page.goto(opt.url, { waitUntil: 'networkidle0' });
  await page.evaluate(axeSource);
  const axe = await page.evaluate(async () => {
    const found = await window.axe.run(document, { rules: { 'label-content-name-mismatch': { enabled: true } } });
    return found.violations.map((v) => `${v.id} (${v.impact}, ${v.nodes.length})`);
  });
  result.axeAtStart = axe;
  result.scrolledAtStart = await page.evaluate(() => window.scrollY);
  await page.close();
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
if (opt.check && failures.length > 0) {
  console.error('short of the targets: ' + failures.join('; '));
  process.exit(1);
}
