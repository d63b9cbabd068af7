// One Talk page in headless Chromium, visible and idle, as a participant leaves it open:
// the bytes it receives (DevTools' encodedDataLength of every request that finished,
// headers included) over SECONDS, then the time from another client's post (sent
// straight to the room at POST_URL) to its line on the screen, SAMPLES times. Prints one
// JSON line. Used by bench/conditional; the driver rig is the browser tests'.
//
//   node bench/idle_poll.js CHROMIUM PROFILE [--CHROMIUM-FLAG...] URL POST_URL SECONDS SAMPLES
'use strict';
const path = require('path');
const { runDriver, request, sleep } = require(path.join(__dirname, '..', 'tests', 'headless', 'browser'));

runDriver(async (browser, [url, postUrl, secondsText, samplesText]) => {
  const seconds = Number(secondsText), samples = Number(samplesText);
  const page = await browser.openPage();
  await page.send('Network.enable');
  // Per request begun while counting: the bytes received so far (the head once it is in,
  // each piece of body after it), the total once it has finished. A 304's body, which
  // has nothing in it, may never be reported finished.
  let counting = false;
  const received = new Map();
  const statuses = {};
  page.on('Network.requestWillBeSent', ({ requestId }) => {
    if (counting) received.set(requestId, 0);
  });
  page.on('Network.responseReceived', ({ requestId, response }) => {
    if (!received.has(requestId)) return;
    statuses[response.status] = (statuses[response.status] || 0) + 1;
    received.set(requestId, response.encodedDataLength);
  });
  page.on('Network.dataReceived', ({ requestId, encodedDataLength }) => {
    if (received.has(requestId)) received.set(requestId, received.get(requestId) + encodedDataLength);
  });
  page.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => {
    if (received.has(requestId)) received.set(requestId, encodedDataLength);
  });
  await page.navigate(`${url}top?Name=bench`);
  await page.waitFor(`window.frames.log.document.querySelectorAll('#lines > div').length === 20`,
    'the live log');
  await sleep(3000);  // the first full fetch and its favicon are behind us
  counting = true;
  await sleep(seconds * 1000);
  counting = false;
  await sleep(1500);  // the last poll's reply is in
  const requests = received.size;
  const bytes = [...received.values()].reduce((sum, n) => sum + n, 0);

  const delays = [];
  for (let i = 0; i < samples; ++i) {
    const text = `sample ${i} ${Date.now()}`;
    const status = await request(`${postUrl}log`,
      { method: 'POST', body: `Name=other&Msg=${encodeURIComponent(text)}` });
    if (status !== 200) throw new Error(`post: ${status}`);
    const posted = Date.now();
    await page.waitFor(`window.frames.log.document.getElementById('lines').textContent
        .includes(${JSON.stringify(text)})`, 'the posted line', 10000);
    delays.push(Date.now() - posted);
    await sleep(700 + 300 * (i % 3));  // posts fall at different points of the poll
  }
  delays.sort((a, b) => a - b);
  return {
    seconds, bytes, requests, statuses, perMinute: Math.round(bytes * 60 / seconds),
    delayMedianMs: delays[Math.floor(delays.length / 2)], delayMaxMs: delays[delays.length - 1],
  };
});
