// Drives the page of the browser build in headless Chromium, against the native ztkf, and records every request it makes.
//
// node page_test.mjs --page build-web/web --ztkf build/ztkf --modules DIR [--chromium PATH] [--large FILE]
//
// The page is served from 127.0.0.1 by a server of this script that is also Chromium's proxy for
// every address, loopback included, so that any request the page, its worker or the preview makes
// passes here and is recorded; one for another host is refused and fails the test. DIR holds
// node_modules/puppeteer-core. With --large (a document of some megabytes) the test also cancels a
// conversion under way and times the browser against ztkf on it.
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import {createRequire} from 'node:module';
import os from 'node:os';
import path from 'node:path';

// Debian's /usr/bin/chromium is a launcher that adds API keys and extensions, whose services call
// home on their own: the browser itself is started instead where it is.
const args = {chromium: fs.existsSync('/usr/lib/chromium/chromium') ? '/usr/lib/chromium/chromium' : '/usr/bin/chromium'};
for (let k = 2; k < process.argv.length; k += 2) args[process.argv[k].replace(/^--/, '')] = process.argv[k + 1];
for (const needed of ['page', 'ztkf', 'modules']) {
  if (!args[needed]) {
    console.error('usage: node page_test.mjs --page DIR --ztkf PATH --modules DIR [--chromium PATH] [--large FILE]');
    process.exit(2);
  }
}
const puppeteer = createRequire(path.join(path.resolve(args.modules), 'package.json'))('puppeteer-core');
const pageDir = path.resolve(args.page);
const samples = path.join(pageDir, 'samples');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'ztk-web-test-'));

// --- the checks, counted for the closing line

let passed = 0;
let failed = 0;
function check(name, ok, detail) {
  if (ok) passed += 1;
  else failed += 1;
  console.log((ok ? 'ok    ' : 'FAIL  ') + name + (ok || detail === undefined ? '' : '\n      ' + detail));
}

// --- the server and proxy

const TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
               '.wasm': 'application/wasm'};
const requests = [];   // every request that reached the server: {address, from} (its Referer or Origin)
const pageRequests = [];  // every request Chromium tells of the pages, their frames and workers
let isolated = false;  // whether pages get the headers that give them SharedArrayBuffer

const server = http.createServer((request, response) => {
  const own = `127.0.0.1:${server.address().port}`;
  const address = new URL(request.url, `http://${request.headers.host || own}`);
  requests.push({address: address.href, from: request.headers.referer || request.headers.origin || ''});
  if (address.host !== own) {
    response.writeHead(403);
    response.end();
    return;
  }
  const file = path.join(pageDir, path.normalize(decodeURIComponent(address.pathname)).replace(/^(\.\.[/\\])+/, ''));
  const served = file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
  if (!served.startsWith(pageDir) || !fs.existsSync(served) || !fs.statSync(served).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  const headers = {'Content-Type': TYPES[path.extname(served)] || 'application/octet-stream', 'Cache-Control': 'no-store'};
  if (isolated) {
    headers['Cross-Origin-Opener-Policy'] = 'same-origin';
    headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
  }
  response.writeHead(200, headers);
  response.end(fs.readFileSync(served));
});
server.on('connect', (request, socket) => {  // a secure connection to anywhere: refused
  requests.push({address: 'https://' + request.url + '/', from: request.headers.referer || request.headers.origin || ''});
  socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// --- the browser

const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', `--proxy-server=${origin}`, '--proxy-bypass-list=<-loopback>',
         '--disable-background-networking', '--disable-component-update', '--disable-domain-reliability',
         '--disable-sync', '--no-first-run', '--no-default-browser-check', '--disable-features=NetworkTimeServiceQuerying'],
});

async function openPage(query) {
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 900});
  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  page.downloads = downloads;
  page.on('request', (request) => pageRequests.push(request.url()));
  page.on('pageerror', (error) => check('no error in the page', false, String(error)));
  await page.goto(`${origin}/index.html${query || ''}`, {waitUntil: 'load'});
  await page.waitForFunction(() => document.getElementById('version').textContent !== '', {timeout: 20000});
  return page;
}

const statusText = (page) => page.$eval('#status', (element) => element.textContent);

// Waits until the status reads what match accepts, and answers it.
async function statusWhen(page, pattern, timeout = 60000) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('status').textContent),
                             {timeout}, pattern.source);
  return statusText(page);
}

async function openFile(page, file, pattern) {
  const input = await page.$('#file');
  await input.uploadFile(file);
  return statusWhen(page, pattern);
}

