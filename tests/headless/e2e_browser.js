// Drives headless Chromium as a participant would: opens the room's first page, enters
// with a name, picks a colour, posts a line and waits until the log frame shows it and
// has refreshed once on its own. Speaks the DevTools protocol over
// --remote-debugging-pipe (commands on fd 3, replies on fd 4, each message ended by a
// zero byte), so no port is opened and nothing beyond node itself is needed.
//
//   node e2e_browser.js CHROMIUM URL PROFILE_DIR NAME MESSAGE [--no-sandbox]
//
// Prints one JSON line of what the browser saw; exits 1 on a failure or at its time limit.
'use strict';
const { spawn } = require('child_process');

const [chromium, url, profile, name, message, ...options] = process.argv.slice(2);
const TIME_LIMIT_MS = 60000;
const STEP_LIMIT_MS = 15000;

const browser = spawn(chromium, [
  '--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic',
  '--remote-debugging-pipe', `--user-data-dir=${profile}`,
  ...(options.includes('--no-sandbox') ? ['--no-sandbox'] : []),
  'about:blank',
], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });

let browserErrors = '';
browser.stderr.on('data', (chunk) => {
  if (browserErrors.length < 8000) browserErrors += chunk;
});

let finished = false;
function finish(code, report) {
  if (finished) return;
  finished = true;
  console.log(JSON.stringify(report));
  if (code !== 0) console.error(browserErrors);
  browser.kill('SIGKILL');
  process.exit(code);
}
browser.on('error', (error) => finish(1, { ok: false, error: `chromium: ${error.message}` }));
let closing = false;
browser.on('exit', () => {
  if (!closing) finish(1, { ok: false, error: 'chromium ended early' });
});
setTimeout(() => finish(1, { ok: false, error: 'time limit' }), TIME_LIMIT_MS).unref();

let nextId = 1;
const pending = new Map();
let received = Buffer.alloc(0);
browser.stdio[4].on('data', (chunk) => {
  received = Buffer.concat([received, chunk]);
  for (let end = received.indexOf(0); end >= 0; end = received.indexOf(0)) {
    const reply = JSON.parse(received.subarray(0, end).toString('utf8'));
    received = received.subarray(end + 1);
    const waiter = pending.get(reply.id);
    if (!waiter) continue;  // an event
    pending.delete(reply.id);
    if (reply.error) waiter.reject(new Error(reply.error.message));
    else waiter.resolve(reply.result);
  }
});

function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const answer = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  return answer;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function evaluate(session, expression) {
  const { result, exceptionDetails } =
    await send('Runtime.evaluate', { expression, returnByValue: true }, session);
  if (exceptionDetails) throw new Error(exceptionDetails.text);
  return result.value;
}

// Polls `expression` until it is true; a page being replaced meanwhile counts as false.
async function waitFor(session, expression, what) {
  const until = Date.now() + STEP_LIMIT_MS;
  while (Date.now() < until) {
    try {
      if (await evaluate(session, expression)) return;
    } catch (ignored) { /* the document is being navigated */ }
    await sleep(100);
  }
  throw new Error(`no ${what} within ${STEP_LIMIT_MS} ms`);
}

async function run() {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId: page } = await send('Target.attachToTarget', { targetId, flatten: true });
  await send('Page.navigate', { url }, page);

  await waitFor(page, `document.readyState === 'complete' &&
      !!document.querySelector('form[action="/top"] [name="Name"]')`, 'entry form');
  await evaluate(page, `(() => {
      const form = document.querySelector('form[action="/top"]');
      form.querySelector('[name="Name"]').value = ${JSON.stringify(name)};
      form.querySelector('[type="submit"]').click();
      return true;
    })()`);

  await waitFor(page, `location.pathname === '/top' && document.readyState === 'complete' &&
      !!document.querySelector('form[action="/log"] [name="Msg"]') &&
      !!window.frames.log && window.frames.log.document.readyState === 'complete'`,
  'talk page with its log frame');
  const seen = await evaluate(page, `(() => {
      const form = document.querySelector('form[action="/log"]');
      const colours = [...form.querySelectorAll('[name="Col"]')];
      const pick = colours[1] || colours[0];
      if (pick && pick.tagName === 'SELECT') pick.selectedIndex = Math.min(1, pick.options.length - 1);
      else if (pick) pick.click();
      window.frames.log.beforePost = true;
      form.querySelector('[name="Msg"]').value = ${JSON.stringify(message)};
      form.querySelector('[type="submit"]').click();
      return { hiddenName: form.querySelector('[name="Name"]').value,
               colour: pick ? pick.value : null };
    })()`);

  await waitFor(page, `!window.frames.log.beforePost &&
      window.frames.log.document.readyState === 'complete' &&
      window.frames.log.document.body.innerText.includes(${JSON.stringify(message)})`,
  'posted line in the log frame');
  const cleared = await evaluate(page,
    `(window.frames.log.afterPost = true, document.querySelector('[name="Msg"]').value === '')`);

  // The frame's own refresh must show the line again without posting it again.
  await waitFor(page, `!window.frames.log.afterPost &&
      window.frames.log.document.readyState === 'complete' &&
      window.frames.log.location.pathname === '/log'`, 'refresh of the log frame');
  const logText = await evaluate(page, 'window.frames.log.document.body.innerText');

  closing = true;
  await send('Browser.close').catch(() => {});
  finish(0, { ok: true, ...seen, cleared, logText });
}

run().catch((error) => finish(1, { ok: false, error: error.message }));
