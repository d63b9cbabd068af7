// Drives headless Chromium through the room as participants would, once with scripts and
// once without:
//   live     enters with a name, picks a colour and posts a line; then lines another
//            client posts must show in the open Talk page within LIVE_LIMIT_MS, with
//            neither the page nor its log frame reloaded, announced in the frame's live
//            region, and without moving what a reader has scrolled to;
//   noscript the same room with scripts off: the log frame's own refresh shows another
//            client's line, and the form posts.
//
//   node e2e_browser.js CHROMIUM PROFILE [--no-sandbox] MODE URL NAME MESSAGE OTHER_BODY OTHER_TEXT [OTHER_URL]
//
// OTHER_BODY is another participant's form body (Shift_JIS, percent-encoded) ending in
// its Msg value, OTHER_TEXT what that line reads as; each post of it gets " #n" added.
// That participant posts to OTHER_URL (URL by default): behind a proxy that rations
// posts per address, straight at the room, since it posts a dozen lines in a second.
'use strict';
const { runDriver, request } = require('./browser');

// A poll a second, and a second or so more; behind a cache of the Log page (the packaged
// nginx site, whose page may be two seconds old) the caller sets its own limit.
const LIVE_LIMIT_MS = Number(process.env.KESTAVOR_LIVE_LIMIT_MS) || 2000;
const REFRESH_LIMIT_MS = 15000;  // the frame refreshes itself every 5 s

runDriver(async (browser, [mode, url, name, message, otherBody, otherText, otherUrl = url]) => {
  let posted = 0;
  // Another participant's post; resolves with the line's text once it has been answered.
  const postOther = async () => {
    const suffix = ` #${++posted}`;
    const status = await request(`${otherUrl}log`,
      { method: 'POST', body: otherBody + encodeURIComponent(suffix) });
    if (status !== 200) throw new Error(`other client's post: ${status}`);
    return otherText + suffix;
  };
  const inLog = (text) => `window.frames.log.document.getElementById('lines')
      .innerText.includes(${JSON.stringify(text)})`;

  const scripts = mode === 'live';
  const page = await browser.openPage(scripts ? { width: 390, height: 780, mobile: true }
    : { width: 1280, height: 800, scripts: false });
  // Fills in one field of the form sent to `action` and sends it with its button.
  const submit = (action, field, value) => page.evaluate(`(() => {
      const form = document.querySelector('form[action="${action}"]');
      form.querySelector('[name="${field}"]').value = ${JSON.stringify(value)};
      const button = form.querySelector('[type="submit"]');
      button.focus();  // as a click with the mouse does
      button.click();
      return true;
    })()`);

  await page.navigate(url);
  await submit('/top', 'Name', name);
  await page.waitFor(`location.pathname === '/top' && document.readyState === 'complete' &&
      !!document.querySelector('form[action="/log"] [name="Msg"]') &&
      !!window.frames.log && window.frames.log.document.readyState === 'complete' &&
      !!window.frames.log.document.getElementById('lines')`, 'talk page with its log frame');
  // A reload of the page or of its frame replaces the window that holds these marks.
  const mark = () => page.evaluate('window.unreloaded = window.frames.log.unreloaded = true');
  const unreloaded = () => page.evaluate('!!window.unreloaded && !!window.frames.log.unreloaded');

  if (!scripts) {
    await mark();
    const line = await postOther();
    await page.waitFor(`!window.frames.log.unreloaded && ${inLog(line)}`,
      "another client's line after the frame's refresh", REFRESH_LIMIT_MS);
    const target = await page.evaluate('document.getElementById("post").target');
    await submit('/log', 'Msg', message);
    await page.waitFor(`window.frames.log.document.readyState === 'complete' && ${inLog(message)}`,
      'posted line in the log frame');
    const logText = await page.evaluate(`window.frames.log.document.getElementById('lines').innerText`);
    return { target, pageUnreloaded: await page.evaluate('!!window.unreloaded'), logText };
  }

  // The frame's script has taken the lines over once they are one element each.
  await page.waitFor(`window.frames.log.document.querySelectorAll('#lines > div').length === 20`,
    'live log');
  await mark();
  const seen = await page.evaluate(`(() => {
      const pick = document.querySelectorAll('form[action="/log"] [name="Col"]')[1];
      pick.click();
      return { hiddenName: document.querySelector('form[action="/log"] [name="Name"]').value,
               colour: pick.value };
    })()`);
  await submit('/log', 'Msg', message);
  await page.waitFor(inLog(message), 'posted line in the log frame');
  const afterPost = await page.evaluate(`({
      cleared: document.getElementById('msg').value === '',
      focused: document.activeElement === document.getElementById('msg') })`);

  // Another client's line, with the reader at the top of the log.
  let line = await postOther();
  const start = Date.now();
  await page.waitFor(inLog(line), "another client's line", LIVE_LIMIT_MS);
  const liveMs = Date.now() - start;
  const announced = await page.evaluate(`window.frames.log.document.getElementById('news')
      .textContent.includes(${JSON.stringify(line)})`);
  const atTop = await page.evaluate('window.frames.log.scrollY === 0');

  // Enough lines to scroll the frame; a reader scrolled down keeps his line in place.
  for (let i = 0; i < 12; ++i) line = await postOther();
  await page.waitFor(inLog(line), 'a full log');
  const scroll = await page.evaluate(`(async () => {
      const log = window.frames.log;
      document.getElementById('log').style.flex = '0 0 240px';  // shorter than its lines
      await new Promise((resolve) => setTimeout(resolve, 100));
      log.scrollTo(0, 120);
      await new Promise((resolve) => setTimeout(resolve, 100));
      const read = [...log.document.querySelectorAll('#lines > div')]
        .find((node) => node.getBoundingClientRect().top >= 0);
      window.readLine = read;
      return { scrolledTo: log.scrollY, readTopBefore: read.getBoundingClientRect().top };
    })()`);
  line = await postOther();
  await page.waitFor(inLog(line), "another client's line while scrolled");
  const kept = await page.evaluate(`({ readTopAfter: window.readLine.getBoundingClientRect().top,
      readLineKept: window.readLine.isConnected })`);

  return { ...seen, ...afterPost, liveMs, announced, atTop, ...scroll, ...kept,
    unreloaded: await unreloaded(),
    logText: await page.evaluate(`window.frames.log.document.getElementById('lines').innerText`) };
});