function ztkf(...command) {
  return execFileSync(path.resolve(args.ztkf), command, {maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore']});
}

// A finished download of that name in the page's folder, or null after the time.
async function downloaded(page, name, timeout = 30000) {
  const file = path.join(page.downloads, name);
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    if (fs.existsSync(file) && !fs.existsSync(file + '.crdownload')) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

const SAVES = [
  {label: 'Stream', to: 'int', extension: '.int'}, {label: 'Text', to: 'text', extension: '.txt'},
  {label: 'HTML', to: 'html', extension: '.html'}, {label: 'RTF', to: 'rtf', extension: '.rtf'},
  {label: 'Markdown', to: 'markdown', extension: '.md'}, {label: 'ODT', to: 'odt', extension: '.odt'},
  {label: 'DOCX', to: 'docx', extension: '.docx'},
];

async function clickSave(page, label) {
  const buttons = await page.$$('.downloads button');
  for (const button of buttons) {
    if ((await button.evaluate((element) => element.textContent)) === label) return button.click();
  }
  throw new Error('no button ' + label);
}

// Every download of a document, with a code page, equals what ztkf convert writes.
async function checkSaves(page, source, codePage, saves = SAVES) {
  if (codePage) await page.select('#code-page', codePage);
  if (codePage) await statusWhen(page, /is open\./);
  const sample = path.basename(source);
  const stem = sample.replace(/\.[^.]*$/, '');
  for (const save of saves) {
    const name = stem + save.extension;
    fs.rmSync(path.join(page.downloads, name), {force: true});
    await clickSave(page, save.label);
    const bytes = await downloaded(page, name);
    const expected = ztkf('convert', '-q', '--to', save.to, '--codepage', codePage || 'CP437', '-o', '-',
                          source);
    check(`${sample} saved as ${save.label}${codePage ? ' in ' + codePage : ''} is what ztkf writes`,
          bytes !== null && Buffer.compare(bytes, expected) === 0,
          bytes === null ? 'no download' : `${bytes.length} bytes against ${expected.length}`);
  }
}

async function checkSample(page) {
  await statusWhen(page, /letter\.wrd is open\./);
  const fields = await page.$$eval('#identification dd', (cells) =>
    Object.fromEntries(cells.map((cell) => [cell.dataset.field, cell.textContent])));
  check('the identification names product, release and PRONOM identifier',
        fields.product === 'PFS:Write' && fields.productRelease === 'PFS:Write ver C' && fields.pronom === 'fmt/1414',
        JSON.stringify(fields));
  const frame = page.frames().find((candidate) => candidate !== page.mainFrame());
  const shown = frame ? await frame.evaluate(() => document.body.innerText) : '';
  check('the preview shows the sample\'s heading and its pages', /ACME WIDGETS LTD/.test(shown) &&
        /Page 1/.test(shown) && /Page 2/.test(shown), shown.slice(0, 200));
  const sandbox = await page.$eval('#preview', (element) => element.getAttribute('sandbox'));
  check('the preview runs in a sandbox without scripts', sandbox === '');
  // The second tab by keyboard alone: focus the first, then the arrow key.
  await page.focus('#tab-page');
  await page.keyboard.press('ArrowRight');
  const stream = await page.$eval('#stream', (element) => element.checkVisibility() ? element.textContent : '');
  const focused = await page.evaluate(() => document.activeElement.id);
  check('the arrow key opens the readable stream', stream.startsWith('<DID 8>') && focused === 'tab-stream',
        stream.slice(0, 80));
}

async function checkNotADocument(page) {
  const text = path.join(scratch, 'notes.txt');
  fs.writeFileSync(text, 'Just a few lines of plain text,\nwhich no word processor wrote.\n'.repeat(40));
  const said = await openFile(page, text, /not a PFS document/);
  const hidden = await page.$eval('#views', (element) => element.hidden);
  check('a text file is not a PFS document, and nothing is shown of it', /notes\.txt is not a PFS document/.test(said) &&
        hidden, said);
}

// Cancel during the preview of a large document: the page says so, and goes on converting.
async function checkCancel(page, route) {
  const input = await page.$('#file');
  await input.uploadFile(args.large);
  await page.waitForFunction(() => !document.getElementById('busy').hidden && document.getElementById('progress').value > 0,
                             {timeout: 30000, polling: 'mutation'});
  const started = Date.now();
  await page.click('#cancel');
  const said = await statusWhen(page, /Cancelled\.|is open\./);
  check(`Cancel stops a conversion under way (${route})`, said === 'Cancelled.', said);
  await page.goto(`${origin}/index.html?sample=letter.wrd`, {waitUntil: 'load'});
  check(`the page converts again after a cancel (${route})`, /is open/.test(await statusWhen(page, /is open\./)));
  return Date.now() - started;
}

// The time of the HTML conversion of the large document in the browser, against ztkf's, side by
// side, for the log: the first in a fresh page (its module still compiling in the background), then the best
// of three more, each a new code page, against the best of three runs of ztkf.
async function timeLarge(page) {
  await page.goto(`${origin}/index.html`, {waitUntil: 'load'});
  await openFile(page, args.large, /is open\./);
  const milliseconds = () => page.$eval('#status', (element) => Number(element.dataset.milliseconds));
  const first = await milliseconds();
  const browserTimes = [];
  for (const codePage of ['CP850', 'CP437', 'CP1252']) {
    await page.$eval('#status', (element) => { element.textContent = ''; });
    await page.select('#code-page', codePage);
    await statusWhen(page, /is open\./);
    browserTimes.push(await milliseconds());
  }
  const nativeTimes = [];
  const out = path.join(scratch, 'large.html');
  for (let k = 0; k < 3; ++k) {
    const started = process.hrtime.bigint();
    ztkf('convert', '-q', '--force', '--to', 'html', '-o', out, args.large);
    nativeTimes.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  // Large exports deflate their entries in pieces, each in the module's one thread.
  await page.select('#code-page', 'CP437');
  await statusWhen(page, /is open\./);
  await checkSaves(page, args.large, null, SAVES.filter((save) => ['ODT', 'DOCX', 'Stream'].includes(save.label)));
  const web = Math.min(...browserTimes);
  const native = Math.min(...nativeTimes);
  const megabytes = fs.statSync(args.large).size / 1e6;
  const rate = (ms) => `${ms.toFixed(0)} ms (${(megabytes / ms * 1000).toFixed(1)} MB/s)`;
  console.log(`      ${path.basename(args.large)}, ${megabytes.toFixed(1)} MB to HTML: browser ${rate(web)}, the first ` +
              `${rate(first)}; ztkf ${rate(native)}: ${(native / web).toFixed(2)} of the native speed`);
  // Reported, not checked: a time depends on the machine's load, and no test fails on one.
}

try {
  // Isolated: the stop request goes through the progress callback.
  isolated = true;
  let page = await openPage('?sample=letter.wrd');
  check('the page is cross-origin isolated with the headers', await page.evaluate(() => self.crossOriginIsolated));
  await checkSample(page);
  await checkSaves(page, path.join(samples, 'letter.wrd'));
  await page.goto(`${origin}/index.html?sample=price-list.gerbil`, {waitUntil: 'load'});
  await statusWhen(page, /is open\./);
  await checkSaves(page, path.join(samples, 'price-list.gerbil'), 'CP850');
  await checkNotADocument(page);
  if (args.large) {
    await checkCancel(page, 'through the progress callback');
    await timeLarge(page);
  }
  await page.close();

  // Plain: no shared memory, so Cancel ends the worker and starts another.
  isolated = false;
  page = await openPage('?sample=letter.wrd');
  check('the page is not isolated without the headers', !(await page.evaluate(() => self.crossOriginIsolated)));
  await statusWhen(page, /letter\.wrd is open\./);
  if (args.large) await checkCancel(page, 'by a new worker');
  await page.close();
} catch (error) {
  check('the page test ran to its end', false, error.stack);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}

// The page's own requests, as Chromium tells them and as they reached the proxy with the page's
// address as their Referer or Origin, all went to 127.0.0.1. The browser's own services (updates,
// accounts) ask from no page: they are listed, and do not count.
const ours = (address) => address.startsWith(origin + '/');
const fromPage = pageRequests.filter((address) => !address.startsWith('data:') && !address.startsWith('blob:') &&
                                               !address.startsWith('about:'));
const leaving = fromPage.filter((address) => !ours(address))
  .concat(requests.filter((r) => ours(r.from) && !ours(r.address)).map((r) => r.address));
const browsers = requests.filter((r) => !ours(r.from) && !ours(r.address)).map((r) => r.address);
console.log(`      ${fromPage.length} requests of the pages, ${requests.length} through the proxy; the browser's own: ` +
            (browsers.length > 0 ? browsers.map((a) => new URL(a).host).join(', ') : 'none'));
check('the page\'s worker is seen loading the module', fromPage.some((address) => address.endsWith('/ztk08f.wasm')));
check('no request of the page left 127.0.0.1', leaving.length === 0, leaving.join('\n      '));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
