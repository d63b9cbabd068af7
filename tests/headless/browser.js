// Headless Chromium for the browser tests' driver scripts. Speaks the DevTools protocol
// over --remote-debugging-pipe (commands on fd 3, replies on fd 4, each message ended by
// a zero byte), so no port is opened. A driver hands its steps to runDriver, which starts
// the browser, gives the steps a Browser, prints the one JSON line the steps return and
// exits 0, or prints what failed and exits 1, also at the time limit.
//
//   node DRIVER.js CHROMIUM PROFILE_DIR [--CHROMIUM-FLAG...] DRIVER_ARGS...
//
// Leading arguments that start with "--" go to Chromium (--no-sandbox as root; the
// HTTPS test through nginx adds --ignore-certificate-errors for its throw-away CA, and
// gives node the CA with NODE_EXTRA_CA_CERTS).
'use strict';
const { spawn } = require('child_process');
const http = require('http');
const https = require('https');
const path = require('path');
const { Firefox } = require('./firefox');

const TIME_LIMIT_MS = 90000;
const STEP_LIMIT_MS = 15000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Browser {
  constructor(chromium, profile, flags) {
    this.nextId = 1;
    this.pending = new Map();
    this.received = Buffer.alloc(0);
    this.errors = '';
    this.closing = false;
    this.listeners = [];
    this.process = spawn(chromium, [
      '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-quic',
      '--hide-scrollbars', '--font-render-hinting=none',
      '--remote-debugging-pipe', `--user-data-dir=${profile}`,
      ...flags,
      'about:blank',
    ], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', (chunk) => {
      if (this.errors.length < 8000) this.errors += chunk;
    });
    this.process.stdio[4].on('data', (chunk) => this.receive(chunk));
  }

  receive(chunk) {
    this.received = Buffer.concat([this.received, chunk]);
    for (let end = this.received.indexOf(0); end >= 0; end = this.received.indexOf(0)) {
      const reply = JSON.parse(this.received.subarray(0, end).toString('utf8'));
      this.received = this.received.subarray(end + 1);
      if (reply.method) {  // an event
        for (const { sessionId, method, listener } of this.listeners) {
          if (method === reply.method && sessionId === reply.sessionId) listener(reply.params);
        }
        continue;
      }
      const waiter = this.pending.get(reply.id);
      if (!waiter) continue;
      this.pending.delete(reply.id);
      if (reply.error) waiter.reject(new Error(`${waiter.method}: ${reply.error.message}`));
      else waiter.resolve(reply.result);
    }
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) =>
      this.pending.set(id, { resolve, reject, method }));
    this.process.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return answer;
  }

  // A new tab of `width` x `height` CSS pixels (a phone's when `mobile`), with the
  // colour scheme and scripts as given, and `preload` run in each of its documents and
  // frames before their own scripts.
  async openPage({ width = 1280, height = 800, mobile = false, scale = 1, dark = false,
    scripts = true, preload = null } = {}) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const page = new Page(this, sessionId);
    await page.send('Page.enable');
    await page.send('Page.bringToFront');
    await page.send('Emulation.setDeviceMetricsOverride',
      { width, height, deviceScaleFactor: scale, mobile });
    await page.send('Emulation.setEmulatedMedia',
      { features: [{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }] });
    if (!scripts) await page.send('Emulation.setScriptExecutionDisabled', { value: true });
    if (preload) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: preload });
    return page;
  }

  async close() {
    this.closing = true;
    await this.send('Browser.close').catch(() => {});
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // Calls `listener` with the parameters of every DevTools event `method` of this tab.
  on(method, listener) {
    this.browser.listeners.push({ sessionId: this.sessionId, method, listener });
  }

  // Loads `url` and waits until the document (and its frames) have loaded.
  async navigate(url) {
    await this.send('Page.navigate', { url });
    await this.waitFor(`location.href === ${JSON.stringify(url)} &&
        document.readyState === 'complete' &&
        [...document.querySelectorAll('iframe')].every((f) =>
          f.hidden || (f.contentDocument && f.contentDocument.readyState === 'complete'))`,
    `page ${url}`);
  }

  // The value of `expression` (awaited when it is a promise) in the page's main frame.
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate',
      { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) {
      const { exception } = exceptionDetails;
      throw new Error((exception && exception.description) || exceptionDetails.text);
    }
    return result.value;
  }

  // Polls `expression` until it is true; a page being replaced meanwhile counts as false.
  async waitFor(expression, what, limitMs = STEP_LIMIT_MS) {
    const until = Date.now() + limitMs;
    while (Date.now() < until) {
      try {
        if (await this.evaluate(expression)) return;
      } catch (ignored) { /* the document is being navigated */ }
      await sleep(50);
    }
    throw new Error(`no ${what} within ${limitMs} ms`);
  }

  async screenshot() {
    const { data } = await this.send('Page.captureScreenshot', { format: 'png' });
    return Buffer.from(data, 'base64');
  }
}

// One request to the server under test, as another participant's browser would send
// it; resolves with the status once the whole reply has arrived.
function request(url, { method = 'GET', body = null } = {}) {
  return new Promise((resolve, reject) => {
    const sent = (url.startsWith('https:') ? https : http).request(url, {
      method,
      headers: body === null ? {} : { 'Content-Type': 'application/x-www-form-urlencoded' },
      timeout: STEP_LIMIT_MS,
    }, (reply) => {
      reply.resume();
      reply.on('end', () => resolve(reply.statusCode));
    });
    sent.on('timeout', () => sent.destroy(new Error(`no reply from ${url}`)));
    sent.on('error', reject);
    sent.end(body === null ? undefined : body);
  });
}

function runDriver(steps) {
  const [chromium, profile, ...rest] = process.argv.slice(2);
  let flagCount = 0;
  while (flagCount < rest.length && rest[flagCount].startsWith('--')) ++flagCount;
  const args = rest.slice(flagCount);
  // Firefox (firefox-esr) drives the pages' half of a Browser; see firefox.js.
  const browser = /firefox/.test(path.basename(chromium))
    ? new Firefox(chromium, profile) : new Browser(chromium, profile, rest.slice(0, flagCount));
  let finished = false;
  const finish = (code, report) => {
    if (finished) return;
    finished = true;
    console.log(JSON.stringify(report));
    if (code !== 0) console.error(browser.errors);
    browser.process.kill('SIGKILL');
    process.exit(code);
  };
  browser.process.on('error', (error) => finish(1, { ok: false, error: `chromium: ${error.message}` }));
  browser.process.on('exit', () => {
    if (!browser.closing) finish(1, { ok: false, error: 'chromium ended early' });
  });
  setTimeout(() => finish(1, { ok: false, error: 'time limit' }), TIME_LIMIT_MS).unref();
  steps(browser, args)
    .then(async (report) => {
      await browser.close();
      finish(0, { ok: true, ...report });
    })
    .catch((error) => finish(1, { ok: false, error: error.stack || error.message }));
}

module.exports = { runDriver, request, sleep };
