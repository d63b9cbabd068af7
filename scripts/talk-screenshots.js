// Takes the Talk page's pictures for docs/ in headless Chromium: opens the room once as a
// participant, sends the other participants' requests, waits until the live log shows
// the last of them, then saves the one page as a desktop, a phone and a dark desktop.
//
//   node scripts/talk-screenshots.js CHROMIUM PROFILE [--no-sandbox] URL TALK_QUERY OUT_DIR PATH...
//
// Each PATH is a request of another participant ("/top?Name=..." or "/log?Name=...&Msg=..."),
// sent as a GET in order.
'use strict';
const fs = require('fs');
const path = require('path');
const { runDriver, request, sleep } = require('../tests/headless/browser');

const SHOTS = [
  { file: 'talk-desktop.png', width: 1000, height: 700 },
  { file: 'talk-phone.png', width: 390, height: 844, mobile: true },
  { file: 'talk-dark.png', width: 1000, height: 700, dark: true },
];

runDriver(async (browser, [url, talkQuery, outDir, ...others]) => {
  const page = await browser.openPage(SHOTS[0]);
  await page.navigate(`${url}top?${talkQuery}`);
  for (const other of others) {
    if (await request(url + other.slice(1)) !== 200) throw new Error(`no page for ${other}`);
    await sleep(150);
  }
  await page.waitFor(`window.frames.log.document.querySelectorAll('#lines > div').length > 0`,
    'live log');
  await sleep(1500);  // one more round of the live log, so that the last line is in
  await page.evaluate(`document.querySelectorAll('[name="Col"]')[2].click()`);
  await page.evaluate(`document.getElementById('msg').focus()`);
  for (const { file, width, height, mobile = false, dark = false } of SHOTS) {
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
    await page.send('Emulation.setEmulatedMedia',
      { features: [{ name: 'prefers-color-scheme', value: dark ? 'dark' : 'light' }] });
    await sleep(400);
    fs.writeFileSync(path.join(outDir, file), await page.screenshot());
  }
  return { saved: SHOTS.map((shot) => shot.file) };
});
