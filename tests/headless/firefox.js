// Headless Firefox (ESR) for the driver scripts, with the pages' half of browser.js's
// Browser: openPage, and a page's navigate, evaluate and waitFor. Speaks WebDriver BiDi
// over a WebSocket on a loopback port Firefox picks itself (node's WebSocket: node runs
// with --experimental-websocket), with a fresh profile of its own.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const STEP_LIMIT_MS = 15000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class FirefoxPage {
  constructor(browser, context) {
    this.browser = browser;
    this.context = context;
  }

  async navigate(url) {
    await this.browser.send('browsingContext.navigate', { context: this.context, url, wait: 'complete' });
    await this.waitFor(`location.href === ${JSON.stringify(url)} &&
        document.readyState === 'complete' &&
        [...document.querySelectorAll('iframe')].every((f) =>
          f.hidden || (f.contentDocument && f.contentDocument.readyState === 'complete'))`,
    `page ${url}`);
  }

  // The value of `expression` (awaited when it is a promise), as JSON carries it.
  async evaluate(expression) {
    const reply = await this.browser.send('script.evaluate', {
      expression: `(async () => JSON.stringify(await (${expression})))()`,
      target: { context: this.context }, awaitPromise: true, resultOwnership: 'none',
    });
    if (reply.type === 'exception') throw new Error(reply.exceptionDetails.text);
    const text = reply.result.value;
    return text === undefined ? undefined : JSON.parse(text);
  }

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
}

class Firefox {
  constructor(binary, profile) {
    this.nextId = 1;
    this.pending = new Map();
    this.errors = '';
    this.closing = false;
    fs.mkdirSync(profile, { recursive: true });
    // No first-run pages, updates or telemetry: nothing that reaches past loopback.
    fs.writeFileSync(path.join(profile, 'user.js'), [
      'user_pref("browser.shell.checkDefaultBrowser", false);',
      'user_pref("browser.startup.homepage_override.mstone", "ignore");',
      'user_pref("datareporting.policy.dataSubmissionEnabled", false);',
      'user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);',
      'user_pref("app.update.auto", false);',
      'user_pref("network.captive-portal-service.enabled", false);',
      'user_pref("network.connectivity-service.enabled", false);',
      'user_pref("browser.safebrowsing.malware.enabled", false);',
      'user_pref("browser.safebrowsing.phishing.enabled", false);',
      'user_pref("extensions.update.enabled", false);',
      'user_pref("network.proxy.type", 0);',
    ].join('\n') + '\n');
    this.process = spawn(binary, ['--headless', '--no-remote', '--profile', profile,
      '--remote-debugging-port', '0', '--remote-allow-hosts', 'localhost,127.0.0.1', 'about:blank'],
    { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
    this.ready = new Promise((resolve, reject) => {
      this.process.stderr.on('data', (chunk) => {
        if (this.errors.length < 8000) this.errors += chunk;
        const found = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(this.errors);
        if (found && !this.socket) this.connect(found[1]).then(resolve, reject);
      });
      this.process.on('error', reject);
    });
  }

  async connect(address) {
    this.socket = new WebSocket(`${address}/session`);
    await new Promise((resolve, reject) => {
      this.socket.onopen = resolve;
      this.socket.onerror = () => reject(new Error(`no WebDriver BiDi at ${address}`));
    });
    this.socket.onmessage = (event) => {
      const reply = JSON.parse(event.data);
      const waiter = this.pending.get(reply.id);
      if (!waiter) return;
      this.pending.delete(reply.id);
      if (reply.type === 'error') waiter.reject(new Error(`${waiter.method}: ${reply.error} ${reply.message}`));
      else waiter.resolve(reply.result);
    };
    await this.send('session.new', { capabilities: {} });
  }

  send(method, params = {}) {
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { resolve, reject, method }));
    this.socket.send(JSON.stringify({ id, method, params }));
    return answer;
  }

  async openPage() {
    await this.ready;
    const { context } = await this.send('browsingContext.create', { type: 'tab' });
    return new FirefoxPage(this, context);
  }

  async close() {
    this.closing = true;
    await this.send('session.end').catch(() => {});
    this.process.kill('SIGKILL');
  }
}

module.exports = { Firefox };
